import { test } from "node:test";
import assert from "node:assert/strict";

import { startNotesPage } from "../../src/assets/notes.js";
import { fakeBridge, fixture, loadDom, settle, texts } from "../support.js";

const BUDGET = "1766600000000-1b2c3d4e";
const WEEKLY = "1766700000000-0a1b2c3d";

function callFor(id) {
  const call = fixture("call");
  return { ...call, id, title: id === BUDGET ? call.title : `Call ${id}` };
}

// The notes page over a fake bridge, its poll under the test's clock.
async function openNotes(t, { query = "", handlers = {}, list = fixture("calls") } = {}) {
  t.mock.timers.enable({ apis: ["setInterval", "setTimeout"] });
  const state = { list };
  const bridge = fakeBridge({
    calls: () => state.list,
    call: ({ id }) => callFor(id),
    people: () => fixture("people"),
    person: ({ id }) => (id === "P-DANA" ? fixture("person_card") : null),
    search: () => fixture("search_result"),
    fit: () => null,
    copy: () => true,
    ...handlers,
  });
  const view = loadDom(`https://yolt.test/notes.html${query}`, bridge);
  startNotesPage();
  await settle();
  const tick = async (ms) => {
    t.mock.timers.tick(ms);
    await settle();
  };
  return { bridge, state, tick, ...view };
}

function names(bridge) {
  return bridge.calls.map((call) => call.name);
}

test("start: the call list, the first call when the asked one is gone, the rows and one fit", async (t) => {
  const { bridge } = await openNotes(t, { query: "?theme=dark&call=1-gone" });
  assert.deepEqual(names(bridge), ["calls", "call", "fit"]);
  assert.deepEqual(bridge.sent("call"), [{ id: WEEKLY }]);
  assert.deepEqual(bridge.sent("fit"), [{ height: 0 }]);
  assert.equal(document.documentElement.lang, "en");
  assert.equal(document.documentElement.dataset.theme, "dark");

  const rows = [...document.querySelectorAll(".sidebar .call-row")];
  assert.deepEqual(texts(rows.map((row) => row.querySelector(".row-title"))), ["Weekly sync with Dana", "Budget review", "Call with Sam"]);
  assert.equal(rows[0].querySelector(".meta").textContent, "Dec 25, 2026 at 10:00 AM · 42 min recording");
  assert.equal(rows[0].querySelector(".mark").className, "mark recording");
  assert.equal(rows[2].querySelector(".mark").className, "mark failed");
  assert.equal(rows[1].querySelector(".mark"), null);
  assert.deepEqual(rows.map((row) => row.getAttribute("aria-current")), ["true", null, null]);
  assert.deepEqual(texts(document.querySelectorAll(".side-tab")), ["Calls", "People"]);
  assert.equal(document.querySelector(".search input").placeholder, "Search your calls");
  assert.equal(document.querySelector(".side-foot .button").textContent, "Import Recording…");
  assert.equal(document.querySelector(".main .call-title").textContent, `Call ${WEEKLY}`);
});

test("an asked call in the list is selected; clicking a row with a state asks for the list again", async (t) => {
  const { bridge } = await openNotes(t, { query: `?call=${BUDGET}` });
  assert.deepEqual(bridge.sent("call"), [{ id: BUDGET }]);
  bridge.calls.length = 0;
  document.querySelectorAll(".call-row")[2].click();
  await settle();
  assert.deepEqual(names(bridge), ["call", "calls"]);
  assert.equal(document.querySelectorAll(".call-row")[2].getAttribute("aria-current"), "true");
  bridge.calls.length = 0;
  document.querySelectorAll(".call-row")[1].click(); // no state: no list
  await settle();
  assert.deepEqual(names(bridge), ["call"]);
});

test("an empty library shows the pixel face in the sidebar and in the main column", async (t) => {
  await openNotes(t, { list: { ...fixture("calls"), rows: [] } });
  const faces = [...document.querySelectorAll(".empty .face")];
  assert.equal(faces.length, 2);
  assert.deepEqual(faces.map((face) => face.getAttribute("width")), ["33", "44"]);
  assert.equal(faces[0].querySelectorAll("rect").length, 80);
  assert.deepEqual(texts(document.querySelectorAll(".empty p")), ["Your calls' notes land here.", "Your calls' notes land here."]);
});

