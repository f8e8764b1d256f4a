// The notes window: the sidebar (calls, people, search, import), the main
// column (the call column while a call is shown) and, while a person's card
// is open, the inspector. The page keeps only what the user is doing at the
// moment; every list and label comes from the process, and each drawing
// rebuilds the whole content from that state.

import { invoke, listen } from "./core.js";
import { applyTheme, attrs, button, el, outlineIcon } from "./common.js";
import { longDate } from "./notes_text.js";
import { lightLineAt, stopPlayer } from "./notes_player.js";
import { closeColumnMenus, columnBusy, newColumnState, renderCallColumn } from "./notes_call.js";

const POLL_MS = 5000;

// The pixel face of the empty states: ten rows of eleven cells.
const FACE = [
  ".##.....##.",
  ".##.....##.",
  ".##.....##.",
  ".#########.",
  "###########",
  "##.#####.##",
  "###########",
  "####...####",
  "###########",
  ".#########.",
];

const linkColours = { telegram: "#2aabee", whatsapp: "#25d366", email: "#3b82f6" };

let page = null;

export function startNotesPage() {
  applyTheme(document);
  const params = new URLSearchParams(window.location?.search ?? "");
  const app = document.getElementById("app");
  page = {
    app,
    tab: params.get("tab") === "people" ? "people" : "calls",
    selected: params.get("call") || null,
    call: null,
    list: null,
    people: null,
    person: null,
    cardFor: null, // { id, from }
    card: null,
    searchText: "",
    results: null,
    searchSeq: 0,
    searchTyped: null, // the typed search on its way, if any
    searchAgain: false, // whether the text changed while it was on its way
    cardMenu: null, // { kind: "card" } | { kind: "short" | "full", url }
    rename: null, // the draft name while the rename box is open
    focusRename: false,
    confirm: null, // the open confirmation dialog
    fitSent: false,
    column: newColumnState(),
    timer: null,
    refreshing: null, // the refresh that runs, and the one asked meanwhile
    refreshAgain: null,
    sidebarKey: null, // what the drawn sidebar shows
  };
  app.classList.add("notes");
  listen("pick", (id) => {
    if (typeof id !== "string" || !id) return;
    if (page.tab !== "calls") page.tab = "calls";
    selectCall(id, { orFirst: true });
  });
  listen("people", () => switchTab("people"));
  page.timer = setInterval(poll, POLL_MS);
  window.addEventListener("focus", () => {
    if (!busy() && !page.confirm) refresh();
  });
  document.addEventListener("click", onDocumentClick);
  document.addEventListener("contextmenu", onDocumentClick);
  refresh();
  return page;
}

// The call column and the page both ask for these.
const context = {
  get page() { return page; },
  draw: () => draw(),
  refresh: () => refresh(),
  copy: (text) => copyText(text),
  openCard: (person, from) => openCard(person, from),
  confirm: (texts) => openConfirm(texts),
  refreshCalls: () => refreshCallsAndSearch(),
  refreshPeople: () => refreshPeopleAndCard(),
  callChanged: (call) => takeCall(call),
  clearSelection: (id) => {
    if (page.selected === id) {
      page.selected = null;
      page.call = null;
    }
  },
};

// ---- Refresh ---------------------------------------------------------------

function busy() {
  return columnBusy(page.column) || page.rename !== null || page.cardMenu !== null;
}

// Only a mark that moves on its own is polled: "recording" and "writing"
// change as the engine works, while "failed" and "draft" are where a call
// ends. One draft call anywhere in the library would otherwise refresh the
// window every 5 s for good, each time rebuilding the call page under the
// user's text selection.
const SETTLED_MARKS = new Set(["failed", "draft"]);

function poll() {
  if (busy()) return;
  const rows = page.list?.rows ?? [];
  if (rows.some((row) => row?.state && !SETTLED_MARKS.has(row.state.kind))) refresh();
}

