// The pairing link drawn as a QR code symbol: byte mode, error correction
// level L, versions 1 to 12, always mask pattern 0. The symbol is an SVG of
// dark squares, built with DOM calls only.

const SVG = "http://www.w3.org/2000/svg";

// Per version 1..12 at level L: error-correction codewords per block and the
// data codewords of each block.
const blocksL = [
  null,
  [7, [19]], [10, [34]], [15, [55]], [20, [80]], [26, [108]], [18, [68, 68]],
  [20, [78, 78]], [24, [97, 97]], [30, [116, 116]], [18, [68, 68, 69, 69]],
  [20, [81, 81, 81, 81]], [24, [92, 92, 93, 93]],
];

const alignment = [
  null, [], [6, 18], [6, 22], [6, 26], [6, 30], [6, 34],
  [6, 22, 38], [6, 24, 42], [6, 26, 46], [6, 28, 50], [6, 30, 54], [6, 32, 58],
];

// Level L with mask 0, both copies.
const FORMAT_BITS = 0x77c4;
export const MAX_VERSION = 12;

function gfMultiply(x, y) {
  let z = 0;
  for (let i = 7; i >= 0; i--) {
    z = (z << 1) ^ ((z >>> 7) * 0x11d);
    z ^= ((y >>> i) & 1) * x;
  }
  return z;
}

function divisor(degree) {
  const result = new Array(degree).fill(0);
  result[degree - 1] = 1;
  let root = 1;
  for (let i = 0; i < degree; i++) {
    for (let j = 0; j < degree; j++) {
      result[j] = gfMultiply(result[j], root);
      if (j + 1 < degree) result[j] ^= result[j + 1];
    }
    root = gfMultiply(root, 2);
  }
  return result;
}

export function errorCorrection(data, degree) {
  const by = divisor(degree);
  const result = new Array(degree).fill(0);
  for (const byte of data) {
    const factor = byte ^ result.shift();
    result.push(0);
    by.forEach((coefficient, i) => { result[i] ^= gfMultiply(coefficient, factor); });
  }
  return result;
}

function capacity(version) {
  return blocksL[version][1].reduce((sum, n) => sum + n, 0);
}

// The smallest version that holds the bytes and their header, or null.
export function versionFor(length) {
  for (let v = 1; v <= MAX_VERSION; v++) {
    if (length + (v <= 9 ? 2 : 3) <= capacity(v)) return v;
  }
  return null;
}

function codewords(bytes, version) {
  const bits = [];
  const put = (value, count) => { for (let i = count - 1; i >= 0; i--) bits.push((value >>> i) & 1); };
  const total = capacity(version) * 8;
  put(0b0100, 4);
  put(bytes.length, version <= 9 ? 8 : 16);
  bytes.forEach((b) => put(b, 8));
  put(0, Math.min(4, total - bits.length));
  put(0, (8 - (bits.length % 8)) % 8);
  for (let pad = 0xec; bits.length < total; pad ^= 0xec ^ 0x11) put(pad, 8);
  const data = [];
  for (let i = 0; i < bits.length; i += 8) data.push(bits.slice(i, i + 8).reduce((v, bit) => (v << 1) | bit, 0));

  const [degree, sizes] = blocksL[version];
  const blocks = [];
  let at = 0;
  for (const size of sizes) {
    blocks.push(data.slice(at, at + size));
    at += size;
  }
  const out = [];
  for (let i = 0; i < Math.max(...sizes); i++) blocks.forEach((b) => { if (i < b.length) out.push(b[i]); });
  const checks = blocks.map((b) => errorCorrection(b, degree));
  for (let i = 0; i < degree; i++) checks.forEach((c) => out.push(c[i]));
  return out;
}

