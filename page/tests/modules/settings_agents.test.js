import { test } from "node:test";
import assert from "node:assert/strict";

import { startSettingsPage } from "../../src/assets/settings.js";
import { logTime } from "../../src/assets/settings_agents.js";
import { byId, fakeBridge, fixture, loadDom, settle, texts } from "../support.js";

// The settings page opened on the general pane, then the agents tab.
// The poll's interval runs on mocked timers, so no test waits for it.
async function openAgents(t, handlers = {}) {
  const agents = fixture("agents_pane");
  const bridge = fakeBridge({
    tabs: () => fixture("tabs"),
    general_pane: () => fixture("general_pane"),
    agents: () => agents,
    connect_sheet: () => fixture("connect_sheet"),
    log: () => fixture("access_log"),
    fit: () => null,
    pick_tab: () => null,
    ...handlers,
  });
  const view = loadDom("https://yolt.test/settings.html", bridge);
  t.mock.timers.enable({ apis: ["setInterval", "setTimeout"] });
  startSettingsPage();
  await settle();
  byId("tab-agents").click();
  await settle();
  return { bridge, agents, ...view };
}

const pane = () => document.querySelector(".pane");
const sheetOf = (kind) => document.querySelector(`dialog.sheet.${kind}`);

test("agents pane: switch, pause menu, one row per grant with its line, the two buttons and the footer", async (t) => {
  await openAgents(t);
  assert.equal(byId("switch-title").textContent, "Let agents read your calls");
  assert.match(byId("switch-title").nextElementSibling.textContent, /^Agents on this PC/);
  const toggle = pane().querySelector('.switch[aria-labelledby="switch-title"]');
  assert.equal(toggle.getAttribute("aria-checked"), "true");

  const menu = pane().querySelector(".dropdown .menu[role=menu]");
  assert.deepEqual(texts(menu.querySelectorAll(".item")), ["For an hour", "Until tomorrow", "Until I resume"]);
  const rows = [...pane().querySelectorAll(".card .row")].filter((r) => r.querySelector(".link"));
  assert.deepEqual(texts(rows.map((r) => r.querySelector(".title"))), ["Claude", "<img src=x onerror=alert(1)>"]);
  assert.equal(rows[0].querySelector(".detail").textContent, "Notes · All calls · Until revoked · Last read 4m");
  assert.match(rows[1].querySelector(".detail").textContent,
    /^Notes and quotes · Since \w{3} \d+, \d{4} · Until \w{3} \d+, \d{4} · Not read yet$/);
  assert.equal(pane().querySelector("img"), null, "a name is text, never markup");
  assert.deepEqual(texts(pane().querySelectorAll(".row.buttons .button")), ["Connect an agent…", "Access log…"]);
  assert.match(pane().querySelector("p.footer").textContent, /^Agents you connect/);
  assert.equal(pane().querySelector(".row.note"), null);
});

test("agents pane: off shows the switch alone; the notes show when present; a paused pane shows its end and Resume", async (t) => {
  const { bridge, agents } = await openAgents(t);
  bridge.handlers.set_on = ({ on }) => ({ ...agents, on });
  pane().querySelector(".switch").click();
  await settle();
  assert.deepEqual(bridge.sent("set_on"), [{ on: false }]);
  assert.equal(pane().querySelectorAll(".card .row").length, 1);
  assert.ok(pane().querySelector("p.footer"));

  const paused = { kind: "paused", until: { kind: "text", text: "Until you resume" }, resume: "Resume" };
  bridge.handlers.pause = ({ choice }) => ({ ...agents, pause: paused, memory_off: "Memory is off.", grants: [],
    empty: `No agent connected yet. ${choice}` });
  bridge.handlers.set_on = () => agents;
  pane().querySelector(".switch").click();
  await settle();
  pane().querySelectorAll(".dropdown .item")[2].click();
  await settle();
  assert.deepEqual(bridge.sent("pause"), [{ choice: "resume" }]);
  assert.deepEqual(texts(pane().querySelectorAll(".row.note")), ["Memory is off.", "No agent connected yet. resume"]);
  assert.equal(pane().querySelector(".side .detail").textContent, "Until you resume");

  bridge.handlers.unpause = () => { throw "grants.json: read-only"; };
  const fetched = bridge.sent("agents").length;
  pane().querySelector(".side .button").click();
  await settle();
  assert.equal(bridge.sent("unpause").length, 1);
  assert.equal(bridge.sent("agents").length, fetched + 1, "a failed change fetches the pane again");
});