// One refresh at a time. A refresh asked while one runs (the window's focus
// comes two or three times as it is shown, a poll, an answer) runs once after
// it, however many were asked meanwhile: over thousands of calls each call
// list costs the process and the page a good part of a second, and a burst
// of them overlapping kept the window blank.
function refresh() {
  if (!page.refreshing) {
    page.refreshing = refreshNow().finally(() => { page.refreshing = null; });
    return page.refreshing;
  }
  page.refreshAgain ??= page.refreshing.then(() => {
    page.refreshAgain = null;
    return refresh();
  });
  return page.refreshAgain;
}

async function refreshNow() {
  try {
    await fetchPeople();
    page.list = await invoke("calls");
    if (page.searchText.trim()) await search(page.searchText.trim());
    const rows = rowsOf(page.list);
    if (!page.selected || !rows.some((row) => row.id === page.selected)) page.selected = rows[0]?.id ?? null;
    if (page.selected) takeCall(await invoke("call", { id: page.selected }));
    else takeCall(null);
    await fetchCard();
  } catch {
    return; // a failing call list or call: nothing is redrawn
  }
  draw();
}

function rowsOf(list) {
  return Array.isArray(list?.rows) ? list.rows : [];
}

// A new `Call` for the page. Another call than the column's starts the
// column afresh and hands it the call's scratchpad.
function takeCall(call) {
  const id = call?.id ?? null;
  if (id !== page.column.callId) {
    const rate = page.column.player.rate;
    stopPlayer(page.column);
    page.column = newColumnState(rate);
    page.column.callId = id;
    if (call) {
      page.column.scratchpad = typeof call.scratchpad === "string" ? call.scratchpad : "";
      page.column.scratchpadOpen = page.column.scratchpad.trim() !== "";
    }
  }
  page.call = call ?? null;
}

// `orFirst`: a call that does not load (one asked for from outside whose
// record does not read) is settled as a refresh settles it, on the first
// call of a fresh list when it is not in that list.
async function selectCall(id, { orFirst = false } = {}) {
  let call;
  try {
    call = await invoke("call", { id });
  } catch {
    return; // the selection stops
  }
  page.selected = id;
  if (call === null && orFirst) {
    await refresh();
  } else {
    takeCall(call);
    if (rowsOf(page.list).find((row) => row.id === id)?.state) {
      try {
        page.list = await invoke("calls");
      } catch {
        // the old list stays
      }
    }
    draw();
  }
  const main = page.app.querySelector(".main");
  if (main) main.scrollTop = 0;
}

async function refreshCallsAndSearch() {
  try {
    page.list = await invoke("calls");
  } catch {
    // the old list stays
  }
  if (page.searchText.trim()) await search(page.searchText.trim());
  draw();
}

// The people list (on the people tab) and an open card, each kept as it
// was when its fetch fails; a card that is gone closes.
async function fetchPeople() {
  if (page.tab === "people") {
    try {
      page.people = await invoke("people");
    } catch {
      // the old list stays
    }
  }
}

async function fetchCard() {
  if (page.cardFor) {
    try {
      const card = await invoke("person", page.cardFor);
      if (card === null) closeCard();
      else page.card = card;
    } catch {
      // the old card stays
    }
  }
}

async function refreshPeopleAndCard() {
  await fetchPeople();
  await fetchCard();
  draw();
}

// Each search takes the next number; only the answer of the latest counts.
async function search(text) {
  const seq = ++page.searchSeq;
  try {
    const results = await invoke("search", { text });
    if (seq === page.searchSeq) page.results = results;
  } catch {
    // the old results stay
  }
}