// The modules of the symbol for the text, as rows of booleans (true: dark),
// or null when it is longer than the largest version holds.
export function qrModules(text) {
  const bytes = [...new TextEncoder().encode(text)];
  const version = versionFor(bytes.length);
  if (version === null) return null;
  const size = version * 4 + 17;
  const dark = Array.from({ length: size }, () => new Array(size).fill(false));
  const fixed = Array.from({ length: size }, () => new Array(size).fill(false));
  const set = (x, y, on) => { dark[y][x] = on; fixed[y][x] = true; };

  for (let i = 0; i < size; i++) {
    set(6, i, i % 2 === 0);
    set(i, 6, i % 2 === 0);
  }
  for (const [cx, cy] of [[3, 3], [size - 4, 3], [3, size - 4]]) {
    for (let dy = -4; dy <= 4; dy++) {
      for (let dx = -4; dx <= 4; dx++) {
        const x = cx + dx;
        const y = cy + dy;
        if (x < 0 || y < 0 || x >= size || y >= size) continue;
        const ring = Math.max(Math.abs(dx), Math.abs(dy));
        set(x, y, ring !== 2 && ring !== 4);
      }
    }
  }
  const centres = alignment[version];
  for (const cy of centres) {
    for (const cx of centres) {
      const nearFinder = (cx === 6 && cy === 6) || (cx === 6 && cy === size - 7) || (cx === size - 7 && cy === 6);
      if (nearFinder) continue;
      for (let dy = -2; dy <= 2; dy++) {
        for (let dx = -2; dx <= 2; dx++) set(cx + dx, cy + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
      }
    }
  }
  const bit = (value, i) => ((value >>> i) & 1) === 1;
  for (let i = 0; i <= 5; i++) set(8, i, bit(FORMAT_BITS, i));
  set(8, 7, bit(FORMAT_BITS, 6));
  set(8, 8, bit(FORMAT_BITS, 7));
  set(7, 8, bit(FORMAT_BITS, 8));
  for (let i = 9; i < 15; i++) set(14 - i, 8, bit(FORMAT_BITS, i));
  for (let i = 0; i < 8; i++) set(size - 1 - i, 8, bit(FORMAT_BITS, i));
  for (let i = 8; i < 15; i++) set(8, size - 15 + i, bit(FORMAT_BITS, i));
  set(8, size - 8, true);
  if (version >= 7) {
    let rem = version;
    for (let i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
    const info = (version << 12) | rem;
    for (let i = 0; i < 18; i++) {
      const a = size - 11 + (i % 3);
      const b = Math.floor(i / 3);
      set(a, b, bit(info, i));
      set(b, a, bit(info, i));
    }
  }

  const stream = codewords(bytes, version);
  let i = 0;
  for (let right = size - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    const upward = ((right + 1) & 2) === 0;
    for (let vert = 0; vert < size; vert++) {
      const y = upward ? size - 1 - vert : vert;
      for (let j = 0; j < 2; j++) {
        const x = right - j;
        if (fixed[y][x]) continue;
        const on = i < stream.length * 8 && bit(stream[i >>> 3], 7 - (i & 7));
        i++;
        dark[y][x] = on !== ((x + y) % 2 === 0);
      }
    }
  }
  return dark;
}

// The symbol as a 196-pixel SVG with a quiet zone of 3 modules; null when the
// text does not fit.
export function qrImage(text) {
  const modules = qrModules(text);
  if (!modules) return null;
  const view = modules.length + 6;
  const svg = document.createElementNS(SVG, "svg");
  const attr = (node, map) => { for (const [k, v] of Object.entries(map)) node.setAttribute(k, String(v)); return node; };
  attr(svg, { width: 196, height: 196, viewBox: `0 0 ${view} ${view}`, "shape-rendering": "crispEdges", role: "img", "aria-label": "QR code" });
  svg.append(attr(document.createElementNS(SVG, "rect"), { width: view, height: view, rx: 2, fill: "#ffffff" }));
  modules.forEach((line, y) => line.forEach((on, x) => {
    if (on) svg.append(attr(document.createElementNS(SVG, "rect"), { x: x + 3, y: y + 3, width: 1, height: 1, fill: "#111111" }));
  }));
  return svg;
}
