// The calls pane of the settings window: the download and blocked-microphone
// cards, the calls column (start, notice, microphone), the call apps column
// and the footer. Every change answers [pane, consent flag]; the page keeps
// the flag for its lifetime and shows the consent note while the start is
// "always".

import { invoke } from "./core.js";
import { attrs, button, el } from "./common.js";
import { card, chosenIndex, noteRow, progressBar, row, select, textBlock } from "./settings_widgets.js";

const SVG = "http://www.w3.org/2000/svg";

// A filled circle with an exclamation mark, in the caution colour.
function cautionSign() {
  const svg = document.createElementNS(SVG, "svg");
  attrs(svg, { width: 20, height: 20, viewBox: "0 0 20 20", class: "caution", "aria-hidden": "true", focusable: "false" });
  const circle = document.createElementNS(SVG, "circle");
  attrs(circle, { cx: 10, cy: 10, r: 9, fill: "currentColor" });
  const mark = document.createElementNS(SVG, "path");
  attrs(mark, { d: "M10 5.5v5.5M10 14v.5", "stroke-width": 2, "stroke-linecap": "round" });
  mark.style.stroke = "var(--win-caution-text)"; // a custom property is read from style, not from an attribute
  svg.append(circle, mark);
  return svg;
}

const px = (value) => Number.parseFloat(value) || 0;

// The pane's drawing, given the settings page's steps: `show` (stores a
// calls pane and draws it) and `refetch`.
export function createCallsPane({ show, refetch }) {
  let consentNote = false;
  const widths = {}; // per column: the widest select and the widest title, once the fonts are in
  const fontsDone = () => document.fonts?.status === "loaded";
  document.fonts?.ready?.then(() => sizeSelects()).catch(() => {});

  function send(request) {
    invoke("calls_change", { change: request })
      .then((answer) => {
        if (!Array.isArray(answer)) throw new TypeError("not a calls answer");
        if (answer[1] === true) consentNote = true;
        show(answer[0]);
      })
      .catch(() => refetch());
  }

  function downloadCard(d) {
    const head = el("div", { class: "dl-head" }, el("div", { class: "detail" }, d.line));
    if (!(Number(d.share) > 0)) {
      const retry = el("button", { type: "button", class: "link small", id: "retry-models" }, d.try_again);
      retry.onclick = () => invoke("retry_voice_models").then(show).catch(() => {});
      head.append(retry);
    }
    const text = el("div", { class: "text" }, head, progressBar(d.share, d.line), el("div", { class: "detail dl-hint" }, d.hint));
    return card(row(text));
  }

  function blockedCard(b) {
    const text = el("div", { class: "text" },
      el("div", { class: "title-line" }, el("span", { class: "title" }, b.title), el("span", { class: "state" }, b.state)),
      el("div", { class: "detail" }, b.text),
      el("div", { class: "detail" }, b.how));
    const open = button(b.button, () => invoke("open_mic_settings").catch(() => {}));
    open.id = "open-mic-settings";
    const node = card(row(cautionSign(), text, open));
    node.className = "card blocked";
    return node;
  }

  function render(m) {
    const starts = m.starts ?? [];
    const pills = m.pills ?? [];
    const policies = m.policies ?? [];
    const others = m.others ?? [];
    const calls = card(
      row(textBlock(m.when, null, "when-title"),
        select("when", "when-title", starts, chosenIndex(starts, m.start), (start) => send({ change: "start", start }))),
      consentNote && m.start === "always" ? noteRow(m.consent) : null,
      row(textBlock(m.pill?.title, m.pill?.text, "pill-title"),
        select("pill", "pill-title", pills, chosenIndex(pills, m.pill_setting), (pill) => send({ change: "pill", pill }))),
      row(textBlock(m.microphone, null, "mic-title"),
        select("mic", "mic-title", m.microphones ?? [], Number(m.mic_chosen) || 0, (id) => send({ change: "microphone", id }))));
    calls.dataset.column = "calls";

    const apps = (m.apps ?? []).map((app, n) => {
      const titleId = `app-${n}-title`;
      const block = textBlock(app.name, null, titleId);
      if (Array.isArray(app.no_pill)) {
        const again = el("button", { type: "button", class: "link small" }, app.no_pill[1]);
        again.onclick = () => send({ change: "showPill", id: app.id, shows: true });
        block.append(el("div", { class: "detail no-pill" }, app.no_pill[0], " ", again));
      }
      return row(block, select(`app-${n}`, titleId, policies, chosenIndex(policies, app.policy),
        (policy) => send({ change: "policy", id: app.id, policy })));
    });
    const appsCard = card(
      apps.length === 0 ? noteRow(m.no_apps) : null,
      ...apps,
      row(textBlock(m.other_apps, m.only_listed, "others-title"),
        select("others", "others-title", others, chosenIndex(others, m.other), (otherApps) => send({ change: "otherApps", otherApps }))));
    appsCard.dataset.column = "apps";

    return [
      m.download === null || m.download === undefined ? null : downloadCard(m.download),
      m.blocked === null || m.blocked === undefined ? null : blockedCard(m.blocked),
      calls,
      el("h2", { class: "section" }, m.call_apps),
      appsCard,
      el("p", { class: "footer" }, m.footer),
    ];
  }

  // The selects of a column share one width: as wide as the widest needs,
  // at most 60 % of the row, and leaving the widest title its room unless
  // that would make them narrower than 35 % of the row.
  function sizeSelects() {
    for (const column of document.querySelectorAll(".pane .card[data-column]")) {
      const selects = [...column.querySelectorAll(".row .select")];
      if (selects.length === 0) continue;
      const name = column.dataset.column;
      let known = widths[name];
      if (!known) {
        const natural = selects.map((node) => {
          const { width, maxWidth } = node.style;
          node.style.width = "";
          node.style.maxWidth = "none";
          const measured = Math.ceil(node.getBoundingClientRect().width);
          node.style.width = width;
          node.style.maxWidth = maxWidth;
          return measured;
        });
        const titles = [...column.querySelectorAll(".row .title")].map((title) => {
          const range = document.createRange?.();
          if (!range?.getBoundingClientRect) return Math.ceil(title.scrollWidth);
          range.selectNodeContents(title);
          return Math.ceil(range.getBoundingClientRect().width);
        });
        known = { select: Math.max(...natural), title: Math.max(0, ...titles) };
        if (fontsDone()) widths[name] = known;
      }
      if (!(known.select > 0)) continue; // nothing laid out
      for (const node of selects) {
        const line = node.closest(".row");
        const style = window.getComputedStyle(line);
        const room = line.clientWidth - px(style.paddingLeft) - px(style.paddingRight);
        const gap = px(style.columnGap) || 16;
        const width = Math.min(known.select, 0.6 * room, Math.max(room - (known.title + gap), 0.35 * room));
        node.style.width = `${Math.floor(width)}px`;
      }
    }
  }

  return { render, drawn: sizeSelects };
}
