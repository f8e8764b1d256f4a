// The built page files in Debian's Chromium, headless (browser.js), with a
// fake bridge to the process. Takes the screenshots of the welcome window
// and the panes.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { answersDir } from "../fixtures/answers.js";
import { fixture } from "../support.js";
import { asset, openPage, startBrowser, stopBrowser } from "./browser.js";

const shots = process.env.YOLT_SCREENSHOTS;

before(startBrowser);
after(stopBrowser);

const sent = (page, name) => page.evaluate((n) => window.__sent.filter(([c]) => c === n).map(([, a]) => a), name);

async function lastFit(page) {
  await page.waitForFunction(() => window.__sent.some(([c]) => c === "fit"));
  return (await sent(page, "fit")).at(-1).height;
}

const settingsAnswers = (general = fixture("general_pane")) => ({
  tabs: fixture("tabs"), general_pane: general, fit: null, pick_tab: null,
});

test("every shell loads its assets under the policy, the pixel font included", async () => {
  for (const path of ["/settings.html", "/notes.html", "/welcome.html"]) {
    const answers = { ...settingsAnswers(), welcome_status: fixture("welcome_status") };
    const { page, problems } = await openPage(path, answers);
    await page.waitForTimeout(0);
    assert.deepEqual(problems, [], path);
    assert.deepEqual(await page.evaluate(() => window.__violations), [], path);
    if (path !== "/notes.html") {
      await page.waitForSelector(".pixel");
      assert.equal(await page.evaluate(() => document.fonts.check("16px Silkscreen")), true, path);
    }
    await page.close();
  }
  // What is not a page file is not found, and nothing leaves the origin.
  const { page } = await openPage("/settings.html", settingsAnswers());
  const status = await page.evaluate(async () => (await fetch("/assets/core.js")).status);
  assert.equal(status, 404);
  const outside = await page.evaluate(() => fetch("https://example.invalid/").then(() => "reached", () => "refused"));
  assert.equal(outside, "refused");
  await page.close();
});

test("theme: the address's theme wins over the system's; any other value leaves it to the system", async () => {
  const cases = [
    ["?theme=dark", "light", "rgb(32, 32, 32)"],
    ["?theme=light", "dark", "rgb(243, 243, 243)"],
    ["?theme=blue", "dark", "rgb(32, 32, 32)"],
    ["", "light", "rgb(243, 243, 243)"],
  ];
  for (const [query, scheme, background] of cases) {
    const { page } = await openPage(`/settings.html${query}`, settingsAnswers(), { scheme });
    await page.waitForSelector(".brand");
    const seen = await page.evaluate(() => ({
      background: getComputedStyle(document.body).backgroundColor,
      scheme: getComputedStyle(document.documentElement).colorScheme,
    }));
    assert.equal(seen.background, background, `${query} on a ${scheme} system`);
    await page.close();
  }
});

test("the common module in Chromium: run texts for de and ja, the element function's edge cases", async () => {
  const { page } = await openPage("/settings.html", settingsAnswers());
  const result = await page.evaluate(async (path) => {
    const { el, runText } = await import(path);
    const at = Date.UTC(2026, 0, 12, 12, 0, 0) / 1000;
    const run = (style) => ({ kind: "day", before: "Since ", after: " ·", at, style });
    const node = el("div", { class: "a b" }, "x", null, el("span", {}, "<i>y</i>"));
    let refused = false;
    try { el("div", { innerHTML: "<i>z</i>" }); } catch { refused = true; }
    return {
      de: ["yMMMd", "EEE", "d MMM"].map((s) => runText(run(s), "de")),
      ja: ["yMMMd", "EEE", "d MMM"].map((s) => runText(run(s), "ja")),
      className: node.className, hasClassProperty: "class" in node, children: node.childNodes.length,
      text: node.textContent, italic: node.querySelector("i") !== null, refused,
    };
  }, asset("common", ".js"));
  // The page's clock is the machine's: compare with its own formatter's day.
  assert.deepEqual(result.de, ["Since 12. Jan. 2026 ·", "Since Mo ·", "Since 12. Jan. ·"]);
  assert.deepEqual(result.ja, ["Since 2026年1月12日 ·", "Since 月 ·", "Since 1月12日 ·"]);
  assert.equal(result.className, "a b");
  assert.equal(result.hasClassProperty, false);
  assert.equal(result.children, 2);
  assert.equal(result.text, "x<i>y</i>");
  assert.equal(result.italic, false);
  assert.equal(result.refused, true);
  await page.close();
});

