import { test } from "node:test";
import assert from "node:assert/strict";

import { invoke, listen, unlisten } from "../../src/assets/core.js";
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

test("listen: the bridge's id, the payload alone, once fires once, unlisten forgets", () => {
  const bridge = fakeBridge();
  loadDom("https://yolt.test/notes.html", bridge);
  const seen = [];
  const keep = listen("pick", (p) => seen.push(["pick", p]));
  const once = listen("people", (p) => seen.push(["people", p]), true);
  assert.equal(typeof keep, "number");
  assert.notEqual(keep, once);
  bridge.emit("pick", "2026-01-12-0900");
  bridge.emit("people", null);
  bridge.emit("people", null);
  unlisten(keep);
  bridge.emit("pick", "later");
  assert.deepEqual(seen, [["pick", "2026-01-12-0900"], ["people", null]]);
});
