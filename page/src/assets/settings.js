// The settings window: the tab bar, one pane below it, and the sheets. The
// page keeps no data of its own: it renders each view model the process
// answers and sends a command for every action.

import { invoke } from "./core.js";
import { applyTheme, attrs, button, chevron, el, outlineIcon, pixelText, runText } from "./common.js";
import { iconUrl } from "./128x128@2x.js";
import { qrImage } from "./qr.js";
import { renderAgents } from "./settings_agents.js";
import { createCallsPane } from "./settings_calls.js";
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

const checkMark = ["M2.5 6.5 5 9l4.5-5.5"];

const AGENTS_POLL_MS = 30000;

// The panes this page draws; a tab without one opens an empty pane.
const panes = {
  calls: { command: "calls_pane", render: (m) => page.calls.render(m), drawn: (m) => page.calls.drawn(m) },
  general: { command: "general_pane", render: renderGeneral },
  memory: { command: "memory_pane", render: renderMemory, drawn: briefsAtRender },
  devices: { command: "devices_pane", args: { removing: null }, render: renderDevices, keepsFocus: false },
  notes: notesPane({
    card, row, textBlock, toggleSwitch, fit,
    change: (command, args) => change("notes", command, args),
    fetch: () => fetchPane("notes"),
  }),
  agents: {
    command: "agents", render: (m) => renderAgents(m, agentsKit), fetched: keepAgents,
    pollMs: AGENTS_POLL_MS, pollWhile: () => page.agents?.on === true,
  },
};

