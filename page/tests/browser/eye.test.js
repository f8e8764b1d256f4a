// What the eye catches, over every pane, sheet and open menu of the settings
// page, the notes window's call column with its menus and confirmations,
// and the welcome window, drawn from the process's own answers
// (fixtures/answers/, made by yolt-invoke) in English, German, French and
// Japanese, light and dark:
// - axe reports no serious or critical violation (contrast, names, labels);
// - no two visible menu entries or buttons of one layer overlap, no label
//   runs out of its entry or button, and no single-line control's text is
//   cut.
// Screenshots of the views go to YOLT_SCREENSHOTS/eye.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { answersDir, languages, readyId } from "../fixtures/answers.js";
import { openPage, startBrowser, stopBrowser } from "./browser.js";

const shots = process.env.YOLT_SCREENSHOTS && join(process.env.YOLT_SCREENSHOTS, "eye");
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const answer = (lang, command) => JSON.parse(readFileSync(join(answersDir, lang, `${command}.json`), "utf8"));
const table = (lang) => Object.fromEntries(["tabs", "general_pane", "calls_pane", "notes_pane", "memory_pane",
  "devices_pane", "agents", "connect_sheet", "log", "devices_add_code", "acknowledgements", "calls", "call", "people",
  "person", "search", "welcome_status"].map((command) => [command, answer(lang, command)]));

before(startBrowser);
after(stopBrowser);

// Where each view starts, and what the user does to get there.
const settings = (tab, then) => ({ path: "/settings.html", size: [560, 820], fits: [220, 820], tab, then });
const notes = (then) => ({ path: `/notes.html?call=${readyId}`, size: [1280, 800], then });
const views = {
  "settings-calls": settings("calls"),
  "settings-notes": settings("notes"),
  "settings-memory": settings("memory"),
  "settings-memory-pause-menu": settings("memory", async (page) => {
    await page.click(".pane .dropdown > .button");
    await page.waitForSelector(".pane .dropdown .menu:not([hidden])");
  }),
  "settings-memory-forget": settings("memory", async (page) => {
    await page.click("#forget");
    await page.waitForSelector("dialog.confirm");
  }),
  "settings-agents": settings("agents"),
  "settings-agents-pause-menu": settings("agents", async (page) => {
    await page.click(".pane .dropdown > .button");
    await page.waitForSelector(".pane .dropdown .menu:not([hidden])");
  }),
  "settings-agents-revoke": settings("agents", async (page) => {
    await page.click(".pane .row .link");
    await page.waitForSelector("dialog.confirm");
  }),
  "settings-agents-connect": settings("agents", async (page) => {
    await page.click("#agents-connect");
    await page.waitForSelector("dialog.connect");
  }),
  "settings-agents-log": settings("agents", async (page) => {
    await page.click("#agents-log");
    await page.waitForSelector("dialog.log");
  }),
  "settings-devices": settings("devices"),
  "settings-devices-pairing": settings("devices", async (page) => {
    await page.click("#add-device");
    await page.waitForSelector("dialog.add-device .qr-box svg");
  }),
  "settings-general": settings("general"),
  "settings-general-acknowledgements": settings("general", async (page) => {
    await page.click("#acknowledgements");
    await page.waitForSelector("dialog.acknowledgements");
  }),
  "notes-call": notes(async (page) => {
    await page.click(".transcript .disclosure");
  }),
  "notes-share-menu": notes(async (page) => {
    await page.click(".share .share-more");
    await page.waitForSelector(".share-menu");
  }),
  "notes-share-copy-for": notes(async (page) => {
    await page.click(".share .share-more");
    await page.click(".share-menu .submenu-opener");
    await page.waitForSelector(".share-menu .submenu");
  }),
  "notes-delete": notes(async (page) => {
    await page.click(".tools .delete");
    await page.waitForSelector("dialog.confirm");
  }),
  "notes-person-menu": notes(async (page) => {
    await page.click(".chip.voice");
    await page.waitForSelector(".inspector .person-card");
    await page.click(".card-more");
    await page.waitForSelector(".card-menu");
  }),
  "notes-person-forget": notes(async (page) => {
    await page.click(".chip.voice");
    await page.click(".card-more");
    await page.click(".card-menu .item.danger");
    await page.waitForSelector("dialog.confirm");
  }),
  // Words longer than their column (an address, a long compound) in a call's
  // title, notes and transcript, the card and the search results.
  "notes-long-words": {
    ...notes(async (page) => {
      await page.click(".transcript .disclosure");
      await page.click(".chip.voice");
      await page.waitForSelector(".inspector .person-card");
      await page.fill(".search input", "budget");
      await page.waitForSelector(".sidebar .found");
    }),
    patch: longWords,
  },
  welcome: { path: "/welcome.html", size: [500, 680], fits: [460, 680] },
};

