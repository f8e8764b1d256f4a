import { test } from "node:test";
import assert from "node:assert/strict";

import { invoke, listen, registerCallback, runCallback } from "../../src/assets/core.js";
import { fakeBridge, loadDom } from "../support.js";

test("invoke sends the name and the arguments, and hands the answer or the error text back", async () => {
  const bridge = fakeBridge({ echo: (args) => args, fail: () => { throw "io: disk full"; } });
  loadDom("https://yolt.test/settings.html", bridge);
  assert.deepEqual(await invoke("echo", { on: true }), { on: true });
  assert.deepEqual(await invoke("echo"), {});
  assert.deepEqual(await invoke("echo", null), {});
  await assert.rejects(invoke("fail"), (error) => error === "io: disk full");
  assert.deepEqual(bridge.calls.map((c) => c.name), ["echo", "echo", "echo", "fail"]);

  globalThis.__bridge = undefined;
  await assert.rejects(invoke("echo"), (error) => error === "no bridge to the process");
});

test("callbacks: numeric ids, once forgets itself, events reach their listener", () => {
  const bridge = fakeBridge();
  loadDom("https://yolt.test/notes.html", bridge);
  const seen = [];
  const keep = registerCallback((p) => seen.push(["keep", p]));
  const once = registerCallback((p) => seen.push(["once", p]), true);
  assert.equal(typeof keep, "number");
  assert.notEqual(keep, once);
  assert.equal(runCallback(once, 1), true);
  assert.equal(runCallback(once, 2), false);
  assert.equal(runCallback(keep, 3), true);
  listen("pick", (p) => seen.push(["pick", p]));
  bridge.emit("pick", "2026-01-12-0900");
  assert.deepEqual(seen, [["once", 1], ["keep", 3], ["pick", "2026-01-12-0900"]]);
});
