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

test("tabs: a click picks the tab, other panes open empty, coming back fetches again; arrows move", async () => {
  const { bridge } = await openSettings();
  byId("tab-calls").click();
  await settle();
  assert.deepEqual(bridge.sent("pick_tab"), [{ key: "calls" }]);
  assert.equal(document.querySelector(".pane").childElementCount, 0);
  assert.equal(document.querySelector(".pane").getAttribute("aria-labelledby"), "tab-calls");
  assert.equal(byId("tab-calls").getAttribute("aria-selected"), "true");

  byId("tab-calls").click(); // the current tab: nothing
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
  assert.deepEqual(bridge.sent("pick_tab").map((a) => a.key), ["calls", "general", "calls", "general"]);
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
