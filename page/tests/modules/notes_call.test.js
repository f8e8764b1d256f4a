import { test } from "node:test";
import assert from "node:assert/strict";

import { startNotesPage } from "../../src/assets/notes.js";
import { bracketSeconds, inlineNodes } from "../../src/assets/notes_text.js";
import { playerTime } from "../../src/assets/notes_player.js";
import { lineNodes } from "../../src/assets/notes_transcript.js";
import { paginate, printSheet } from "../../src/assets/notes_print.js";
import { fakeBridge, fixture, loadDom, settle, texts } from "../support.js";

const BUDGET = "1766600000000-1b2c3d4e";

// The notes page showing one call (the fixture, changed by `edit`).
async function openCall(t, { edit = (call) => call, handlers = {} } = {}) {
  t.mock.timers.enable({ apis: ["setInterval", "setTimeout"] });
  const state = { call: edit(fixture("call")) };
  const list = fixture("calls");
  list.rows = list.rows.filter((row) => row.id === BUDGET);
  const bridge = fakeBridge({
    calls: () => list,
    call: () => state.call,
    person: () => fixture("person_card"),
    people: () => fixture("people"),
    fit: () => null,
    copy: () => true,
    ...handlers,
  });
  const view = loadDom("https://yolt.test/notes.html?theme=light", bridge);
  class FakeAudio {
    constructor(src) {
      this.src = src;
      this.paused = true;
      this.currentTime = 0;
      this.duration = NaN;
      this.playbackRate = 1;
      FakeAudio.made.push(this);
    }
    addEventListener() {}
    play() { this.paused = false; return Promise.resolve(); }
    pause() { this.paused = true; }
  }
  FakeAudio.made = [];
  view.dom.window.Audio = FakeAudio;
  startNotesPage();
  await settle();
  const tick = async (ms) => {
    t.mock.timers.tick(ms);
    await settle();
  };
  return { bridge, state, tick, audio: FakeAudio.made, ...view };
}

function column() {
  return document.querySelector(".call-column");
}

function chip(text) {
  return [...column().querySelectorAll(".chip")].find((node) => node.textContent === text);
}

test("inline marks: bold, italic, code, and only real times become stamps", () => {
  loadDom("https://yolt.test/notes.html", fakeBridge());
  const seeks = [];
  const nodes = inlineNodes("a **b** *c* `d` [12:05] [1:75] [1:02:03] [1:60:00] [123:45]", (s) => seeks.push(s), "Play from %@");
  const holder = document.createElement("p");
  holder.append(...nodes);
  assert.equal(holder.querySelector("strong").textContent, "b");
  assert.equal(holder.querySelector("em").textContent, "c");
  assert.equal(holder.querySelector("code").textContent, "d");
  const stamps = [...holder.querySelectorAll(".stamp")];
  assert.deepEqual(texts(stamps), ["12:05", "1:02:03"]);
  assert.equal(stamps[0].title, "Play from 12:05");
  stamps.forEach((stamp) => stamp.click());
  assert.deepEqual(seeks, [725, 3723]);
  assert.match(holder.textContent, /\[1:75\] .*\[1:60:00\] \[123:45\]$/);
  assert.deepEqual([bracketSeconds("1", "75"), bracketSeconds("0", "59", "59"), bracketSeconds("1", "00", "60")], [null, 3599, null]);
  assert.deepEqual([0, 59.9, 61, 3599, 3600, 3729, -4].map(playerTime), ["0:00", "0:59", "1:01", "59:59", "1:00:00", "1:02:09", "0:00"]);
});

test("asides: in place with the speaker read out, an overlapping one left as plain text", () => {
  loadDom("https://yolt.test/notes.html?theme=dark", fakeBridge());
  document.documentElement.dataset.theme = "dark";
  const [, dash, late] = fixture("call").transcript;
  const line = document.createElement("div");
  line.append(...lineNodes(dash));
  assert.equal(line.querySelector(".aside").lastChild.textContent, "—");
  assert.equal(line.querySelector(".aside .reader-only").textContent, "Speaker 3: ");
  assert.equal(line.querySelector(".aside").style.getPropertyValue("--aside-colour"), "#FF8FC7");
  const other = document.createElement("div");
  other.append(...lineNodes(late));
  assert.equal(other.querySelectorAll(".aside").length, 1);
  assert.equal(other.textContent, "The Speaker 3: sheet is late again");
  const beyond = document.createElement("div");
  beyond.append(...lineNodes({ text: "ok", asides: [{ from: 0, to: 3, colour: null, name: "Me" }] }));
  assert.equal(beyond.querySelectorAll(".aside").length, 0);
});

