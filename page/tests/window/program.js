// The real program on the virtual screen: one run in a fresh data home, and
// what the tests look for in its window's image.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { capture, pixel, waitFor, windowsOf } from "./x11.js";

// One run of the program in a fresh home, with everything it writes
// (settings, registry file, named objects) kept inside it.
export async function launchProgram(screen, args, settings, calls = {}) {
  const program = process.env.YOLT_WINDOW_PROGRAM;
  assert.ok(program, "YOLT_WINDOW_PROGRAM names the program");
  const root = mkdtempSync(join(tmpdir(), "yolt-window-"));
  const home = join(root, "Yolt");
  mkdirSync(home, { recursive: true });
  if (settings) writeFileSync(join(home, "settings.json"), JSON.stringify(settings));
  for (const [id, record] of Object.entries(calls)) {
    mkdirSync(join(home, "Meetings", id), { recursive: true });
    writeFileSync(join(home, "Meetings", id, "meeting.json"), JSON.stringify(record, null, 2));
  }
  for (const dir of ["config", "runtime", "user"]) mkdirSync(join(root, dir), { mode: 0o700 });
  const child = spawn(program, args, {
    stdio: ["ignore", "ignore", "pipe"],
    env: {
      ...process.env,
      DISPLAY: screen.display,
      YOLT_HOME: home,
      HOME: join(root, "user"),
      XDG_CONFIG_HOME: join(root, "config"),
      XDG_RUNTIME_DIR: join(root, "runtime"),
      QEV_SILENT: "1",
      ASAN_OPTIONS: "detect_leaks=0", // GTK and the web engine keep caches to the end
    },
  });
  let stderr = "";
  child.stderr.on("data", (data) => { stderr += data; });
  const window = await waitFor("the program's window", () => {
    if (child.exitCode !== null) throw new Error(`the program ended (${child.exitCode}): ${stderr}`);
    return windowsOf(screen.display, child.pid).at(-1);
  });
  return {
    home,
    window,
    pid: child.pid,
    running: () => child.exitCode === null && child.signalCode === null,
    windows: () => windowsOf(screen.display, child.pid),
    capture: () => capture(screen.display, window),
    settings: () => { try { return JSON.parse(readFileSync(join(home, "settings.json"), "utf8")); } catch { return null; } },
    call: (id) => { try { return JSON.parse(readFileSync(join(home, "Meetings", id, "meeting.json"), "utf8")); } catch { return null; } },
    stop: () => {
      child.kill("SIGTERM");
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// The blobs of `colour`, top down: their bounding boxes, 4-connected.
export function* blobs(image, colour, tolerance = 8, fromBottom = false) {
  const near = (x, y) => pixel(image, x, y).every((c, i) => Math.abs(c - colour[i]) <= tolerance);
  const seen = new Set();
  for (let row = 0; row < image.height; row++) {
    const y = fromBottom ? image.height - 1 - row : row;
    for (let x = 0; x < image.width; x++) {
      if (seen.has(y * image.width + x) || !near(x, y)) continue;
      seen.add(y * image.width + x);
      const todo = [[x, y]];
      const box = { left: x, right: x, top: y, bottom: y };
      while (todo.length) {
        const [cx, cy] = todo.pop();
        box.left = Math.min(box.left, cx); box.right = Math.max(box.right, cx);
        box.top = Math.min(box.top, cy); box.bottom = Math.max(box.bottom, cy);
        for (const [nx, ny] of [[cx + 1, cy], [cx - 1, cy], [cx, cy + 1], [cx, cy - 1]]) {
          const key = ny * image.width + nx;
          if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height || seen.has(key) || !near(nx, ny)) continue;
          seen.add(key);
          todo.push([nx, ny]);
        }
      }
      yield box;
    }
  }
}

// The first blob of `colour` from the top (or the bottom) at least
// `minWidth` wide (the lavender bar under the chosen tab is narrower than a
// switch).
export function firstBlob(image, colour, minWidth = 30, tolerance = 8, fromBottom = false) {
  for (const box of blobs(image, colour, tolerance, fromBottom)) {
    if (box.right - box.left >= minWidth) return box;
  }
  return null;
}
