import { test } from "node:test";
import assert from "node:assert/strict";

import { startSettingsPage } from "../../src/assets/settings.js";
import { byId, fakeBridge, fixture, loadDom, settle, texts } from "../support.js";

// A settings page opened on the calls tab, answering with `calls` until a
// handler says otherwise.
async function openCalls(handlers = {}, calls = fixture("calls_pane")) {
  const bridge = fakeBridge({
    tabs: () => ({ ...fixture("tabs"), opening: "calls" }),
    calls_pane: () => calls,
    fit: () => null,
    pick_tab: () => null,
    ...handlers,
  });
  loadDom("https://yolt.test/settings.html", bridge);
  startSettingsPage();
  await settle();
  return { bridge, calls };
}

function chosen(id) {
  const select = byId(id);
  return { index: select.value, title: select.selectedOptions[0]?.textContent };
}

function pick(id, index) {
  const select = byId(id);
  select.value = String(index);
  select.dispatchEvent(new window.Event("change"));
}

test("calls pane: the download and blocked cards, the calls column, the apps column and the footer", async () => {
  const { bridge } = await openCalls();
  const pane = document.querySelector(".pane");
  assert.equal(document.documentElement.lang, "en");
  const [download, blocked, calls, apps] = pane.querySelectorAll(".card");

  assert.equal(download.querySelector(".dl-head .detail").textContent, "Downloading the model, 0%");
  assert.equal(byId("retry-models").textContent, "Try again");
  const bar = download.querySelector(".progress[role=progressbar]");
  assert.deepEqual(["aria-valuemin", "aria-valuemax", "aria-valuenow", "aria-label"].map((a) => bar.getAttribute(a)),
    ["0", "100", "0", "Downloading the model, 0%"]);
  assert.equal(bar.querySelector(".progress-fill").style.width, "0%");
  assert.match(download.querySelector(".detail.dl-hint").textContent, /^It keeps downloading/);

  assert.equal(blocked.className, "card blocked");
  assert.ok(blocked.querySelector("svg.caution circle"));
  assert.deepEqual(texts(blocked.querySelectorAll(".title-line > span")), ["Microphone", "Off"]);
  assert.match(blocked.querySelectorAll(".detail")[1].textContent, /^In Settings, on the Microphone page/);
  byId("open-mic-settings").click();
  assert.equal(bridge.sent("open_mic_settings").length, 1);

  assert.equal(calls.dataset.column, "calls");
  assert.deepEqual(texts(calls.querySelectorAll(".row .title")), ["When a call starts", "Recording notice", "Microphone"]);
  assert.equal(byId("pill-title").nextElementSibling.textContent, "When Yolt starts on its own, with “Not this one”");
  assert.deepEqual(texts(byId("when").options), ["Ask me", "Start for every call", "Only when I ask"]);
  assert.deepEqual([...byId("when").options].map((o) => o.value), ["0", "1", "2"]);
  assert.equal(byId("when").getAttribute("aria-labelledby"), "when-title");
  assert.deepEqual(chosen("when"), { index: "2", title: "Only when I ask" });
  assert.deepEqual(chosen("pill"), { index: "1", title: "The whole call" });
  assert.deepEqual(texts(byId("mic").options), ["System default", "Unplugged microphone"]);
  assert.deepEqual(chosen("mic"), { index: "1", title: "Unplugged microphone" });
  assert.equal(calls.querySelector(".row.note"), null, "no consent note before an answer says so");

  assert.equal(pane.querySelector("h2.section").textContent, "Call apps");
  assert.equal(apps.dataset.column, "apps");
  assert.deepEqual(texts(apps.querySelectorAll(".row .title")), ["Zoom", "<img src=x onerror=alert(1)>", "Other apps"]);
  assert.equal(apps.querySelector("img"), null);
  assert.equal(byId("app-0-title").nextElementSibling.className, "detail no-pill");
  assert.equal(byId("app-0-title").nextElementSibling.firstChild.textContent, "No recording notice");
  assert.equal(byId("app-0-title").nextElementSibling.querySelector("button.link").textContent, "Show again");
  assert.equal(byId("app-1-title").nextElementSibling, null);
  assert.deepEqual(chosen("app-0"), { index: "0", title: "Default" });
  assert.deepEqual(chosen("app-1"), { index: "3", title: "Never" });
  assert.equal(byId("others-title").nextElementSibling.textContent, "Only the apps set to Take notes or Ask.");
  assert.deepEqual(chosen("others"), { index: "1", title: "Never" });
  assert.match(pane.querySelector("p.footer").textContent, /^Default: as “When a call starts” says/);
});