test("no tabs forces the calls tab; no search text hides the search field", async (t) => {
  await openNotes(t, { query: "?tab=people", list: { ...fixture("calls"), tabs: null, search: null } });
  assert.equal(document.querySelector(".side-tabs"), null);
  assert.equal(document.querySelector(".search"), null);
  assert.equal(document.querySelectorAll(".call-row").length, 3);
});

test("people tab: the pick text until someone is chosen, then the card and their last call", async (t) => {
  const { bridge } = await openNotes(t, { query: "?tab=people" });
  assert.deepEqual(names(bridge).slice(0, 2), ["people", "calls"]);
  assert.equal(document.querySelector(".main .placeholder").textContent, "Pick someone");
  const rows = [...document.querySelectorAll(".person-row")];
  assert.deepEqual(texts(rows.map((row) => row.querySelector(".row-title"))), ["Dana 3", "Sam"]);
  rows[0].click();
  await settle();
  assert.deepEqual(bridge.sent("person").at(-1), { id: "P-DANA", from: null });
  assert.equal(document.querySelector(".inspector .card-head h2").textContent, "Dana");
  assert.equal(document.querySelector(".main .call-title").textContent, "Budget review");
  assert.equal(document.querySelector(".person-row").getAttribute("aria-current"), "true");

  // Sam has no card (null) and no last call: the row's line stands in the main column.
  document.querySelectorAll(".person-row")[1].click();
  await settle();
  assert.equal(document.querySelector(".main .placeholder").textContent, "No call together yet");
  assert.equal(document.querySelector(".inspector .card-head h2").textContent, "Dana");
});

test("polling: only while a row shows a state other than failed or draft, and never while naming a voice", async (t) => {
  const { bridge, state, tick } = await openNotes(t);
  bridge.calls.length = 0;
  await tick(5000);
  assert.deepEqual(names(bridge), ["calls", "call"]);

  // Open the naming popover: no poll, no focus refresh.
  [...document.querySelectorAll(".chip")].find((chip) => chip.textContent === "Speaker 3").click();
  await settle();
  assert.ok(document.querySelector(".popover"));
  bridge.calls.length = 0;
  await tick(5000);
  window.dispatchEvent(new window.Event("focus"));
  await settle();
  assert.deepEqual(names(bridge), []);
  document.body.click(); // a click outside closes it
  await settle();
  assert.equal(document.querySelector(".popover"), null);

  // Marks where a call ends: failed stays, the others become draft.
  const draft = { kind: "draft", text: "draft" };
  state.list = { ...state.list, rows: state.list.rows.map((row) => ({ ...row, state: row.state?.kind === "failed" ? row.state : draft })) };
  await tick(5000); // the list is fetched once more, then polling stops
  bridge.calls.length = 0;
  await tick(5000);
  assert.deepEqual(names(bridge), []);
  window.dispatchEvent(new window.Event("focus"));
  await settle();
  assert.deepEqual(names(bridge), ["calls", "call"]);
});

test("refreshes never overlap: the focus coming three times while one runs asks for one more, after it", async (t) => {
  const held = [];
  let hold = false;
  const { bridge } = await openNotes(t, {
    handlers: { calls: () => (hold ? new Promise((resolve) => held.push(resolve)) : fixture("calls")) },
  });
  hold = true;
  bridge.calls.length = 0;
  for (let i = 0; i < 3; i++) window.dispatchEvent(new window.Event("focus"));
  await settle();
  assert.deepEqual(names(bridge), ["calls"], "one call list at a time");
  held.shift()(fixture("calls"));
  await settle();
  assert.deepEqual(names(bridge), ["calls", "call", "calls"], "the asks meanwhile: one refresh after it");
  held.shift()(fixture("calls"));
  await settle();
  assert.deepEqual(names(bridge), ["calls", "call", "calls", "call"]);
  assert.equal(held.length, 0);
});

