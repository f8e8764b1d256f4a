import { test } from "node:test";
import assert from "node:assert/strict";

import { startSettingsPage } from "../../src/assets/settings.js";
import { byId, fakeBridge, fixture, loadDom, settle, texts } from "../support.js";

// The settings page loaded with the general pane as its opening tab.
async function openSettings(handlers = {}, query = "") {
  const general = fixture("general_pane");
  const bridge = fakeBridge({
    tabs: () => fixture("tabs"),
    general_pane: () => general,
    fit: () => null,
    pick_tab: () => null,
    ...handlers,
  });
  const view = loadDom(`https://yolt.test/settings.html${query}`, bridge);
  startSettingsPage();
  await settle();
  return { bridge, general, ...view };
}

function switchOf(titleId) {
  return document.querySelector(`.switch[aria-labelledby="${titleId}"]`);
}

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => { resolve = yes; reject = no; });
  return { promise, resolve, reject };
}

test("load: the tab bar from `tabs`, the opening tab without pick_tab, the general pane drawn, then fit", async () => {
  const { bridge, frames } = await openSettings({}, "?theme=dark");
  assert.equal(document.documentElement.dataset.theme, "dark");

  const tabs = [...document.querySelectorAll("nav.tabs[role=tablist] button.tab")];
  assert.deepEqual(tabs.map((t) => t.id), ["tab-calls", "tab-notes", "tab-memory", "tab-agents", "tab-devices", "tab-general"]);
  assert.deepEqual(tabs.map((t) => t.getAttribute("aria-selected")), ["false", "false", "false", "false", "false", "true"]);
  assert.deepEqual(tabs.map((t) => t.tabIndex), [-1, -1, -1, -1, -1, 0]);
  assert.ok(tabs.every((t) => t.getAttribute("role") === "tab" && t.querySelector("svg")));
  assert.deepEqual(texts(tabs), ["Calls", "Notes", "Memory", "Agents", "Devices", "General"]);
  assert.equal(bridge.sent("pick_tab").length, 0);

  const pane = document.querySelector(".pane[role=tabpanel]");
  assert.equal(pane.getAttribute("aria-labelledby"), "tab-general");
  const brand = pane.querySelector(".card .row.brand");
  assert.equal(brand.querySelector("img").getAttribute("alt"), "");
  assert.match(brand.querySelector("img").src, /128x128@2x\.png$/);
  assert.equal(brand.querySelector(".pixel").textContent, "YOLT");
  assert.equal(brand.querySelector(".version-badge").textContent, "v0.2.5");
  assert.equal(brand.querySelector(".detail").textContent, "Notes of your calls, on this PC");

  for (const [id, on, title] of [
    ["sound-title", "true", "Sound"],
    ["login-title", "false", "Start with Windows"],
    ["updates-title", "true", "Update automatically"],
    ["diagnostics-title", "false", "Share diagnostics automatically"],
  ]) {
    assert.equal(byId(id).textContent, title);
    assert.equal(switchOf(id).getAttribute("aria-checked"), on, id);
    assert.equal(switchOf(id).getAttribute("role"), "switch");
  }
  assert.equal(byId("diagnostics-title").nextElementSibling.textContent,
    "Crash reports and counts, such as a recording's length: never audio, words or names.");
  assert.equal(byId("sound-title").nextElementSibling, null); // a toggle without text has no detail
  assert.equal(byId("updates-check-title").textContent, "Yolt v0.2.5");
  assert.equal(byId("check-updates").textContent, "Check for updates");
  assert.equal(byId("copy-report").className, "button report");
  assert.equal(pane.querySelector("[role=status].status-only").textContent, "");
  assert.equal(pane.querySelector("h2.section").textContent, "How Yolt works");
  const how = pane.querySelectorAll(".card")[2].querySelectorAll(".row .title");
  assert.deepEqual(texts(how), ["No bot in the call", "All on this PC", "Diagnostics, if you turn them on", "Voices it knows"]);
  assert.equal(pane.querySelector(".after #acknowledgements").textContent, "Acknowledgements…");

  assert.equal(bridge.sent("fit").length, 0, "fit waits for the next frame");
  frames();
  assert.equal(bridge.sent("fit").length, 1);
  assert.ok(Number.isInteger(bridge.sent("fit")[0].height));
});

