// The general pane of the settings window: the brand, switches, update check, report and notices.

import { invoke } from "./core.js";
import { attrs, button, el, outlineIcon } from "./common.js";
import { iconUrl } from "./128x128@2x.js";
import { card, row, textBlock, toggleSwitch } from "./settings_widgets.js";

const checkMark = ["M2.5 6.5 5 9l4.5-5.5"];

const COPIED_MS = 3000;

// The pane's drawing, given the settings page's steps: `change(command,
// args)` sends a change and draws the answer, `rerender()` draws the last
// answer again, `openSheet`, `closeSheet` and `fit`. The update check's
// state, the report's copied mark and the status line live as long as the page.
export function createGeneralPane(ui) {
  let update = { state: "idle", version: "" };
  let copiedUntil = 0;
  const status = attrs(el("span", { class: "status-only" }), { role: "status" });

  function switchRow(toggle, titleId, command) {
    return row(textBlock(toggle.title, toggle.text, titleId),
      toggleSwitch(toggle.on, titleId, (on) => ui.change(command, { on })));
  }

  function renderGeneral(m) {
    const brand = el("div", { class: "row brand" },
      el("img", { src: iconUrl, alt: "", width: 44, height: 44, class: "brand-icon" }),
      el("div", { class: "text" },
        el("div", { class: "head" },
          el("span", { class: "pixel name" }, "YOLT"),
          m.version === null || m.version === undefined ? null : el("span", { class: "version-badge" }, m.version)),
        el("div", { class: "detail" }, m.tagline)));

    const settings = card(
      switchRow(m.sound, "sound-title", "set_sound"),
      m.login ? switchRow(m.login, "login-title", "set_login") : null,
      m.updates ? switchRow(m.updates, "updates-title", "set_updates") : null,
      m.check_updates === null || m.check_updates === undefined ? null : updateRow(m),
      switchRow(m.diagnostics, "diagnostics-title", "set_diagnostics"),
      row(textBlock(m.something_wrong.title, m.something_wrong.text, "something-wrong-title"), reportButton(m)),
      status);

    const how = (m.how_lines ?? []).map((line) => row(textBlock(line.title, line.text)));
    const acknowledgements = el("button", { type: "button", class: "link small", id: "acknowledgements" },
      m.acknowledgements);
    acknowledgements.onclick = openAcknowledgements;

    return [
      card(brand),
      settings,
      el("h2", { class: "section" }, m.how),
      card(...how),
      el("div", { class: "after" }, acknowledgements),
    ];
  }

  function fillVersion(template, version) {
    return template.replace("%@", version);
  }

  function updateRow(m) {
    const { state, version } = update;
    const title = m.version === null || m.version === undefined ? m.check_updates : `Yolt ${m.version}`;
    let detail = null;
    let label = m.check_updates;
    let disabled = false;
    let accent = false;
    let onClick = checkForUpdates;
    if (state === "checking") {
      detail = m.checking_updates ?? m.check_updates;
      disabled = true;
    } else if (state === "latest") {
      detail = m.up_to_date ?? null;
    } else if (state === "error") {
      detail = m.cant_check ?? null;
    } else if (state === "available") {
      label = fillVersion(m.update_to ?? "Update to Yolt %@", version);
      accent = true;
      onClick = () => applyUpdate(version);
    } else if (state === "updating") {
      detail = fillVersion(m.updating_to ?? "Updating to Yolt %@…", version);
      disabled = true;
    }
    const node = button(label, onClick, ...(accent ? ["accent"] : []));
    node.id = "check-updates";
    node.disabled = disabled;
    return row(textBlock(title, detail, "updates-check-title"), node);
  }

  function setUpdate(state, version = "") {
    update = { state, version };
    ui.rerender();
  }

  function checkForUpdates() {
    setUpdate("checking");
    invoke("check_for_updates")
      .then((answer) => {
        const available = answer?.available;
        if (available === null || available === undefined) setUpdate("latest");
        else setUpdate("available", String(available));
      })
      .catch(() => setUpdate("error"));
  }

  function applyUpdate(version) {
    setUpdate("updating", version);
    invoke("apply_app_update")
      .catch(() => {})
      .then(() => setUpdate("idle"));
  }

  function reportButton(m) {
    const copied = Date.now() < copiedUntil;
    const node = el("button", { type: "button", id: "copy-report", class: copied ? "button report copied" : "button report" },
      el("span", { class: "label" }, m.copy_report),
      el("span", { class: "label done" }, outlineIcon(12, "0 0 12 12", checkMark, 1.5), m.report_copied));
    node.onclick = () => {
      invoke("copy_report")
        .then((answer) => {
          if (answer !== true) return;
          copiedUntil = Date.now() + COPIED_MS;
          document.getElementById("copy-report")?.classList.add("copied");
          status.textContent = m.report_copied;
          setTimeout(() => {
            if (Date.now() < copiedUntil) return;
            document.getElementById("copy-report")?.classList.remove("copied");
            status.textContent = "";
          }, COPIED_MS);
        })
        .catch(() => {});
    };
    return node;
  }

  function openAcknowledgements() {
    invoke("acknowledgements")
      .then((answer) => {
        const sheet = ui.openSheet("acknowledgements", answer.title, false);
        // Long notices scroll: the text takes the focus too, so the keys
        // can scroll it.
        sheet.body.append(el("pre", { class: "notices", tabIndex: 0 }, answer.text));
        const done = button(answer.done, () => ui.closeSheet(sheet), "accent");
        sheet.foot.append(done);
        done.focus();
        ui.fit();
      })
      .catch(() => {});
  }

  return { render: renderGeneral };
}