const COPIED_MS = 3000;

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
    update: { state: "idle", version: "" },
    copiedUntil: 0,
    status: attrs(el("span", { class: "status-only" }), { role: "status" }),
    sheets: [],
    fitPending: false,
    pollTimer: null,
    agents: null,
  };
  // The calls pane keeps its consent note and column widths for the page's life.
  page.calls = createCallsPane({
    textBlock, row, card,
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

// ---- Pieces ----------------------------------------------------------------

function textBlock(title, detail, titleId) {
  return el("div", { class: "text" },
    el("div", titleId ? { class: "title", id: titleId } : { class: "title" }, title),
    detail === null || detail === undefined ? null : el("div", { class: "detail" }, detail));
}

function row(...children) {
  return el("div", { class: "row" }, ...children);
}

function card(...rows) {
  return el("div", { class: "card" }, ...rows);
}

function toggleSwitch(on, labelId, onFlip) {
  const node = el("button", { type: "button", class: "switch" }, el("span", { class: "knob" }));
  attrs(node, { role: "switch", "aria-checked": Boolean(on), "aria-labelledby": labelId });
  node.onclick = () => onFlip(!on);
  return node;
}

// A button that opens a menu of choices; picking one closes the menu.
function dropdown(title, choices, onPick) {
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

function side(...children) {
  return el("div", { class: "side" }, ...children);
}

function switchRow(toggle, titleId, command) {
  return row(textBlock(toggle.title, toggle.text, titleId),
    toggleSwitch(toggle.on, titleId, (on) => change("general", command, { on })));
}

// ---- General pane ----------------------------------------------------------

function renderGeneral(m) {
  const brand = el("div", { class: "row brand" },
    el("img", { src: iconUrl, alt: "", width: 44, height: 44, class: "brand-icon" }),
    el("div", { class: "text" },
      el("div", { class: "head" },
        el("span", { class: "pixel name" }, "YOLT"),
        m.version === null || m.version === undefined ? null : el("span", { class: "version-badge" }, m.version)),
      el("div", { class: "detail" }, m.tagline)));

  const settings = card(
    switchRow(m.sound, "sound-title", "set_sound"),
    m.login ? switchRow(m.login, "login-title", "set_login") : null,
    m.updates ? switchRow(m.updates, "updates-title", "set_updates") : null,
    m.check_updates === null || m.check_updates === undefined ? null : updateRow(m),
    switchRow(m.diagnostics, "diagnostics-title", "set_diagnostics"),
    row(textBlock(m.something_wrong.title, m.something_wrong.text, "something-wrong-title"), reportButton(m)),
    page.status);

  const how = (m.how_lines ?? []).map((line) => row(textBlock(line.title, line.text)));
  const acknowledgements = el("button", { type: "button", class: "link small", id: "acknowledgements" },
    m.acknowledgements);
  acknowledgements.onclick = openAcknowledgements;

  return [
    card(brand),
    settings,
    el("h2", { class: "section" }, m.how),
    card(...how),
    el("div", { class: "after" }, acknowledgements),
  ];
}

function fillVersion(template, version) {
  return template.replace("%@", version);
}

function updateRow(m) {
  const { state, version } = page.update;
  const title = m.version === null || m.version === undefined ? m.check_updates : `Yolt ${m.version}`;
  let detail = null;
  let label = m.check_updates;
  let disabled = false;
  let accent = false;
  let onClick = checkForUpdates;
  if (state === "checking") {
    detail = m.checking_updates ?? m.check_updates;
    disabled = true;
  } else if (state === "latest") {
    detail = m.up_to_date ?? null;
  } else if (state === "error") {
    detail = m.cant_check ?? null;
  } else if (state === "available") {
    label = fillVersion(m.update_to ?? "Update to Yolt %@", version);
    accent = true;
    onClick = () => applyUpdate(version);
  } else if (state === "updating") {
    detail = fillVersion(m.updating_to ?? "Updating to Yolt %@…", version);
    disabled = true;
  }
  const node = button(label, onClick, ...(accent ? ["accent"] : []));
  node.id = "check-updates";
  node.disabled = disabled;
  return row(textBlock(title, detail, "updates-check-title"), node);
}

function setUpdate(state, version = "") {
  page.update = { state, version };
  rerender("general");
}

function checkForUpdates() {
  setUpdate("checking");
  invoke("check_for_updates")
    .then((answer) => {
      const available = answer?.available;
      if (available === null || available === undefined) setUpdate("latest");
      else setUpdate("available", String(available));
    })
    .catch(() => setUpdate("error"));
}

function applyUpdate(version) {
  setUpdate("updating", version);
  invoke("apply_app_update")
    .catch(() => {})
    .then(() => setUpdate("idle"));
}

function reportButton(m) {
  const copied = Date.now() < page.copiedUntil;
  const node = el("button", { type: "button", id: "copy-report", class: copied ? "button report copied" : "button report" },
    el("span", { class: "label" }, m.copy_report),
    el("span", { class: "label done" }, outlineIcon(12, "0 0 12 12", checkMark, 1.5), m.report_copied));
  node.onclick = () => {
    invoke("copy_report")
      .then((answer) => {
        if (answer !== true) return;
        page.copiedUntil = Date.now() + COPIED_MS;
        document.getElementById("copy-report")?.classList.add("copied");
        page.status.textContent = m.report_copied;
        setTimeout(() => {
          if (Date.now() < page.copiedUntil) return;
          document.getElementById("copy-report")?.classList.remove("copied");
          page.status.textContent = "";
        }, COPIED_MS);
      })
      .catch(() => {});
  };
  return node;
}

function openAcknowledgements() {
  invoke("acknowledgements")
    .then((answer) => {
      const sheet = openSheet("acknowledgements", answer.title, false);
      sheet.body.append(el("pre", { class: "notices" }, answer.text));
      const done = button(answer.done, () => closeSheet(sheet), "accent");
      sheet.foot.append(done);
      done.focus();
      fit();
    })
    .catch(() => {});
}

// ---- Memory pane -----------------------------------------------------------

// A change request carries its tag in `change` beside its own field.
function memoryChange(request) {
  change("memory", "memory_change", { change: request });
}

function renderMemory(m) {
  const pauseRow = m.pause === null || m.pause === undefined ? null
    : row(textBlock(m.pause_title, null),
      m.pause.kind === "menu"
        ? dropdown(m.pause.title, m.pause.choices ?? [], (choice) => memoryChange({ change: "pause", pause: choice.id }))
        : side(el("span", { class: "detail" }, runText(m.pause.until, m.lang)),
          button(m.pause.resume, () => memoryChange({ change: "resume" }))));

  const rebuild = m.rebuild === null || m.rebuild === undefined ? null
    : button(m.rebuild, () => memoryChange({ change: "rebuild" }));
  if (rebuild) rebuild.id = "rebuild";
  const forget = button(m.forget, () => openForgetConfirmation(m.confirm));
  forget.id = "forget";

  const show = button(m.voices.show, () => invoke("show_people").catch(() => {}));
  show.id = "show-people";
  show.disabled = m.voices.people !== true;

  return [
    card(
      row(textBlock(m.remember.title, m.remember.text, "remember-title"),
        toggleSwitch(m.on, "remember-title", (on) => memoryChange({ change: "on", on }))),
      pauseRow,
      row(textBlock(m.memory, null), side(rebuild, forget))),
    el("p", { class: "footer" }, m.footer),
    card(row(textBlock(m.voices.title, m.voices.text), show)),
    m.calendar_ics === null || m.calendar_ics === undefined ? null : calendarCard(m.calendar_ics),
  ];
}

function calendarCard(calendar) {
  const block = textBlock(calendar.title, calendar.hint, "calendar-ics-title");
  const preview = el("div", { class: "detail preview", id: "calendar-briefs-preview" });
  block.append(preview);
  const field = el("input", {
    type: "text", class: "input url", id: "calendar-ics-url", value: calendar.value ?? "",
    placeholder: "https://…/.ics", spellcheck: false,
  });
  attrs(field, { "aria-labelledby": "calendar-ics-title" });
  field.onchange = () => {
    invoke("set_calendar_ics", { source: field.value })
      .catch(() => {})
      .then(() => {
        refreshBriefs(field.value, calendar.brief_title);
        fetchPane("memory");
      });
  };
  return card(row(block, field));
}

// Once the pane is in the document, its preview line asks for the briefs.
function briefsAtRender(m) {
  const calendar = m.calendar_ics;
  if (calendar && String(calendar.value ?? "").trim() !== "") refreshBriefs(calendar.value, calendar.brief_title);
}

// The preview line: the titles of the briefs about to start, or nothing.
function refreshBriefs(source, briefTitle) {
  const show = (text) => {
    const preview = document.getElementById("calendar-briefs-preview");
    if (preview) preview.textContent = text;
    fit();
  };
  if (String(source).trim() === "") {
    show("");
    return;
  }
  invoke("upcoming_briefs", { horizonMinutes: 180 })
    .then((briefs) => {
      // A brief carries its event's title at the top; an `event` object is read too.
      const titles = (Array.isArray(briefs) ? briefs : [])
        .map((brief) => brief?.title ?? brief?.event?.title)
        .filter((title) => typeof title === "string");
      show(titles.length ? `${briefTitle}: ${titles.join(" · ")}` : "");
    })
    .catch(() => {});
}

function openForgetConfirmation(confirm) {
  const sheet = openSheet("confirm", confirm.title, false);
  sheet.body.append(el("p", {}, confirm.message));
  const yes = button(confirm.button, () => {
    closeSheet(sheet);
    memoryChange({ change: "forgetEverything" });
  });
  yes.id = "forget-confirm";
  const no = button(confirm.cancel, () => closeSheet(sheet), "accent");
  no.id = "forget-cancel";
  sheet.foot.append(yes, no);
  no.focus();
  fit();
}

// ---- Devices pane ----------------------------------------------------------

// The 18-pixel outline icon of each kind of device.
const deviceIcons = {
  phone: ["M6 1.5h6a1 1 0 0 1 1 1v13a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1v-13a1 1 0 0 1 1-1z", "M8 14h2"],
  pc: ["M2 3.5h14v9H2z", "M6.5 15.5h5", "M9 12.5v3"],
  mac: ["M3.5 4h11v8h-11z", "M1.5 14h15"],
};

function renderDevices(m) {
  const rows = (m.rows ?? []).map((device) => {
    const status = device.away === null || device.away === undefined ? device.status : `${device.status} · ${device.away}`;
    const icon = outlineIcon(18, "0 0 18 18", deviceIcons[device.kind] ?? deviceIcons.pc);
    icon.classList.add("device-icon");
    const remove = device.remove ? button(device.remove.text, () => askRemoval(device.device)) : null;
    return row(icon, textBlock(device.name, status), remove);
  });
  const add = button(m.add.text, openPairing, "accent");
  add.id = "add-device";
  const says = m.says === null || m.says === undefined ? null
    : el("div", { class: "row note" }, el("div", { class: "text detail" }, m.says));
  return [
    card(says, ...rows, el("div", { class: "row buttons" }, add)),
    m.voices ? card(row(textBlock(m.voices.title, m.voices.says, "devices-voices-title"),
      toggleSwitch(m.voices.on, "devices-voices-title", (on) => change("devices", "devices_set_voices", { on })))) : null,
  ];
}

function buttonText(buttons, role, fallback) {
  return (buttons ?? []).find((entry) => entry?.role === role)?.text ?? fallback;
}

function askRemoval(device) {
  invoke("devices_pane", { removing: device })
    .then((answer) => {
      const confirm = answer?.confirm;
      if (!confirm) return;
      const sheet = openSheet("remove-device", confirm.title, false);
      sheet.body.append(el("p", {}, confirm.says));
      const cancel = button(buttonText(confirm.buttons, "cancel", "Cancel"), () => closeSheet(sheet));
      const remove = button(buttonText(confirm.buttons, "destructive", "Remove"), () => {
        closeSheet(sheet);
        change("devices", "devices_remove", { device: confirm.device });
      }, "danger");
      sheet.foot.append(cancel, remove);
      cancel.focus();
      fit();
    })
    .catch(() => {});
}

function openPairing() {
  invoke("devices_add_code")
    .then((answer) => {
      const sheet = openSheet("add-device", answer.title, false);
      fillPairing(sheet, answer);
    })
    .catch(() => {});
}

function fillPairing(sheet, answer) {
  const pairing = answer?.pairing ?? {};
  const present = (value) => value !== null && value !== undefined;
  const heading = sheet.body.firstChild;
  heading.textContent = answer?.title ?? heading.textContent;
  const qr = present(pairing.qr) ? qrImage(String(pairing.qr)) : null;
  // replaceChildren would write a null as the text "null".
  sheet.body.replaceChildren(...[heading,
    present(pairing.says) ? el("p", {}, pairing.says) : null,
    qr ? el("div", { class: "qr-box" }, qr) : null,
    present(pairing.digits) ? el("div", { class: "pair-digits" }, String(pairing.digits).replace(/^(\d{3})(\d{3})$/, "$1 $2")) : null,
    ...(pairing.notes ?? []).map((note) => el("p", { class: "detail qr-note" }, note))].filter(Boolean));
  const buttons = (pairing.buttons ?? []).map((entry) => {
    if (entry.id === "new_code") {
      return button(entry.text, () => {
        invoke("devices_add_code").then((next) => fillPairing(sheet, next)).catch(() => {});
      }, "accent");
    }
    return button(entry.text, () => closeSheet(sheet), ...(entry.role === "primary" ? ["accent"] : []));
  });
  if (!buttons.length) buttons.push(button("Close", () => closeSheet(sheet)));
  sheet.foot.replaceChildren(...buttons);
  fit();
}

// ---- Agents pane -----------------------------------------------------------

// The last agents pane is kept for the poll: the agents' last reads move
// on, so the pane is fetched every 30 seconds while its tab is current and
// the agents are on.
function keepAgents(m) {
  page.agents = m;
}

// What the agents pane's module draws with (settings_agents.js).
const agentsKit = {
  card, row, textBlock, toggleSwitch, dropdown, side, change, fetchPane,
  openSheet, closeSheet, fit: () => fit(),
};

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