test("fit: a hidden window draws no frames, so its page reports the height without waiting for one", async () => {
  const bridge = fakeBridge({ tabs: () => fixture("tabs"), general_pane: () => fixture("general_pane"), fit: () => null });
  const { document } = loadDom("https://yolt.test/settings.html", bridge);
  Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
  startSettingsPage();
  await settle();
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(bridge.sent("fit").length, 1);
});

test("a switch sends the opposite of what it shows and draws the answer; an identical answer rebuilds nothing", async () => {
  const { bridge, general } = await openSettings({
    set_sound: ({ on }) => ({ ...general, sound: { title: "Sound", on } }),
  });
  switchOf("sound-title").click();
  await settle();
  assert.deepEqual(bridge.sent("set_sound"), [{ on: false }]);
  assert.equal(switchOf("sound-title").getAttribute("aria-checked"), "false");

  // The process answers the same pane again: nothing is rebuilt.
  bridge.handlers.general_pane = () => ({ ...general, sound: { title: "Sound", on: false } });
  const before = switchOf("sound-title");
  window.dispatchEvent(new window.Event("focus"));
  await settle();
  assert.equal(bridge.sent("general_pane").length, 2);
  assert.equal(switchOf("sound-title"), before);

  // A pane that changed is drawn, and the element with the focus keeps it.
  byId("copy-report").focus();
  bridge.handlers.general_pane = () => ({ ...general, lang: "de", tagline: "Notizen deiner Anrufe" });
  window.dispatchEvent(new window.Event("focus"));
  await settle();
  assert.notEqual(switchOf("sound-title"), before);
  assert.equal(document.querySelector(".brand .detail").textContent, "Notizen deiner Anrufe");
  assert.equal(document.documentElement.lang, "de");
  assert.equal(document.activeElement.id, "copy-report");
});

test("a failed change fetches the pane again and draws what the process has", async () => {
  const { bridge, general } = await openSettings({ set_login: () => { throw "registry: access denied"; } });
  bridge.handlers.general_pane = () => ({ ...general, login: { title: "Start with Windows", on: true } });
  switchOf("login-title").click();
  await settle();
  assert.deepEqual(bridge.sent("set_login"), [{ on: true }]);
  assert.equal(bridge.sent("general_pane").length, 2);
  assert.equal(switchOf("login-title").getAttribute("aria-checked"), "true");
});

test("tabs: a click picks the tab, a pane that does not come leaves it empty, coming back fetches again; arrows move", async () => {
  const { bridge } = await openSettings({ agents: () => { throw "no grants"; } });
  byId("tab-agents").click();
  await settle();
  assert.deepEqual(bridge.sent("pick_tab"), [{ key: "agents" }]);
  assert.equal(document.querySelector(".pane").childElementCount, 0);
  assert.equal(document.querySelector(".pane").getAttribute("aria-labelledby"), "tab-agents");
  assert.equal(byId("tab-agents").getAttribute("aria-selected"), "true");

  byId("tab-agents").click(); // the current tab: nothing
  await settle();
  assert.equal(bridge.sent("pick_tab").length, 1);

  // The caches were emptied, so the same general pane is drawn again.
  byId("tab-general").click();
  await settle();
  assert.equal(bridge.sent("general_pane").length, 2);
  assert.ok(document.querySelector(".pane .brand"));

  // From the last tab, the right arrow goes round to the first.
  byId("tab-general").dispatchEvent(new window.KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
  await settle();
  assert.equal(document.activeElement.id, "tab-calls");
  byId("tab-calls").dispatchEvent(new window.KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true }));
  await settle();
  assert.equal(document.activeElement.id, "tab-general");
  assert.deepEqual(bridge.sent("pick_tab").map((a) => a.key), ["agents", "general", "calls", "general"]);
});

test("a failed `tabs` leaves the page without tabs or pane", async () => {
  const { bridge } = await openSettings({ tabs: () => { throw "no app state"; } });
  assert.equal(document.querySelectorAll(".tab").length, 0);
  assert.equal(document.querySelector(".pane").childElementCount, 0);
  assert.equal(bridge.sent("general_pane").length, 0);
});

