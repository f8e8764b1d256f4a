// The call's print sheet: laid out in the page, cut into paper-sized pages, printed by the process.

import { invoke } from "./core.js";
import { el, pixelText } from "./common.js";
import { str } from "./notes_text.js";

const printColours = ["rgb(97 67 140)", "rgb(52 123 115)", "rgb(140 79 109)", "rgb(67 77 140)",
  "rgb(140 109 56)", "rgb(77 119 63)", "rgb(140 67 67)", "rgb(63 105 140)"];
const PRINT_NONE = "#6b6678";

function printColour(colour) {
  return Number.isInteger(colour) ? printColours[((colour % 8) + 8) % 8] : PRINT_NONE;
}

// Lays the print sheet out in the page, loads the faces it uses, cuts it
// into pages, lets the process print, and takes the sheet away again.
export async function withPrintSheet(call, s, print) {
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