test("the call, top to bottom", async (t) => {
  const { bridge } = await openCall(t);
  const c = column();
  assert.equal(c.querySelector(".call-title").textContent, "Budget review");
  assert.equal(c.querySelector(".facts").textContent, "Dec 24, 2026 at 9:13 AM · 28 min · Zoom Local · Precise");
  assert.deepEqual(texts(c.querySelectorAll(".chip")), ["Alex", "Dana", "Speaker 3", "Sam?"]);
  assert.equal(chip("Alex").tagName, "SPAN");
  assert.equal(chip("Dana").title, "Open Dana's card");
  assert.equal(chip("Speaker 3").querySelector(".dot").style.background, "rgb(190, 24, 93)"); // light palette, colour 2
  assert.equal(chip("Sam?").querySelector(".dot"), null);
  assert.deepEqual(texts(c.querySelectorAll(".notice")), ["Left out of memory: not in search, People or a brief."]);
  assert.deepEqual(texts(c.querySelectorAll(".notes-section h2")), ["Budget", "Decisions", "Next steps"], "sections replace the summary");
  assert.deepEqual(texts(c.querySelectorAll(".steps .task")), ["Send the revised sheet", "Book the room"]);
  assert.equal(c.querySelectorAll(".steps li.done").length, 1);
  assert.equal(c.querySelector(".steps .deadline").textContent, "Friday");
  assert.deepEqual(texts(c.querySelectorAll(".question .pills .button")), ["Follow-up email", "Compare options", "Risks & questions", "Executive brief"]);
  assert.equal(c.querySelector(".transcript .disclosure").getAttribute("aria-expanded"), "false");
  assert.equal(c.querySelectorAll(".transcript .line").length, 0);
  assert.ok(c.querySelector(".player"));
  assert.equal(c.querySelectorAll(".player .segment").length, 4);
  assert.deepEqual(texts(c.querySelectorAll(".player .time")), ["0:00", "28:00"]);

  c.querySelector(".badge").click();
  c.querySelector(".transcript .disclosure").click();
  await settle();
  assert.deepEqual(bridge.sent("open_settings_tab"), [{ tab: "notes" }]);
  // A speaker's name shows only where it changes.
  assert.deepEqual(texts(column().querySelectorAll(".transcript .speaker")), ["Dana", "Alex", "Dana"]);
});

test("a call without audio or notes: no player, no editing bar, the transcript open, the no-notes line", async (t) => {
  await openCall(t, {
    edit: (call) => ({
      ...call, has_audio: false, sections: [], summary: [], decisions: [], steps: [], transcript: [], v2: null,
      transcript_open: true, no_notes: "No words were heard in this call.", chips: [], model_badge: null,
    }),
  });
  const c = column();
  assert.equal(c.querySelector(".player"), null);
  assert.equal(c.querySelector(".editing-bar"), null);
  assert.equal(c.querySelector(".question"), null);
  assert.equal(c.querySelector(".no-notes").textContent, "No words were heard in this call.");
});

