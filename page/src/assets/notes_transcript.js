// The call's transcript: the disclosure and its lines, each with its asides.

import { attrs, button, chevron, el } from "./common.js";
import { lines, speakerColour, str } from "./notes_text.js";
import { seek } from "./notes_player.js";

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

export function transcriptBlock(ctx, call, s) {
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