test("the update row walks idle, checking, available, updating and back; latest and error show their texts", async () => {
  let check = deferred();
  let apply = deferred();
  const { bridge } = await openSettings({
    check_for_updates: () => check.promise,
    apply_app_update: () => apply.promise,
  });
  const row = () => ({ detail: byId("updates-check-title").nextElementSibling?.textContent ?? null, button: byId("check-updates") });

  byId("check-updates").click();
  assert.equal(row().detail, "Checking for updates…");
  assert.equal(row().button.disabled, true);
  check.resolve({ current: "0.2.5", available: "0.2.6" });
  await settle();
  assert.equal(row().button.textContent, "Update to Yolt 0.2.6");
  assert.equal(row().button.className, "button accent");
  assert.equal(row().detail, null);

  row().button.click();
  assert.equal(row().detail, "Updating to Yolt 0.2.6…");
  assert.equal(row().button.disabled, true);
  assert.equal(row().button.textContent, "Check for updates");
  apply.reject("engine missing"); // ignored
  await settle();
  assert.equal(row().detail, null);
  assert.equal(row().button.disabled, false);
  assert.equal(bridge.sent("apply_app_update").length, 1);

  check = deferred();
  row().button.click();
  check.resolve({ current: "0.2.5", available: null });
  await settle();
  assert.equal(row().detail, "Yolt 0.2.5 is up to date");
  check = deferred();
  row().button.click();
  check.reject("the engine could not be run");
  await settle();
  assert.equal(row().detail, "Can't check now, try later");
  assert.equal(row().button.disabled, false);
  assert.equal(bridge.sent("check_for_updates").length, 3);
});

test("the report button shows its copied state for 3 s, a newer copy extends it, a re-render keeps it", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout", "Date"], now: 1_000_000 });
  let copied = true;
  const { bridge, general } = await openSettings({ copy_report: () => copied });
  const status = () => document.querySelector(".status-only").textContent;

  byId("copy-report").click();
  await settle();
  assert.equal(byId("copy-report").className, "button report copied");
  assert.equal(status(), "Report copied");

  t.mock.timers.tick(2000);
  byId("copy-report").click(); // until 5 s from the start
  await settle();
  t.mock.timers.tick(1000); // the first timer ends, the state stays
  assert.equal(byId("copy-report").className, "button report copied");

  bridge.handlers.general_pane = () => ({ ...general, tagline: "changed" });
  window.dispatchEvent(new window.Event("focus"));
  await settle();
  assert.equal(byId("copy-report").className, "button report copied");
  assert.equal(status(), "Report copied");

  t.mock.timers.tick(2000);
  assert.equal(byId("copy-report").className, "button report");
  assert.equal(status(), "");

  copied = false; // not copied: nothing shows
  byId("copy-report").click();
  await settle();
  assert.equal(byId("copy-report").className, "button report");
  assert.equal(status(), "");
});

test("the acknowledgements sheet shows the notices as text and reports its height", async () => {
  const notices = "Silkscreen\n<b>SIL OPEN FONT LICENSE</b>";
  const { bridge, frames } = await openSettings({
    acknowledgements: () => ({ title: "Acknowledgements", text: notices, done: "Done" }),
  });
  frames();
  byId("acknowledgements").click();
  await settle();
  const sheet = document.querySelector("dialog.sheet.acknowledgements");
  assert.equal(sheet.getAttribute("aria-labelledby"), "acknowledgements-title");
  assert.equal(byId("acknowledgements-title").textContent, "Acknowledgements");
  assert.equal(sheet.querySelector(".body pre.notices").textContent, notices);
  assert.equal(sheet.querySelector(".body b"), null);
  const done = sheet.querySelector(".foot .button.accent");
  assert.equal(document.activeElement, done);
  frames();
  assert.equal(bridge.sent("fit").length, 2);
  assert.ok(bridge.sent("fit")[1].height >= 50, "a sheet adds its foot and margins");

  done.click();
  assert.equal(document.querySelector("dialog"), null);
  frames();
  assert.equal(bridge.sent("fit").length, 3);
});

test("texts from the process are shown as typed, never read as markup", async () => {
  const hostile = `<img src=x onerror="globalThis.pwned=1"><script>globalThis.pwned=2</script>`;
  const general = fixture("general_pane");
  await openSettings({
    general_pane: () => ({
      ...general,
      version: hostile,
      tagline: hostile,
      sound: { title: hostile, text: hostile, on: true },
      how_lines: [{ title: hostile, text: hostile }],
      how: hostile,
    }),
  });
  const pane = document.querySelector(".pane");
  assert.equal(pane.querySelectorAll("img").length, 1, "only the brand icon");
  assert.equal(pane.querySelectorAll("script").length, 0);
  assert.equal(byId("sound-title").textContent, hostile);
  assert.equal(document.querySelector(".brand .detail").textContent, hostile);
  assert.equal(document.querySelector("h2.section").textContent, hostile);
  assert.equal(globalThis.pwned, undefined);
});