const address = "https://docs.example.com/spreadsheets/d/1BxiMVs0XRA5nFMdKvBdBZjgmUUqptlbs74OgvE2upms/edit";
const compound = "Quartalsbudgetabstimmungsbesprechungsprotokoll";
function longWords(answers) {
  const { call, calls, person, search } = structuredClone(answers);
  call.title = `${compound} ${address}`;
  call.summary = [`${address}`, ...call.summary];
  call.steps = call.steps.map((step) => ({ ...step, task: `${step.task} ${address}` }));
  call.transcript = call.transcript.map((line) => ({ ...line, text: `${line.text} ${address}` }));
  calls.rows = calls.rows.map((row) => (row.id === readyId ? { ...row, title: call.title } : row));
  person.name = `${compound}-${compound}`;
  person.together.calls = person.together.calls.map((c) => ({ ...c, title: call.title }));
  person.together.theirs.steps = person.together.theirs.steps.map((step) => ({ ...step, text: `${step.text} ${address}` }));
  search.found = search.found.map((entry, i) => (i ? entry : {
    ...entry, title: call.title, hits: [{ ...entry.hits[0], snippet: `\u0001${compound}\u0002 ${address}` }, ...entry.hits.slice(1)],
  }));
  return { ...answers, call, calls, person, search };
}

// The visible buttons, entries and single-line controls, each with its
// layer (the open menu, popover or dialog it is in, else the page).
function looks() {
  const shown = (node) => {
    const r = node.getBoundingClientRect();
    if (r.width < 1 || r.height < 1 || node.closest("[hidden]")) return false;
    const style = getComputedStyle(node);
    return style.visibility !== "hidden" && style.display !== "none";
  };
  const layerOf = (node) => node.closest(".menu, .popover, dialog") ?? document.body;
  const name = (node) => `${node.tagName.toLowerCase()}.${[...node.classList].join(".")} "${(node.textContent || node.getAttribute("aria-label") || "").trim().slice(0, 40)}"`;
  const problems = [];
  // A column scrolls down, never sideways.
  for (const column of document.querySelectorAll(".sidebar .items, .main, .inspector")) {
    if (column.scrollWidth > column.clientWidth + 1) problems.push(`${name(column)} scrolls sideways: ${column.scrollWidth} > ${column.clientWidth}`);
  }
  const boxes = [...document.querySelectorAll("button, .menu .separator, select, .tab > span")].filter(shown);
  const pressable = boxes.filter((n) => n.matches("button, .separator, select"));
  for (let i = 0; i < pressable.length; i++) {
    for (let j = i + 1; j < pressable.length; j++) {
      const [a, b] = [pressable[i], pressable[j]];
      if (layerOf(a) !== layerOf(b) || a.contains(b) || b.contains(a)) continue;
      // A menu's own entries may sit in a submenu that opens beside them.
      const ra = a.getBoundingClientRect();
      const rb = b.getBoundingClientRect();
      const x = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
      const y = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
      if (x > 0.5 && y > 0.5) problems.push(`${name(a)} overlaps ${name(b)}`);
    }
  }
  // The tab bar: whole icons, labels apart.
  const labels = [...document.querySelectorAll(".tab > span")].filter(shown);
  for (const icon of document.querySelectorAll(".tab > svg")) {
    const r = icon.getBoundingClientRect();
    if (r.width !== 16 || r.height !== 16) problems.push(`${name(icon.parentElement)}: its icon is ${r.width} × ${r.height}`);
  }
  for (let i = 1; i < labels.length; i++) {
    const gap = labels[i].getBoundingClientRect().left - labels[i - 1].getBoundingClientRect().right;
    if (gap < 4) problems.push(`${name(labels[i - 1])} and ${name(labels[i])} are ${gap.toFixed(1)} px apart`);
  }
  // A label on a button's own fill reads (axe leaves a text of the fill's
  // own colour to a person to judge).
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  for (const node of pressable) {
    const style = getComputedStyle(node);
    const fill = style.backgroundColor;
    const alpha = Number(fill.match(/[\d.]+/g)[3] ?? 1);
    if (!node.textContent.trim() || alpha < 1 || Number(style.opacity) < 1) continue;
    const [a, b] = [luminance(style.color), luminance(fill)].sort((x, y) => y - x);
    const ratio = (a + 0.05) / (b + 0.05);
    if (ratio < 4.5) problems.push(`${name(node)}: its label's contrast is ${ratio.toFixed(2)}`);
  }
  const canvas = document.createElement("canvas").getContext("2d");
  for (const node of boxes) {
    if (node.tagName === "SELECT") {
      // A select draws its chosen option: measure that text against its box.
      const style = getComputedStyle(node);
      canvas.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const text = node.selectedOptions[0]?.textContent ?? "";
      const room = node.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (canvas.measureText(text).width > room + 1) problems.push(`${name(node)} cuts "${text}"`);
      continue;
    }
    if (node.scrollWidth > node.clientWidth + 1) problems.push(`${name(node)} is cut: ${node.scrollWidth} > ${node.clientWidth}`);
    if (node.matches(".menu .item, .button") && node.scrollHeight > node.clientHeight + 1) {
      problems.push(`${name(node)} runs out of its box: ${node.scrollHeight} > ${node.clientHeight}`);
    }
    // A menu entry is 32 px high unless its label has to wrap.
    if (node.matches(".menu .item")) {
      const range = document.createRange();
      range.selectNodeContents(node);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      const height = node.getBoundingClientRect().height;
      if (lines <= 1 && height !== 32) problems.push(`${name(node)} is ${height} px high on one line`);
    }
  }
  return problems;
}