test("names and titles holding markup show as typed in both pages", async () => {
  const hostile = `<img src=x onerror="window.pwned=1"><script>window.pwned=2</script>`;
  const general = fixture("general_pane");
  const { page } = await openPage("/settings.html", settingsAnswers({
    ...general, tagline: hostile, sound: { title: hostile, text: hostile, on: true }, how: hostile,
  }));
  await page.waitForSelector(".brand");
  assert.equal(await page.textContent("#sound-title"), hostile);
  assert.equal(await page.textContent(".brand .detail"), hostile);
  assert.equal(await page.locator(".pane img").count(), 1);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  await page.close();

  const status = fixture("welcome_status");
  const welcome = await openPage("/welcome.html", {
    welcome_status: { ...status, your_name: hostile, labels: { ...status.labels, lead: hostile, name_title: hostile } },
    fit: null,
  }, { width: 500, height: 680 });
  await welcome.page.waitForSelector(".lead");
  assert.equal(await welcome.page.textContent(".lead"), hostile);
  assert.equal(await welcome.page.inputValue("#your-name"), hostile);
  assert.equal(await welcome.page.locator("img").count(), 1);
  assert.equal(await welcome.page.evaluate(() => window.pwned), undefined);
  await welcome.page.close();
});

test("screenshots: the general pane and the welcome window, light and dark, at the size the process gives them", async () => {
  if (shots) mkdirSync(shots, { recursive: true });
  for (const theme of ["light", "dark"]) {
    const settings = await openPage(`/settings.html?theme=${theme}`, settingsAnswers());
    await settings.page.waitForSelector(".brand");
    const settingsHeight = Math.min(820, Math.max(220, await lastFit(settings.page)));
    assert.ok(settingsHeight > 400, "the general pane reports its height");
    await settings.page.setViewportSize({ width: 560, height: settingsHeight });
    if (shots) await settings.page.screenshot({ path: join(shots, `settings-general-${theme}.png`) });
    await settings.page.close();

    const welcome = await openPage(`/welcome.html?theme=${theme}`, { welcome_status: fixture("welcome_status"), fit: null },
      { width: 500, height: 680 });
    await welcome.page.waitForSelector(".foot");
    const welcomeHeight = Math.min(680, Math.max(460, await lastFit(welcome.page)));
    await welcome.page.setViewportSize({ width: 500, height: welcomeHeight });
    if (shots) await welcome.page.screenshot({ path: join(shots, `welcome-${theme}.png`) });
    await welcome.page.close();
  }
});

// A settings pane opened from its tab, at the height the page reports.
async function paneShot(key, answers, ready, name) {
  const { page, problems } = await openPage("/settings.html?theme=light", { ...settingsAnswers(), ...answers });
  await page.waitForSelector(".brand");
  await page.click(`#tab-${key}`);
  await page.waitForSelector(ready);
  await page.waitForTimeout(50);
  const height = Math.min(820, Math.max(220, (await sent(page, "fit")).at(-1).height));
  await page.setViewportSize({ width: 560, height });
  if (shots) {
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, `${name}.png`) });
  }
  assert.deepEqual(problems, []);
  return page;
}