test("rows the model leaves out are not drawn", async () => {
  const general = fixture("general_pane");
  await openSettings({
    general_pane: () => ({ ...general, login: null, updates: null, version: null, check_updates: null }),
  });
  assert.equal(byId("login-title"), null);
  assert.equal(byId("updates-title"), null);
  assert.equal(byId("check-updates"), null);
  assert.equal(document.querySelector(".version-badge"), null);
  assert.ok(byId("sound-title") && byId("diagnostics-title"));
});

// ---- Memory pane -------------------------------------------------------------

async function openMemory(handlers = {}) {
  const memory = fixture("memory_pane");
  const view = await openSettings({
    memory_pane: () => memory,
    upcoming_briefs: () => [{ title: "Weekly sync", minutes_until: 12 }, { title: "<b>Budget</b>", minutes_until: 40 }],
    ...handlers,
  });
  byId("tab-memory").click();
  await settle();
  return { ...view, memory };
}

test("memory pane: switch, pause menu, buttons, footer, voices and the calendar with its preview", async () => {
  const { bridge } = await openMemory();
  const pane = document.querySelector(".pane");
  assert.equal(byId("remember-title").textContent, "Remember across calls");
  assert.equal(switchOf("remember-title").getAttribute("aria-checked"), "true");
  const dropdown = pane.querySelector(".dropdown");
  const opener = dropdown.querySelector("button[aria-haspopup=menu]");
  assert.equal(opener.textContent, "Pause");
  assert.equal(opener.getAttribute("aria-expanded"), "false");
  assert.equal(dropdown.querySelector(".menu[role=menu]").hidden, true);
  assert.deepEqual(texts(dropdown.querySelectorAll(".menu .item[role=menuitem]")), ["For an Hour", "Until Tomorrow", "Until I Resume"]);
  assert.deepEqual(texts([byId("rebuild"), byId("forget")]), ["Rebuild", "Forget Everything…"]);
  assert.match(pane.querySelector("p.footer").textContent, /^Calls taken while paused/);
  assert.equal(byId("show-people").textContent, "Show People…");
  assert.equal(byId("show-people").disabled, true, "no people yet");
  assert.equal(byId("calendar-ics-title").textContent, "Calendar");
  assert.equal(byId("calendar-ics-url").value, "https://cal.example/team.ics");
  assert.equal(byId("calendar-ics-url").placeholder, "https://…/.ics");
  assert.deepEqual(bridge.sent("upcoming_briefs"), [{ horizonMinutes: 180 }]);
  assert.equal(byId("calendar-briefs-preview").textContent, "Brief: Weekly sync · <b>Budget</b>");
});

test("memory pane: each control sends its change and draws the answer", async () => {
  const paused = { kind: "paused", until: { kind: "text", text: "Until 14:05" }, resume: "Resume" };
  const { bridge, memory } = await openMemory({
    memory_change: ({ change }) => (change.change === "pause" ? { ...memory, pause: paused } : memory),
    show_people: () => { throw "no window"; },
  });
  const opener = document.querySelector(".dropdown > .button");
  opener.click();
  assert.equal(opener.getAttribute("aria-expanded"), "true");
  document.querySelector("p.footer").click(); // elsewhere: the menu closes
  assert.equal(opener.getAttribute("aria-expanded"), "false");
  assert.equal(document.querySelector(".menu").hidden, true);
  opener.click();
  document.querySelectorAll(".menu .item")[1].click();
  await settle();
  const row = byId("rebuild").closest(".card").querySelectorAll(".row")[1];
  assert.equal(row.querySelector(".side .detail").textContent, "Until 14:05");
  row.querySelector(".side .button").click();
  switchOf("remember-title").click();
  byId("rebuild").click();
  await settle();
  assert.deepEqual(bridge.sent("memory_change").map((a) => a.change), [
    { change: "pause", pause: "tomorrow" },
    { change: "resume" },
    { change: "on", on: false },
    { change: "rebuild" },
  ]);

  // The forget confirmation starts on its cancel button; only its confirm sends.
  byId("forget").click();
  assert.equal(byId("confirm-title").textContent, "Forget everything Yolt remembers?");
  assert.equal(document.activeElement, byId("forget-cancel"));
  byId("forget-cancel").click();
  assert.equal(document.querySelector("dialog"), null);
  byId("forget").click();
  byId("forget-confirm").click();
  await settle();
  assert.equal(document.querySelector("dialog"), null);
  assert.deepEqual(bridge.sent("memory_change").at(-1), { change: { change: "forgetEverything" } });
});

