// A virtual screen for the real window: Xvfb, screenshots read with xwd
// (turned into PNG here, with node's zlib), and clicks sent with xdotool.

import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

// Waits for `check` to give something, polling; throws after `limitMs`.
export async function waitFor(what, check, limitMs = 60000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Starts Xvfb on a display it picks itself (-displayfd), so that servers of
// other tests and stale lock files of dead ones never stand in the way. An X
// server resets when its last client leaves and refuses connections while
// it does, so a program started just as the one before it ended could not
// open the display: -noreset keeps it serving.
export async function startScreen(width = 1280, height = 960) {
  const server = spawn("Xvfb", ["-displayfd", "1", "-noreset", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let said = "";
  server.stdout.on("data", (data) => { said += data; });
  const number = await waitFor("the virtual screen", () => {
    if (server.exitCode !== null) throw new Error("Xvfb ended at start");
    return /^\d+\n/.test(said) ? said.trim() : null;
  }, 30000);
  return { display: `:${number}`, stop: () => server.kill() };
}

function run(program, args, display) {
  return execFileSync(program, args, { env: { ...process.env, DISPLAY: display }, maxBuffer: 64 << 20 });
}

// The ids of the visible windows of process `pid`, oldest first.
export function windowsOf(display, pid) {
  try {
    return run("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], display).toString().split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

export function windowGeometry(display, id) {
  const text = run("xdotool", ["getwindowgeometry", "--shell", id], display).toString();
  const values = Object.fromEntries(text.split("\n").filter((l) => l.includes("=")).map((l) => l.split("=")));
  return { x: Number(values.X), y: Number(values.Y), width: Number(values.WIDTH), height: Number(values.HEIGHT) };
}

export function click(display, x, y) {
  run("xdotool", ["mousemove", String(Math.round(x)), String(Math.round(y)), "click", "1"], display);
}

// Gives window `id` the keyboard focus and waits until it has it.
export function focus(display, id) {
  run("xdotool", ["windowfocus", "--sync", id], display);
}

// Keys and text to the window that has the focus ("ctrl+a", "Return").
export function press(display, ...keys) {
  run("xdotool", ["key", "--clearmodifiers", ...keys], display);
}

export function type(display, text) {
  run("xdotool", ["type", "--clearmodifiers", "--delay", "10", text], display);
}

// The image of one window (or the whole screen): {width, height, rgb}.
export function capture(display, id = "root") {
  const xwd = run("xwd", id === "root" ? ["-root", "-silent"] : ["-id", id, "-silent"], display);
  const field = (i) => xwd.readUInt32BE(i * 4);
  const [headerSize, , format, , width, height, , byteOrder] = [0, 1, 2, 3, 4, 5, 6, 7].map(field);
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const colours = field(19);
  if (format !== 2 || bitsPerPixel !== 32) throw new Error(`xwd: format ${format}, ${bitsPerPixel} bits a pixel`);
  const data = headerSize + colours * 12;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = data + y * bytesPerLine + x * 4;
      const pixel = byteOrder === 0 ? xwd.readUInt32LE(at) : xwd.readUInt32BE(at);
      const o = (y * width + x) * 3;
      rgb[o] = (pixel >> 16) & 255;
      rgb[o + 1] = (pixel >> 8) & 255;
      rgb[o + 2] = pixel & 255;
    }
  }
  return { width, height, rgb };
}

export function pixel(image, x, y) {
  const o = (y * image.width + x) * 3;
  return [image.rgb[o], image.rgb[o + 1], image.rgb[o + 2]];
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), 8 + data.length);
  return out;
}

export function writePng(path, image) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(image.width, 0);
  header.writeUInt32BE(image.height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const rows = Buffer.alloc((image.width * 3 + 1) * image.height);
  for (let y = 0; y < image.height; y++) {
    image.rgb.copy(rows, y * (image.width * 3 + 1) + 1, y * image.width * 3, (y + 1) * image.width * 3);
  }
  writeFileSync(path, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0)),
  ]));
}
