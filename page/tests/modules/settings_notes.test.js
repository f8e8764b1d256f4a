import { test } from "node:test";
import assert from "node:assert/strict";

import { startSettingsPage } from "../../src/assets/settings.js";
import { byId, fakeBridge, fixture, loadDom, settle, texts } from "../support.js";

// The settings page opened on the notes tab; the one-second poll runs on
// mocked timers, so it is ticked by hand.
async function openNotes(t, handlers = {}, notes = fixture("notes_pane")) {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const bridge = fakeBridge({
    tabs: () => ({ ...fixture("tabs"), opening: "notes" }),
    notes_pane: () => notes,
    notes_change: () => notes,
    fit: () => null,
    ...handlers,
  });
  const view = loadDom("https://yolt.test/settings.html", bridge);
  startSettingsPage();
  await settle();
  return { bridge, notes, ...view };
}

function change(event, node) {
  node.dispatchEvent(new window.Event(event, { bubbles: true }));
}

test("notes pane: the model block, the models on disk, the cloud rows and the dictionary", async (t) => {
  const { bridge } = await openNotes(t);
  assert.equal(bridge.sent("notes_pane").length, 1);
  assert.equal(byId("your-name").value, "  Ada ");
  assert.equal(byId("your-name").placeholder, "Me");
  assert.equal(byId("your-name-title").textContent, "Your name");

  const select = byId("notes-model");
  assert.deepEqual(texts(select.options), ["Fast (5.3 GB)", "Balanced (9.0 GB) (needs 24 GB)", "Precise (16.5 GB) (needs 36 GB)"]);
  assert.deepEqual([...select.options].map((o) => o.disabled), [false, false, true]);
  assert.equal(select.value, "1");
  assert.equal(byId("notes-model-title").textContent, "Notes model");
  assert.equal(byId("notes-model-text").querySelector(".detail").textContent, "Downloading once: 45%");
  const badge = byId("notes-speed-badge");
  assert.equal(badge.textContent, "Speed on this PC: Needs more memory");
  assert.ok(badge.querySelector(".dot.speed-unusable"));
  const bar = byId("notes-model-text").querySelector("[role=progressbar]");
  assert.equal(bar.getAttribute("aria-valuenow"), "46");
  assert.equal(bar.querySelector(".progress-fill").style.width, "45.7%");
  assert.equal(byId("notes-try-again"), null);

  const pills = [...document.querySelectorAll(".inv-row .inv-pill")];
  assert.deepEqual(pills.map((p) => p.className), ["inv-pill", "inv-pill active", "inv-pill"]);
  assert.deepEqual(texts(document.querySelectorAll(".inv-badge")), ["Done", "45%", "-"]);
  assert.equal(document.querySelector(".inv-badge.ready").textContent, "Done");
  assert.equal(document.querySelector(".inv-row > .text > .detail").textContent, "Downloading the model, 83%");
  const removes = document.querySelectorAll(".inv-pill button.remove");
  assert.equal(removes.length, 1);
  assert.equal(removes[0].getAttribute("aria-label"), "Remove Fast");

  assert.equal(byId("cloud-provider").value, "2");
  const key = byId("cloud-api-key");
  assert.equal(key.type, "password");
  assert.equal(key.value, "");
  assert.equal(key.placeholder, "••••••••");
  assert.equal(byId("cloud-key-title").nextElementSibling.textContent, "Saved locally.");
  assert.equal(byId("cloud-model-override").value, "gpt-x");
  assert.equal(byId("export-folder").value, "/notes out");
  assert.equal(byId("export-folder-sync").disabled, false);
  assert.equal(document.querySelector(`.switch[aria-labelledby="keep-audio-title"]`).getAttribute("aria-checked"), "false");
  assert.equal(document.querySelector(`.switch[aria-labelledby="names-title"]`).getAttribute("aria-checked"), "false");

  assert.equal(document.querySelector("h2.section").textContent, "Dictionary");
  assert.deepEqual(texts(document.querySelectorAll(".tags .tag")), ["Qev", "O\"Neil"]);
  assert.equal(byId("add-word-button").disabled, true);
});