test("screenshot: the memory pane, paused, with the calendar's preview", async () => {
  const memory = fixture("memory_pane");
  const page = await paneShot("memory", {
    memory_pane: { ...memory, pause: { kind: "paused", until: { kind: "text", text: "Until 27 Dec 2026, 09:00" }, resume: "Resume" } },
    upcoming_briefs: [{ title: "Weekly sync" }, { title: "Budget review" }],
  }, "#calendar-briefs-preview:not(:empty)", "settings-memory-light");
  assert.equal(await page.textContent("#calendar-briefs-preview"), "Brief: Weekly sync · Budget review");
  await page.close();
});

test("screenshot: the notes pane, downloading, with the cloud engine and the dictionary", async () => {
  const page = await paneShot("notes", { notes_pane: fixture("notes_pane") }, "#notes-speed-badge",
    "settings-notes-light");
  assert.equal(await page.inputValue("#cloud-api-key"), "");
  await page.close();
});

test("screenshot: the devices pane, and its pairing sheet with the QR code", async () => {
  const page = await paneShot("devices", { devices_pane: fixture("devices_pane"), devices_add_code: fixture("pairing_sheet") },
    "#add-device", "settings-devices-light");
  await page.setViewportSize({ width: 560, height: 820 });
  await page.click("#add-device");
  await page.waitForSelector("dialog.add-device .qr-box svg");
  const box = await page.evaluate(() => {
    const r = document.querySelector(".qr-box svg").getBoundingClientRect();
    return [r.width, r.height];
  });
  assert.deepEqual(box, [196, 196]);
  // Drawn like every other sheet, also while the sheet itself holds the focus.
  await page.keyboard.press("Shift"); // the keyboard was used last: focus rings show
  const ring = await page.evaluate(() => {
    const dialog = document.querySelector("dialog.add-device");
    dialog.tabIndex = -1;
    dialog.focus();
    const style = getComputedStyle(dialog);
    return { focused: document.activeElement === dialog, visible: dialog.matches(":focus-visible"), outline: style.outlineStyle };
  });
  assert.deepEqual(ring, { focused: true, visible: true, outline: "none" });
  await page.waitForTimeout(50);
  const height = Math.min(820, (await sent(page, "fit")).at(-1).height);
  await page.setViewportSize({ width: 560, height });
  if (shots) await page.screenshot({ path: join(shots, "settings-devices-pairing-light.png") });
  await page.close();
});

test("screenshot: the calls pane, downloading, the microphone blocked; a column's selects share one width", async () => {
  const page = await paneShot("calls", { calls_pane: fixture("calls_pane") }, "#when", "settings-calls-light");
  const widths = await page.evaluate(() => Object.fromEntries(
    ["when", "pill", "mic", "app-0", "app-1", "others"].map((id) => {
      const select = document.getElementById(id);
      return [id, { width: select.getBoundingClientRect().width, row: select.closest(".row").clientWidth }];
    })));
  assert.equal(widths.when.width, widths.pill.width);
  assert.equal(widths.when.width, widths.mic.width);
  assert.equal(widths["app-0"].width, widths.others.width);
  for (const [id, { width, row }] of Object.entries(widths)) {
    assert.ok(width > 0 && width <= 0.6 * row, `${id}: ${width} of ${row}`);
  }
  await page.close();
});

test("screenshot: the agents pane with its grants", async () => {
  const page = await paneShot("agents", { agents: fixture("agents_pane") }, "#agents-connect", "settings-agents-light");
  const names = await page.$$eval(".pane .card .row .title", (nodes) => nodes.map((n) => n.textContent));
  assert.ok(names.includes("<img src=x onerror=alert(1)>"), "a name stays text");
  assert.equal(await page.$(".pane img"), null);
  await page.close();
});

