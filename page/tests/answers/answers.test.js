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
  for (const kept of ["tabs", "welcome"]) {
    const byLang = JSON.parse(readFileSync(join(answersDir, `${kept}.json`), "utf8"));
    assert.deepEqual(Object.keys(byLang), Object.keys(fresh[kept]));
    for (const lang of Object.keys(byLang)) assert.deepEqual(shape(byLang[lang]), shape(fresh[kept][lang]), `${kept} ${lang}`);
  }
  for (const lang of languages) {
    const stored = readdirSync(join(answersDir, lang)).map((file) => file.replace(/\.json$/, ""));
    assert.deepEqual(stored.sort(), Object.keys(fresh[lang]).sort(), lang);
    for (const command of stored) {
      const kept = JSON.parse(readFileSync(join(answersDir, lang, `${command}.json`), "utf8"));
      assert.deepEqual(shape(kept), shape(fresh[lang][command]), `${lang} ${command}`);
    }
  }
});