test("a refresh that changes nothing in the sidebar keeps its rows; a new selection only moves the mark", async (t) => {
  const { state } = await openNotes(t);
  const rows = () => [...document.querySelectorAll(".sidebar .call-row")];
  const before = rows();
  const main = document.querySelector(".main");
  window.dispatchEvent(new window.Event("focus"));
  await settle();
  assert.deepEqual(rows(), before, "the same rows");
  assert.notEqual(document.querySelector(".main"), main, "the call column is drawn again");

  before[1].click();
  await settle();
  assert.deepEqual(rows(), before);
  assert.deepEqual(rows().map((row) => row.getAttribute("aria-current")), [null, "true", null]);
  assert.equal(document.querySelector(".main .call-title").textContent, "Budget review");

  state.list = { ...state.list, rows: state.list.rows.map((row, i) => (i === 2 ? { ...row, title: "Renamed" } : row)) };
  window.dispatchEvent(new window.Event("focus"));
  await settle();
  assert.notEqual(rows()[0], before[0], "a changed list is drawn afresh");
  assert.deepEqual(texts(rows().map((row) => row.querySelector(".row-title"))), ["Weekly sync with Dana", "Budget review", "Renamed"]);
  assert.deepEqual(rows().map((row) => row.getAttribute("aria-current")), [null, "true", null]);

  // The people tab: the selected person's row is marked the same way.
  document.querySelectorAll(".side-tab")[1].click();
  await settle();
  const people = [...document.querySelectorAll(".person-row")];
  people[0].click();
  await settle();
  assert.equal(document.querySelector(".person-row"), people[0]);
  assert.equal(people[0].getAttribute("aria-current"), "true");
});

test("a long call list comes in chunks: some rows at once, the rest a chunk a task; a fresh list ends the old filling", async (t) => {
  const many = (title) => ({
    ...fixture("calls"),
    rows: Array.from({ length: 400 }, (_, i) => ({ ...fixture("calls").rows[1], id: `${1000 + i}-00000000`, title: `${title} ${i}` })),
  });
  const { state, tick } = await openNotes(t, { list: many("Call") });
  const titles = () => texts(document.querySelectorAll(".sidebar .call-row .row-title"));
  assert.equal(titles().length, 150);
  assert.equal(document.querySelector(".sidebar .call-row").getAttribute("aria-current"), "true");

  // A fresh list before the first one is filled: the old filling stops.
  const old = document.querySelector(".sidebar .items");
  state.list = many("Other");
  window.dispatchEvent(new window.Event("focus"));
  await settle();
  assert.equal(titles().length, 150, "the new list starts again");
  await tick(0);
  assert.equal(titles().length, 400);
  assert.deepEqual([titles()[0], titles()[399]], ["Other 0", "Other 399"]);
  assert.equal(old.querySelectorAll(".call-row").length, 150, "the old filling stopped");
  assert.equal(document.querySelectorAll(".sidebar .call-row[aria-current]").length, 1);
});

test("a failing call list stops the refresh without drawing", async (t) => {
  let fail = false;
  const { bridge, tick } = await openNotes(t, { handlers: { calls: () => { if (fail) throw "no"; return fixture("calls"); } } });
  const before = document.querySelector(".sidebar");
  fail = true;
  bridge.calls.length = 0;
  await tick(5000);
  assert.deepEqual(names(bridge), ["calls"]);
  assert.equal(document.querySelector(".sidebar"), before);
});