async function axe(page) {
  await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
      resultTypes: ["violations"],
    });
    return result.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(" ")} (${n.failureSummary?.split("\n").slice(1, 2).join(" ").trim()})`).join("; ")}`);
  });
  return found;
}

// Opens a view as the window shows it: its tab, at the height the page
// reports (within the window's clamp), then what the user does.
export async function showView(key, lang, theme) {
  const view = views[key];
  const fixed = { ...table(lang), fit: null, pick_tab: null, copy: true, upcoming_briefs: [], connect_name: null };
  const answers = view.patch ? view.patch(fixed) : fixed;
  const [width, height] = view.size;
  const { page, problems } = await openPage(`${view.path}${view.path.includes("?") ? "&" : "?"}theme=${theme}`, answers,
    { width, height });
  page.setDefaultTimeout(5000);
  await page.waitForSelector(view.path.startsWith("/settings") ? ".tabs .tab" : view.path.startsWith("/notes") ? ".call-column .call-title" : ".foot");
  if (view.tab) {
    await page.click(`#tab-${view.tab}`);
    await page.waitForSelector(".pane > *");
  }
  await page.waitForTimeout(50);
  // The window takes the height the page reports, within its clamp.
  const fit = async () => {
    if (!view.fits) return;
    const asked = await page.evaluate(() => window.__sent.filter(([c]) => c === "fit").map(([, a]) => a.height).at(-1));
    await page.setViewportSize({ width, height: Math.min(view.fits[1], Math.max(view.fits[0], asked ?? height)) });
  };
  await fit();
  if (view.then) {
    await view.then(page);
    await page.waitForTimeout(50);
    await fit();
  }
  await page.waitForTimeout(50);
  return { page, problems };
}

const themes = ["light", "dark"];
// One screenshot of each view per language, the themes taken in turn
// (French is checked, not photographed).
const shotTheme = { en: "light", de: "dark", ja: "light" };

for (const lang of languages) {
  test(`what the eye catches, ${lang}: axe, overlapping and cut controls, in both themes`, async () => {
    assert.ok(existsSync(join(answersDir, lang, "call.json")), "the answers are made");
    if (shots) mkdirSync(shots, { recursive: true });
    const failures = [];
    // YOLT_EYE_ONLY (a pattern of view names) narrows the run while mending.
    for (const key of Object.keys(views).filter((k) => new RegExp(process.env.YOLT_EYE_ONLY ?? "").test(k))) {
      for (const theme of themes) {
        const { page, problems } = await showView(key, lang, theme);
        const seen = [...problems, ...(await page.evaluate(looks)), ...(await axe(page))];
        if (seen.length) failures.push(`${key} ${lang} ${theme}:\n    ${seen.join("\n    ")}`);
        if (shots && shotTheme[lang] === theme) await page.screenshot({ path: join(shots, `${key}-${lang}-${theme}.png`) });
        await page.close();
      }
    }
    assert.deepEqual(failures, []);
  });
}
