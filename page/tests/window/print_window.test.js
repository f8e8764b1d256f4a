// Printing in the real program under a virtual screen: a one-hour call
// saved as PDF through the share menu and the Save dialog, as a user does,
// and the file read back with poppler's tools.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { blobs, launchProgram } from "./program.js";
import { click, focus, pixel, press, startScreen, type, waitFor, windowGeometry, windowsOf } from "./x11.js";

const shots = process.env.YOLT_SCREENSHOTS;

let screen;
before(async () => {
  screen = await startScreen();
  if (shots) mkdirSync(shots, { recursive: true });
});
after(() => screen?.stop());

// A call of an hour: a turn every 24 seconds, each with its own marker, and
// one long monologue that no page can hold whole.
const speakers = ["Speaker 1", "Speaker 2", "Me"];
const turns = Array.from({ length: 150 }, (_, i) => ({
  speaker: speakers[i % 3], start: i * 24, end: i * 24 + 20,
  text: `Point ${i} of the call: the launch, the budget, the people we need and what comes next week.`,
}));
turns[40].text = `${Array.from({ length: 900 }, (_, i) => `word${i}`).join(" ")} monologue-end`;
const hourCall = {
  app: "Video Call", endedAt: "2023-11-14T23:13:20Z", id: "1700000000000-0000000b", model: "fast",
  notes: {
    actions: [{ owner: "Speaker 1", task: "Send the deck", at: 65 }, { owner: "Me", task: "Book the room", done: true }],
    decisions: ["Ship on Monday", "Keep the budget"], names: [], summary: ["Ana wants to ship", "Ben checks the numbers"],
    title: "Launch plan",
  },
  startedAt: "2023-11-14T22:13:20Z", status: "ready", turns,
  voices: [{ label: "Speaker 1", name: "Ana" }, { label: "Speaker 2", name: "Ben" }],
};

const white = [0xff, 0xff, 0xff];
const same = (a, b, tolerance = 2) => a.every((c, i) => Math.abs(c - b[i]) <= tolerance);

// The part of the share button that opens its menu, near the top of the
// column: with a share sheet, a white box of about 30 px square just right
// of a wider white box (the main part); without one (the GTK windows), the
// whole button, a single white box beside the call's title line.
function shareChevron(image) {
  const boxes = [...blobs(image, white, 2)].filter((b) => b.top < 160 && b.bottom - b.top >= 24 && b.bottom - b.top <= 40);
  const split = boxes.find((b) => b.right - b.left <= 40 && boxes.some((m) => m.right - m.left > 60
    && Math.abs(m.top - b.top) <= 2 && b.left - m.right >= 1 && b.left - m.right <= 6));
  return split ?? boxes.find((b) => b.top < 100 && b.right - b.left >= 60 && b.right - b.left <= 200) ?? null;
}

// The open share menu under the chevron, read down a column near its right
// edge where no label reaches: its top, its bottom and its separators, and
// so the bands of entries between them.
function menuBands(image, chevron) {
  const x = chevron.right - 6;
  const start = chevron.bottom + 30;
  const background = pixel(image, x, start);
  if (same(background, pixel(image, x, chevron.top - 8))) return null; // closed: the column's own background
  const plain = (y) => same(pixel(image, x, y), background);
  let top = start;
  while (top > chevron.bottom && plain(top - 1)) top -= 1;
  const edges = [top];
  let y = start;
  for (; y < image.height - 2; y += 1) {
    if (plain(y)) continue;
    if (plain(y + 1) || plain(y + 2)) edges.push(y); // a line of one or two pixels
    else break; // the menu's own edge
    while (!plain(y)) y += 1;
  }
  edges.push(y);
  const bands = edges.slice(1).map((bottom, i) => ({ top: edges[i], bottom }));
  return bands.length >= 3 ? bands : null; // a menu holds at least its save, transcript and copy groups
}

