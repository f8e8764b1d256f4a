// The call column of the notes window: one `Call` drawn top to bottom, the
// state that belongs to the call being shown (transcript, popovers, menus,
// editor, question, player) and the call's commands. The page (notes.js)
// owns the refresh and hands in a context: draw, refresh, copy, openCard,
// confirm, refreshCalls, refreshPeople, callChanged, clearSelection.

import { invoke } from "./core.js";
import { attrs, button, chevron, el, outlineIcon, pixelText } from "./common.js";

const COPIED_MS = 1600;
const LIT_MS = 2500;
const RATES = [1, 1.25, 1.5, 2];

const palettes = {
  dark: ["#B07AFF", "#5EE0D1", "#FF8FC7", "#7A8CFF", "#FFC766", "#8CD973", "#FF7A7A", "#73BFFF"],
  light: ["#7C3AED", "#0D9488", "#BE185D", "#4338CA", "#B45309", "#15803D", "#DC2626", "#0369A1"],
};
const printColours = ["rgb(97 67 140)", "rgb(52 123 115)", "rgb(140 79 109)", "rgb(67 77 140)",
  "rgb(140 109 56)", "rgb(77 119 63)", "rgb(140 67 67)", "rgb(63 105 140)"];
const PRINT_NONE = "#6b6678";

const noticeIcons = {
  memory: ["M8 2.5a4 4 0 0 0-2.3 7.3V11.5h4.6V9.8A4 4 0 0 0 8 2.5z", "M6.3 13.5h3.4"],
  agents: ["M3.5 5.5h9v7h-9z", "M8 3v2.5", "M6.2 8.5v1.2", "M9.8 8.5v1.2"],
  sound: ["M2.5 6h2.5l3-2.5v9L5 10H2.5z", "M10.5 5.5a3.5 3.5 0 0 1 0 5", "M12.5 3.5a6.5 6.5 0 0 1 0 9"],
};

export function newColumnState(rate = 1) {
  return {
    callId: null,
    expanded: false,
    lit: null,
    litScroll: null, // "center" or "start" until the lit line has been scrolled to
    naming: null, // { label, draft }
    focusNaming: false,
    chipMenu: null, // the label whose chip menu is open
    share: "closed", // "closed" | "open" | "copyFor"
    focusShare: null, // "menu" | "apps" right after opening
    includeTranscript: false,
    copiedAt: null,
    editing: false,
    draft: "",
    saving: false,
    rewriteMenu: false,
    rewriting: false,
    scratchpadOpen: false,
    scratchpad: "",
    question: "",
    asking: false,
    answer: null,
    error: false,
    nudgeHidden: false,
    player: { audio: null, loading: false, playing: false, time: 0, duration: null, rate },
    playerNode: null,
    afterDraw: null,
  };
}

// What a redraw must not close.
export function columnBusy(s) {
  return s.naming !== null || s.chipMenu !== null || s.share !== "closed" || s.editing || s.asking || s.rewriting;
}

// Closes the naming popover and the chip menu; says whether one was open.
export function closeColumnMenus(s) {
  const open = s.naming !== null || s.chipMenu !== null;
  s.naming = null;
  s.chipMenu = null;
  return open;
}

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

// A date for the share commands: the page's language, long date, short time.
export function longDate(at, lang, hour12) {
  if (typeof at !== "number" || !Number.isFinite(at)) return null;
  try {
    return new Intl.DateTimeFormat(lang || undefined, { dateStyle: "long", timeStyle: "short", hour12: Boolean(hour12) })
      .format(new Date(at * 1000));
  } catch {
    return null;
  }
}

// ---- Texts -----------------------------------------------------------------

function str(value) {
  return value === null || value === undefined ? "" : String(value);
}

function theme() {
  const forced = document.documentElement.dataset.theme;
  if (forced === "dark" || forced === "light") return forced;
  return window.matchMedia?.("(prefers-color-scheme: dark)")?.matches ? "dark" : "light";
}

export function speakerColour(colour) {
  if (!Number.isInteger(colour)) return null;
  const palette = palettes[theme()];
  return palette[((colour % 8) + 8) % 8];
}

function printColour(colour) {
  return Number.isInteger(colour) ? printColours[((colour % 8) + 8) % 8] : PRINT_NONE;
}

// Minutes and seconds, or hours, minutes and seconds from one hour on.
export function playerTime(seconds) {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const sec = String(whole % 60).padStart(2, "0");
  return h ? `${h}:${String(m).padStart(2, "0")}:${sec}` : `${m}:${sec}`;
}

// The seconds a bracketed time stands for, or null when it is not a time.
export function bracketSeconds(a, b, c) {
  const x = Number(a);
  const y = Number(b);
  if (c === undefined) return y < 60 ? x * 60 + y : null;
  const z = Number(c);
  return y < 60 && z < 60 ? x * 3600 + y * 60 + z : null;
}

