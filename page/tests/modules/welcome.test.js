import { test } from "node:test";
import assert from "node:assert/strict";

import { startWelcomePage } from "../../src/assets/welcome.js";
import { byId, fakeBridge, fixture, loadDom, settle } from "../support.js";

// The welcome page with its poll under the test's clock.
async function openWelcome(t, status = fixture("welcome_status"), handlers = {}) {
  t.mock.timers.enable({ apis: ["setInterval"] });
  const state = { status };
  const bridge = fakeBridge({
    welcome_status: () => state.status,
    fit: () => null,
    set_welcome_name: () => null,
    finish_welcome: () => null,
    open_settings: () => null,
    open_mic_settings: () => true,
    ...handlers,
  });
  loadDom("https://yolt.test/welcome.html?theme=light", bridge);
  startWelcomePage();
  await settle();
  const poll = async (next) => {
    if (next) state.status = next;
    t.mock.timers.tick(1200);
    await settle();
  };
  return { bridge, state, poll };
}

const q = (selector) => document.querySelector(selector);
const ready = (status) => ({
  ...status,
  models_ready: true,
  models_percent: 100,
  labels: { ...status.labels, models_detail: "The voice models are ready.", models_badge: "Done" },
});

test("the first answer builds the page; its height is reported once", async (t) => {
  const { bridge, poll } = await openWelcome(t);
  assert.equal(document.documentElement.lang, "en");
  assert.equal(document.documentElement.dataset.theme, "light");
  assert.equal(q(".hero img").alt, "Yolt");
  assert.match(q(".hero img").src, /128x128@2x\.png$/);
  assert.equal(q("h1.heading").textContent, "HI,\u00a0I'M\u00a0YOLT");
  assert.equal(q("h1.heading").getAttribute("aria-label"), "HI, I'M YOLT");
  assert.equal(q(".lead").textContent, "Notes of your calls, on this PC");

  assert.equal(q(".models .dot").className, "dot busy");
  assert.equal(q(".models .badge").textContent, "42%");
  assert.equal(q(".models .badge").className, "badge");
  assert.equal(byId("models-detail").textContent, "Downloading the model, 42%");
  assert.equal(q(".bar-fill").style.width, "42%");
  assert.equal(q(".bar").hidden, false);
  assert.equal(q(".hint").hidden, false);

  assert.equal(q(".mic .dot").className, "dot ok");
  assert.equal(q(".mic .badge").textContent, "Done");
  assert.equal(byId("mic-detail").textContent, "System Default (Studio Mic)");
  assert.equal(byId("mic-settings").hidden, true);
  assert.equal(q(".privacy .dot").className, "dot ok");

  const name = byId("your-name");
  assert.equal(q(`label[for="your-name"]`).textContent, "Your name");
  assert.equal(name.value, "");
  assert.equal(name.placeholder, "Me");
  assert.equal(name.spellcheck, false);
  assert.equal(name.getAttribute("autocomplete"), "name");
  assert.equal(byId("open-settings").textContent, "Settings…");
  assert.equal(byId("done").className, "button primary");
  assert.equal(q(".foot").textContent, "Yolt 0.2.5 · Windows · All on this PC");

  await settle();
  assert.deepEqual(bridge.sent("fit"), [{ height: 600 }]); // jsdom lays nothing out
  await poll();
  await poll();
  assert.equal(bridge.sent("fit").length, 1);
  assert.equal(bridge.sent("welcome_status").length, 3);
});