test("the pairing QR code reads back as its text in a standard reader, from the smallest version to the largest", async () => {
  const { page } = await openPage("/settings.html", settingsAnswers());
  const dir = mkdtempSync(join(tmpdir(), "yolt-qr-"));
  try {
    for (const length of [14, 20, 150, 271, 367]) {
      // ASCII, as a pairing link is: a reader guesses the character set of other bytes.
      const text = `https://yolt.test/pair#${"0123456789abcdef".repeat(30)}`.slice(0, length);
      await page.evaluate(async ([path, payload]) => {
        const { qrImage } = await import(path);
        const svg = qrImage(payload);
        // Whole pixels per module, so the reader sees square modules.
        const view = Number(svg.getAttribute("viewBox").split(" ")[2]);
        svg.setAttribute("width", view * 6);
        svg.setAttribute("height", view * 6);
        svg.id = "symbol";
        document.body.replaceChildren(svg);
      }, [asset("qr", ".js"), text]);
      const file = join(dir, `${length}.png`);
      await page.locator("#symbol").screenshot({ path: file });
      const read = execFileSync("zbarimg", ["-q", "--raw", file], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).replace(/\n$/, "");
      assert.equal(read, text, `${length} characters`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await page.close();
  }
});

const notesAnswers = () => ({
  calls: fixture("calls"), call: fixture("call"), people: fixture("people"), person: fixture("person_card"),
  search: fixture("search_result"), fit: null, copy: true,
});

test("screenshots: the notes window with a call, its transcript and a person's card, light and dark", async () => {
  for (const theme of ["light", "dark"]) {
    const { page, problems } = await openPage(`/notes.html?theme=${theme}&call=1766600000000-1b2c3d4e`, notesAnswers(),
      { width: 1280, height: 800 });
    await page.waitForSelector(".call-column .call-title");
    await page.click(".transcript .disclosure");
    await page.click(".chip:has-text('Dana')");
    await page.waitForSelector(".inspector .person-card");
    // The three columns fill the window side by side, each within its bounds.
    const widths = await page.evaluate(() => [".sidebar", ".main", ".inspector"].map((s) => document.querySelector(s).getBoundingClientRect().width));
    assert.deepEqual(widths.map(Math.round), [260, 1280 - 260 - 360, 360]);
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollHeight), 800, "the window itself does not scroll");
    assert.deepEqual(problems, [], theme);
    assert.deepEqual(await page.evaluate(() => window.__violations), [], theme);
    if (shots) {
      mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: join(shots, `notes-window-${theme}.png`) });
    }
    await page.close();
  }
});

test("printing a call: only the sheet, on the sheet's paper, with the running head from the second page", async () => {
  const answers = notesAnswers();
  const long = { ...fixture("call"), id: "1766600000000-1b2c3d4e" };
  const sheet = {
    title: "Budget review", at: 1766567580, minutes: "28 min", people: ["Dana", "Sam"], with: "With %@",
    summary_title: "Summary", summary: ["The budget holds."], decisions_title: "Decisions", decisions: ["Freeze hiring"],
    steps_title: "Next steps", steps: [{ task: "Send the sheet", owner: "Dana", colour: 0, done: false }],
    transcript_title: "Transcript",
    transcript: Array.from({ length: 80 }, (_, i) => ({ name: i % 2 ? "Sam" : "Dana", colour: i % 2 ? 2 : 0, clock: `${i}:00`, text: "Words of the call, said at some length. ".repeat(3) })),
    footer: "Notes by Yolt", paper: [612, 792], hour12: true,
  };
  const { page } = await openPage("/notes.html?theme=dark", { ...answers, call: long, print_sheet: sheet }, { width: 1280, height: 800 });
  await page.waitForSelector(".share .share-more");
  // save_pdf never answers here, so the sheet stays in the page to be printed.
  await page.evaluate(() => {
    const bridge = window.__bridge;
    const invoke = bridge.invoke.bind(bridge);
    bridge.invoke = (name, args) => (name === "save_pdf" ? new Promise(() => { window.__sent.push([name, args]); }) : invoke(name, args));
  });
  await page.click(".share .share-more");
  await page.click(".share-menu .item:has-text('Save as PDF')");
  await page.waitForFunction(() => window.__sent.some(([c]) => c === "save_pdf"));
  assert.equal(await page.locator(".print-sheet").count(), 1);
  await page.emulateMedia({ media: "print" });
  const shown = await page.evaluate(() => [...document.body.children].filter((n) => getComputedStyle(n).display !== "none").map((n) => n.className));
  assert.deepEqual(shown, ["print-sheet"]);
  const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
  if (shots) {
    mkdirSync(shots, { recursive: true });
    const file = join(shots, "notes-print.pdf");
    (await import("node:fs")).writeFileSync(file, pdf);
    const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
    assert.match(info, /Page size:\s+612 x 792 pts/);
    assert.ok(Number(/Pages:\s+(\d+)/.exec(info)[1]) >= 2);
    const text = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
    const pages = text.split("\f").slice(0, Number(/Pages:\s+(\d+)/.exec(info)[1]));
    pages.forEach((page, n) => assert.match(page.trimEnd().split("\n").at(-1), new RegExp(`Notes by Yolt\\s+${n + 1}\\s*/\\s*${pages.length}$`)));
    assert.match(execFileSync("pdffonts", [file], { encoding: "utf8" }), /Silkscreen/, "the pixel headings' face");
    assert.equal(pages[0].split("Budget review").length, 2, "no running head on the first page");
    assert.equal(pages[1].split("\n")[0].trim(), "Budget review");
    execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "2", file, join(shots, "notes-print")]);
  }
  await page.close();
});