test("search: a keystroke while a search is on its way waits for it, whose late answer is dropped; Escape clears", async (t) => {
  const pending = [];
  const { bridge } = await openNotes(t, {
    handlers: { search: ({ text }) => new Promise((resolve) => pending.push({ text, resolve })) },
  });
  const field = () => document.querySelector(".search input");
  const type = (value) => {
    field().value = value;
    field().dispatchEvent(new window.Event("input"));
  };
  field().focus();
  type("sh");
  type(" sh");
  type(" she ");
  assert.deepEqual(bridge.sent("search"), [{ text: "sh" }], "one search at a time");
  const found = fixture("search_result");
  pending[0].resolve({ ...found, found: [] });
  await settle();
  assert.deepEqual(bridge.sent("search"), [{ text: "sh" }, { text: "she" }], "then the text in the field");
  assert.equal(document.querySelectorAll(".call-row").length, 3, "the older answer is not shown");
  assert.equal(field().value, " she ", "the field keeps what was typed");
  pending[1].resolve(found);
  await settle();
  const entries = document.querySelectorAll(".found");
  assert.equal(entries.length, 1);
  const hits = entries[0].querySelectorAll(".hit");
  assert.equal(hits[0].querySelector(".clock").textContent, "1:01");
  assert.deepEqual(texts(hits[0].querySelectorAll(".snippet b")), ["sheet"]);
  assert.equal(hits[0].querySelector(".snippet").textContent, "The sheet is late again");
  assert.equal(hits[1].querySelector(".clock").title, "Notes");
  assert.equal(document.activeElement, field(), "the field keeps the focus across the redraw");

  field().dispatchEvent(new window.KeyboardEvent("keydown", { key: "Escape" }));
  await settle();
  assert.equal(field().value, "");
  assert.equal(document.querySelectorAll(".found").length, 0);
  assert.equal(document.querySelectorAll(".call-row").length, 3);
  assert.equal(bridge.sent("search").length, 2, "an empty text sends nothing");

  type("x");
  type("");
  type("xy");
  pending[2].resolve(found);
  await settle();
  assert.deepEqual(bridge.sent("search").slice(2), [{ text: "x" }, { text: "xy" }], "cleared meanwhile, then typed");
  pending[3].resolve({ ...found, found: [] });
  await settle();
  assert.equal(document.querySelector(".empty-text")?.textContent, found.none);
  assert.equal(bridge.sent("search").length, 4, "nothing more to search once the field's text is in");
});

test("following a hit selects its call and lights the line it points at", async (t) => {
  const { bridge, tick } = await openNotes(t);
  const field = document.querySelector(".search input");
  field.value = "sheet";
  field.dispatchEvent(new window.Event("input"));
  await settle();
  document.querySelector(".hit").click();
  await settle();
  assert.deepEqual(bridge.sent("call").at(-1), { id: BUDGET });
  const lit = document.querySelector(".transcript .line.lit");
  assert.equal(lit.querySelector(".line-text").textContent, "The Speaker 3: sheet is late again");
  assert.equal([...document.querySelectorAll(".transcript .line")].indexOf(lit), 2);
  await tick(2500);
  assert.equal(document.querySelector(".transcript .line.lit"), null);
});

test("pick selects the call as a click would, and an open card stays open", async (t) => {
  const { bridge } = await openNotes(t, { query: "?tab=people" });
  document.querySelector(".person-row").click();
  await settle();
  bridge.emit("pick", "1766500000000-2c3d4e5f");
  await settle();
  assert.deepEqual(bridge.sent("call").at(-1), { id: "1766500000000-2c3d4e5f" });
  assert.equal(document.querySelectorAll(".call-row")[2].getAttribute("aria-current"), "true");
  assert.ok(document.querySelector(".inspector"));
  bridge.emit("people");
  await settle();
  assert.ok(document.querySelector(".person-row"));
});

test("pick of a call whose record does not read settles on the first call, as at start", async (t) => {
  const { bridge } = await openNotes(t, {
    query: `?call=${BUDGET}`,
    handlers: { call: ({ id }) => (id === "1-gone" ? null : callFor(id)) },
  });
  bridge.calls.length = 0;
  bridge.emit("pick", "1-gone");
  await settle();
  assert.deepEqual(bridge.sent("call"), [{ id: "1-gone" }, { id: WEEKLY }]);
  assert.equal(document.querySelectorAll(".call-row")[0].getAttribute("aria-current"), "true");
  assert.equal(document.querySelector(".main .call-title").textContent, `Call ${WEEKLY}`);
});

