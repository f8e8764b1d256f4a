// The settings window: the tab bar, one pane below it, and the sheets. The
// page keeps no data of its own: it renders each view model the process
// answers and sends a command for every action. Each pane draws in a module
// of its own (settings_<tab>.js), handed the page's steps.

import { invoke } from "./core.js";
import { applyTheme, attrs, el, outlineIcon, pixelText } from "./common.js";
import { renderAgents } from "./settings_agents.js";
import { createCallsPane } from "./settings_calls.js";
import { devicesPane } from "./settings_devices.js";
import { createGeneralPane } from "./settings_general.js";
import { memoryPane } from "./settings_memory.js";
import { notesPane } from "./settings_notes.js";

// The 16-pixel outline icon of each tab.
const tabIcons = {
  calls: ["M5.5 2.5H4a1.5 1.5 0 0 0-1.5 1.6C2.9 9.2 6.8 13.1 11.9 13.5a1.5 1.5 0 0 0 1.6-1.5v-1.5l-3-1.2-1.3 1.3a7 7 0 0 1-3.8-3.8L6.7 5.5z"],
  notes: ["M4 2.5h5.5L12 5v8.5H4z", "M9.5 2.5V5H12", "M6 8h4", "M6 10.5h4"],
  memory: ["M8 2.5a4 4 0 0 0-2.3 7.3V11.5h4.6V9.8A4 4 0 0 0 8 2.5z", "M6.3 13.5h3.4"],
  agents: ["M3.5 5.5h9v7h-9z", "M8 3v2.5", "M6.2 8.5v1.2", "M9.8 8.5v1.2", "M1.5 8.5v2", "M14.5 8.5v2"],
  devices: ["M2.5 3.5h8v6h-8z", "M1.5 11.5h10", "M12 6h2.5v7H12z"],
  general: [
    "M8 5.8a2.2 2.2 0 1 0 0 4.4 2.2 2.2 0 0 0 0-4.4z",
    "M8 1.5v2", "M8 12.5v2", "M1.5 8h2", "M12.5 8h2",
    "M3.4 3.4l1.4 1.4", "M11.2 11.2l1.4 1.4", "M3.4 12.6l1.4-1.4", "M11.2 4.8l1.4-1.4",
  ],
};


const AGENTS_POLL_MS = 30000;

// What a pane's module changes and draws with: the pane's own change and
// fetch, the sheets and the height report.
function steps(key) {
  return {
    change: (command, args) => change(key, command, args),
    fetch: () => fetchPane(key),
    openSheet, closeSheet, fit,
  };
}

const agentsSteps = steps("agents");

// The panes this page draws; a tab without one opens an empty pane.
const panes = {
  calls: { command: "calls_pane", render: (m) => page.calls.render(m), drawn: (m) => page.calls.drawn(m) },
  general: { command: "general_pane", render: (m) => page.general.render(m) },
  memory: memoryPane(steps("memory")),
  devices: devicesPane(steps("devices")),
  notes: notesPane(steps("notes")),
  agents: {
    command: "agents", render: (m) => renderAgents(m, agentsSteps), fetched: keepAgents,
    pollMs: AGENTS_POLL_MS, pollWhile: () => page.agents?.on === true,
  },
};

let page = null;

export function startSettingsPage() {
  applyTheme(document);
  const app = document.getElementById("app");
  page = {
    app,
    nav: attrs(el("nav", { class: "tabs" }), { role: "tablist" }),
    pane: attrs(el("div", { class: "pane" }), { role: "tabpanel" }),
    tabs: [],
    current: "",
    caches: {},
    sheets: [],
    fitPending: false,
    pollTimer: null,
    agents: null,
  };
  // The general pane keeps its update check and copied mark, the calls pane
  // its consent note and column widths, for the page's life.
  page.general = createGeneralPane({ ...steps("general"), rerender: () => rerender("general") });
  page.calls = createCallsPane({
    show: (model) => {
      page.caches.calls = JSON.stringify(model);
      render("calls", model);
    },
    refetch: () => fetchPane("calls"),
  });
  app.replaceChildren(page.nav, page.pane);
  window.addEventListener("focus", () => fetchPane(page.current));
  window.addEventListener("resize", () => page.sheets.forEach(updateScrollHint));
  // A click anywhere else closes an open menu.
  document.addEventListener("click", (event) => {
    for (const open of document.querySelectorAll(".dropdown .menu:not([hidden])")) {
      if (!open.parentElement.contains(event.target)) open.parentElement.close();
    }
  });
  invoke("tabs")
    .then((answer) => {
      page.tabs = Array.isArray(answer?.tabs) ? answer.tabs : [];
      switchTo(String(answer?.opening ?? ""), false);
    })
    .catch(() => {});
  return page;
}

// ---- Tabs and panes --------------------------------------------------------

function switchTo(key, sendPick) {
  if (key === page.current) return;
  page.current = key;
  buildTabs();
  page.caches = {};
  attrs(page.pane, { "aria-labelledby": `tab-${key}` });
  if (sendPick) invoke("pick_tab", { key }).catch(() => {});
  poll();
  if (panes[key]) {
    fetchPane(key);
  } else {
    page.pane.replaceChildren();
    fit();
  }
}