// A keystroke while a typed search is on its way only notes that the text
// changed: once that answer is in (and dropped, since a later text was
// typed), the text in the field then is searched. Over thousands of calls
// a search of a short prefix takes the worker half a second or more, and
// a search per keystroke queued behind it would keep the results waiting
// for every one of them in turn.
function typeSearch(value) {
  page.searchText = value;
  const text = value.trim();
  if (!text) {
    page.searchSeq++;
    page.searchAgain = false;
    page.results = null;
    draw();
    return;
  }
  if (page.searchTyped) {
    page.searchSeq++;
    page.searchAgain = true;
    return;
  }
  page.searchTyped = search(text).then(() => {
    page.searchTyped = null;
    if (!page.searchAgain) return draw();
    page.searchAgain = false;
    typeSearch(page.searchText);
  });
}

function switchTab(tab) {
  if (tab === page.tab) return;
  page.tab = tab;
  page.column.naming = null;
  if (tab === "people") {
    page.person = null;
    invoke("people")
      .then((people) => { page.people = people; })
      .catch(() => { page.people = null; })
      .finally(draw);
  } else {
    refresh();
  }
}

async function selectPerson(row) {
  page.person = row.id;
  try {
    const card = await invoke("person", { id: row.id, from: null });
    if (card) {
      page.cardFor = { id: row.id, from: null };
      page.card = card;
      page.cardMenu = null;
      page.rename = null;
    }
  } catch {
    // the card stays closed
  }
  if (typeof row.last_call === "string" && row.last_call) selectCall(row.last_call);
  else draw();
}

async function openCard(person, from) {
  try {
    const card = await invoke("person", { id: person, from: from ?? null });
    if (!card) return;
    page.cardFor = { id: person, from: from ?? null };
    page.card = card;
    page.cardMenu = null;
    page.rename = null;
    draw();
  } catch {
    // the card stays closed
  }
}

function closeCard() {
  page.cardFor = null;
  page.card = null;
  page.cardMenu = null;
  page.rename = null;
}

// A card command answers the new card; the page then refreshes.
function cardChange(command, args) {
  invoke(command, { ...args, id: page.cardFor.id, from: page.cardFor.from })
    .then((card) => {
      if (card === null) closeCard();
      else page.card = card;
      draw();
      refresh();
    })
    .catch(() => {});
}

function importRecording() {
  invoke("import_recording")
    .then((id) => {
      if (typeof id !== "string" || !id) return;
      page.selected = id;
      refresh();
    })
    .catch(() => {});
}

// The copy command first; the web view's own clipboard when it says no.
export function copyText(text) {
  const fallback = () => window.navigator?.clipboard?.writeText?.(text)?.catch?.(() => {});
  return invoke("copy", { text })
    .then((answer) => {
      if (answer !== true) fallback();
    })
    .catch(fallback);
}

function onDocumentClick(event) {
  const target = typeof event.target?.closest === "function" ? event.target : null;
  let changed = false;
  if (!target?.closest(".rewrite") && page.column.rewriteMenu) {
    page.column.rewriteMenu = false;
    changed = true;
  }
  if (!target?.closest(".share")) {
    if (page.column.share !== "closed") {
      page.column.share = "closed";
      changed = true;
    }
    const inside = target?.closest(".popover, .chip-menu, .chip, .card-menu, .card-more, .link-more, dialog, .person-link");
    if (!inside && event.type === "click") {
      if (closeColumnMenus(page.column)) changed = true;
      if (page.cardMenu || page.rename !== null) {
        page.cardMenu = null;
        page.rename = null;
        changed = true;
      }
    }
  }
  if (changed) draw();
}

// ---- Drawing ---------------------------------------------------------------

