// The agents pane of the settings window: the switch, the pause, one row per
// grant with its revoke confirmation, the connection sheet with its one-time
// answer, and the access log. The settings page hands in its change, fetch
// and sheet steps (`kit`).

import { invoke } from "./core.js";
import { button, el, runText } from "./common.js";
import { card, dropdown, noteRow, openConfirmSheet, row, side, textBlock, toggleSwitch } from "./settings_widgets.js";

const present = (value) => value !== null && value !== undefined;

export function renderAgents(m, kit) {
  const agentsChange = (command, args) => kit.change(command, args);
  const rows = [
    row(textBlock(m.switch_title, m.switch_explain, "switch-title"),
      toggleSwitch(m.on, "switch-title", (on) => agentsChange("set_on", { on }))),
  ];
  if (m.on === true) {
    if (present(m.memory_off)) rows.push(noteRow(m.memory_off));
    const pause = m.pause ?? {};
    rows.push(row(textBlock(m.pause_title, null),
      pause.kind === "menu"
        ? dropdown(pause.title, pause.choices ?? [], (choice) => agentsChange("pause", { choice: choice.id }))
        : side(el("span", { class: "detail" }, runText(pause.until, m.lang)),
          button(pause.resume, () => agentsChange("unpause")))));
    if (present(m.empty)) rows.push(noteRow(m.empty));
    for (const grant of m.grants ?? []) {
      const line = (grant.line ?? []).map((run) => runText(run, m.lang)).join(" · ");
      const revoke = el("button", { type: "button", class: "link small" }, grant.revoke);
      revoke.onclick = () => confirmRevoke(grant, m, kit);
      rows.push(row(textBlock(grant.name, line), revoke));
    }
    const connect = button(m.connect, () => openConnect(kit), "accent");
    connect.id = "agents-connect";
    const log = button(m.log, () => openLog(kit));
    log.id = "agents-log";
    rows.push(el("div", { class: "row buttons" }, connect, log));
  }
  return [card(...rows), el("p", { class: "footer" }, m.footer)];
}

function confirmRevoke(grant, m, kit) {
  openConfirmSheet(kit, {
    id: "revoke", title: grant.confirm, message: m.confirm_message, confirm: m.revoke, cancel: m.cancel,
    onConfirm: () => kit.change("revoke", { id: grant.id }),
  });
}

// ---- The connection sheet ----------------------------------------------------

function field(label, control) {
  return el("label", { class: "field" }, el("span", {}, label), control);
}

function select(id, choices, chosen) {
  const node = el("select", { class: "select", id });
  for (const choice of choices ?? []) {
    node.append(el("option", { value: choice.id, selected: choice.id === chosen }, choice.title));
  }
  return node;
}

function openConnect(kit) {
  invoke("connect_sheet")
    .then((s) => {
      const sheet = kit.openSheet("connect", s.title, true);
      const name = el("input", { type: "text", class: "input", id: "connect-name", placeholder: s.prompt, spellcheck: false,
        autocomplete: "off" });
      const preset = select("connect-preset", s.presets, s.chosen?.preset);
      const since = select("connect-since", s.since, s.chosen?.since);
      const lasts = select("connect-lasts", s.lasts, s.chosen?.lasts);
      const form = el("form", { class: "connect-form" },
        field(s.name, name), field(s.reads, preset), field(s.calls, since), field(s.lasts_title, lasts));
      sheet.body.append(form);

      const connect = button(s.connect, null, "accent");
      connect.id = "connect-submit";
      connect.disabled = true;
      const cancel = button(s.cancel, () => kit.closeSheet(sheet));
      sheet.foot.append(connect, cancel);

      name.oninput = () => {
        const typed = name.value;
        invoke("connect_name", { typed })
          .then((trimmed) => {
            if (name.value === typed) connect.disabled = trimmed === null || trimmed === undefined;
          })
          .catch(() => {});
      };
      // The button stands in the sheet's foot, outside the form: both submit.
      const submit = () => {
        if (connect.disabled) return;
        connect.disabled = true;
        invoke("connect", { name: name.value, preset: preset.value, since: since.value, lasts: lasts.value })
          .then((answer) => {
            showAnswer(sheet, s, answer, kit);
            kit.fetch();
          })
          .catch(() => {
            kit.closeSheet(sheet);
            kit.fetch();
          });
      };
      connect.onclick = submit;
      form.onsubmit = (event) => {
        event.preventDefault();
        submit();
      };
      name.focus();
      kit.fit();
    })
    .catch(() => {});
}

function showAnswer(sheet, s, answer, kit) {
  const heading = sheet.body.firstChild;
  sheet.body.replaceChildren(heading,
    el("p", {}, s.key),
    copyBlock(answer.token, s, "copy-token"),
    el("p", { class: "detail" }, s.claude),
    copyBlock(answer.claude_code, s, "copy-claude"),
    el("p", { class: "detail" }, s.others),
    copyBlock(answer.mcp_config, s, "copy-config"));
  const done = button(s.done, () => kit.closeSheet(sheet), "accent");
  done.id = "connect-done";
  sheet.foot.replaceChildren(done);
  // The key shows only this once: Escape no longer closes the sheet.
  sheet.keep = true;
  done.focus();
  kit.fit();
}

function copyBlock(text, s, id) {
  const copy = button(s.copy, () => {
    invoke("copy", { text })
      .then((copied) => (copied === true ? true : writeClipboard(text)))
      .catch(() => writeClipboard(text))
      .then((copied) => {
        if (copied) copy.textContent = s.copied;
      });
  });
  copy.id = id;
  return el("div", { class: "copyable" }, el("pre", { class: "code" }, String(text ?? "")), copy);
}

// The page's own clipboard, when the process could not copy.
function writeClipboard(text) {
  const clipboard = window.navigator?.clipboard;
  if (!clipboard?.writeText) return false;
  return clipboard.writeText(String(text)).then(() => true, () => false);
}

// ---- The access log --------------------------------------------------------------

export function logTime(at, lang, hour12) {
  const when = new Date(Number(at) * 1000);
  if (!Number.isFinite(when.getTime())) return "";
  try {
    return new Intl.DateTimeFormat(lang || undefined, { dateStyle: "short", timeStyle: "short", hour12: hour12 === true })
      .format(when);
  } catch {
    return new Intl.DateTimeFormat(undefined, { dateStyle: "short", timeStyle: "short", hour12: hour12 === true })
      .format(when);
  }
}

function openLog(kit) {
  invoke("log")
    .then((log) => {
      const sheet = kit.openSheet("log", log.title, true);
      if (present(log.empty)) {
        sheet.body.append(el("p", {}, log.empty));
      } else {
        sheet.body.append(el("ul", { class: "list" }, ...(log.rows ?? []).map((entry) => el("li", { class: "entry" },
          el("div", { class: "head" },
            el("span", { class: "who" }, entry.who),
            el("span", { class: "tool" }, entry.tool),
            el("span", { class: "when" }, logTime(entry.at, log.lang, log.hour12))),
          present(entry.refused) ? el("div", { class: "detail refused" }, entry.refused) : null,
          entry.calls ? el("div", { class: "detail calls" }, entry.calls) : null))));
      }
      const done = button(log.done, () => kit.closeSheet(sheet), "accent");
      done.id = "log-done";
      sheet.foot.append(done);
      done.focus();
      kit.fit();
    })
    .catch(() => {});
}