test("the tab bar at the window's 560 px in every language: whole icons, whole labels, labels apart", async () => {
  const all = JSON.parse(readFileSync(join(answersDir, "tabs.json"), "utf8"));
  const failures = [];
  for (const [lang, tabs] of Object.entries(all)) {
    const { page } = await openPage("/settings.html", { ...settingsAnswers(), tabs });
    await page.waitForSelector(".tabs .tab");
    // The chosen tab's label is set bolder: each one chosen in turn.
    for (const { key } of tabs.tabs) {
      await page.click(`#tab-${key}`);
      const seen = await page.evaluate(() => {
        const tabs = [...document.querySelectorAll(".tabs .tab")];
        const problems = [];
        tabs.forEach((tab, i) => {
          const icon = tab.querySelector("svg").getBoundingClientRect();
          const label = tab.querySelector("span");
          if (icon.width !== 16 || icon.height !== 16) problems.push(`${label.textContent}: icon ${icon.width} × ${icon.height}`);
          if (label.scrollWidth > label.clientWidth) problems.push(`${label.textContent}: cut, ${label.scrollWidth} > ${label.clientWidth}`);
          const next = tabs[i + 1]?.querySelector("span");
          const gap = next && next.getBoundingClientRect().left - label.getBoundingClientRect().right;
          if (next && gap < 4) problems.push(`${label.textContent} | ${next.textContent}: ${gap} px apart`);
        });
        const bar = document.querySelector(".tabs");
        if (bar.scrollWidth > bar.clientWidth) problems.push("the bar overflows");
        return problems;
      });
      if (seen.length) failures.push(`${lang}, ${key} chosen: ${seen.join("; ")}`);
    }
    await page.close();
  }
  assert.deepEqual(failures, []);
});

test("the welcome window fits its 680 px in English, German and French, the footer in view", async () => {
  const all = JSON.parse(readFileSync(join(answersDir, "welcome.json"), "utf8"));
  for (const [lang, status] of Object.entries(all)) {
    // A typed name: the name card holds the field either way.
    const { page } = await openPage("/welcome.html", { welcome_status: { ...status, your_name: "Sam" }, fit: null },
      { width: 500, height: 680 });
    await page.waitForSelector(".foot");
    const height = await lastFit(page);
    assert.ok(height <= 680, `${lang}: ${height} px`);
    const seen = await page.evaluate(() => ({
      scrolls: document.scrollingElement.scrollHeight > innerHeight,
      foot: document.querySelector(".foot").getBoundingClientRect().bottom <= innerHeight,
    }));
    assert.deepEqual(seen, { scrolls: false, foot: true }, lang);
    await page.close();
  }
});