test("calls pane: an empty app list shows its note, a key no choice has shows the first, no cards without their blocks", async () => {
  const calls = { ...fixture("calls_pane"), download: null, blocked: null, apps: [], start: "calendar", other: "sometimes" };
  await openCalls({}, calls);
  const cards = document.querySelectorAll(".pane .card");
  assert.equal(cards.length, 2);
  assert.equal(cards[1].querySelector(".row.note").textContent, "Yolt lists each call app here after its first call.");
  assert.deepEqual(chosen("when"), { index: "0", title: "Ask me" });
  assert.deepEqual(chosen("others"), { index: "0", title: "Default" });
});

test("calls pane: each control sends its change; the consent note shows once an answer said so, while the start is always", async () => {
  const base = fixture("calls_pane");
  let state = base;
  const { bridge } = await openCalls({
    calls_change: ({ change }) => {
      if (change.change === "start") state = { ...state, start: change.start };
      return [state, change.change === "start" && change.start === "always"];
    },
  });
  pick("pill", 2);
  pick("mic", 0);
  pick("app-1", 1);
  pick("others", 0);
  await settle();
  byId("app-0-title").nextElementSibling.querySelector("button").click();
  await settle();
  assert.deepEqual(bridge.sent("calls_change").map((a) => a.change), [
    { change: "pill", pill: "never" },
    { change: "microphone", id: null },
    { change: "policy", id: "teams.exe", policy: "takeNotes" },
    { change: "otherApps", otherApps: "default" },
    { change: "showPill", id: "zoom.exe", shows: true },
  ]);
  const note = () => byId("when").closest(".card").querySelector(".row.note");
  assert.equal(note(), null);

  pick("when", 1);
  await settle();
  assert.deepEqual(bridge.sent("calls_change").at(-1), { change: { change: "start", start: "always" } });
  assert.deepEqual(chosen("when"), { index: "1", title: "Start for every call" });
  assert.match(note().textContent, /^Let the others know you take notes/);

  // The flag stays for the page's life, but the note needs "always".
  pick("when", 0);
  await settle();
  assert.equal(note(), null);
  pick("when", 1);
  await settle();
  assert.ok(note());

  // A reloaded page has forgotten it.
  await openCalls({}, state);
  assert.deepEqual(chosen("when"), { index: "1", title: "Start for every call" });
  assert.equal(note(), null);
});

test("calls pane: a failed change fetches the pane again; the retry link answers the pane and is gone past 0%", async () => {
  const base = fixture("calls_pane");
  const { bridge } = await openCalls({
    calls_change: () => { throw "io: read-only file system"; },
    retry_voice_models: () => ({ ...base, download: { ...base.download, line: "Downloading the model, 1%", share: 0.01 } }),
  });
  bridge.handlers.calls_pane = () => ({ ...base, pill_setting: "fewSeconds" });
  pick("pill", 2);
  await settle();
  await settle();
  assert.equal(bridge.sent("calls_pane").length, 2);
  assert.deepEqual(chosen("pill"), { index: "0", title: "A few seconds" });

  byId("retry-models").click();
  await settle();
  assert.equal(bridge.sent("retry_voice_models").length, 1);
  assert.equal(byId("retry-models"), null);
  assert.equal(document.querySelector(".dl-head .detail").textContent, "Downloading the model, 1%");
  assert.equal(document.querySelector(".progress").getAttribute("aria-valuenow"), "1");
  assert.equal(document.querySelector(".progress-fill").style.width, "1%");

  // The answer was stored: the same pane fetched on focus is not drawn again.
  const before = byId("pill");
  bridge.handlers.calls_pane = () => ({ ...base, download: { ...base.download, line: "Downloading the model, 1%", share: 0.01 } });
  window.dispatchEvent(new window.Event("focus"));
  await settle();
  assert.equal(byId("pill"), before);
});
