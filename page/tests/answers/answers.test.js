// The stored answers the browser checks draw from are the process's: asked
// again through yolt-invoke over a fresh data home, every answer has the
// same keys, all the way down, as the stored one.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

import { answers, answersDir, languages, shape } from "../fixtures/answers.js";

test("each stored answer has the keys of the process's answer, in every language", () => {
  const tool = process.env.YOLT_INVOKE;
  assert.ok(tool, "YOLT_INVOKE names yolt-invoke");
  const fresh = answers(tool);
  const tabs = JSON.parse(readFileSync(join(answersDir, "tabs.json"), "utf8"));
  assert.deepEqual(Object.keys(tabs), Object.keys(fresh.tabs));
  for (const lang of Object.keys(tabs)) assert.deepEqual(shape(tabs[lang]), shape(fresh.tabs[lang]), `tabs ${lang}`);
  for (const lang of languages) {
    const stored = readdirSync(join(answersDir, lang)).map((file) => file.replace(/\.json$/, ""));
    assert.deepEqual(stored.sort(), Object.keys(fresh[lang]).sort(), lang);
    for (const command of stored) {
      const kept = JSON.parse(readFileSync(join(answersDir, lang, `${command}.json`), "utf8"));
      assert.deepEqual(shape(kept), shape(fresh[lang][command]), `${lang} ${command}`);
    }
  }
});
