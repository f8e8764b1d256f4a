// The devices pane of the settings window: the devices, their removal, pairing and the voices switch.

import { invoke } from "./core.js";
import { button, el, outlineIcon } from "./common.js";
import { qrImage } from "./qr.js";
import { card, noteRow, row, textBlock, toggleSwitch } from "./settings_widgets.js";

// The 18-pixel outline icon of each kind of device.
const deviceIcons = {
  phone: ["M6 1.5h6a1 1 0 0 1 1 1v13a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1v-13a1 1 0 0 1 1-1z", "M8 14h2"],
  pc: ["M2 3.5h14v9H2z", "M6.5 15.5h5", "M9 12.5v3"],
  mac: ["M3.5 4h11v8h-11z", "M1.5 14h15"],
};

function buttonText(buttons, role, fallback) {
  return (buttons ?? []).find((entry) => entry?.role === role)?.text ?? fallback;
}

// The pane's entry in the settings page's table. `ui` holds the page's
// steps: `change(command, args)` sends a change and draws the answer,
// `openSheet`, `closeSheet` and `fit`.
export function devicesPane(ui) {
  function renderDevices(m) {
    const rows = (m.rows ?? []).map((device) => {
      const status = device.away === null || device.away === undefined ? device.status : `${device.status} · ${device.away}`;
      const icon = outlineIcon(18, "0 0 18 18", deviceIcons[device.kind] ?? deviceIcons.pc);
      icon.classList.add("device-icon");
      const remove = device.remove ? button(device.remove.text, () => askRemoval(device.device)) : null;
      return row(icon, textBlock(device.name, status), remove);
    });
    const add = button(m.add.text, openPairing, "accent");
    add.id = "add-device";
    const says = m.says === null || m.says === undefined ? null : noteRow(m.says);
    return [
      card(says, ...rows, el("div", { class: "row buttons" }, add)),
      m.voices ? card(row(textBlock(m.voices.title, m.voices.says, "devices-voices-title"),
        toggleSwitch(m.voices.on, "devices-voices-title", (on) => ui.change("devices_set_voices", { on })))) : null,
    ];
  }

  function askRemoval(device) {
    invoke("devices_pane", { removing: device })
      .then((answer) => {
        const confirm = answer?.confirm;
        if (!confirm) return;
        const sheet = ui.openSheet("remove-device", confirm.title, false);
        sheet.body.append(el("p", {}, confirm.says));
        const cancel = button(buttonText(confirm.buttons, "cancel", "Cancel"), () => ui.closeSheet(sheet));
        const remove = button(buttonText(confirm.buttons, "destructive", "Remove"), () => {
          ui.closeSheet(sheet);
          ui.change("devices_remove", { device: confirm.device });
        }, "danger");
        sheet.foot.append(cancel, remove);
        cancel.focus();
        ui.fit();
      })
      .catch(() => {});
  }

  function openPairing() {
    invoke("devices_add_code")
      .then((answer) => {
        const sheet = ui.openSheet("add-device", answer.title, false);
        fillPairing(sheet, answer);
      })
      .catch(() => {});
  }

  function fillPairing(sheet, answer) {
    const pairing = answer?.pairing ?? {};
    const present = (value) => value !== null && value !== undefined;
    const heading = sheet.body.firstChild;
    heading.textContent = answer?.title ?? heading.textContent;
    const qr = present(pairing.qr) ? qrImage(String(pairing.qr)) : null;
    // replaceChildren would write a null as the text "null".
    sheet.body.replaceChildren(...[heading,
      present(pairing.says) ? el("p", {}, pairing.says) : null,
      qr ? el("div", { class: "qr-box" }, qr) : null,
      present(pairing.digits) ? el("div", { class: "pair-digits" }, String(pairing.digits).replace(/^(\d{3})(\d{3})$/, "$1 $2")) : null,
      ...(pairing.notes ?? []).map((note) => el("p", { class: "detail qr-note" }, note))].filter(Boolean));
    const buttons = (pairing.buttons ?? []).map((entry) => {
      if (entry.id === "new_code") {
        return button(entry.text, () => {
          invoke("devices_add_code").then((next) => fillPairing(sheet, next)).catch(() => {});
        }, "accent");
      }
      return button(entry.text, () => ui.closeSheet(sheet), ...(entry.role === "primary" ? ["accent"] : []));
    });
    if (!buttons.length) buttons.push(button("Close", () => ui.closeSheet(sheet)));
    sheet.foot.replaceChildren(...buttons);
    ui.fit();
  }

  return { command: "devices_pane", args: { removing: null }, render: renderDevices, keepsFocus: false };
}