test("notes pane: each control sends its change; blanks and unchanged values send nothing", async (t) => {
  const { bridge, notes } = await openNotes(t, {
    notes_try_again: () => notes,
    delete_notes_model: () => notes,
    set_export_folder: ({ folder }) => folder.trim() || null,
    export_all_to_folder: () => 3,
  });
  const sent = () => bridge.sent("notes_change").map((args) => args.change);

  byId("your-name").value = "  Ada ";
  change("change", byId("your-name"));
  byId("your-name").value = "Bo";
  change("change", byId("your-name"));
  byId("notes-model").value = "0";
  change("change", byId("notes-model"));
  byId("cloud-api-key").value = "   ";
  change("change", byId("cloud-api-key"));
  byId("cloud-api-key").value = "sk-new";
  change("change", byId("cloud-api-key"));
  byId("cloud-model-override").value = "gpt-x";
  change("change", byId("cloud-model-override"));
  byId("cloud-provider").value = "0";
  change("change", byId("cloud-provider"));
  document.querySelector(`.switch[aria-labelledby="keep-audio-title"]`).click();
  document.querySelector(".tag .remove").click();
  await settle();
  assert.deepEqual(sent(), [
    { kind: "yourName", name: "Bo" },
    { kind: "model", id: "fast" },
    { kind: "cloudApiKey", key: "sk-new" },
    { kind: "cloudProvider", provider: "local" },
    { kind: "keepAudio", on: true },
    { kind: "removeWord", word: "Qev" },
  ]);
  // The key the user typed is not kept in the page.
  assert.equal(byId("cloud-api-key").value, "");

  // A word: Enter sends it as typed, empties the field and keeps the focus there.
  const field = byId("add-word");
  field.focus();
  field.value = "  Zoë ";
  change("input", field);
  assert.equal(byId("add-word-button").disabled, false);
  field.dispatchEvent(new window.KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  await settle();
  assert.deepEqual(sent().at(-1), { kind: "addWord", word: "  Zoë " });
  assert.equal(byId("add-word").value, "");
  assert.equal(document.activeElement.id, "add-word");

  document.querySelector(".inv-pill button.remove").click();
  await settle();
  assert.deepEqual(bridge.sent("delete_notes_model"), [{ id: "fast" }]);

  byId("export-folder").value = " /elsewhere ";
  byId("export-folder-sync").click();
  await settle();
  assert.deepEqual(bridge.sent("set_export_folder"), [{ folder: " /elsewhere " }]);
  assert.equal(bridge.sent("export_all_to_folder").length, 1);
  assert.equal(byId("export-folder-sync").textContent, "Save (3)");
  byId("export-folder").value = "  ";
  change("input", byId("export-folder"));
  assert.equal(byId("export-folder-sync").disabled, true);
});

test("notes pane: a failed download offers a retry; a local engine hides the key rows", async (t) => {
  const failed = fixture("notes_pane");
  failed.model = { ...failed.model, share: null, speed_tier: undefined, try_again: "Try again", line: "The download stopped. Check your connection." };
  delete failed.model.speed_tier;
  failed.cloud = { ...failed.cloud, provider: "local" };
  const { bridge } = await openNotes(t, { notes_try_again: () => { throw "no"; } }, failed);
  assert.equal(byId("notes-speed-badge"), null);
  assert.equal(document.querySelector("[role=progressbar]"), null);
  assert.equal(byId("cloud-api-key"), null);
  assert.equal(byId("cloud-model-override"), null);
  byId("notes-try-again").click();
  await settle();
  assert.equal(bridge.sent("notes_try_again").length, 1);
  assert.equal(bridge.sent("notes_pane").length, 2, "a failed retry fetches the pane again");
});

test("notes poll: every second while shown; a change in the model block alone keeps the fields", async (t) => {
  const { bridge, notes } = await openNotes(t);
  const polls = () => bridge.sent("notes_pane").length;
  const word = byId("add-word");
  word.focus();
  word.value = "Kiw";
  change("input", word);

  t.mock.timers.tick(1000);
  await settle();
  assert.equal(polls(), 2);
  assert.equal(byId("add-word"), word, "an identical answer draws nothing");

  // The download moved on: only the model row is new.
  bridge.handlers.notes_pane = () => ({ ...notes, model: { ...notes.model, line: "Downloading once: 60%", share: 0.6 } });
  t.mock.timers.tick(1000);
  await settle();
  assert.equal(polls(), 3);
  assert.equal(byId("notes-model-text").querySelector(".detail").textContent, "Downloading once: 60%");
  assert.equal(byId("add-word"), word);
  assert.equal(document.activeElement, word);

  // Hidden: no fetch; shown again: the poll goes on.
  Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
  t.mock.timers.tick(3000);
  await settle();
  assert.equal(polls(), 3);
  Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });

  // Anything else changed: the whole pane is drawn, the typed word kept.
  bridge.handlers.notes_pane = () => ({ ...notes, keep: true });
  t.mock.timers.tick(1000);
  await settle();
  assert.equal(polls(), 4);
  assert.notEqual(byId("add-word"), word);
  assert.equal(byId("add-word").value, "Kiw");
  assert.equal(document.activeElement.id, "add-word");

  // Another tab stops the poll.
  bridge.handlers.general_pane = () => fixture("general_pane");
  bridge.handlers.pick_tab = () => null;
  byId("tab-general").click();
  await settle();
  t.mock.timers.tick(5000);
  await settle();
  assert.equal(polls(), 4);
});
