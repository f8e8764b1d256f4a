// The texts of the call column: plain strings, speaker colours, dates and inline marks.

import { el, outlineIcon } from "./common.js";

const palettes = {
  dark: ["#B07AFF", "#5EE0D1", "#FF8FC7", "#7A8CFF", "#FFC766", "#8CD973", "#FF7A7A", "#73BFFF"],
  light: ["#7C3AED", "#0D9488", "#BE185D", "#4338CA", "#B45309", "#15803D", "#DC2626", "#0369A1"],
};

export function str(value) {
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

export function timeStamp(label, seconds, onSeek, playFrom) {
  const node = el("button", { type: "button", class: "stamp", title: str(playFrom).replace("%@", label) },
    outlineIcon(10, "0 0 10 10", ["M3 2l5 3-5 3z"]), label);
  node.onclick = (event) => {
    event.stopPropagation();
    event.preventDefault();
    onSeek(seconds);
  };
  return node;
}

export function lines(call) {
  return Array.isArray(call?.transcript) ? call.transcript : [];
}
