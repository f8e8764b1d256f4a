// Runs a page module inside jsdom with a fake bridge to the process. The
// bridge answers from a table of handlers and records every command sent.

import { readFileSync } from "node:fs";
import { JSDOM } from "jsdom";

export function fixture(name) {
  return JSON.parse(readFileSync(new URL(`./fixtures/${name}.json`, import.meta.url), "utf8"));
}

export function fakeBridge(handlers = {}) {
  const calls = [];
  const listeners = new Map();
  let nextId = 1;
  return {
    calls,
    handlers,
    invoke(name, args) {
      calls.push({ name, args: structuredClone(args) });
      const handler = handlers[name];
      if (!handler) return Promise.reject(`unknown command ${name}`);
      try {
        return Promise.resolve(handler(args)).then((answer) => structuredClone(answer));
      } catch (error) {
        return Promise.reject(String(error));
      }
    },
    // As the window shell's bridge: an id per callback, the payload in an envelope.
    listen(event, callback, once) {
      const id = nextId++;
      listeners.set(id, { event, callback, once: Boolean(once) });
      return id;
    },
    unlisten(id) {
      listeners.delete(id);
    },
    emit(event, payload) {
      for (const [id, entry] of [...listeners]) {
        if (entry.event !== event) continue;
        if (entry.once) listeners.delete(id);
        entry.callback({ event, id, payload });
      }
    },
    sent(name) {
      return calls.filter((call) => call.name === name).map((call) => call.args);
    },
  };
}

// A fresh document at `url` (its query carries the theme) with the bridge
// and a frame queue the test runs by hand.
export function loadDom(url, bridge) {
  const dom = new JSDOM(`<!doctype html><html lang="en"><body><main id="app"></main></body></html>`, { url });
  const frames = [];
  globalThis.window = dom.window;
  globalThis.document = dom.window.document;
  globalThis.__bridge = bridge;
  globalThis.requestAnimationFrame = (callback) => frames.push(callback);
  return {
    dom,
    document: dom.window.document,
    // Runs the frames queued so far (and those they queue).
    frames() {
      while (frames.length) frames.shift()();
    },
  };
}

// Lets every promise that is already settled run its handlers.
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

export function byId(id) {
  return document.getElementById(id);
}

export function texts(nodes) {
  return [...nodes].map((node) => node.textContent);
}