test("a dropdown from the keyboard: opening focuses its first entry, the arrows walk round, Escape goes back", async () => {
  await openMemory();
  const opener = document.querySelector(".dropdown > .button");
  const menu = document.querySelector(".dropdown .menu");
  const items = [...menu.querySelectorAll(".item")];
  const key = (name) => document.activeElement.dispatchEvent(new window.KeyboardEvent("keydown", { key: name, bubbles: true }));
  opener.focus();
  opener.click();
  assert.equal(menu.hidden, false);
  assert.equal(document.activeElement, items[0]);
  const walk = [];
  for (const name of ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowUp", "ArrowUp"]) {
    key(name);
    walk.push(items.indexOf(document.activeElement));
  }
  assert.deepEqual(walk, [1, 2, 0, 2, 1]);
  key("Escape");
  assert.equal(menu.hidden, true);
  assert.equal(opener.getAttribute("aria-expanded"), "false");
  assert.equal(document.activeElement, opener);
  // A click on the open menu's button closes it.
  opener.click();
  opener.click();
  assert.equal(menu.hidden, true);
});

test("memory pane: a new calendar is stored, the preview asked again and the pane fetched; a failed change refetches", async () => {
  const { bridge, memory } = await openMemory({
    set_calendar_ics: ({ source }) => source.trim() || null,
    memory_change: () => { throw "settings.json: read-only"; },
  });
  const field = byId("calendar-ics-url");
  field.value = "  ";
  field.dispatchEvent(new window.Event("change"));
  await settle();
  await settle();
  assert.deepEqual(bridge.sent("set_calendar_ics"), [{ source: "  " }]);
  assert.equal(bridge.sent("upcoming_briefs").length, 1, "a blank source asks nothing");
  assert.equal(byId("calendar-briefs-preview").textContent, "");
  assert.equal(bridge.sent("memory_pane").length, 2);

  bridge.handlers.memory_pane = () => ({ ...memory, on: false, pause: null, rebuild: null });
  switchOf("remember-title").click();
  await settle();
  await settle();
  assert.equal(bridge.sent("memory_pane").length, 3);
  assert.equal(switchOf("remember-title").getAttribute("aria-checked"), "false");
  assert.equal(byId("rebuild"), null);
  assert.equal(document.querySelector(".pane .dropdown"), null);
});

// ---- Devices pane ------------------------------------------------------------

async function openDevices(handlers = {}) {
  const devices = fixture("devices_pane");
  const view = await openSettings({ devices_pane: () => devices, devices_add_code: () => fixture("pairing_sheet"), ...handlers });
  byId("tab-devices").click();
  await settle();
  return { ...view, devices };
}

test("devices pane: one row per device with its icon and status, the add button, the voices switch", async () => {
  const { bridge, devices } = await openDevices();
  assert.deepEqual(bridge.sent("devices_pane"), [{ removing: null }]);
  const card = document.querySelector(".pane .card");
  const rows = [...card.querySelectorAll(".row:not(.buttons)")];
  assert.deepEqual(rows.map((r) => r.querySelector(".title").textContent), ["Office PC", "Anna's iPhone", "Studio Mac"]);
  assert.deepEqual(rows.map((r) => r.querySelector(".detail").textContent),
    ["This PC", "Synced 5 minutes ago", "Not seen for 60 days · on holiday"]);
  assert.deepEqual(rows.map((r) => r.querySelector(".button")?.textContent ?? null), [null, "Remove…", "Remove…"]);
  const paths = rows.map((r) => r.querySelector("svg.device-icon").innerHTML);
  assert.notEqual(paths[1], paths[0], "a phone has its own icon");
  assert.equal(paths[2], paths[0], "an unknown kind shows as a PC");
  assert.equal(card.querySelector(".row.buttons #add-device.accent").textContent, "Add a Device…");
  assert.equal(switchOf("devices-voices-title").getAttribute("aria-checked"), "true");

  // Alone: the introduction and no voices switch.
  bridge.handlers.devices_pane = () => ({ ...devices, says: "Sync your library with your other devices.", rows: [devices.rows[0]], voices: null });
  window.dispatchEvent(new window.Event("focus"));
  await settle();
  assert.equal(document.querySelector(".pane .row.note .text.detail").textContent, "Sync your library with your other devices.");
  assert.equal(byId("devices-voices-title"), null);
  assert.equal(document.querySelector(".pane").childElementCount, document.querySelector(".pane").childNodes.length);
});