function draw() {
  if (!page.list) return;
  const list = page.list;
  if (typeof list.lang === "string") document.documentElement.lang = list.lang;
  const kept = {
    main: page.app.querySelector(".main")?.scrollTop ?? 0,
    list: page.app.querySelector(".sidebar .items")?.scrollTop ?? 0,
    inspector: page.app.querySelector(".inspector")?.scrollTop ?? 0,
  };
  const searchField = page.app.querySelector(".search input");
  const searchFocus = searchField && document.activeElement === searchField
    ? [searchField.selectionStart, searchField.selectionEnd] : null;
  const active = document.activeElement;
  const focusedId = active && active !== document.body && page.app.contains(active) ? active.id : "";

  if (list.search === null || list.search === undefined) {
    page.searchText = "";
    page.results = null;
  }
  if (!Array.isArray(list.tabs) && page.tab !== "calls") page.tab = "calls";

  // A sidebar that would come out the same stays as it is: over thousands
  // of calls, building and laying out every row again on each refresh (the
  // poll, the window's focus) kept the window blank or stuck for a second.
  // A new selection only moves the current mark.
  const key = JSON.stringify([list, page.tab, page.searchText, page.results, page.tab === "people" ? page.people : null]);
  const keptSidebar = page.sidebarKey === key ? page.app.querySelector(":scope > .sidebar") : null;
  page.sidebarKey = key;
  if (keptSidebar) markCurrent(keptSidebar);
  const rest = [mainColumn(list)];
  if (page.card) rest.push(inspector(page.card));
  if (keptSidebar) {
    while (keptSidebar.nextSibling) keptSidebar.nextSibling.remove();
    keptSidebar.after(...rest);
  } else {
    page.app.replaceChildren(sidebar(list, kept.list), ...rest);
  }

  const main = page.app.querySelector(".main");
  if (main) main.scrollTop = kept.main;
  const items = page.app.querySelector(".sidebar .items");
  if (items) items.scrollTop = kept.list;
  const side = page.app.querySelector(".inspector");
  if (side) side.scrollTop = kept.inspector;
  const newSearch = page.app.querySelector(".search input");
  if (searchFocus && newSearch) {
    newSearch.focus();
    newSearch.setSelectionRange(...searchFocus);
  } else if (focusedId) {
    document.getElementById(focusedId)?.focus();
  }
  if (page.focusRename) {
    page.focusRename = false;
    const field = page.app.querySelector(".rename input");
    field?.focus();
    field?.select();
  }
  page.column.afterDraw?.(page.app);
  if (!page.fitSent) {
    page.fitSent = true;
    invoke("fit", { height: 0 }).catch(() => {});
  }
}

export function pixelFace(cell) {
  const size = { width: 11 * cell, height: 10 * cell };
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  attrs(svg, { ...size, viewBox: `0 0 ${size.width} ${size.height}`, class: "face", "aria-hidden": "true" });
  FACE.forEach((line, y) => {
    [...line].forEach((mark, x) => {
      if (mark !== "#") return;
      const rect = document.createElementNS("http://www.w3.org/2000/svg", "rect");
      attrs(rect, { x: x * cell, y: y * cell, width: cell, height: cell });
      svg.append(rect);
    });
  });
  return svg;
}

function emptyState(cell, text) {
  return el("div", { class: "empty" }, pixelFace(cell), el("p", {}, String(text ?? "")));
}

function sidebar(list, listScroll) {
  const parts = [];
  if (Array.isArray(list.tabs)) {
    const tabs = attrs(el("div", { class: "side-tabs" }), { role: "tablist" });
    ["calls", "people"].forEach((key, index) => {
      const tab = el("button", { type: "button", class: "side-tab", id: `side-tab-${key}` }, String(list.tabs[index] ?? ""));
      attrs(tab, { role: "tab", "aria-selected": page.tab === key });
      tab.onclick = () => switchTab(key);
      tabs.append(tab);
    });
    parts.push(tabs);
  }
  if (typeof list.search === "string") {
    const field = el("input", { type: "search", class: "input", id: "search", placeholder: list.search, value: page.searchText });
    attrs(field, { "aria-label": list.search });
    field.oninput = () => typeSearch(field.value);
    field.onkeydown = (event) => {
      if (event.key === "Escape" && field.value) {
        event.preventDefault();
        field.value = "";
        typeSearch("");
      }
    };
    parts.push(el("div", { class: "search" }, field));
  }
  const items = el("div", { class: "items" });
  if (page.searchText.trim() && page.results) items.append(...searchResults(page.results));
  else if (page.tab === "people") items.append(...peopleRows(page.people));
  else fillCallRows(items, list, listScroll);
  parts.push(items);
  if (typeof list.import_label === "string") {
    parts.push(el("div", { class: "side-foot" }, button(list.import_label, importRecording)));
  }
  return el("aside", { class: "sidebar" }, ...parts);
}

