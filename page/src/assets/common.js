// What the pages share: the theme rule, the texts of a text run, the element
// helpers and the chevron icon. Every text the pages show arrives in a view
// model; these helpers only ever set it as text, never as markup.

const SVG = "http://www.w3.org/2000/svg";

// The address's `theme` ("light" or "dark") becomes the root's `data-theme`;
// anything else leaves it unset, and the style sheet follows the system.
export function applyTheme(doc = document, search = doc.defaultView?.location?.search ?? "") {
  const theme = new URLSearchParams(search).get("theme");
  if (theme === "light" || theme === "dark") doc.documentElement.dataset.theme = theme;
  else delete doc.documentElement.dataset.theme;
  return doc.documentElement.dataset.theme ?? null;
}

const dayStyles = {
  yMMMd: { year: "numeric", month: "short", day: "numeric" },
  EEE: { weekday: "short" },
  "d MMM": { day: "numeric", month: "short" },
};

// The display text of a text run in the page's language; nothing for a run
// of another kind.
export function runText(run, lang) {
  if (run?.kind === "text") return String(run.text ?? "");
  if (run?.kind === "day") {
    const style = dayStyles[run.style];
    const at = new Date(Number(run.at) * 1000);
    const date = style && Number.isFinite(at.getTime()) ? new Intl.DateTimeFormat(lang, style).format(at) : "";
    return `${run.before ?? ""}${date}${run.after ?? ""}`;
  }
  return "";
}

// Properties that would parse their value as markup.
const markupProperties = new Set(["innerHTML", "outerHTML"]);

// A new element: `class` becomes its class name, every other property is
// assigned as it is; children are appended in order (texts as text nodes),
// null children skipped.
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props ?? {})) {
    if (markupProperties.has(key)) throw new TypeError(`${key} is not set on page elements`);
    if (key === "class") node.className = value;
    else node[key] = value;
  }
  append(node, children);
  return node;
}

function append(node, children) {
  for (const child of children.flat()) {
    if (child === null || child === undefined) continue;
    node.append(typeof child === "string" || typeof child === "number" ? String(child) : child);
  }
}

// Sets attributes (roles, ARIA states, ids of labels) that have no property
// on every engine; a null or undefined value removes the attribute.
export function attrs(node, map) {
  for (const [key, value] of Object.entries(map)) {
    if (value === null || value === undefined) node.removeAttribute(key);
    else node.setAttribute(key, String(value));
  }
  return node;
}

// A `button` of type "button" with the class "button" and the extra ones.
export function button(label, onClick, ...classes) {
  const node = el("button", { type: "button", class: ["button", ...classes].join(" ") }, label);
  if (onClick) node.onclick = onClick;
  return node;
}

// An inline SVG drawing of `size` pixels made of stroked paths in the text
// colour, hidden from assistive technology.
export function outlineIcon(size, viewBox, paths, width = 1.2) {
  const svg = document.createElementNS(SVG, "svg");
  attrs(svg, { width: size, height: size, viewBox, fill: "none", "aria-hidden": "true", focusable: "false" });
  for (const d of paths) {
    const path = document.createElementNS(SVG, "path");
    attrs(path, {
      d,
      stroke: "currentColor",
      "stroke-width": width,
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
    });
    svg.append(path);
  }
  return svg;
}

// The 12 x 12 down chevron of drop-down buttons.
export function chevron() {
  return outlineIcon(12, "0 0 12 12", ["M2.5 4.5 6 8l3.5-3.5"]);
}

// A heading drawn in the pixel font: upper case for the language, spaces
// made no-break so a word never wraps alone.
export function pixelText(text, lang) {
  let upper;
  try {
    upper = String(text).toLocaleUpperCase(lang || undefined);
  } catch {
    upper = String(text).toUpperCase();
  }
  return upper.replaceAll(" ", "\u00a0");
}
