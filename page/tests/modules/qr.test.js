import { test } from "node:test";
import assert from "node:assert/strict";
import { JSDOM } from "jsdom";

import { errorCorrection, qrImage, qrModules } from "../../src/assets/qr.js";

// GF(256) over 285 by exponent tables, built apart from the encoder's own product.
const exp = [];
const log = [];
for (let i = 0, v = 1; i < 255; i++, v = v & 0x80 ? ((v << 1) ^ 0x11d) : v << 1) {
  exp[i] = v;
  log[v] = i;
}
const gfMultiply = (x, y) => (x && y ? exp[(log[x] + log[y]) % 255] : 0);

test("the version is the smallest that holds the bytes; past 367 bytes nothing is drawn", () => {
  for (const [length, size] of [[14, 21], [17, 21], [18, 25], [20, 25], [150, 45], [271, 57], [367, 65]]) {
    assert.equal(qrModules("x".repeat(length)).length, size, `${length} bytes`);
  }
  assert.equal(qrModules("é".repeat(184)), null, "368 bytes of UTF-8");
  assert.equal(qrModules("x".repeat(368)), null);
});

test("a codeword block and its check bytes vanish at every root of the generator", () => {
  const data = [...new TextEncoder().encode("https://yolt.test/pair#v=1")];
  for (const degree of [7, 10, 18, 30]) {
    const word = [...data, ...errorCorrection(data, degree)];
    let root = 1;
    for (let i = 0; i < degree; i++) {
      const value = word.reduce((sum, byte) => gfMultiply(sum, root) ^ byte, 0);
      assert.equal(value, 0, `degree ${degree}, root ${i}`);
      root = gfMultiply(root, 2);
    }
  }
});

test("finder, timing, dark module, format and version information stand where a reader looks", () => {
  const m = qrModules("x".repeat(150)); // version 7
  const size = m.length;
  const finder = ["1111111", "1000001", "1011101", "1011101", "1011101", "1000001", "1111111"];
  for (const [x0, y0] of [[0, 0], [size - 7, 0], [0, size - 7]]) {
    assert.deepEqual(finder.map((_, y) => m[y0 + y].slice(x0, x0 + 7).map(Number).join("")), finder);
  }
  for (let i = 8; i < size - 8; i++) assert.equal(m[6][i], i % 2 === 0, `timing ${i}`);
  assert.equal(m[size - 8][8], true);
  // Level L, mask 0, read from beside the top-left finder, high bit first.
  const format = [[8, 0], [8, 1], [8, 2], [8, 3], [8, 4], [8, 5], [8, 7], [8, 8], [7, 8], [5, 8], [4, 8], [3, 8], [2, 8], [1, 8], [0, 8]]
    .reduceRight((v, [x, y]) => (v << 1) | Number(m[y][x]), 0);
  assert.equal(format, 0x77c4);
  // The 18 version bits of version 7 below the top-right finder.
  let version = 0;
  for (let i = 17; i >= 0; i--) version = (version << 1) | Number(m[Math.floor(i / 3)][size - 11 + (i % 3)]);
  assert.equal(version, 0x07c94);
});

test("the image: 196 pixels, a 3-module quiet zone, one square per dark module", () => {
  globalThis.document = new JSDOM("").window.document;
  const svg = qrImage("x".repeat(14));
  assert.equal(svg.getAttribute("viewBox"), "0 0 27 27");
  assert.equal(svg.getAttribute("width"), "196");
  assert.equal(svg.getAttribute("role"), "img");
  assert.equal(svg.getAttribute("aria-label"), "QR code");
  const dark = qrModules("x".repeat(14)).flat().filter(Boolean).length;
  assert.equal(svg.querySelectorAll("rect[fill='#111111']").length, dark);
  assert.equal(svg.querySelector("rect[fill='#111111']").getAttribute("x"), "3");
  assert.equal(qrImage("x".repeat(400)), null);
});