// The current call's row and the selected person's row, as the rows are drawn.
function markCurrent(side) {
  for (const node of side.querySelectorAll(".call-row, .person-row")) {
    const current = node.dataset.id === (node.classList.contains("call-row") ? page.selected : page.person);
    if (current !== node.hasAttribute("aria-current")) {
      if (current) node.setAttribute("aria-current", "true");
      else node.removeAttribute("aria-current");
    }
  }
}

// Over thousands of calls the rows come in chunks: the first ones, and as
// many more as the kept scroll position needs, at once; the rest a chunk a
// task, so that the window shows its list without first building and laying
// out every row. A sidebar drawn afresh meanwhile ends the filling of the old.
const ROW_CHUNK = 150;
const ROW_MIN_HEIGHT = 40;

function fillCallRows(items, list, scrollTop = 0) {
  const rows = rowsOf(list);
  if (!rows.length) {
    items.append(emptyState(3, list.empty));
    return;
  }
  let next = Math.min(rows.length, ROW_CHUNK + Math.ceil(scrollTop / ROW_MIN_HEIGHT));
  items.append(...rows.slice(0, next).map(callRow));
  const more = () => {
    if (!items.isConnected || next >= rows.length) return;
    const end = Math.min(rows.length, next + ROW_CHUNK);
    items.append(...rows.slice(next, end).map(callRow));
    next = end;
    setTimeout(more, 0);
  };
  if (next < rows.length) setTimeout(more, 0);
}

function callRow(row) {
  const meta = el("div", { class: "meta" }, String(row.day ?? ""), " · ", String(row.minutes ?? ""));
  if (row.state) {
    meta.append(" ", el("span", { class: `mark ${String(row.state.kind ?? "")}` }, String(row.state.text ?? "")));
  }
  const node = el("button", { type: "button", class: "call-row" },
    el("div", { class: "row-title" }, String(row.title ?? "")), meta);
  node.dataset.id = String(row.id ?? "");
  if (row.id === page.selected) attrs(node, { "aria-current": "true" });
  node.onclick = () => selectCall(row.id);
  return node;
}

function peopleRows(people) {
  const rows = rowsOf(people);
  if (!people) return [];
  if (!rows.length) return [el("p", { class: "empty-text" }, String(people.empty ?? ""))];
  return rows.map((row) => {
    const head = el("div", { class: "row-title" }, String(row.name ?? ""));
    if (row.calls !== null && row.calls !== undefined) head.append(" ", el("span", { class: "count" }, String(row.calls)));
    const node = el("button", { type: "button", class: "person-row" }, head,
      el("div", { class: "meta" }, String(row.line ?? "")));
    node.dataset.id = String(row.id ?? "");
    if (row.id === page.person) attrs(node, { "aria-current": "true" });
    node.onclick = () => selectPerson(row);
    return node;
  });
}

// The text between U+0001 and U+0002 is a matched word, drawn bold.
export function snippetNodes(snippet) {
  const nodes = [];
  const text = String(snippet ?? "");
  let rest = text;
  while (rest) {
    const open = rest.indexOf("\u0001");
    if (open < 0) { nodes.push(rest); break; }
    if (open > 0) nodes.push(rest.slice(0, open));
    const close = rest.indexOf("\u0002", open + 1);
    const word = close < 0 ? rest.slice(open + 1) : rest.slice(open + 1, close);
    nodes.push(el("b", {}, word));
    rest = close < 0 ? "" : rest.slice(close + 1);
  }
  return nodes;
}