test("revoke: the confirmation names the grant, starts on Cancel, and its Revoke sends the id", async (t) => {
  const { bridge, agents } = await openAgents(t);
  bridge.handlers.revoke = ({ id }) => ({ ...agents, grants: agents.grants.filter((g) => g.id !== id) });
  pane().querySelectorAll(".link")[0].click();
  const sheet = sheetOf("confirm");
  assert.equal(byId("confirm-title").textContent, "Revoke Claude?");
  assert.match(sheet.querySelector(".body p").textContent, /^It can't read your calls any more/);
  assert.equal(document.activeElement, byId("revoke-cancel"));
  assert.ok(byId("revoke-cancel").classList.contains("accent"));
  byId("revoke-cancel").click();
  assert.equal(sheetOf("confirm"), null);
  assert.equal(bridge.sent("revoke").length, 0);

  pane().querySelectorAll(".link")[0].click();
  byId("revoke-confirm").click();
  await settle();
  assert.equal(sheetOf("confirm"), null);
  assert.deepEqual(bridge.sent("revoke"), [{ id: "g_0000000a" }]);
  assert.equal(pane().querySelectorAll(".link").length, 1);
});

test("poll: every 30 seconds while the agents tab is current and agents are on, and not otherwise", async (t) => {
  const { bridge, agents } = await openAgents(t);
  const count = () => bridge.sent("agents").length;
  assert.equal(count(), 1);
  t.mock.timers.tick(30000);
  await settle();
  assert.equal(count(), 2);

  byId("tab-general").click();
  await settle();
  t.mock.timers.tick(60000);
  await settle();
  assert.equal(count(), 2, "no poll on another tab");

  bridge.handlers.agents = () => ({ ...agents, on: false });
  byId("tab-agents").click();
  await settle();
  assert.equal(count(), 3);
  t.mock.timers.tick(60000);
  await settle();
  assert.equal(count(), 3, "no poll while agents are off");
});

test("connect: four fields, the chosen entries selected, Connect enabled by the trimmed name", async (t) => {
  const typed = [];
  let answerName;
  const { bridge } = await openAgents(t, {
    connect_name: ({ typed: text }) => new Promise((resolve) => typed.push(() => resolve(answerName(text)))),
  });
  byId("agents-connect").click();
  await settle();
  const sheet = sheetOf("connect");
  assert.equal(byId("connect-title").textContent, "CONNECT\u00a0AN\u00a0AGENT");
  assert.equal(byId("connect-title").getAttribute("aria-label"), "Connect an agent");
  assert.deepEqual(texts(sheet.querySelectorAll("label.field > span")), ["Name", "What it reads", "Calls", "For"]);
  const name = byId("connect-name");
  assert.equal(document.activeElement, name);
  assert.equal(name.placeholder, "Its name, like Claude");
  assert.equal(name.spellcheck, false);
  assert.equal(name.autocomplete, "off");
  assert.deepEqual([byId("connect-preset").value, byId("connect-since").value, byId("connect-lasts").value],
    ["notes", "days90", "days90"]);
  assert.deepEqual([...byId("connect-since").options].map((o) => o.value), ["days90", "all", "now"]);
  const connect = byId("connect-submit");
  assert.equal(connect.disabled, true);

  answerName = (text) => (text.trim() ? text.trim() : null);
  name.value = " Zed ";
  name.dispatchEvent(new window.Event("input"));
  name.value = "   ";
  name.dispatchEvent(new window.Event("input"));
  typed[0](); // the answer for " Zed " comes after the field changed: ignored
  await settle();
  assert.equal(connect.disabled, true);
  typed[1]();
  await settle();
  assert.equal(connect.disabled, true);
  name.value = "Zed";
  name.dispatchEvent(new window.Event("input"));
  typed[2]();
  await settle();
  assert.equal(connect.disabled, false);
  assert.deepEqual(bridge.sent("connect_name").map((a) => a.typed), [" Zed ", "   ", "Zed"]);

  sheet.querySelector(".foot .button:not(.accent)").click();
  assert.equal(sheetOf("connect"), null);
});

test("connect: the answer replaces the form, shows each text once with a copy button, and Escape keeps it", async (t) => {
  const answer = fixture("connect_answer");
  const clipboard = [];
  const { bridge } = await openAgents(t, {
    connect_name: ({ typed }) => typed,
    connect: () => answer,
    copy: ({ text }) => text.startsWith("yt_"),
  });
  Object.defineProperty(window.navigator, "clipboard", { value: { writeText: async (text) => { clipboard.push(text); } },
    configurable: true });
  byId("agents-connect").click();
  await settle();
  const name = byId("connect-name");
  name.value = "Zed";
  name.dispatchEvent(new window.Event("input"));
  await settle();
  byId("connect-preset").value = "quotes";
  byId("connect-since").value = "now";
  byId("connect-lasts").value = "always";
  const fetched = bridge.sent("agents").length;
  byId("connect-submit").click();
  byId("connect-submit").click(); // disabled while the first one runs
  await settle();
  assert.deepEqual(bridge.sent("connect"), [{ name: "Zed", preset: "quotes", since: "now", lasts: "always" }]);
  assert.equal(bridge.sent("agents").length, fetched + 1);

  const sheet = sheetOf("connect");
  assert.equal(sheet.querySelector("form"), null);
  assert.deepEqual(texts(sheet.querySelectorAll(".copyable pre.code")), [answer.token, answer.claude_code, answer.mcp_config]);
  assert.deepEqual(texts(sheet.querySelectorAll(".body > p")),
    ["Its key, shown only this once: copy it now.", "In Claude Code, run in a terminal:",
      "In other apps that speak MCP, add to their settings:"]);
  assert.deepEqual(texts(sheet.querySelectorAll(".foot .button")), ["Done"]);
  assert.equal(document.activeElement, byId("connect-done"));

  byId("copy-token").click();
  byId("copy-claude").click();
  await settle();
  await settle();
  assert.deepEqual(bridge.sent("copy").map((a) => a.text), [answer.token, answer.claude_code]);
  assert.deepEqual(clipboard, [answer.claude_code], "the page copies itself when the process answers false");
  assert.deepEqual(texts([byId("copy-token"), byId("copy-claude"), byId("copy-config")]), ["Copied", "Copied", "Copy"]);

  sheet.dispatchEvent(new window.Event("cancel", { cancelable: true }));
  assert.ok(sheetOf("connect"), "Escape does not close the one-time answer");
  byId("connect-done").click();
  assert.equal(sheetOf("connect"), null);
});

test("connect: a failed connection closes the sheet and fetches the pane", async (t) => {
  const { bridge } = await openAgents(t, { connect_name: ({ typed }) => typed, connect: () => { throw "no name"; } });
  byId("agents-connect").click();
  await settle();
  byId("connect-name").value = "Zed";
  byId("connect-name").dispatchEvent(new window.Event("input"));
  await settle();
  const fetched = bridge.sent("agents").length;
  byId("connect-name").form.dispatchEvent(new window.Event("submit", { cancelable: true }));
  await settle();
  assert.equal(bridge.sent("connect").length, 1);
  assert.equal(sheetOf("connect"), null);
  assert.equal(bridge.sent("agents").length, fetched + 1);
});

test("access log: one entry per row with who, tool and time, refusals and calls; an empty log says so", async (t) => {
  const log = fixture("access_log");
  const { bridge } = await openAgents(t);
  byId("agents-log").click();
  await settle();
  const sheet = sheetOf("log");
  assert.equal(byId("log-title").textContent, "ACCESS\u00a0LOG");
  const entries = [...sheet.querySelectorAll("ul.list > li")];
  assert.deepEqual(entries.map((e) => texts(e.querySelectorAll(".head > span")).slice(0, 2)),
    [["Claude", "search"], ["Claude", "read"], ["a revoked agent", "list"]]);
  assert.equal(entries[0].querySelector(".when").textContent, logTime(log.rows[0].at, "en", false));
  assert.deepEqual(entries.map((e) => e.querySelector(".refused")?.textContent ?? null),
    [null, "Refused (access ended)", "Refused"]);
  assert.deepEqual(entries.map((e) => e.querySelector(".calls")?.textContent ?? null),
    ["Budget review, Weekly sync", null, "a deleted call"]);
  assert.equal(document.activeElement, byId("log-done"));
  byId("log-done").click();
  assert.equal(sheetOf("log"), null);

  bridge.handlers.log = () => ({ ...log, empty: "Nothing read yet.", rows: [] });
  byId("agents-log").click();
  await settle();
  assert.deepEqual(texts(sheetOf("log").querySelectorAll(".body p")), ["Nothing read yet."]);
  assert.equal(sheetOf("log").querySelector("ul"), null);
});

test("log time: a short date and time, on the clock the model asks for", () => {
  const at = Date.UTC(2026, 11, 27, 14, 5) / 1000;
  const twelve = logTime(at, "en-US", true);
  const twentyFour = logTime(at, "en-US", false);
  assert.match(twelve, /[AP]M/);
  assert.doesNotMatch(twentyFour, /[AP]M/);
  assert.equal(logTime(Number.NaN, "en", false), "");
  assert.notEqual(logTime(at, "not a language", false), "");
});