function buildTabs() {
  const hadFocus = page.nav.contains(document.activeElement);
  const buttons = page.tabs.map((tab, index) => {
    const chosen = tab.key === page.current;
    const icon = tabIcons[tab.key] ? outlineIcon(16, "0 0 16 16", tabIcons[tab.key]) : null;
    const node = el("button", { type: "button", class: "tab", id: `tab-${tab.key}`, tabIndex: chosen ? 0 : -1 },
      icon, el("span", {}, tab.title));
    attrs(node, { role: "tab", "aria-selected": chosen });
    node.onclick = () => switchTo(tab.key, true);
    node.onkeydown = (event) => {
      const step = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
      if (!step) return;
      event.preventDefault();
      const next = page.nav.children[(index + step + page.tabs.length) % page.tabs.length];
      next.focus();
      next.click();
    };
    return node;
  });
  page.nav.replaceChildren(...buttons);
  // The bar is new: the focus moves to the chosen tab when it was on one.
  if (hadFocus) document.getElementById(`tab-${page.current}`)?.focus();
}

function fetchPane(key) {
  const pane = panes[key];
  if (!pane) return;
  invoke(pane.command, pane.args)
    .then((answer) => {
      pane.fetched?.(answer);
      const text = JSON.stringify(answer);
      const previous = page.caches[key];
      if (text === previous) return;
      page.caches[key] = text;
      // A pane may redraw only the part that changed.
      if (key === page.current && pane.patch?.(previous, answer, text)) return;
      render(key, answer);
    })
    .catch(() => {
      // A tab whose pane never came shows no other tab's pane.
      if (key === page.current && page.caches[key] === undefined) {
        page.pane.replaceChildren();
        fit();
      }
    });
}

// A pane that polls is fetched on its period while its tab is current and
// the window is shown; the timer runs only while such a tab is current.
function poll() {
  clearTimeout(page.pollTimer);
  const key = page.current;
  const period = panes[key]?.pollMs;
  if (!period) return;
  page.pollTimer = setTimeout(() => {
    if (page.current !== key) return;
    if (document.visibilityState !== "hidden" && (panes[key].pollWhile?.() ?? true)) fetchPane(key);
    poll();
  }, period);
}

// A change answers the whole refreshed pane; when it fails, the pane as the
// process has it is fetched again.
function change(key, command, args) {
  invoke(command, args)
    .then((answer) => {
      panes[key].fetched?.(answer);
      page.caches[key] = JSON.stringify(answer);
      render(key, answer);
    })
    .catch(() => fetchPane(key));
}

function rerender(key) {
  const text = page.caches[key];
  if (text !== undefined) render(key, JSON.parse(text));
}

function render(key, model) {
  if (typeof model?.lang === "string") document.documentElement.lang = model.lang;
  const children = panes[key].render(model).filter(Boolean); // a null would show as "null"
  if (key === page.current) {
    const focused = document.activeElement?.id;
    page.pane.replaceChildren(...children);
    if (focused && panes[key].keepsFocus !== false) document.getElementById(focused)?.focus();
    panes[key].drawn?.(model);
  }
  fit();
}

// ---- Agents pane -----------------------------------------------------------

// The last agents pane is kept for the poll: the agents' last reads move
// on, so the pane is fetched every 30 seconds while its tab is current and
// the agents are on.
function keepAgents(m) {
  page.agents = m;
}

// ---- Sheets ----------------------------------------------------------------

function openSheet(kind, title, pixel) {
  const heading = el("h2", { id: `${kind}-title`, class: pixel ? "pixel" : "" },
    pixel ? pixelText(title, document.documentElement.lang) : title);
  if (pixel) attrs(heading, { "aria-label": title });
  const body = el("div", { class: "body" }, heading);
  const foot = el("div", { class: "foot" });
  const dialog = attrs(el("dialog", { class: `sheet ${kind}` }, body, foot), { "aria-labelledby": `${kind}-title` });
  const sheet = { kind, dialog, body, foot };
  // Escape closes the sheet, unless it shows what must be read first (`keep`).
  dialog.addEventListener("cancel", (event) => {
    event.preventDefault();
    if (!sheet.keep) closeSheet(sheet);
  });
  body.addEventListener("scroll", () => updateScrollHint(sheet));
  document.body.append(dialog);
  if (typeof dialog.showModal === "function") dialog.showModal();
  else dialog.setAttribute("open", "");
  page.sheets.push(sheet);
  fit();
  return sheet;
}

function closeSheet(sheet) {
  if (sheet.dialog.open && typeof sheet.dialog.close === "function") sheet.dialog.close();
  sheet.dialog.remove();
  page.sheets = page.sheets.filter((open) => open !== sheet);
  fit();
}

function updateScrollHint(sheet) {
  const { body } = sheet;
  body.classList.toggle("more", body.scrollTop + body.clientHeight < body.scrollHeight - 1);
}

// ---- Height ----------------------------------------------------------------

// Reports the content height on the next frame, once per frame. A hidden
// window draws no frames, and the window stays hidden until this report
// shows it: then the height is taken as soon as the current task is done.
function fit() {
  if (page.fitPending) return;
  page.fitPending = true;
  const nextFrame = document.visibilityState === "hidden" ? (report) => setTimeout(report, 0) : requestAnimationFrame;
  nextFrame(() => {
    page.fitPending = false;
    page.sheets.forEach(updateScrollHint);
    let height = page.app.getBoundingClientRect().height;
    for (const sheet of page.sheets) {
      height = Math.max(height, sheet.body.scrollHeight + sheet.foot.offsetHeight + 2 + 48);
    }
    invoke("fit", { height: Math.ceil(height) }).catch(() => {});
  });
}

if (typeof document !== "undefined" && document.getElementById("app")) startSettingsPage();