const MARKS = /\*\*([^*]+)\*\*|\*([^*]+)\*|`([^`]+)`|\[(\d{1,2}):(\d{2})(?::(\d{2}))?\]/g;

// A text with its inline marks: bold, italic, code and time stamps.
export function inlineNodes(text, onSeek, playFrom) {
  const source = str(text);
  const nodes = [];
  let last = 0;
  for (const match of source.matchAll(MARKS)) {
    const [whole, bold, italic, code, a, b, c] = match;
    let node = null;
    if (bold !== undefined) node = el("strong", {}, bold);
    else if (italic !== undefined) node = el("em", {}, italic);
    else if (code !== undefined) node = el("code", {}, code);
    else {
      const seconds = bracketSeconds(a, b, c);
      if (seconds !== null) node = timeStamp(whole.slice(1, -1), seconds, onSeek, playFrom);
    }
    if (!node) continue;
    if (match.index > last) nodes.push(source.slice(last, match.index));
    nodes.push(node);
    last = match.index + whole.length;
  }
  if (last < source.length) nodes.push(source.slice(last));
  return nodes;
}

function timeStamp(label, seconds, onSeek, playFrom) {
  const node = el("button", { type: "button", class: "stamp", title: str(playFrom).replace("%@", label) },
    outlineIcon(10, "0 0 10 10", ["M3 2l5 3-5 3z"]), label);
  node.onclick = (event) => {
    event.stopPropagation();
    event.preventDefault();
    onSeek(seconds);
  };
  return node;
}

// ---- Seeking and the lit line ----------------------------------------------

function lines(call) {
  return Array.isArray(call?.transcript) ? call.transcript : [];
}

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

function seek(ctx, call, s, seconds) {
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

function playerBar(ctx, call, s) {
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

// ---- The column ------------------------------------------------------------

export function renderCallColumn(ctx, call, s) {
  const blocks = [];
  blocks.push(el("h1", { class: "call-title" }, str(call.title)));
  blocks.push(factsLine(ctx, call, s));
  const chips = chipRow(ctx, call, s);
  if (chips) blocks.push(chips);
  if (call.upgrade_nudge === true && !s.nudgeHidden && call.v2) blocks.push(upgradeNudge(ctx, call, s));
  if (typeof call.state === "string") blocks.push(stateBlock(ctx, call));
  if (typeof call.draft === "string") blocks.push(el("p", { class: "draft-note" }, call.draft));
  for (const notice of Array.isArray(call.notices) ? call.notices : []) {
    blocks.push(el("p", { class: `notice ${str(notice.kind)}` },
      outlineIcon(14, "0 0 16 16", noticeIcons[notice.kind] ?? noticeIcons.memory), el("span", {}, str(notice.text))));
  }
  const hasNotes = notesPresent(call);
  if (call.v2 && (hasNotes || lines(call).length)) blocks.push(editingBar(ctx, call, s));
  if (call.v2 && s.scratchpadOpen) blocks.push(scratchpadCard(ctx, call, s));
  if (s.editing) blocks.push(editor(ctx, call, s));
  else if (hasNotes) blocks.push(...notesBlocks(ctx, call, s));
  if (call.v2 && lines(call).length) blocks.push(questionPanel(ctx, call, s));
  if (lines(call).length) blocks.push(transcriptBlock(ctx, call, s));
  if (typeof call.no_notes === "string") blocks.push(el("p", { class: "no-notes" }, call.no_notes));
  const content = el("div", { class: "call-content" }, ...blocks);
  const column = el("div", { class: "call-column" }, content);
  if (call.has_audio === true) column.append(playerBar(ctx, call, s));
  else s.playerNode = null;
  s.afterDraw = (root) => afterDraw(root, s);
  return column;
}

function afterDraw(root, s) {
  if (s.focusNaming) {
    s.focusNaming = false;
    const field = root.querySelector(".popover input");
    field?.focus();
    field?.select();
  }
  if (s.focusShare) {
    const which = s.focusShare;
    s.focusShare = null;
    root.querySelector(which === "apps" ? ".share .submenu .item" : ".share .menu .item")?.focus();
  }
  if (s.litScroll && s.lit !== null) {
    const where = s.litScroll;
    s.litScroll = null;
    root.querySelector(".line.lit")?.scrollIntoView?.({ block: where, behavior: "smooth" });
  }
}

function notesPresent(call) {
  return ["sections", "summary", "decisions", "steps"].some((key) => Array.isArray(call[key]) && call[key].length);
}

function factsLine(ctx, call, s) {
  const facts = el("div", { class: "facts" }, el("span", {}, str(call.day)), " · ", el("span", {}, str(call.minutes)),
    " · ", el("span", {}, str(call.app)));
  if (typeof call.model_badge === "string") {
    const badge = el("button", { type: "button", class: "badge", title: call.v2 ? str(call.v2.choose_model) : "Settings" },
      call.model_badge);
    badge.onclick = () => invoke("open_settings_tab", { tab: "notes" }).catch(() => {});
    facts.append(" ", badge);
  }
  const tools = toolsOf(ctx, call, s);
  return el("div", { class: "facts-line" }, facts, tools);
}

// ---- Tools: share, memory, agents, delete ----------------------------------

function toolsOf(ctx, call, s) {
  const buttons = call.buttons ?? {};
  const tools = el("div", { class: "tools" });
  if (!buttons.share && !buttons.memory && !buttons.agents && !buttons.delete) return tools;
  if (buttons.share) tools.append(shareControl(ctx, call, s, buttons.share));
  for (const [key, command] of [["memory", "leave_out"], ["agents", "call_agents_out"]]) {
    const toggle = buttons[key];
    if (!toggle) continue;
    const node = el("button", { type: "button", class: `icon-button toggle ${key}${toggle.out ? "" : " crossed"}`, title: str(toggle.title) },
      outlineIcon(16, "0 0 16 16", noticeIcons[key]));
    attrs(node, { "aria-pressed": Boolean(toggle.out), "aria-label": str(toggle.title) });
    node.onclick = () => callCommand(ctx, command, { out: !toggle.out, id: call.id });
    tools.append(node);
  }
  if (typeof buttons.delete === "string") {
    const node = el("button", { type: "button", class: "icon-button delete", title: buttons.delete },
      outlineIcon(16, "0 0 16 16", ["M3 4.5h10", "M6 4.5V3h4v1.5", "M4.5 4.5l.7 9h5.6l.7-9"]));
    attrs(node, { "aria-label": buttons.delete });
    node.onclick = () => ctx.confirm({
      title: buttons.delete_ask, message: buttons.delete_says, button: buttons.delete, cancel: buttons.cancel, danger: true,
      onConfirm: () => {
        invoke("delete_call", { id: call.id }).catch(() => {}).finally(() => {
          ctx.clearSelection(call.id);
          ctx.refresh();
        });
      },
    });
    tools.append(node);
  }
  return tools;
}

// The memory, agents and try-again buttons answer the new call; the list
// and a search are asked again after it.
function callCommand(ctx, command, args) {
  invoke(command, args)
    .then((next) => {
      ctx.callChanged(next);
      ctx.draw();
      ctx.refreshCalls();
    })
    .catch(() => {});
}

function shareDate(ctx, call) {
  return longDate(call.buttons?.share?.at, call.lang, call.hour12);
}

function copyShare(ctx, call, s, chat, app) {
  invoke("share_text", { id: call.id, date: shareDate(ctx, call), chat, app })
    .then((text) => {
      if (typeof text !== "string") return;
      ctx.copy(text);
      const at = Date.now();
      s.copiedAt = at;
      ctx.draw();
      setTimeout(() => {
        if (s.copiedAt === at) {
          s.copiedAt = null;
          ctx.draw();
        }
      }, COPIED_MS);
    })
    .catch(() => {});
}

// Lays the print sheet out in the page, loads the faces it uses, cuts it
// into pages, lets the process print, and takes the sheet away again.
async function withPrintSheet(call, s, print) {
  let sheet;
  try {
    sheet = await invoke("print_sheet", { id: call.id, transcript: s.includeTranscript });
  } catch {
    return;
  }
  if (!sheet) return;
  const node = printSheet(sheet, call.lang);
  document.body.append(node.style, node.sheet);
  try {
    await loadFaces(node.sheet);
  } catch {
    // print with what is loaded
  }
  paginate(node.sheet, str(sheet.title), str(sheet.footer));
  try {
    await print();
  } catch {
    // nothing changes
  } finally {
    node.style.remove();
    node.sheet.remove();
  }
}

function sharePdf(ctx, call, s) {
  withPrintSheet(call, s, () => invoke("share_file", {
    id: call.id, date: shareDate(ctx, call), transcript: s.includeTranscript, pdf: true,
  }));
}

function shareControl(ctx, call, s, menu) {
  const copied = s.copiedAt !== null;
  const label = copied
    ? [outlineIcon(12, "0 0 12 12", ["M2.5 6.5 5 9l4.5-5.5"]), str(menu.copied)]
    : [str(menu.title)];
  const split = Array.isArray(menu.share) && menu.share.length === 2;
  const toggleMenu = (event) => {
    event.stopPropagation();
    s.share = s.share === "closed" ? "open" : "closed";
    if (s.share === "open") s.focusShare = "menu";
    ctx.draw();
  };
  const wrap = el("div", { class: `share${split ? " split" : ""}` });
  if (split) {
    const main = el("button", { type: "button", class: "button share-main", title: str(menu.share[0]) }, ...label);
    main.onclick = () => {
      s.share = "closed";
      sharePdf(ctx, call, s);
    };
    const more = el("button", { type: "button", class: "button share-more" }, chevron());
    attrs(more, { "aria-haspopup": "menu", "aria-expanded": s.share !== "closed", "aria-label": str(menu.title) });
    more.onclick = toggleMenu;
    wrap.append(main, more);
  } else {
    const whole = el("button", { type: "button", class: "button share-more" }, ...label, chevron());
    attrs(whole, { "aria-haspopup": "menu", "aria-expanded": s.share !== "closed" });
    whole.onclick = toggleMenu;
    wrap.append(whole);
  }
  if (s.share !== "closed") wrap.append(shareMenu(ctx, call, s, menu));
  return wrap;
}

function shareMenu(ctx, call, s, menu) {
  const node = attrs(el("div", { class: "menu share-menu" }), { role: "menu" });
  const item = (title, run, extra = {}) => {
    const entry = attrs(el("button", { type: "button", class: "item" }, str(title)), { role: extra.role ?? "menuitem" });
    entry.onclick = (event) => {
      event.stopPropagation();
      s.share = "closed";
      ctx.draw();
      run();
    };
    return entry;
  };
  const separator = () => attrs(el("div", { class: "separator" }), { role: "separator" });
  const date = () => shareDate(ctx, call);
  if (menu.notes !== true) {
    node.append(item(menu.copy_markdown, () => copyShare(ctx, call, s, false, null)));
  } else {
    if (Array.isArray(menu.share) && menu.share.length === 2) {
      node.append(item(menu.share[0], () => sharePdf(ctx, call, s)),
        item(menu.share[1], () => invoke("share_file", { id: call.id, date: date(), transcript: s.includeTranscript, pdf: false }).catch(() => {})),
        separator());
    }
    if (typeof menu.save_pdf === "string") {
      node.append(item(menu.save_pdf, () => withPrintSheet(call, s, () => invoke("save_pdf", { id: call.id }))));
    }
    node.append(item(menu.save_markdown, () => invoke("save_share", { id: call.id, date: date(), transcript: s.includeTranscript }).catch(() => {})));
    if (typeof menu.transcript === "string") {
      const check = item(menu.transcript, () => { s.includeTranscript = !s.includeTranscript; ctx.draw(); }, { role: "menuitemcheckbox" });
      attrs(check, { "aria-checked": s.includeTranscript });
      check.classList.add("check");
      node.append(separator(), check);
    }
    node.append(separator(),
      item(menu.copy_markdown, () => copyShare(ctx, call, s, false, null)),
      item(menu.copy_chat, () => copyShare(ctx, call, s, true, null)));
    const copyFor = attrs(el("button", { type: "button", class: "item submenu-opener" }, str(menu.copy_for)),
      { role: "menuitem", "aria-haspopup": "menu", "aria-expanded": s.share === "copyFor" });
    const openApps = (event) => {
      event?.stopPropagation();
      if (s.share === "copyFor") return;
      s.share = "copyFor";
      s.focusShare = "apps";
      ctx.draw();
    };
    copyFor.onclick = openApps;
    copyFor.onmouseenter = () => openApps();
    const holder = el("div", { class: "submenu-holder" }, copyFor);
    if (s.share === "copyFor") {
      const apps = attrs(el("div", { class: "menu submenu" }), { role: "menu" });
      (Array.isArray(menu.apps) ? menu.apps : []).forEach((app, index) => {
        apps.append(item(app, () => copyShare(ctx, call, s, true, index)));
      });
      holder.append(apps);
    }
    node.append(holder);
    const drafts = Array.isArray(menu.drafts) ? menu.drafts : [];
    if (drafts.length) {
      node.append(separator());
      drafts.forEach((draft, index) => {
        node.append(item(draft, () => invoke("send_share", { id: call.id, date: date(), index }).catch(() => {})));
      });
    }
  }
  node.onkeydown = (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    s.share = "closed";
    ctx.draw();
    document.querySelector(".share .share-more")?.focus();
  };
  return node;
}

// ---- Chips and naming ------------------------------------------------------

function nameVoice(ctx, call, label, name) {
  invoke("name_voice", { id: call.id, label, name })
    .then((next) => {
      if (next === null) {
        ctx.refresh();
        return;
      }
      ctx.callChanged(next);
      ctx.refreshPeople();
    })
    .catch(() => {});
}

function chipRow(ctx, call, s) {
  const chips = Array.isArray(call.chips) ? call.chips : [];
  if (!chips.length) return null;
  const row = el("div", { class: "chips" });
  for (const chip of chips) {
    const kind = str(chip.kind);
    const colour = speakerColour(chip.colour);
    const parts = [];
    if (kind === "me" || kind === "voice") {
      const dot = el("span", { class: "dot" });
      if (colour) dot.style.background = colour;
      parts.push(dot);
    }
    parts.push(el("span", {}, str(chip.text)));
    const active = chip.ask || typeof chip.offer === "string";
    const node = active
      ? el("button", { type: "button", class: `chip ${kind}` }, ...parts)
      : el("span", { class: `chip ${kind}` }, ...parts);
    if (typeof chip.help === "string") node.title = chip.help;
    if (active) {
      node.onclick = (event) => {
        event.stopPropagation();
        if (typeof chip.label !== "string") return;
        if (typeof chip.offer === "string") nameVoice(ctx, call, chip.label, chip.offer);
        else if (typeof chip.person === "string") ctx.openCard(chip.person, call.id);
        else if (chip.ask) {
          s.naming = { label: chip.label, draft: str(chip.ask.draft) };
          s.chipMenu = null;
          s.focusNaming = true;
          ctx.draw();
        }
      };
    }
    if (kind === "voice" && chip.ask && typeof chip.label === "string" && chip.text !== chip.label) {
      node.oncontextmenu = (event) => {
        event.preventDefault();
        event.stopPropagation();
        s.chipMenu = chip.label;
        s.naming = null;
        ctx.draw();
      };
    }
    const holder = el("span", { class: "chip-holder" }, node);
    if (s.chipMenu === chip.label && kind === "voice") {
      const rename = attrs(el("button", { type: "button", class: "item" }, str(call.naming?.rename)), { role: "menuitem" });
      rename.onclick = (event) => {
        event.stopPropagation();
        s.chipMenu = null;
        s.naming = { label: chip.label, draft: str(chip.ask?.draft) };
        s.focusNaming = true;
        ctx.draw();
      };
      holder.append(attrs(el("div", { class: "menu chip-menu" }, rename), { role: "menu" }));
    }
    if (s.naming?.label === chip.label && kind === "voice" && chip.ask) holder.append(namingPopover(ctx, call, s, chip));
    row.append(holder);
  }
  return row;
}

function namingPopover(ctx, call, s, chip) {
  const texts = call.naming ?? {};
  const field = el("input", { type: "text", class: "input", value: s.naming.draft, placeholder: str(texts.name) });
  field.oninput = () => { s.naming.draft = field.value; };
  const save = () => {
    const label = s.naming.label;
    s.naming = null;
    ctx.draw();
    nameVoice(ctx, call, label, field.value);
  };
  const close = () => {
    s.naming = null;
    ctx.draw();
  };
  field.onkeydown = (event) => {
    if (event.key === "Enter") { event.preventDefault(); save(); }
    if (event.key === "Escape") { event.preventDefault(); close(); }
  };
  const parts = [el("div", { class: "title" }, str(chip.ask.title))];
  if (typeof chip.ask.why === "string") parts.push(el("div", { class: "detail" }, chip.ask.why));
  parts.push(field, el("div", { class: "buttons" }, button(str(texts.cancel), close), button(str(texts.save), save, "accent")),
    el("div", { class: "detail" }, str(texts.learns)));
  return attrs(el("div", { class: "popover" }, ...parts), { role: "dialog" });
}

// ---- Nudge, state, editing -------------------------------------------------

function upgradeNudge(ctx, call, s) {
  const v2 = call.v2;
  const dismiss = el("button", { type: "button", class: "icon-button dismiss", title: str(v2.dismiss) }, "×");
  attrs(dismiss, { "aria-label": str(v2.dismiss) });
  dismiss.onclick = () => {
    s.nudgeHidden = true;
    ctx.draw();
    invoke("dismiss_upgrade_banner").catch(() => {});
  };
  return el("div", { class: "nudge" }, el("span", {}, str(v2.upgrade_text)),
    button(str(v2.upgrade_btn), () => invoke("open_settings_tab", { tab: "notes" }).catch(() => {}), "accent"), dismiss);
}

function stateBlock(ctx, call) {
  const block = el("div", { class: "state" }, el("p", {}, call.state));
  if (call.writing === true) block.append(attrs(el("div", { class: "endless" }, el("span", {})), { role: "progressbar" }));
  const retry = call.buttons?.try_again;
  if (typeof retry === "string") block.append(button(retry, () => callCommand(ctx, "try_again", { id: call.id })));
  return block;
}

function editingBar(ctx, call, s) {
  const v2 = call.v2;
  const edit = button(s.editing ? str(v2.editing_notes) : str(v2.edit_notes), () => {
    if (s.editing) {
      s.editing = false;
      ctx.draw();
      return;
    }
    s.rewriteMenu = false;
    invoke("notes_markdown", { id: call.id })
      .then((text) => { s.draft = typeof text === "string" ? text : ""; })
      .catch(() => { s.draft = ""; })
      .finally(() => {
        s.editing = true;
        ctx.draw();
      });
  }, "edit");
  attrs(edit, { "aria-pressed": s.editing });
  const rewrite = el("button", { type: "button", class: "button", title: str(v2.rewrite_title), disabled: s.rewriting },
    s.rewriting ? str(v2.rewriting) : str(v2.rewrite), chevron());
  attrs(rewrite, { "aria-haspopup": "menu", "aria-expanded": s.rewriteMenu });
  rewrite.onclick = (event) => {
    event.stopPropagation();
    s.rewriteMenu = !s.rewriteMenu;
    ctx.draw();
  };
  const holder = el("div", { class: "rewrite" }, rewrite);
  if (s.rewriteMenu) {
    const menu = attrs(el("div", { class: "menu" }), { role: "menu" });
    for (const [id, title] of Array.isArray(v2.templates) ? v2.templates : []) {
      const item = attrs(el("button", { type: "button", class: "item" }, str(title)), { role: "menuitemradio", "aria-checked": id === call.template });
      item.onclick = (event) => {
        event.stopPropagation();
        s.rewriteMenu = false;
        s.rewriting = true;
        ctx.draw();
        invoke("rewrite_notes", { id: call.id, template: id })
          .then((next) => {
            s.rewriting = false;
            ctx.callChanged(next);
            ctx.draw();
            ctx.refreshCalls();
          })
          .catch(() => {
            s.rewriting = false;
            ctx.draw();
          });
      };
      menu.append(item);
    }
    holder.append(menu);
  }
  const mine = button(str(v2.my_notes), () => {
    s.scratchpadOpen = !s.scratchpadOpen;
    ctx.draw();
  });
  attrs(mine, { "aria-pressed": s.scratchpadOpen });
  return el("div", { class: "editing-bar" }, edit, holder, mine);
}

function scratchpadCard(ctx, call, s) {
  const v2 = call.v2;
  const field = el("textarea", { class: "input", rows: 3, placeholder: str(v2.scratchpad_hint), value: s.scratchpad });
  field.oninput = () => { s.scratchpad = field.value; };
  field.onblur = () => invoke("save_scratchpad", { id: call.id, text: field.value }).catch(() => {});
  return el("div", { class: "card scratchpad" },
    el("div", { class: "scratchpad-head" }, el("span", { class: "title" }, str(v2.my_notes)), el("span", { class: "tag" }, str(v2.anchored))),
    field);
}

function editor(ctx, call, s) {
  const v2 = call.v2;
  const field = el("textarea", { class: "input code-field", rows: 14, value: s.draft });
  field.oninput = () => { s.draft = field.value; };
  const save = button(str(v2.save), () => {
    s.saving = true;
    ctx.draw();
    invoke("save_notes_edit", { id: call.id, markdown: s.draft })
      .then((next) => {
        s.saving = false;
        s.editing = false;
        ctx.callChanged(next);
        ctx.draw();
        ctx.refreshCalls();
      })
      .catch(() => {
        s.saving = false;
        ctx.draw();
      });
  }, "accent");
  save.disabled = s.saving;
  return el("div", { class: "editor" }, el("h2", {}, str(v2.editing_notes)), field,
    el("div", { class: "buttons" }, button(str(v2.cancel), () => { s.editing = false; ctx.draw(); }), save));
}

// ---- Notes -----------------------------------------------------------------

function notesBlocks(ctx, call, s) {
  const onSeek = (seconds) => seek(ctx, call, s, seconds);
  const playFromText = call.v2 ? call.v2.play_from : "Play from %@";
  const marked = (text) => inlineNodes(text, onSeek, playFromText);
  const blocks = [];
  const sections = Array.isArray(call.sections) ? call.sections : [];
  if (sections.length) {
    for (const section of sections) {
      const part = el("section", { class: "notes-section" });
      if (section.heading) part.append(el("h2", {}, str(section.heading)));
      const list = el("ul", {});
      for (const item of Array.isArray(section.items) ? section.items : []) {
        const entry = el("li", {}, ...marked(item.text));
        if (typeof item.at === "number" && typeof item.clock === "string") entry.append(" ", timeStamp(item.clock, item.at, onSeek, playFromText));
        const details = Array.isArray(item.details) ? item.details : [];
        if (details.length) entry.append(el("ul", {}, ...details.map((detail) => el("li", {}, ...marked(detail)))));
        list.append(entry);
      }
      part.append(list);
      blocks.push(part);
    }
  } else if (Array.isArray(call.summary) && call.summary.length) {
    blocks.push(el("section", { class: "notes-section" }, el("h2", {}, str(call.summary_title)),
      el("ul", {}, ...call.summary.map((line) => el("li", {}, str(line))))));
  }
  if (Array.isArray(call.decisions) && call.decisions.length) {
    blocks.push(el("section", { class: "notes-section decisions" }, el("h2", {}, str(call.decisions_title)),
      el("ul", {}, ...call.decisions.map((line) => el("li", {}, ...marked(line))))));
  }
  if (Array.isArray(call.steps) && call.steps.length) {
    const list = el("ul", { class: "steps" });
    call.steps.forEach((step, index) => {
      const tick = el("button", { type: "button", class: `tick${step.done ? " done" : ""}` });
      attrs(tick, { role: "checkbox", "aria-checked": Boolean(step.done), "aria-label": str(step.task) });
      tick.onclick = () => {
        invoke("tick_step", { id: call.id, index })
          .then((next) => {
            if (next === null) ctx.refresh();
            else {
              ctx.callChanged(next);
              ctx.draw();
            }
          })
          .catch(() => {});
      };
      const owner = el("span", { class: "owner" }, str(step.owner));
      const colour = speakerColour(step.colour);
      if (colour) owner.style.color = colour;
      const below = el("div", { class: "step-meta" }, owner);
      if (typeof step.deadline === "string") below.append(el("span", { class: "pill deadline" }, step.deadline));
      if (typeof step.at === "number" && typeof step.clock === "string") below.append(timeStamp(step.clock, step.at, onSeek, playFromText));
      list.append(el("li", { class: step.done ? "done" : "" }, tick,
        el("div", { class: "step-body" }, el("div", { class: "task" }, ...marked(step.task)), below)));
    });
    blocks.push(el("section", { class: "notes-section" }, el("h2", {}, str(call.steps_title)), list));
  }
  return blocks;
}

// ---- Question --------------------------------------------------------------

export function answerParagraphs(text, marked) {
  return str(text).split("\n").map((line) => line.trim()).filter(Boolean)
    .map((line) => el("p", {}, ...marked(line.replace(/^[-*•]\s*/u, "• "))));
}

function questionPanel(ctx, call, s) {
  const v2 = call.v2;
  const ask = (recipe, question) => {
    if (s.asking) return;
    s.asking = true;
    s.error = false;
    s.answer = null;
    ctx.draw();
    invoke("ask_call", { id: call.id, recipe, question })
      .then((answer) => { s.answer = typeof answer === "string" ? answer : ""; })
      .catch(() => { s.error = true; })
      .finally(() => {
        s.asking = false;
        if (ctx.page.column === s) ctx.draw();
      });
  };
  const pills = el("div", { class: "pills" });
  for (const [id, title] of Array.isArray(v2.recipes) ? v2.recipes : []) {
    const pill = button(str(title), () => ask(id, ""), "pill");
    pill.disabled = s.asking;
    pills.append(pill);
  }
  const field = el("input", { type: "text", class: "input", placeholder: str(v2.ask_placeholder), value: s.question, disabled: s.asking });
  field.oninput = () => { s.question = field.value; };
  const send = () => {
    const question = s.question.trim();
    if (question && !s.asking) ask("custom", question);
  };
  field.onkeydown = (event) => {
    if (event.key === "Enter") { event.preventDefault(); send(); }
  };
  const go = button("→", send, "send");
  go.disabled = s.asking;
  const panel = el("section", { class: "question" }, el("h2", {}, str(v2.ask_title)), pills, el("div", { class: "ask-row" }, field, go));
  if (s.asking) panel.append(attrs(el("div", { class: "endless" }, el("span", {})), { role: "progressbar" }));
  if (s.error) panel.append(el("p", { class: "ask-failed" }, str(v2.ask_failed ?? "Couldn't answer right now.")));
  else if (s.answer !== null) {
    const marked = (text) => inlineNodes(text, (seconds) => seek(ctx, call, s, seconds), v2.play_from);
    panel.append(el("div", { class: "answer" }, ...answerParagraphs(s.answer, marked)));
  }
  return panel;
}

// ---- Transcript ------------------------------------------------------------

// The line's text with its asides in place; an aside that overlaps the one
// before it or runs past the text is left as plain text.
export function lineNodes(line) {
  const text = str(line.text);
  const nodes = [];
  let at = 0;
  let lastEnd = 0;
  for (const aside of Array.isArray(line.asides) ? line.asides : []) {
    const from = Number(aside.from);
    const to = Number(aside.to);
    if (!Number.isInteger(from) || !Number.isInteger(to) || from < lastEnd || to > text.length || to < from) continue;
    if (from > at) nodes.push(text.slice(at, from));
    const colour = speakerColour(aside.colour);
    const span = el("span", { class: "aside", title: str(aside.name) },
      el("span", { class: "reader-only" }, `${str(aside.name)}: `), text.slice(from, to));
    if (colour) span.style.setProperty("--aside-colour", colour);
    else span.classList.add("plain");
    nodes.push(span);
    at = to;
    lastEnd = to;
  }
  if (at < text.length) nodes.push(text.slice(at));
  return nodes;
}

function transcriptBlock(ctx, call, s) {
  const open = s.expanded || call.transcript_open === true;
  const toggle = el("button", { type: "button", class: "disclosure" }, chevron(), str(call.transcript_title));
  attrs(toggle, { "aria-expanded": open });
  toggle.onclick = () => {
    s.expanded = !open;
    ctx.draw();
  };
  const block = el("section", { class: "transcript" }, toggle);
  if (!open) return block;
  let previous = null;
  lines(call).forEach((line, index) => {
    const node = el("div", { class: `line${s.lit === index ? " lit" : ""}` });
    if (line.name !== previous) {
      const name = el("span", { class: "speaker" }, str(line.name));
      const colour = speakerColour(line.colour);
      if (colour) name.style.color = colour;
      const clock = button(str(line.clock), () => seek(ctx, call, s, Number(line.start) || 0), "clock");
      node.append(el("div", { class: "line-head" }, name, clock));
    }
    previous = line.name;
    node.append(el("div", { class: "line-text" }, ...lineNodes(line)));
    block.append(node);
  });
  return block;
}

// ---- Print sheet -----------------------------------------------------------

function listOf(people, lang) {
  try {
    return new Intl.ListFormat(lang || undefined, { type: "conjunction" }).format(people);
  } catch {
    return people.join(", ");
  }
}

export function printSheet(sheet, lang) {
  const [width, height] = Array.isArray(sheet.paper) ? sheet.paper : [595.28, 841.89];
  // The web view prints edge to edge: each page of the sheet is a box of
  // the paper's size that holds its own margins, head and foot (notes.css).
  // A pixel less than the paper, so rounding never spills onto a blank page.
  const style = el("style", { class: "print-style" });
  style.textContent = `@page { size: ${Number(width)}pt ${Number(height)}pt; margin: 0; }
