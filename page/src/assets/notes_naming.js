// The call's speaker chips, with the chip menu and the popover that names a voice.

import { invoke } from "./core.js";
import { attrs, button, el } from "./common.js";
import { speakerColour, str } from "./notes_text.js";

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

export function chipRow(ctx, call, s) {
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
