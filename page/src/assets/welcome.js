// The first-run welcome window: the models and microphone state, the
// privacy line and the user's name, then on to the settings or done. The
// process answers `welcome_status` afresh every poll; the page only draws.

import { invoke } from "./core.js";
import { applyTheme, attrs, button, el, pixelText } from "./common.js";
import { iconUrl } from "./128x128@2x.js";

const POLL_MS = 1200;

let page = null;

export function startWelcomePage() {
  applyTheme(document);
  page = {
    app: document.getElementById("app"),
    built: false,
    knownName: "",
    typed: false,
    fitted: false,
    parts: null,
  };
  poll();
  page.timer = setInterval(poll, POLL_MS);
  return page;
}

function poll() {
  invoke("welcome_status")
    .then((status) => {
      if (page.built) update(status);
      else build(status);
    })
    .catch(() => {});
}

function cardHead(dot, title, badge) {
  return el("div", { class: "head" }, dot, el("span", { class: "card-title" }, title), badge);
}

function build(s) {
  const labels = s.labels ?? {};
  document.documentElement.lang = s.lang;

  const heading = attrs(el("h1", { class: "pixel heading" }, pixelText(labels.heading, s.lang)),
    { "aria-label": labels.heading });
  const hero = el("header", { class: "hero" },
    el("img", { src: iconUrl, alt: "Yolt", width: 68, height: 68, class: "hero-icon" }),
    heading,
    el("p", { class: "lead" }, labels.lead));

  const parts = {
    modelsDot: el("span", { class: "dot" }),
    modelsBadge: el("span", { class: "badge" }),
    modelsDetail: el("p", { class: "detail", id: "models-detail" }),
    bar: el("div", { class: "bar-fill" }),
    micDot: el("span", { class: "dot" }),
    micBadge: el("span", { class: "badge" }),
    micDetail: el("p", { class: "detail", id: "mic-detail" }),
    micButton: button(labels.mic_button, () => invoke("open_mic_settings").catch(() => {}), "link"),
  };
  parts.micButton.id = "mic-settings";
  parts.barBox = attrs(el("div", { class: "bar" }, parts.bar), { "aria-hidden": "true" });
  parts.hint = labels.models_bg_hint ? el("p", { class: "hint" }, labels.models_bg_hint) : null;

  const name = el("input", {
    id: "your-name",
    class: "name",
    type: "text",
    value: s.your_name ?? "",
    placeholder: labels.name_placeholder ?? "",
    spellcheck: false,
    autocomplete: "name",
  });
  name.addEventListener("input", () => { page.typed = true; });
  name.addEventListener("blur", () => { saveName(); });
  name.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    saveName();
    name.blur();
  });
  parts.name = name;
  page.knownName = s.your_name ?? "";

  const cards = el("div", { class: "cards" },
    el("section", { class: "card models" },
      cardHead(parts.modelsDot, labels.models_title, parts.modelsBadge), parts.modelsDetail, parts.barBox, parts.hint),
    el("section", { class: "card mic" },
      cardHead(parts.micDot, labels.mic_title, parts.micBadge), parts.micDetail, parts.micButton),
    el("section", { class: "card privacy" },
      cardHead(el("span", { class: "dot ok" }), labels.privacy_title, null),
      el("p", { class: "detail" }, labels.privacy_text)),
    el("section", { class: "card name-card" },
      el("div", { class: "head" }, el("label", { class: "card-title", htmlFor: "your-name" }, labels.name_title)),
      el("p", { class: "detail" }, labels.name_detail),
      name));

  const settings = button(labels.settings_btn, () => saveName().then(() => invoke("open_settings")).catch(() => {}),
    "secondary");
  settings.id = "open-settings";
  const done = button(labels.done_btn, () => saveName().then(() => invoke("finish_welcome")).catch(() => {}),
    "primary");
  done.id = "done";

  page.parts = parts;
  page.app.replaceChildren(hero, cards, el("div", { class: "actions" }, settings, done),
    el("p", { class: "foot" }, labels.footer));
  page.built = true;
  update(s);
  reportHeight();
}

// What can change between polls: the two states and the stored name.
function update(s) {
  const labels = s.labels ?? {};
  const p = page.parts;
  const ready = s.models_ready === true;
  p.modelsDot.className = ready ? "dot ok" : "dot busy";
  p.modelsBadge.className = ready ? "badge ok" : "badge";
  p.modelsBadge.textContent = labels.models_badge ?? "";
  p.modelsDetail.textContent = labels.models_detail ?? "";
  p.bar.style.width = `${Math.max(0, Math.min(100, Number(s.models_percent) || 0))}%`;
  p.barBox.hidden = ready;
  if (p.hint) p.hint.hidden = ready;

  const allowed = s.mic_allowed !== false;
  p.micDot.className = allowed ? "dot ok" : "dot warn";
  p.micBadge.className = allowed ? "badge ok" : "badge warn";
  p.micBadge.textContent = labels.mic_badge ?? "";
  p.micDetail.textContent = labels.mic_detail ?? "";
  p.micButton.hidden = !(s.mic_allowed === false && s.os === "Windows");

  const yourName = s.your_name ?? "";
  if (!page.typed && document.activeElement !== p.name && yourName !== page.knownName) {
    p.name.value = yourName;
    page.knownName = yourName;
  }
}

// Saves the trimmed name when it changed; a failed save is dropped.
function saveName() {
  const name = page.parts.name.value.trim();
  if (name === page.knownName) return Promise.resolve();
  page.knownName = name;
  page.typed = false;
  return invoke("set_welcome_name", { name }).then(() => {}, () => {});
}

// Once, when the first answer is drawn and the fonts are ready.
function reportHeight() {
  if (page.fitted) return;
  page.fitted = true;
  const fonts = document.fonts?.ready ?? Promise.resolve();
  fonts.then(() => {
    const height = Math.ceil(page.app.scrollHeight) || 600;
    invoke("fit", { height }).catch(() => {});
  });
}

if (typeof document !== "undefined" && document.getElementById("app")) startWelcomePage();