function searchResults(results) {
  const found = Array.isArray(results.found) ? results.found : [];
  if (!found.length) return [el("p", { class: "empty-text" }, String(results.none ?? ""))];
  return found.map((entry) => {
    const hits = (Array.isArray(entry.hits) ? entry.hits : []).map((hit) => {
      const when = typeof hit.clock === "string"
        ? el("span", { class: "clock" }, hit.clock)
        : attrs(el("span", { class: "clock", title: String(results.notes ?? "") },
          outlineIcon(12, "0 0 16 16", ["M4 2.5h5.5L12 5v8.5H4z", "M6 8h4", "M6 10.5h4"])), { "aria-label": String(results.notes ?? "") });
      const node = el("button", { type: "button", class: "hit" }, when, el("span", { class: "snippet" }, ...snippetNodes(hit.snippet)));
      node.onclick = () => followHit(entry.id, hit);
      return node;
    });
    return el("div", { class: "found" },
      el("div", { class: "row-title" }, String(entry.title ?? "")),
      el("div", { class: "meta" }, String(entry.day ?? "")), ...hits);
  });
}

async function followHit(id, hit) {
  if (page.tab === "people") page.tab = "calls";
  await selectCall(id);
  if (typeof hit.at === "number" && page.call?.id === id) lightLineAt(context, hit.at, "start");
}

function mainColumn(list) {
  const main = el("div", { class: "main" });
  if (page.tab === "people") {
    const row = rowsOf(page.people).find((entry) => entry.id === page.person);
    if (!row) {
      main.append(el("div", { class: "placeholder" }, String(page.people?.pick ?? "")));
      return main;
    }
    if (!row.last_call || page.call?.id !== row.last_call) {
      main.append(el("div", { class: "placeholder" }, String(row.line ?? "")));
      return main;
    }
  }
  if (!page.call) {
    if (!rowsOf(list).length) main.append(emptyState(4, list.empty));
    else main.append(el("div", { class: "placeholder" }, String(list.pick ?? "")));
    return main;
  }
  main.append(renderCallColumn(context, page.call, page.column));
  return main;
}

// ---- Person card -----------------------------------------------------------

function linkIcon(kind) {
  const colour = linkColours[kind] ?? "#8a8a8a";
  const dot = el("span", { class: `link-icon ${kind}` });
  dot.style.background = colour;
  return dot;
}

function menuOf(items, className) {
  const menu = attrs(el("div", { class: `menu ${className}` }), { role: "menu" });
  for (const item of items) {
    if (item === "separator") {
      menu.append(attrs(el("div", { class: "separator" }), { role: "separator" }));
      continue;
    }
    const node = attrs(el("button", { type: "button", class: `item${item.danger ? " danger" : ""}` }, item.title), { role: "menuitem" });
    node.onclick = (event) => {
      event.stopPropagation();
      page.cardMenu = null;
      item.run();
      draw();
    };
    menu.append(node);
  }
  return menu;
}