.print-page { width: ${Number(width)}pt; height: calc(${Number(height)}pt - 1px); }`;
  const at = typeof sheet.at === "number" ? new Date(sheet.at * 1000) : null;
  let when = "";
  try {
    when = at ? new Intl.DateTimeFormat(lang || undefined, { dateStyle: "full", timeStyle: "short", hour12: Boolean(sheet.hour12) }).format(at) : "";
  } catch {
    when = "";
  }
  const parts = [el("h1", {}, str(sheet.title)), el("p", { class: "print-when" }, `${when}  ·  ${str(sheet.minutes)}`)];
  const people = Array.isArray(sheet.people) ? sheet.people.map(str) : [];
  if (people.length) parts.push(el("p", { class: "print-with" }, str(sheet.with).replace("%@", listOf(people, lang))));
  const heading = (title) => el("h2", { class: "pixel" }, pixelText(str(title), lang));
  if (Array.isArray(sheet.summary) && sheet.summary.length) {
    parts.push(heading(sheet.summary_title), el("ul", {}, ...sheet.summary.map((line) => el("li", {}, str(line)))));
  }
  if (Array.isArray(sheet.decisions) && sheet.decisions.length) {
    parts.push(heading(sheet.decisions_title), el("ul", {}, ...sheet.decisions.map((line) => el("li", {}, str(line)))));
  }
  if (Array.isArray(sheet.steps) && sheet.steps.length) {
    parts.push(heading(sheet.steps_title), el("ul", { class: "print-steps" }, ...sheet.steps.map((step) => {
      const owner = el("span", { class: "owner" }, str(step.owner));
      owner.style.color = printColour(step.colour);
      return el("li", {}, step.done ? "☑ " : "☐ ", str(step.task), " ", owner);
    })));
  }
  if (Array.isArray(sheet.transcript) && sheet.transcript.length) {
    parts.push(heading(sheet.transcript_title), ...sheet.transcript.map((line) => {
      const name = el("span", { class: "speaker" }, str(line.name));
      name.style.color = printColour(line.colour);
      return el("p", { class: "print-line" }, name, " ", el("span", { class: "clock" }, str(line.clock)), " ", str(line.text));
    }));
  }
  const node = el("div", { class: "print-sheet" }, ...parts);
  return { style, sheet: node };
}

// Loads every face the sheet's texts are set in, before the sheet is
// measured and printed. Only the hidden sheet uses the pixel face, so it may
// not have been asked for yet, and `document.fonts.ready` does not wait for
// a face nobody asked for: the headings would print as empty space.
async function loadFaces(node) {
  const fonts = document.fonts;
  if (!fonts?.load) return;
  const wanted = new Map();
  for (const element of node.querySelectorAll("*")) {
    const text = [...element.childNodes].filter((n) => n.nodeType === 3).map((n) => n.data).join("");
    if (!text.trim()) continue;
    const style = getComputedStyle(element);
    const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    wanted.set(font, new Set([...(wanted.get(font) ?? []), ...text]));
  }
  // A face that fails to load (a local face the system lacks) leaves its
  // fallback; the others still load.
  await Promise.allSettled([...wanted].map(([font, chars]) => fonts.load(font, [...chars].join(""))));
  await fonts.ready;
}

const isHeading = (block) => block.tagName === "H1" || block.tagName === "H2";

// Cuts the sheet's blocks into pages (`.print-page`, sized by the print
// style): from the second page on `head` over the strip, on every page
// `footer` and "n / N". A block that does not fit starts the next page,
// together with the headings just before it; list items continue in a list
// of their own on the next page; a tall block is split between words.
// Needs the sheet in the document, laid out.
export function paginate(node, head, footer) {
  const flow = [];
  for (const child of [...node.children]) {
    if (child.tagName === "UL") flow.push(...[...child.children].map((block) => ({ block, list: child })));
    else flow.push({ block: child, list: null });
  }
  node.replaceChildren();
  const pages = [];
  let body;
  let here; // the entries on the current page
  const newPage = () => {
    body = el("div", { class: "print-body" });
    const page = el("div", { class: "print-page" }, body,
      el("div", { class: "print-foot" }, el("span", {}, footer), el("span", { class: "print-number" })));
    if (pages.length) page.prepend(el("div", { class: "print-head" }, head));
    node.append(page);
    pages.push(page);
    here = [];
  };
  const place = ({ block, list }) => {
    let parent = body;
    if (list) {
      const last = body.lastElementChild;
      parent = last?.copyOf === list ? last : body.appendChild(Object.assign(list.cloneNode(false), { copyOf: list }));
    }
    parent.append(block);
  };
  const take = ({ block, list }) => {
    const parent = block.parentNode;
    block.remove();
    if (list && !parent.children.length) parent.remove();
  };
  const fits = (block) => block.getBoundingClientRect().bottom <= body.getBoundingClientRect().bottom + 0.5;

  newPage();
  for (let i = 0; i < flow.length; i += 1) {
    const entry = flow[i];
    place(entry);
    here.push(entry);
    if (fits(entry.block)) continue;
    // Only headings before it: no page holds it whole. A tall block is split
    // where it stands rather than leave a quarter page or more empty.
    const alone = here.slice(0, -1).every((e) => isHeading(e.block));
    if (alone || entry.block.getBoundingClientRect().height > body.getBoundingClientRect().height / 4) {
      const rest = splitToFit(entry.block, () => fits(entry.block));
      if (rest) flow.splice(i + 1, 0, { block: rest, list: entry.list });
      if (rest || alone) continue; // one alone that cannot be split is cut at the foot
    }
    const moved = [here.pop()];
    while (here.length > 1 && isHeading(here.at(-1).block)) moved.unshift(here.pop());
    moved.forEach(take);
    newPage();
    i -= moved.length;
  }
  pages.forEach((page, n) => {
    page.querySelector(".print-number").textContent = `${n + 1} / ${pages.length}`;
  });
}

// Keeps as many words of the block's last text as fit (at least one) and
// gives the rest as a block of its own, or null when nothing can be split.
function splitToFit(block, fits) {
  const text = block.lastChild;
  if (text?.nodeType !== 3) return null;
  const words = text.data.split(/(?<=\s)/);
  let low = 0;
  let high = words.length - 1;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    text.data = words.slice(0, middle).join("");
    if (fits()) low = middle;
    else high = middle - 1;
  }
  if (low === 0) {
    text.data = words.join("");
    return null;
  }
  text.data = words.slice(0, low).join("");
  const rest = block.cloneNode(false);
  rest.classList.add("print-more");
  rest.append(words.slice(low).join(""));
  return rest;
}