// Opens the share menu and clicks the entry `which` picks from its bands.
async function chooseFromMenu(run, chevron, which) {
  const at = windowGeometry(screen.display, run.window);
  click(screen.display, at.x + (chevron.left + chevron.right) / 2, at.y + (chevron.top + chevron.bottom) / 2);
  const bands = await waitFor("the share menu", () => menuBands(run.capture(), chevron), 10000);
  const y = which(bands);
  click(screen.display, at.x + chevron.right - 20, at.y + y);
}

// What a poppler tool says of the file (pdftotext told to write to standard output).
function poppler(tool, file, ...options) {
  return execFileSync(tool, [...options, file, ...(tool === "pdftotext" ? ["-"] : [])], { encoding: "utf8" });
}

test("a one-hour call saved as PDF: pixel headings, the title over the strip from page 2, the footer and n / N on every page", async () => {
  const run = await launchProgram(screen, ["--notes", "--theme", "light"], null, { [hourCall.id]: hourCall });
  const out = mkdtempSync(join(tmpdir(), "yolt-print-"));
  const file = join(out, "launch.pdf");
  try {
    const chevron = await waitFor("the share button", () => shareChevron(run.capture()));
    // The one entry standing alone between separators is "Include the
    // transcript"; the band before it holds "Save as PDF…" first.
    const single = (bands) => bands.findIndex((b, i) => i > 0 && b.bottom - b.top < 56);
    await chooseFromMenu(run, chevron, (bands) => (bands[single(bands)].top + bands[single(bands)].bottom) / 2);
    await waitFor("the menu closed", () => !menuBands(run.capture(), chevron), 10000);
    await chooseFromMenu(run, chevron, (bands) => bands[single(bands) - 1].top + 16);

    // The dialog's name field has the focus once the dialog has it.
    const dialog = await waitFor("the Save dialog", () => windowsOf(screen.display, run.pid).find((w) => w !== run.window));
    focus(screen.display, dialog);
    press(screen.display, "ctrl+a");
    type(screen.display, file);
    press(screen.display, "Return");
    await waitFor("the PDF written", () => {
      if (!existsSync(file)) return false;
      try {
        return /Pages:\s+\d+/.test(poppler("pdfinfo", file));
      } catch {
        return false; // still being written
      }
    });

    const info = poppler("pdfinfo", file);
    const count = Number(/Pages:\s+(\d+)/.exec(info)[1]);
    assert.ok(count >= 3, `${count} pages`);
    assert.match(info, /Page size:\s+(612 x 792|595(\.28)? x 841\.89|595 x 842) pts/, "Letter or A4, as the locale measures");
    assert.match(poppler("pdffonts", file), /Silkscreen/, "the pixel face is in the file");

    const pages = poppler("pdftotext", file, "-layout").split("\f").slice(0, count)
      .map((page) => page.split("\n").map((line) => line.trim()).filter(Boolean));
    const all = pages.flat().join("\n");
    for (const heading of ["SUMMARY", "DECISIONS", "NEXT STEPS", "TRANSCRIPT"]) assert.ok(all.includes(heading), heading);
    pages.forEach((lines, n) => {
      assert.match(lines.at(-1), new RegExp(`^Notes by Yolt\\s+${n + 1} / ${count}$`), `the foot of page ${n + 1}`);
      if (n > 0) assert.equal(lines[0], "Launch plan", `the head of page ${n + 1}`);
    });
    assert.equal(pages[0][0], "Launch plan");
    assert.ok(!pages[0].slice(1).includes("Launch plan"), "no running head on the first page");
    // Every turn is printed, and the long one to its last word, across pages.
    for (let i = 0; i < turns.length; i += 1) if (i !== 40) assert.ok(all.includes(`Point ${i} of the call`), `turn ${i}`);
    assert.ok(all.includes("word0 ") && all.includes("monologue-end"), "the long turn whole");

    if (shots) execFileSync("cp", [file, join(shots, "notes-print.pdf")]);
    if (shots) execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "3", file, join(shots, "notes-print")]);
  } finally {
    run.stop();
    rmSync(out, { recursive: true, force: true });
  }
});