test("later answers change only what can change: models, microphone, and the stored name", async (t) => {
  const status = fixture("welcome_status");
  const { bridge, poll } = await openWelcome(t);
  const hero = q(".hero");

  await poll({
    ...ready(status),
    mic_allowed: false,
    your_name: "Ada",
    labels: { ...ready(status).labels, mic_detail: "Microphone off: allow it in Settings", mic_badge: "Open Settings",
      heading: "changed", lead: "changed" },
  });
  assert.equal(q(".hero"), hero);
  assert.equal(q(".lead").textContent, "Notes of your calls, on this PC");
  assert.equal(q(".models .dot").className, "dot ok");
  assert.equal(q(".models .badge").className, "badge ok");
  assert.equal(q(".models .badge").textContent, "Done");
  assert.equal(byId("models-detail").textContent, "The voice models are ready.");
  assert.equal(q(".bar").hidden, true);
  assert.equal(q(".hint").hidden, true);
  assert.equal(q(".mic .dot").className, "dot warn");
  assert.equal(q(".mic .badge").textContent, "Open Settings");
  assert.equal(byId("mic-detail").textContent, "Microphone off: allow it in Settings");
  assert.equal(byId("mic-settings").hidden, false);
  assert.equal(byId("your-name").value, "Ada");

  byId("mic-settings").click();
  assert.deepEqual(bridge.sent("open_mic_settings"), [{}]);
  await poll({ ...status, your_name: "Ada" });
  assert.equal(byId("mic-settings").hidden, true);
  assert.equal(q(".bar").hidden, false);

  // Only Windows offers the button.
  await poll({ ...status, os: "macOS", mic_allowed: false });
  assert.equal(byId("mic-settings").hidden, true);
});

test("the name is saved trimmed when the field is left, once per change, and a poll never overwrites typing", async (t) => {
  const status = fixture("welcome_status");
  const { bridge, poll } = await openWelcome(t);
  const name = byId("your-name");

  name.focus();
  name.value = "  Ada Lovelace ";
  name.dispatchEvent(new window.Event("input"));
  await poll({ ...status, your_name: "Someone else" }); // focused and typed: kept
  assert.equal(name.value, "  Ada Lovelace ");
  name.blur();
  await settle();
  assert.deepEqual(bridge.sent("set_welcome_name"), [{ name: "Ada Lovelace" }]);
  name.focus();
  name.blur();
  assert.equal(bridge.sent("set_welcome_name").length, 1, "the same name is not sent again");

  // Typed but not focused: still not overwritten.
  name.value = "Ad";
  name.dispatchEvent(new window.Event("input"));
  await poll({ ...status, your_name: "Zed" });
  assert.equal(name.value, "Ad");

  // Enter saves and leaves the field; its default is kept from the form.
  name.focus();
  const enter = new window.KeyboardEvent("keydown", { key: "Enter", cancelable: true });
  name.dispatchEvent(enter);
  assert.equal(enter.defaultPrevented, true);
  assert.notEqual(document.activeElement, name);
  assert.deepEqual(bridge.sent("set_welcome_name").at(-1), { name: "Ad" });

  // Saved, not focused: the stored name shows when it differs.
  await poll({ ...status, your_name: "Zed" });
  assert.equal(name.value, "Zed");
});

test("Done and Settings save the name first, then end the welcome; a failed save does not stop them", async (t) => {
  const { bridge } = await openWelcome(t, fixture("welcome_status"), {
    set_welcome_name: () => { throw "io: read-only"; },
  });
  const name = byId("your-name");
  name.value = "Ada";
  byId("done").click();
  await settle();
  assert.deepEqual(bridge.calls.filter((c) => c.name !== "fit" && c.name !== "welcome_status").map((c) => c.name),
    ["set_welcome_name", "finish_welcome"]);
  byId("open-settings").click();
  await settle();
  assert.equal(bridge.sent("set_welcome_name").length, 1);
  assert.deepEqual(bridge.sent("open_settings"), [{}]);
});

test("a failed poll is skipped; an empty hint is left out; texts are shown as typed", async (t) => {
  const status = fixture("welcome_status");
  const hostile = `<img src=x onerror="globalThis.pwned=1">`;
  let fail = true;
  const { poll } = await openWelcome(t, status, {
    welcome_status: () => {
      if (fail) throw "no app state";
      return { ...status, labels: { ...status.labels, models_bg_hint: "", lead: hostile, mic_detail: hostile } };
    },
  });
  assert.equal(q("#app").childElementCount, 0);
  fail = false;
  await poll();
  assert.equal(q(".hint"), null);
  assert.equal(q(".lead").textContent, hostile);
  assert.equal(byId("mic-detail").textContent, hostile);
  assert.equal(document.querySelectorAll("img").length, 1);
  assert.equal(globalThis.pwned, undefined);
});
