// The controls the settings panes share: rows and cards, switches, menus, selects, progress bars and the
// confirmation sheet.

import { attrs, button, chevron, el } from "./common.js";

export function textBlock(title, detail, titleId) {
  return el("div", { class: "text" },
    el("div", titleId ? { class: "title", id: titleId } : { class: "title" }, title),
    detail === null || detail === undefined ? null : el("div", { class: "detail" }, detail));
}

export function row(...children) {
  return el("div", { class: "row" }, ...children);
}

export function card(...rows) {
  return el("div", { class: "card" }, ...rows);
}

export function toggleSwitch(on, labelId, onFlip) {
  const node = el("button", { type: "button", class: "switch" }, el("span", { class: "knob" }));
  attrs(node, { role: "switch", "aria-checked": Boolean(on), "aria-labelledby": labelId });
  node.onclick = () => onFlip(!on);
  return node;
}

// A button that opens a menu of choices; picking one closes the menu.
export function dropdown(title, choices, onPick) {
  const menu = attrs(el("div", { class: "menu", hidden: true }), { role: "menu" });
  const opener = el("button", { type: "button", class: "button" }, title, chevron());
  attrs(opener, { "aria-haspopup": "menu", "aria-expanded": false });
  const show = (open) => {
    menu.hidden = !open;
    attrs(opener, { "aria-expanded": open });
  };
  opener.onclick = () => {
    show(menu.hidden);
    if (!menu.hidden) menu.querySelector(".item")?.focus();
  };
  for (const choice of choices) {
    const item = attrs(el("button", { type: "button", class: "item" }, choice.title), { role: "menuitem" });
    item.onclick = () => {
      show(false);
      onPick(choice);
    };
    menu.append(item);
  }
  // Escape closes and gives the focus back; the arrows walk the entries, round.
  menu.onkeydown = (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      show(false);
      opener.focus();
      return;
    }
    const step = event.key === "ArrowDown" ? 1 : event.key === "ArrowUp" ? -1 : 0;
    if (!step) return;
    event.preventDefault();
    const items = [...menu.querySelectorAll(".item")];
    const at = items.indexOf(document.activeElement);
    const next = at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
    items[next]?.focus();
  };
  const node = el("div", { class: "dropdown" }, opener, menu);
  node.close = () => show(false);
  return node;
}

export function side(...children) {
  return el("div", { class: "side" }, ...children);
}

// A row that only says something, in the detail colour.
export function noteRow(text) {
  return el("div", { class: "row note" }, el("div", { class: "text detail" }, text));
}

export function progressBar(share, label) {
  const percent = Number(share) * 100;
  const bar = attrs(el("div", { class: "progress" }), {
    role: "progressbar",
    "aria-valuemin": 0,
    "aria-valuemax": 100,
    "aria-valuenow": Math.round(percent),
    "aria-label": label,
  });
  const fill = el("div", { class: "progress-fill" });
  fill.style.width = `${Math.round(percent * 10) / 10}%`;
  bar.append(fill);
  return bar;
}

// The position of the first choice with `key`, 0 when none has it.
export function chosenIndex(choices, key) {
  const at = choices.findIndex((choice) => choice?.key === key);
  return at < 0 ? 0 : at;
}

// A select of keyed choices; the options whose key is in `disabledKeys` can't be picked.
export function select(id, labelId, choices, index, onPick, disabledKeys = []) {
  const node = el("select", { class: "select", id },
    ...choices.map((choice, i) => el("option", {
      value: String(i), selected: i === index, disabled: disabledKeys.includes(choice.key),
    }, choice.title)));
  attrs(node, { "aria-labelledby": labelId });
  node.value = String(index);
  node.onchange = () => {
    const choice = choices[Number(node.value)];
    if (choice) onPick(choice.key ?? null);
  };
  return node;
}

// A confirmation sheet: its message over the confirming button and the
// cancel button (accent), which takes the focus. The buttons' ids are
// `${id}-confirm` and `${id}-cancel`. `steps` holds the page's `openSheet`,
// `closeSheet` and `fit`; `onConfirm` runs once the sheet is closed.
export function openConfirmSheet(steps, { id, title, message, confirm, cancel, onConfirm }) {
  const sheet = steps.openSheet("confirm", title, false);
  sheet.body.append(el("p", {}, message));
  const yes = button(confirm, () => {
    steps.closeSheet(sheet);
    onConfirm();
  });
  yes.id = `${id}-confirm`;
  const no = button(cancel, () => steps.closeSheet(sheet), "accent");
  no.id = `${id}-cancel`;
  sheet.foot.append(yes, no);
  no.focus();
  steps.fit();
  return sheet;
}
