import { test } from "node:test";
import assert from "node:assert/strict";

import { applyTheme, attrs, button, chevron, el, pixelText, runText } from "../../src/assets/common.js";
import { loadDom } from "../support.js";

test("theme: light or dark from the address, anything else left to the system", () => {
  for (const [query, theme] of [
    ["?theme=dark", "dark"],
    ["?theme=light", "light"],
    ["?theme=DARK", null],
    ["?theme=blue", null],
    ["?theme=", null],
    ["", null],
    ["?call=abc&theme=dark", "dark"],
  ]) {
    const { document } = loadDom(`https://yolt.test/settings.html${query}`);
    assert.equal(applyTheme(document), theme, query);
    assert.equal(document.documentElement.getAttribute("data-theme"), theme, query);
  }
});

test("run texts: plain, and one instant in each language's short date forms", () => {
  const at = Date.UTC(2026, 0, 12, 12, 0, 0) / 1000; // a Monday, noon UTC
  const run = (style) => ({ kind: "day", before: "Since ", after: " ·", at, style });
  assert.equal(runText({ kind: "text", text: "<b>as typed</b>" }, "de"), "<b>as typed</b>");
  assert.equal(runText(run("yMMMd"), "de"), "Since 12. Jan. 2026 ·");
  assert.equal(runText(run("yMMMd"), "ja"), "Since 2026年1月12日 ·");
  assert.equal(runText(run("EEE"), "de"), "Since Mo ·");
  assert.equal(runText(run("EEE"), "ja"), "Since 月 ·");
  assert.equal(runText(run("d MMM"), "de"), "Since 12. Jan. ·");
  assert.equal(runText(run("d MMM"), "ja"), "Since 1月12日 ·");
  assert.equal(runText(run("yMMMd"), "en"), "Since Jan 12, 2026 ·");
  assert.equal(runText({ kind: "pause" }, "en"), "");
  assert.equal(runText(null, "en"), "");
});

test("element: class name, properties as they are, text children, null children skipped", () => {
  loadDom("https://yolt.test/settings.html");
  const hostile = `<img src=x onerror="globalThis.pwned=1">`;
  const node = el("div", { class: "row note", id: "x", title: hostile }, "a", null, el("span", {}, hostile), undefined, 3);
  assert.equal(node.className, "row note");
  assert.equal(node.class, undefined);
  assert.equal(node.id, "x");
  assert.equal(node.title, hostile);
  assert.equal(node.childNodes.length, 3);
  assert.equal(node.textContent, `a${hostile}3`);
  assert.equal(node.querySelector("img"), null);
  assert.throws(() => el("div", { innerHTML: hostile }), TypeError);
  assert.throws(() => el("div", { outerHTML: hostile }), TypeError);
});

test("button, attributes and the chevron", () => {
  loadDom("https://yolt.test/settings.html");
  let clicks = 0;
  const node = button("<script>x</script>", () => clicks++, "accent", "small");
  assert.equal(node.type, "button");
  assert.equal(node.className, "button accent small");
  assert.equal(node.textContent, "<script>x</script>");
  node.click();
  assert.equal(clicks, 1);

  attrs(node, { role: "switch", "aria-checked": false });
  assert.equal(node.getAttribute("aria-checked"), "false");
  attrs(node, { role: null });
  assert.equal(node.hasAttribute("role"), false);

  const svg = chevron();
  assert.equal(svg.getAttribute("width"), "12");
  assert.equal(svg.getAttribute("aria-hidden"), "true");
  assert.equal(svg.getAttribute("fill"), "none");
  const path = svg.querySelector("path");
  assert.equal(path.getAttribute("d"), "M2.5 4.5 6 8l3.5-3.5");
  assert.equal(path.getAttribute("stroke"), "currentColor");
  assert.equal(path.getAttribute("stroke-width"), "1.2");
  assert.equal(path.getAttribute("stroke-linecap"), "round");
});

test("pixel text: upper case for the language, no-break spaces", () => {
  assert.equal(pixelText("hi, i'm yolt", "en"), "HI,\u00a0I'M\u00a0YOLT");
  assert.equal(pixelText("istanbul iz", "tr"), "İSTANBUL\u00a0İZ");
  assert.equal(pixelText("größe", "de"), "GRÖSSE");
});
