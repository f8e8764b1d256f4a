// Debian's Chromium, headless, serving the built page files as the program
// serves them (its origin, its content security policy), with a fake bridge
// to the process. Shared by the browser tests; each test file runs in its
// own process with its own browser.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { chromium } from "playwright-core";

export const dist = process.env.YOLT_PAGE_DIST;
export const origin = "https://yolt.test";
const csp = "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:";
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

function chromiumOnPath() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {
      // not this name
    }
  }
  throw new Error("no chromium on PATH: run scripts/setup");
}

// The built file of an asset, by its stem and extension.
export function asset(stem, ext) {
  const name = readdirSync(join(dist, "assets")).find((f) => f.startsWith(`${stem}-`) && f.endsWith(ext) && f.length === stem.length + 9 + ext.length);
  assert.ok(name, `${stem}${ext} is built`);
  return `/assets/${name}`;
}

let context;
let profile;

export async function startBrowser() {
  assert.ok(dist && existsSync(join(dist, "settings.html")), "YOLT_PAGE_DIST names the built pages");
  profile = mkdtempSync(join(tmpdir(), "yolt-chromium-"));
  const root = process.getuid?.() === 0;
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumOnPath(),
    headless: true,
    chromiumSandbox: !root, // --no-sandbox only as root, where the sandbox cannot start
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
    viewport: { width: 560, height: 820 },
    deviceScaleFactor: 1,
    offline: false,
  });
  // The program's origin: its files with its policy, nothing else at all.
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== origin) return route.abort();
    const file = join(dist, decodeURIComponent(url.pathname));
    if (!file.startsWith(dist) || !existsSync(file) || !types[extname(file)]) {
      return route.fulfill({ status: 404, body: "not found" });
    }
    return route.fulfill({
      status: 200,
      headers: { "content-type": types[extname(file)], "content-security-policy": csp },
      body: readFileSync(file),
    });
  });
}

export async function stopBrowser() {
  await context?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
}

// A page with the fake bridge: `answers` maps a command to its answer, or
// to {error} for a failure. Every command sent lands in window.__sent.
export async function openPage(path, answers, { scheme = "light", width = 560, height = 820 } = {}) {
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ colorScheme: scheme, reducedMotion: "reduce" });
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error") problems.push(m.text()); });
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("requestfailed", (r) => problems.push(`failed ${r.url()}`));
  page.on("response", (r) => { if (r.status() !== 200) problems.push(`${r.status()} ${r.url()}`); });
  await page.addInitScript((table) => {
    window.__sent = [];
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
    window.__bridge = {
      invoke(name, args) {
        window.__sent.push([name, args]);
        if (!(name in table)) return Promise.reject(`unknown command ${name}`);
        const answer = table[name];
        if (answer && typeof answer === "object" && "error" in answer) return Promise.reject(answer.error);
        return Promise.resolve(structuredClone(answer));
      },
      listen() {},
    };
  }, answers);
  await page.goto(`${origin}${path}`);
  await page.evaluate(() => document.fonts.ready);
  return { page, problems };
}