test("chips: an offer names at once, a known voice opens the card, an unknown one the popover", async (t) => {
  const { bridge } = await openCall(t, { handlers: { name_voice: () => fixture("call") } });
  chip("Sam?").click();
  await settle();
  assert.deepEqual(bridge.sent("name_voice"), [{ id: BUDGET, label: "Speaker 3", name: "Sam" }]);
  assert.equal(document.querySelector(".popover"), null);

  chip("Dana").click();
  await settle();
  assert.deepEqual(bridge.sent("person").at(-1), { id: "P-DANA", from: BUDGET });

  // The named voice's right-click menu renames it in this call.
  chip("Dana").dispatchEvent(new window.MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
  await settle();
  assert.deepEqual(texts(column().querySelectorAll(".chip-menu .item")), ["Rename in this call…"]);

  chip("Speaker 3").click();
  await settle();
  const popover = column().querySelector(".popover");
  assert.equal(popover.querySelector(".title").textContent, "Who is Speaker 3?");
  const field = popover.querySelector("input");
  assert.equal(field.value, "Sam");
  assert.equal(document.activeElement, field);
  field.value = "Sam Lee";
  field.dispatchEvent(new window.Event("input"));
  field.dispatchEvent(new window.KeyboardEvent("keydown", { key: "Enter" }));
  await settle();
  assert.deepEqual(bridge.sent("name_voice").at(-1), { id: BUDGET, label: "Speaker 3", name: "Sam Lee" });
  assert.equal(column().querySelector(".popover"), null);
});

test("seeking: a stamp lights the last line starting at most half a second later and plays from there", async (t) => {
  const { bridge, audio, tick } = await openCall(t, { handlers: { call_audio: () => "yolt://localhost/audio/x.wav" } });
  column().querySelectorAll(".steps .stamp")[0].click(); // 61.4 s
  await settle();
  assert.deepEqual(bridge.sent("call_audio"), [{ id: BUDGET }]);
  assert.equal(audio.length, 1);
  assert.equal(audio[0].currentTime, 61.4);
  assert.equal(audio[0].paused, false);
  const lines = [...column().querySelectorAll(".transcript .line")];
  assert.deepEqual(lines.map((line) => line.classList.contains("lit")), [false, false, true, false]);
  await tick(2500);
  assert.equal(column().querySelector(".line.lit"), null);

  // A second seek plays the same audio: call_audio is asked once per call.
  column().querySelectorAll(".decisions .stamp")[0].click();
  await settle();
  assert.equal(bridge.sent("call_audio").length, 1);
  assert.equal(audio[0].currentTime, 3723);
});

test("the rate steps through 1, 1.25, 1.5 and 2 and back", async (t) => {
  await openCall(t);
  const seen = [];
  for (let i = 0; i < 5; i += 1) {
    const rate = column().querySelector(".player .rate");
    seen.push(rate.textContent);
    rate.click();
  }
  assert.deepEqual(seen, ["1×", "1.25×", "1.5×", "2×", "1×"]);
});

test("share: the split button shares the PDF, the menu in its order, copying shows Copied", async (t) => {
  const { bridge, tick } = await openCall(t, {
    handlers: { share_text: () => "# Budget review", print_sheet: () => ({ ...printFixture() }), share_file: () => true, save_pdf: () => true },
  });
  const share = () => column().querySelector(".share");
  assert.ok(share().classList.contains("split"));
  share().querySelector(".share-more").click();
  await settle();
  const items = [...share().querySelectorAll(".share-menu > .item, .share-menu > .submenu-holder > .item")];
  assert.deepEqual(texts(items), ["Share PDF", "Share Markdown", "Save as PDF…", "Save as Markdown…", "Include the transcript",
    "Copy as Markdown", "Copy for chat", "Copy for", "Send to Dana on Telegram"]);
  assert.equal(document.activeElement, items[0]);
  items[4].click(); // the transcript flag, which closes the menu
  await settle();
  share().querySelector(".share-more").click();
  await settle();
  const opener = share().querySelector(".submenu-opener");
  opener.dispatchEvent(new window.MouseEvent("mouseenter"));
  await settle();
  const apps = [...share().querySelectorAll(".submenu .item")];
  assert.deepEqual(texts(apps), ["Telegram", "WhatsApp", "Slack", "Discord", "Plain text"]);
  apps[4].click();
  await settle();
  assert.deepEqual(bridge.sent("share_text"), [{ id: BUDGET, date: "December 24, 2025 at 9:13 AM", chat: true, app: 4 }]);
  assert.deepEqual(bridge.sent("copy"), [{ text: "# Budget review" }]);
  assert.equal(share().querySelector(".share-main").textContent, "Copied");
  await tick(1600);
  assert.equal(share().querySelector(".share-main").textContent, "Share");

  share().querySelector(".share-main").click();
  await settle();
  assert.deepEqual(bridge.sent("print_sheet"), [{ id: BUDGET, transcript: true }]);
  assert.deepEqual(bridge.sent("share_file"), [{ id: BUDGET, date: "December 24, 2025 at 9:13 AM", transcript: true, pdf: true }]);
  assert.equal(document.querySelector(".print-sheet"), null, "the sheet is taken away after printing");
});

test("share without notes holds only the copy item", async (t) => {
  await openCall(t, {
    edit: (call) => ({ ...call, buttons: { ...call.buttons, share: { ...call.buttons.share, notes: false, share: null, copy_markdown: "Copy Transcript" } } }),
  });
  const share = column().querySelector(".share");
  assert.ok(!share.classList.contains("split"));
  share.querySelector(".share-more").click();
  await settle();
  assert.deepEqual(texts(column().querySelectorAll(".share-menu .item")), ["Copy Transcript"]);
});

test("tools: memory and agents send the opposite, delete asks first with the focus on cancel", async (t) => {
  const { bridge } = await openCall(t, { handlers: { leave_out: () => fixture("call"), call_agents_out: () => fixture("call"), delete_call: () => null } });
  column().querySelector(".toggle.memory").click();
  column().querySelector(".toggle.agents").click();
  await settle();
  assert.deepEqual(bridge.sent("leave_out"), [{ out: false, id: BUDGET }]);
  assert.deepEqual(bridge.sent("call_agents_out"), [{ out: true, id: BUDGET }]);
  assert.equal(column().querySelector(".toggle.memory").getAttribute("aria-pressed"), "true");

  column().querySelector(".delete").click();
  const dialog = document.querySelector("dialog.confirm");
  assert.equal(dialog.querySelector("h2").textContent, "Delete these notes?");
  assert.equal(document.activeElement, dialog.querySelector("#confirm-cancel"));
  dialog.querySelector("#confirm-yes").click();
  await settle();
  assert.deepEqual(bridge.sent("delete_call"), [{ id: BUDGET }]);
});

test("steps, the nudge, the editor and the scratchpad", async (t) => {
  const { bridge } = await openCall(t, {
    edit: (call) => ({ ...call, upgrade_nudge: true, scratchpad: "remember the room" }),
    handlers: {
      tick_step: () => fixture("call"),
      dismiss_upgrade_banner: () => null,
      notes_markdown: () => "# Notes",
      save_notes_edit: () => fixture("call"),
      save_scratchpad: () => null,
    },
  });
  column().querySelector(".nudge .dismiss").click();
  await settle();
  assert.equal(column().querySelector(".nudge"), null);
  assert.equal(bridge.sent("dismiss_upgrade_banner").length, 1);

  column().querySelectorAll(".steps .tick")[1].click();
  await settle();
  assert.deepEqual(bridge.sent("tick_step"), [{ id: BUDGET, index: 1 }]);

  const pad = column().querySelector(".scratchpad textarea");
  assert.equal(pad.value, "remember the room", "a scratchpad with text starts open");
  pad.value = "remember the big room";
  pad.dispatchEvent(new window.Event("blur"));
  assert.deepEqual(bridge.sent("save_scratchpad"), [{ id: BUDGET, text: "remember the big room" }]);

  column().querySelector(".editing-bar .edit").click();
  await settle();
  const field = column().querySelector(".editor textarea");
  assert.equal(field.value, "# Notes");
  assert.equal(column().querySelector(".notes-section"), null);
  field.value = "# Better";
  field.dispatchEvent(new window.Event("input"));
  column().querySelector(".editor .button.accent").click();
  await settle();
  assert.deepEqual(bridge.sent("save_notes_edit"), [{ id: BUDGET, markdown: "# Better" }]);
  assert.equal(column().querySelector(".editor"), null);
});

test("a question: the answer as paragraphs with bullets, a failure as the failed text", async (t) => {
  let fail = false;
  const { bridge } = await openCall(t, {
    handlers: { ask_call: () => { if (fail) throw "no"; return "Two risks:\n - the **budget**\n\n* the date"; } },
  });
  const panel = () => column().querySelector(".question");
  const field = panel().querySelector("input");
  field.value = "  what could go wrong?  ";
  field.dispatchEvent(new window.Event("input"));
  field.dispatchEvent(new window.KeyboardEvent("keydown", { key: "Enter" }));
  await settle();
  assert.deepEqual(bridge.sent("ask_call"), [{ id: BUDGET, recipe: "custom", question: "what could go wrong?" }]);
  assert.deepEqual(texts(panel().querySelectorAll(".answer p")), ["Two risks:", "• the budget", "• the date"]);
  assert.equal(panel().querySelector(".answer strong").textContent, "budget");
  fail = true;
  panel().querySelector(".pills .button").click();
  await settle();
  assert.deepEqual(bridge.sent("ask_call").at(-1), { id: BUDGET, recipe: "follow_up_email", question: "" });
  assert.equal(panel().querySelector(".ask-failed").textContent, "Couldn’t answer right now. Make sure your notes model is ready.");
});

function printFixture() {
  return {
    title: "Budget \"review\"; } body { x", at: 1766567580, minutes: "28 min", people: ["Dana", "Sam"], with: "With %@",
    summary_title: "Summary", summary: ["Holds"], decisions_title: "Decisions", decisions: [],
    steps_title: "Next steps", steps: [{ task: "Send", owner: "Dana", colour: 0, done: true }],
    transcript_title: "Transcript", transcript: [], footer: "Notes by Yolt", paper: [612, 792], hour12: true,
  };
}

test("the print sheet: its head line, its sections, and a page style that holds no text of the process", () => {
  loadDom("https://yolt.test/notes.html", fakeBridge());
  const { style, sheet } = printSheet(printFixture(), "en");
  assert.match(style.textContent, /size: 612pt 792pt; margin: 0;/);
  assert.match(style.textContent, /\.print-page \{ width: 612pt; height: calc\(792pt - 1px\); \}/);
  assert.ok(!/Budget|body \{|Notes by Yolt/.test(style.textContent), "the title and the footer are page text, never style");
  assert.equal(sheet.querySelector("h1").textContent, "Budget \"review\"; } body { x");
  assert.equal(sheet.querySelector(".print-when").textContent, "Wednesday, December 24, 2025 at 9:13 AM  ·  28 min");
  assert.equal(sheet.querySelector(".print-with").textContent, "With Dana and Sam");
  assert.deepEqual(texts(sheet.querySelectorAll("h2")), ["SUMMARY", "NEXT\u00a0STEPS"]);
  assert.equal(sheet.querySelector(".print-steps li").textContent, "☑ Send Dana");
  assert.equal(sheet.querySelector(".print-steps .owner").style.color, "rgb(97, 67, 140)");
});

// A layout for jsdom, which has none: a page body holds 10 lines of 20
// characters; each block takes the lines its text needs, one under the other.
function linesLayout(window) {
  const lines = (node) => Math.max(1, Math.ceil(node.textContent.length / 20));
  window.HTMLElement.prototype.getBoundingClientRect = function rect() {
    const body = this.closest(".print-body");
    if (this === body) return { top: 0, bottom: 10, height: 10 };
    let top = 0;
    for (const block of body ? body.querySelectorAll(":scope > :not(ul), :scope > ul > li") : []) {
      if (block === this) return { top, bottom: top + lines(block), height: lines(block) };
      top += lines(block);
    }
    return { top: 0, bottom: 0, height: 0 };
  };
}

test("the print sheet in pages: heads from page 2, n / N on each, headings kept with what follows, long lines split", () => {
  const { dom } = loadDom("https://yolt.test/notes.html", fakeBridge());
  linesLayout(dom.window);
  const long = Array.from({ length: 60 }, (_, i) => `w${i}`).join(" "); // 12 lines: more than a page
  const { sheet } = printSheet({
    ...printFixture(), title: "Budget review", summary: Array.from({ length: 11 }, (_, i) => `Point ${i}`), decisions: ["Ship"],
    transcript: [{ name: "Dana", colour: 0, clock: "0:00", text: "Hello" }, { name: "Sam", colour: 1, clock: "0:05", text: long }],
  }, "en");
  document.body.append(sheet);
  const before = sheet.textContent;
  paginate(sheet, "Budget review", "Notes by Yolt");

  const pages = [...sheet.children];
  assert.ok(pages.length >= 4 && pages.every((p) => p.classList.contains("print-page")));
  pages.forEach((page, n) => {
    assert.equal(page.querySelector(".print-head")?.textContent, n ? "Budget review" : undefined, `head of page ${n + 1}`);
    assert.deepEqual(texts(page.querySelectorAll(".print-foot span")), ["Notes by Yolt", `${n + 1} / ${pages.length}`]);
    const blocks = [...page.querySelectorAll(".print-body > :not(ul), .print-body > ul > li")];
    assert.ok(blocks.at(-1).tagName !== "H2", `page ${n + 1} does not end on a heading`);
    assert.ok(blocks.reduce((sum, b) => sum + Math.max(1, Math.ceil(b.textContent.length / 20)), 0) <= 10, `page ${n + 1} holds what fits`);
  });
  // The summary goes on in a list of its own; nothing is lost or reordered.
  assert.ok(pages[1].querySelector(".print-body > ul > li").textContent.startsWith("Point"));
  const body = (page) => [...page.querySelectorAll(".print-body > *")].map((b) => b.textContent).join("");
  assert.equal(pages.map(body).join(""), before);
  assert.ok(sheet.querySelectorAll(".print-more").length >= 1, "the long line goes on on the next page");
});
