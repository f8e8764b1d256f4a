// The real program under a virtual screen: its own page files through its
// URI scheme, the real commands and settings.json. The test clicks like a
// user (xdotool) and looks at what the window shows (xwd).

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { firstBlob, launchProgram } from "./program.js";
import { capture, click, startScreen, type, waitFor, windowGeometry, writePng } from "./x11.js";

const shots = process.env.YOLT_SCREENSHOTS;

// The switch fill when on, per theme (the Windows look's accent fill).
const accent = { light: [0xa3, 0x6a, 0xff], dark: [0xb0, 0x7b, 0xff] };

let screen;
before(async () => {
  screen = await startScreen();
  if (shots) mkdirSync(shots, { recursive: true });
});
after(() => screen?.stop());
const launch = (...args) => launchProgram(screen, ...args);

for (const theme of ["light", "dark"]) {
  test(`the general pane in the real window (${theme}); the sound switch changes muted and shows it`, async () => {
    const run = await launch(["--theme", theme], { settingsTab: "general" });
    try {
      // The sound switch is the first switch that is on, top down.
      const sound = await waitFor("the general pane", () => firstBlob(run.capture(), accent[theme]));
      if (shots) writePng(join(shots, `settings-general-${theme}.png`), run.capture());
      assert.equal(run.settings()?.muted ?? false, false);

      const at = windowGeometry(screen.display, run.window);
      click(screen.display, at.x + (sound.left + sound.right) / 2, at.y + (sound.top + sound.bottom) / 2);

      await waitFor("muted in settings.json", () => run.settings()?.muted === true);
      await waitFor("the switch drawn off", () => {
        const box = firstBlob(run.capture(), accent[theme]);
        return !box || box.top > sound.bottom; // the first switch on is now a later one
      });
    } finally {
      run.stop();
    }
  });

  test(`the welcome window in the real program (${theme})`, async () => {
    const run = await launch(["--welcome", "--theme", theme]);
    try {
      // Drawn once the gradient of the Done button shows.
      await waitFor("the welcome page", () => firstBlob(run.capture(), [0x5f, 0xe0, 0xd0], 4, 40));
      if (shots) writePng(join(shots, `welcome-${theme}.png`), run.capture());
    } finally {
      run.stop();
    }
  });
}

// The rightmost column of dark (text) pixels between rows `top` and `bottom`
// and inside the name field's borders (which are dark when it has the focus), or -1.
function textRightEdge(image, top, bottom) {
  for (let x = image.width - 46; x >= 46; x--) {
    for (let y = Math.max(0, top); y < Math.min(image.height, bottom); y++) {
      const i = (y * image.width + x) * 3;
      if (image.rgb[i] + image.rgb[i + 1] + image.rgb[i + 2] < 240) return x;
    }
  }
  return -1;
}

// "Settings…" ends the welcome and hands over to the settings window, which
// must be open before the welcome closes, or the program ends with its last
// window. The two race, so the hand-over is tried again and again, with a
// name typed first (saved as the field loses the focus) and without.
test("the welcome's Settings… opens the settings window and the program goes on (20 runs each)", async () => {
  for (const typed of [null, "Ada Lovelace"]) {
    for (let round = 0; round < 20; round++) {
      const what = `${typed ? "with" : "without"} a typed name, run ${round + 1}`;
      const run = await launch(["--welcome", "--theme", "light"]);
      try {
        // The Done button's gradient ends in aqua, the lowest aqua of the
        // page; "Settings…" is its twin on the left. Its place is taken once
        // it stays put: the page's fonts may still move it after the first drawing.
        let last = null;
        const done = await waitFor("the welcome page, drawn and still", async () => {
          const box = firstBlob(run.capture(), [0x5f, 0xe0, 0xd0], 4, 40, true);
          const still = box && last && JSON.stringify(box) === JSON.stringify(last);
          last = box;
          if (!still) await new Promise((resolve) => setTimeout(resolve, 200));
          return still ? box : null;
        });
        const at = windowGeometry(screen.display, run.window);
        const row = at.y + (done.top + done.bottom) / 2;
        if (typed) {
          // The name field's middle: the buttons' gap, the card's padding and half the 32 px field above them.
          click(screen.display, at.x + at.width / 2, at.y + done.top - 41);
          type(screen.display, typed);
          // The web view hands keys to the page one at a time and lets a click
          // overtake those still queued, so the click waits until the whole
          // name is drawn: the text's right edge stays put (give or take the
          // blinking caret) over three looks.
          const edges = [];
          await waitFor(`the typed name drawn (${what})`, async () => {
            edges.push(textRightEdge(run.capture(), done.top - 50, done.top - 32));
            const recent = edges.slice(-3);
            const settled = recent.length === 3 && recent[0] > 0 && Math.max(...recent) - Math.min(...recent) <= 3;
            if (!settled) await new Promise((resolve) => setTimeout(resolve, 150));
            return settled;
          });
        }
        click(screen.display, at.x + at.width / 4 + 10, row);
        const settings = await waitFor(`the settings window alone (${what})`, () => {
          assert.ok(run.running(), `the program ended (${what})`);
          const open = run.windows();
          return open.length === 1 && open[0] !== run.window && windowGeometry(screen.display, open[0]).width === 560
            ? open[0] : null;
        });
        await new Promise((resolve) => setTimeout(resolve, 300));
        assert.ok(run.running(), `the program ended after the hand-over (${what})`);
        assert.deepEqual(run.windows(), [settings]);
        assert.equal(readFileSync(join(run.home, ".welcome-seen"), "utf8"), "1\n");
        assert.equal(run.settings()?.yourName, typed ?? undefined, what);
        if (shots && round === 0) {
          await new Promise((resolve) => setTimeout(resolve, 1500)); // for the page to draw; only looked at
          writePng(join(shots, `welcome-to-settings-${typed ? "named" : "unnamed"}.png`), capture(screen.display, settings));
        }
      } finally {
        run.stop();
      }
    }
  }
});

// A ready call with notes: one open step and one done.
const readyCall = {
  app: "Video Call", endedAt: "2023-11-14T22:43:20Z", id: "1700000000000-0000000a", model: "fast",
  notes: {
    actions: [{ owner: "Speaker 1", task: "Send the deck", at: 65 }, { owner: "Me", task: "Book the room", done: true }],
    decisions: ["Ship on Monday"], names: [], summary: ["Ana wants to ship"], title: "Launch plan",
  },
  startedAt: "2023-11-14T22:13:20Z", status: "ready",
  turns: [{ speaker: "Speaker 1", start: 5, end: 9, text: "we should ship it" }],
  voices: [{ label: "Speaker 1", name: "Ana" }],
};

test("the notes window in the real program: the call drawn, a step ticked off reaches meeting.json", async () => {
  const run = await launch(["--notes", "--theme", "light"], null, { [readyCall.id]: readyCall });
  try {
    // The done step's tick is the first square of the accent fill.
    const tick = await waitFor("the call's notes", () => firstBlob(run.capture(), accent.light, 10));
    if (shots) writePng(join(shots, "notes-light.png"), run.capture());
    const at = windowGeometry(screen.display, run.window);
    click(screen.display, at.x + (tick.left + tick.right) / 2, at.y + (tick.top + tick.bottom) / 2);
    await waitFor("the step open again in meeting.json", () => run.call(readyCall.id)?.notes?.actions?.[1]?.done !== true);
    await waitFor("the tick drawn open", () => !firstBlob(run.capture(), accent.light, 10));
  } finally {
    run.stop();
  }
});