function inspector(card) {
  const actions = card.actions ?? {};
  const words = card.words ?? {};
  const more = el("button", { type: "button", class: "icon-button card-more", title: String(words.more ?? "") }, "⋯");
  attrs(more, { "aria-label": String(words.more ?? ""), "aria-haspopup": "menu" });
  more.onclick = (event) => {
    event.stopPropagation();
    page.cardMenu = page.cardMenu?.kind === "card" ? null : { kind: "card" };
    draw();
  };
  const close = el("button", { type: "button", class: "icon-button card-close", title: String(words.close ?? "") }, "×");
  attrs(close, { "aria-label": String(words.close ?? "") });
  close.onclick = () => {
    closeCard();
    draw();
  };
  const head = el("div", { class: "card-head" }, el("h2", {}, String(card.name ?? "")), more, close);
  head.oncontextmenu = (event) => {
    event.preventDefault();
    page.cardMenu = { kind: "card" };
    draw();
  };
  const parts = [head];
  if (page.cardMenu?.kind === "card") {
    const items = [{ title: String(actions.rename ?? ""), run: () => { page.rename = String(card.name ?? ""); page.focusRename = true; } }];
    if (typeof actions.agents === "string") {
      const out = card.agents_out === null || card.agents_out === undefined || card.agents_out === "";
      items.push({ title: actions.agents, run: () => cardChange("set_agents_out", { out }) });
    }
    items.push("separator", {
      title: String(actions.forget ?? ""),
      danger: true,
      run: () => openConfirm({
        title: actions.forget_title, message: actions.forget_message, button: actions.forget_button,
        cancel: words.cancel, danger: true,
        onConfirm: () => {
          invoke("forget_person", { id: page.cardFor.id }).catch(() => {}).finally(() => {
            closeCard();
            refresh();
          });
        },
      }),
    });
    parts.push(menuOf(items, "card-menu"));
  }
  if (page.rename !== null) parts.push(renameBox(card));
  parts.push(el("p", { class: "fact voice" }, String(card.voice ?? "")));
  if (typeof card.agents_out === "string") parts.push(el("p", { class: "fact agents" }, card.agents_out));

  const links = Array.isArray(card.links) ? card.links : [];
  const linkSection = el("section", { class: "links" }, el("h3", {}, String(words.links ?? "")));
  if (!links.length && typeof card.no_links === "string") linkSection.append(el("p", { class: "detail" }, card.no_links));
  for (const link of links) linkSection.append(linkEntry(card, link));
  parts.push(linkSection);

  const together = card.together;
  if (together) {
    const section = el("section", { class: "together" }, el("h3", {}, String(words.together ?? "")));
    for (const line of Array.isArray(together.lines) ? together.lines : []) section.append(el("p", { class: "detail" }, String(line)));
    for (const call of Array.isArray(together.calls) ? together.calls : []) {
      const node = el("button", { type: "button", class: "together-call" }, el("span", {}, String(call.title ?? "")),
        el("span", { class: "meta" }, String(call.day ?? "")));
      node.onclick = () => selectCall(call.id);
      section.append(node);
    }
    parts.push(section);
    const groups = [together.theirs, together.yours].filter((group) => Array.isArray(group?.steps) && group.steps.length);
    if (groups.length) {
      const todo = el("section", { class: "to-do" }, el("h3", {}, String(words.to_do ?? "")));
      for (const group of groups) {
        todo.append(el("h4", {}, String(group.title ?? "")));
        for (const step of group.steps) {
          const node = el("button", { type: "button", class: "step" }, el("span", {}, String(step.text ?? "")),
            el("span", { class: "meta" }, String(step.from ?? "")));
          node.onclick = () => selectCall(step.call);
          todo.append(node);
        }
        if (typeof group.more === "string") todo.append(el("p", { class: "detail" }, group.more));
      }
      parts.push(todo);
    }
  }
  return el("aside", { class: "inspector" }, el("div", { class: "person-card" }, ...parts));
}

function renameBox(card) {
  const actions = card.actions ?? {};
  const words = card.words ?? {};
  const field = el("input", { type: "text", class: "input", value: page.rename, placeholder: String(actions.name ?? "") });
  field.oninput = () => { page.rename = field.value; };
  const save = () => {
    const name = field.value.trim();
    const current = String(card.name ?? "");
    page.rename = null;
    if (name && name !== current) cardChange("rename_person", { name });
    else draw();
  };
  field.onkeydown = (event) => {
    if (event.key === "Enter") { event.preventDefault(); save(); }
    if (event.key === "Escape") { event.preventDefault(); page.rename = null; draw(); }
  };
  return el("div", { class: "rename" },
    el("h3", {}, String(actions.rename_title ?? "")), field,
    el("div", { class: "buttons" },
      button(String(words.cancel ?? ""), () => { page.rename = null; draw(); }),
      button(String(actions.save ?? ""), save, "accent")),
    el("p", { class: "detail" }, String(actions.every_call ?? "")));
}