test("devices pane: the voices switch and a removal send what the process needs", async () => {
  const { bridge, devices } = await openDevices({
    devices_set_voices: ({ on }) => ({ ...fixture("devices_pane"), voices: { ...fixture("devices_pane").voices, on } }),
    devices_remove: ({ device }) => ({ ...fixture("devices_pane"), rows: fixture("devices_pane").rows.filter((r) => r.device !== device) }),
  });
  switchOf("devices-voices-title").click();
  await settle();
  assert.deepEqual(bridge.sent("devices_set_voices"), [{ on: false }]);
  assert.equal(switchOf("devices-voices-title").getAttribute("aria-checked"), "false");

  const anna = devices.rows[1];
  // The confirmation's buttons fall back to their own texts when the answer lacks them.
  bridge.handlers.devices_pane = ({ removing }) => ({
    ...devices,
    confirm: removing && { device: removing, title: "Remove Anna's iPhone?", says: "It stops syncing.", buttons: [] },
  });
  document.querySelectorAll(".pane .card .row .button")[0].click();
  await settle();
  assert.deepEqual(bridge.sent("devices_pane").at(-1), { removing: anna.device });
  assert.equal(byId("remove-device-title").textContent, "Remove Anna's iPhone?");
  const sheet = document.querySelector("dialog.sheet.remove-device");
  assert.equal(sheet.querySelector(".body p").textContent, "It stops syncing.");
  const [cancel, remove] = sheet.querySelectorAll(".foot .button");
  assert.deepEqual([cancel.textContent, remove.textContent, remove.className], ["Cancel", "Remove", "button danger"]);
  assert.equal(document.activeElement, cancel);
  remove.click();
  await settle();
  assert.equal(document.querySelector("dialog"), null);
  assert.deepEqual(bridge.sent("devices_remove"), [{ device: anna.device }]);
  assert.equal(document.querySelectorAll(".pane .card:first-child .row:not(.buttons)").length, 2);
});

test("the pairing sheet: instruction, QR code, notes and buttons; a new code refills it; no buttons gives Close", async () => {
  const sheetAnswer = fixture("pairing_sheet");
  const { bridge } = await openDevices();
  byId("add-device").click();
  await settle();
  const sheet = document.querySelector("dialog.sheet.add-device");
  assert.equal(byId("add-device-title").textContent, "Add a Device");
  assert.match(sheet.querySelector(".body p").textContent, /^On your iPhone/);
  assert.equal(sheet.querySelector(".qr-box svg[role=img]").getAttribute("aria-label"), "QR code");
  assert.deepEqual(texts(sheet.querySelectorAll("p.detail.qr-note")), sheetAnswer.pairing.notes);
  assert.deepEqual([...sheet.querySelector(".body").children].map((n) => n.className),
    ["", "", "qr-box", "detail qr-note", "detail qr-note"]);
  assert.doesNotMatch(sheet.querySelector(".body").textContent, /null/);
  assert.deepEqual(texts(sheet.querySelectorAll(".foot .button")), ["Cancel"]);

  bridge.handlers.devices_add_code = () => ({
    ...sheetAnswer, pairing: { ...sheetAnswer.pairing, qr: null, notes: [], digits: "482913", buttons: [] },
  });
  sheet.querySelector(".foot .button").click();
  assert.equal(document.querySelector("dialog"), null);
  byId("add-device").click();
  await settle();
  const next = document.querySelector("dialog.sheet.add-device");
  assert.equal(next.querySelector(".qr-box"), null);
  assert.equal(next.querySelector(".pair-digits").textContent, "482 913");
  assert.deepEqual(texts(next.querySelectorAll(".foot .button")), ["Close"]);
  next.querySelector(".foot .button").click();

  // A `new_code` button asks again and fills the same sheet.
  let asked = 0;
  bridge.handlers.devices_add_code = () => ({
    ...sheetAnswer,
    pairing: { ...sheetAnswer.pairing, says: `Code ${++asked}`, buttons: [{ id: "new_code", text: "New Code", role: "plain" }] },
  });
  byId("add-device").click();
  await settle();
  document.querySelector("dialog .foot .button.accent").click();
  await settle();
  assert.equal(document.querySelectorAll("dialog").length, 1);
  assert.equal(document.querySelector("dialog .body p").textContent, "Code 2");
});