test("the card: rename only to a new name, the agents switch, forgetting after the confirmation", async (t) => {
  let stored = fixture("person_card");
  const { bridge } = await openNotes(t, {
    handlers: {
      person: () => stored,
      rename_person: ({ name }) => { stored = { ...stored, name }; return stored; },
      set_agents_out: () => fixture("person_card"),
      forget_person: () => null,
    },
  });
  const chip = [...document.querySelectorAll(".chip")].find((node) => node.textContent === "Dana");
  chip.click();
  await settle();
  assert.deepEqual(bridge.sent("person").at(-1), { id: "P-DANA", from: WEEKLY });
  const card = () => document.querySelector(".person-card");
  assert.equal(card().querySelector(".fact.voice").textContent, "Yolt knows their voice");
  assert.deepEqual(texts(card().querySelectorAll(".person-link .title")), ["Telegram", "Email"]);
  assert.equal(card().querySelector(".person-link .pills .button:nth-child(2)").title, "The notes of Budget review, ready in the chat");
  assert.deepEqual(texts(card().querySelectorAll(".to-do h4")), ["They said they would"], "an empty group is left out");

  const openMenu = async () => {
    card().querySelector(".card-more").click();
    await settle();
    return [...card().querySelectorAll(".card-menu .item")];
  };
  let items = await openMenu();
  assert.deepEqual(texts(items), ["Rename…", "Not for Agents", "Forget…"]);
  items[0].click();
  await settle();
  const field = card().querySelector(".rename input");
  assert.equal(document.activeElement, field);
  for (const value of ["Dana", "   "]) {
    field.value = value;
    field.dispatchEvent(new window.Event("input"));
    field.dispatchEvent(new window.KeyboardEvent("keydown", { key: "Enter" }));
    await settle();
    assert.equal(card().querySelector(".rename"), null);
    assert.equal(bridge.sent("rename_person").length, 0, value);
    (await openMenu())[0].click();
    await settle();
  }
  const again = card().querySelector(".rename input");
  again.value = " Dana K ";
  again.dispatchEvent(new window.Event("input"));
  again.dispatchEvent(new window.KeyboardEvent("keydown", { key: "Enter" }));
  await settle();
  assert.deepEqual(bridge.sent("rename_person"), [{ name: "Dana K", id: "P-DANA", from: WEEKLY }]);
  assert.equal(card().querySelector(".card-head h2").textContent, "Dana K");

  items = await openMenu();
  items[1].click();
  await settle();
  assert.deepEqual(bridge.sent("set_agents_out"), [{ out: true, id: "P-DANA", from: WEEKLY }]);

  items = await openMenu();
  items[2].click();
  await settle();
  const dialog = document.querySelector("dialog.sheet.confirm");
  assert.equal(dialog.querySelector("h2").textContent, "Forget Dana?");
  assert.equal(document.activeElement, dialog.querySelector("#confirm-cancel"));
  dialog.querySelector("#confirm-yes").click();
  await settle();
  assert.deepEqual(bridge.sent("forget_person"), [{ id: "P-DANA" }]);
  assert.equal(document.querySelector(".inspector"), null);
});

test("links: open, send with the card's date, copy falling back to the web view's clipboard", async (t) => {
  const written = [];
  const { bridge } = await openNotes(t, { handlers: { copy: () => false, open_link: () => null, send_notes: () => null } });
  Object.defineProperty(window.navigator, "clipboard", { value: { writeText: async (text) => { written.push(text); } }, configurable: true });
  [...document.querySelectorAll(".chip")].find((node) => node.textContent === "Dana").click();
  await settle();
  const link = document.querySelector(".person-card .person-link");
  link.querySelector(".pills .button").click();
  link.querySelector(".pills .button:nth-child(2)").click();
  await settle();
  assert.deepEqual(bridge.sent("open_link"), [{ url: "https://t.me/dana" }]);
  assert.deepEqual(bridge.sent("send_notes"), [{ id: "P-DANA", url: "https://t.me/dana", from: WEEKLY, date: "December 24, 2025 at 9:13 AM" }]);

  link.dispatchEvent(new window.MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
  await settle();
  const full = [...document.querySelectorAll(".person-card .person-link .card-menu .item")];
  assert.deepEqual(texts(full), ["Open", "Send Notes", "Copy", "Remove Link…"]);
  full[2].click();
  await settle();
  assert.deepEqual(bridge.sent("copy"), [{ text: "@dana" }]);
  assert.deepEqual(written, ["@dana"]);
});