function linkEntry(card, link) {
  const words = card.words ?? {};
  const lang = page.list?.lang;
  const open = () => invoke("open_link", { url: link.url }).catch(() => {});
  const send = () => invoke("send_notes", {
    id: page.cardFor.id, url: link.url, from: page.cardFor.from, date: longDate(card.send_at, lang, card.hour12),
  }).catch(() => {});
  const remove = () => openConfirm({
    title: link.remove_title, message: link.remove_message, button: words.remove, cancel: words.cancel, danger: true,
    onConfirm: () => cardChange("remove_link", { url: link.url }),
  });
  const copy = () => copyText(String(link.copy ?? ""));
  const moreButton = el("button", { type: "button", class: "icon-button link-more", title: String(words.more ?? "") }, "⋯");
  attrs(moreButton, { "aria-label": String(words.more ?? ""), "aria-haspopup": "menu" });
  moreButton.onclick = (event) => {
    event.stopPropagation();
    const same = page.cardMenu?.kind === "short" && page.cardMenu.url === link.url;
    page.cardMenu = same ? null : { kind: "short", url: link.url };
    draw();
  };
  const pills = el("div", { class: "pills" }, button(String(words.open ?? ""), open, "pill"));
  if (typeof link.send === "string") {
    const pill = button(link.send, send, "pill");
    if (typeof card.send_help === "string") pill.title = card.send_help;
    pills.append(pill);
  }
  const node = el("div", { class: "person-link" },
    linkIcon(String(link.kind ?? "web")),
    el("div", { class: "link-text" },
      el("div", { class: "title" }, String(link.label ?? "")),
      el("div", { class: "handle" }, String(link.handle ?? "")),
      el("div", { class: "detail" }, String(link.seen ?? ""))),
    pills, moreButton);
  node.oncontextmenu = (event) => {
    event.preventDefault();
    page.cardMenu = { kind: "full", url: link.url };
    draw();
  };
  if (page.cardMenu?.url === link.url) {
    const items = page.cardMenu.kind === "full"
      ? [{ title: String(words.open ?? ""), run: open },
        ...(typeof link.send === "string" ? [{ title: link.send, run: send }] : []),
        { title: String(words.copy ?? ""), run: copy },
        { title: String(words.remove_link ?? ""), run: remove }]
      : [{ title: String(words.copy ?? ""), run: copy }, { title: String(words.remove_link ?? ""), run: remove }];
    node.append(menuOf(items, "card-menu"));
  }
  return node;
}

// ---- Confirmations ---------------------------------------------------------

// A modal question with a confirming and a cancelling button; the cancel
// button has the focus.
export function openConfirm({ title, message, button: yesText, cancel, danger, onConfirm }) {
  const heading = el("h2", { id: "confirm-title" }, String(title ?? ""));
  const body = el("div", { class: "body" }, heading, el("p", {}, String(message ?? "")));
  const foot = el("div", { class: "foot" });
  const dialog = attrs(el("dialog", { class: "sheet confirm" }, body, foot), { "aria-labelledby": "confirm-title" });
  const close = () => {
    if (dialog.open && typeof dialog.close === "function") dialog.close();
    dialog.remove();
    if (page?.confirm === dialog) page.confirm = null;
  };
  const yes = button(String(yesText ?? ""), () => { close(); onConfirm(); }, ...(danger ? ["danger"] : []));
  yes.id = "confirm-yes";
  const no = button(String(cancel ?? ""), close, "accent");
  no.id = "confirm-cancel";
  foot.append(yes, no);
  dialog.addEventListener("cancel", (event) => { event.preventDefault(); close(); });
  document.body.append(dialog);
  if (typeof dialog.showModal === "function") dialog.showModal();
  else dialog.setAttribute("open", "");
  if (page) page.confirm = dialog;
  no.focus();
  return dialog;
}

if (typeof document !== "undefined" && document.getElementById("app")) startNotesPage();
