// The call's audio player and seeking: one Audio per call, its bar, and the lit transcript line.

import { invoke } from "./core.js";
import { attrs, button, el } from "./common.js";
import { lines, speakerColour } from "./notes_text.js";

const LIT_MS = 2500;
const RATES = [1, 1.25, 1.5, 2];

export function stopPlayer(s) {
  const audio = s.player.audio;
  if (audio) {
    try {
      audio.pause();
    } catch {
      // nothing plays
    }
  }
  s.player.audio = null;
  s.player.playing = false;
}

// Minutes and seconds, or hours, minutes and seconds from one hour on.
export function playerTime(seconds) {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const sec = String(whole % 60).padStart(2, "0");
  return h ? `${h}:${String(m).padStart(2, "0")}:${sec}` : `${m}:${sec}`;
}

// ---- Seeking and the lit line ----------------------------------------------

// Lights the last line that starts at most half a second after `at`, opens
// the transcript and scrolls the line into view; it goes out after 2.5 s
// unless another line was lit meanwhile.
export function lightLineAt(ctx, at, where = "center") {
  const s = ctx.page.column;
  const all = lines(ctx.page.call);
  let index = null;
  all.forEach((line, i) => {
    if (Number(line?.start) <= at + 0.5) index = i;
  });
  if (index === null) return;
  s.lit = index;
  s.expanded = true;
  s.litScroll = where;
  ctx.draw();
  setTimeout(() => {
    if (ctx.page.column === s && s.lit === index) {
      s.lit = null;
      ctx.draw();
    }
  }, LIT_MS);
}

export function seek(ctx, call, s, seconds) {
  if (call.has_audio) playFrom(ctx, call, s, seconds);
  if (lines(call).length) lightLineAt(ctx, seconds, "center");
}

// ---- Player ----------------------------------------------------------------

function loadAudio(ctx, call, s) {
  if (s.player.audio) return Promise.resolve(s.player.audio);
  if (s.player.loading) return Promise.resolve(null);
  s.player.loading = true;
  redrawPlayer(ctx, call, s);
  return invoke("call_audio", { id: call.id })
    .then((source) => {
      if (ctx.page.column !== s) return null; // another call was selected meanwhile
      s.player.loading = false;
      if (typeof source !== "string" || !source) {
        redrawPlayer(ctx, call, s);
        return null;
      }
      const audio = new window.Audio(source);
      audio.playbackRate = s.player.rate;
      audio.addEventListener("loadedmetadata", () => {
        if (Number.isFinite(audio.duration)) s.player.duration = audio.duration;
        redrawPlayer(ctx, ctx.page.call, s);
      });
      audio.addEventListener("timeupdate", () => {
        s.player.time = audio.currentTime;
        redrawPlayer(ctx, ctx.page.call, s);
      });
      audio.addEventListener("play", () => { s.player.playing = true; redrawPlayer(ctx, ctx.page.call, s); });
      audio.addEventListener("pause", () => { s.player.playing = false; redrawPlayer(ctx, ctx.page.call, s); });
      audio.addEventListener("ended", () => { s.player.playing = false; redrawPlayer(ctx, ctx.page.call, s); });
      s.player.audio = audio;
      return audio;
    })
    .catch(() => {
      if (ctx.page.column === s) {
        s.player.loading = false;
        redrawPlayer(ctx, call, s);
      }
      return null;
    });
}

function startPlaying(audio) {
  try {
    const played = audio.play();
    played?.catch?.(() => {});
  } catch {
    // the player stays idle
  }
}

function playFrom(ctx, call, s, seconds) {
  loadAudio(ctx, call, s).then((audio) => {
    if (!audio) return;
    const duration = Number.isFinite(audio.duration) ? audio.duration : null;
    const to = duration === null ? Math.max(0, seconds) : Math.min(Math.max(0, seconds), duration);
    try {
      audio.currentTime = to;
    } catch {
      // not seekable yet
    }
    s.player.time = to;
    startPlaying(audio);
    redrawPlayer(ctx, ctx.page.call, s);
  });
}

function togglePlay(ctx, call, s) {
  if (s.player.loading) return;
  loadAudio(ctx, call, s).then((audio) => {
    if (!audio) return;
    if (audio.paused === false) audio.pause();
    else startPlaying(audio);
  });
}

function totalOf(call, s) {
  if (Number.isFinite(s.player.duration) && s.player.duration !== null) return Math.max(1, s.player.duration);
  if (typeof call.duration === "number" && Number.isFinite(call.duration)) return Math.max(1, call.duration);
  return 1;
}

export function playerBar(ctx, call, s) {
  const total = totalOf(call, s);
  const play = el("button", { type: "button", class: "icon-button play", disabled: s.player.loading },
    s.player.playing ? "❚❚" : "▶");
  attrs(play, { "aria-label": s.player.playing ? "Pause" : "Play" });
  play.onclick = () => togglePlay(ctx, call, s);
  const back = button("-15s", () => playFrom(ctx, call, s, s.player.time - 15), "small");
  const ahead = button("+15s", () => playFrom(ctx, call, s, s.player.time + 15), "small");
  const track = el("div", { class: "track" });
  const all = lines(call);
  all.forEach((line, i) => {
    const start = Math.min(Math.max(0, Number(line.start) || 0), total);
    const next = i + 1 < all.length ? Math.min(Math.max(0, Number(all[i + 1].start) || 0), total) : total;
    const segment = el("span", { class: "segment" });
    segment.style.left = `${(start / total) * 100}%`;
    segment.style.width = `${Math.max(0.6, ((next - start) / total) * 100)}%`;
    segment.style.background = speakerColour(line.colour) ?? "var(--win-detail)";
    track.append(segment);
  });
  const progress = el("span", { class: "progress" });
  progress.style.width = `${Math.min(100, (s.player.time / total) * 100)}%`;
  track.append(progress);
  track.onclick = (event) => {
    const box = track.getBoundingClientRect();
    const fraction = box.width > 0 ? Math.min(Math.max(0, (event.clientX - box.left) / box.width), 1) : 0;
    playFrom(ctx, call, s, fraction * total);
  };
  const rate = button(`${s.player.rate}×`, () => {
    const next = RATES[(RATES.indexOf(s.player.rate) + 1) % RATES.length] ?? 1;
    s.player.rate = next;
    if (s.player.audio) s.player.audio.playbackRate = next;
    redrawPlayer(ctx, call, s);
  }, "small", "rate");
  const node = el("div", { class: "player" }, play, back, ahead,
    el("span", { class: "time" }, playerTime(s.player.time)), track,
    el("span", { class: "time" }, playerTime(total)), rate);
  s.playerNode = node;
  return node;
}

function redrawPlayer(ctx, call, s) {
  if (!call || ctx.page.column !== s || !s.playerNode?.isConnected) return;
  s.playerNode.replaceWith(playerBar(ctx, call, s));
}
