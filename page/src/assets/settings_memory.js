// The memory pane of the settings window: the switch, pause, rebuild, forget, voices and calendar feed.

import { invoke } from "./core.js";
import { attrs, button, el, runText } from "./common.js";
import { card, dropdown, openConfirmSheet, row, side, textBlock, toggleSwitch } from "./settings_widgets.js";

// The pane's entry in the settings page's table. `ui` holds the page's
// steps: `change(command, args)` sends a change and draws the answer,
// `fetch()` fetches the pane, `openSheet`, `closeSheet` and `fit`.
export function memoryPane(ui) {
  // A change request carries its tag in `change` beside its own field.
  function memoryChange(request) {
    ui.change("memory_change", { change: request });
  }

  function renderMemory(m) {
    const pauseRow = m.pause === null || m.pause === undefined ? null
      : row(textBlock(m.pause_title, null),
        m.pause.kind === "menu"
          ? dropdown(m.pause.title, m.pause.choices ?? [], (choice) => memoryChange({ change: "pause", pause: choice.id }))
          : side(el("span", { class: "detail" }, runText(m.pause.until, m.lang)),
            button(m.pause.resume, () => memoryChange({ change: "resume" }))));

    const rebuild = m.rebuild === null || m.rebuild === undefined ? null
      : button(m.rebuild, () => memoryChange({ change: "rebuild" }));
    if (rebuild) rebuild.id = "rebuild";
    const forget = button(m.forget, () => openForgetConfirmation(m.confirm));
    forget.id = "forget";

    const show = button(m.voices.show, () => invoke("show_people").catch(() => {}));
    show.id = "show-people";
    show.disabled = m.voices.people !== true;

    return [
      card(
        row(textBlock(m.remember.title, m.remember.text, "remember-title"),
          toggleSwitch(m.on, "remember-title", (on) => memoryChange({ change: "on", on }))),
        pauseRow,
        row(textBlock(m.memory, null), side(rebuild, forget))),
      el("p", { class: "footer" }, m.footer),
      card(row(textBlock(m.voices.title, m.voices.text), show)),
      m.calendar_ics === null || m.calendar_ics === undefined ? null : calendarCard(m.calendar_ics),
    ];
  }

  function calendarCard(calendar) {
    const block = textBlock(calendar.title, calendar.hint, "calendar-ics-title");
    const preview = el("div", { class: "detail preview", id: "calendar-briefs-preview" });
    block.append(preview);
    const field = el("input", {
      type: "text", class: "input url", id: "calendar-ics-url", value: calendar.value ?? "",
      placeholder: "https://…/.ics", spellcheck: false,
    });
    attrs(field, { "aria-labelledby": "calendar-ics-title" });
    field.onchange = () => {
      invoke("set_calendar_ics", { source: field.value })
        .catch(() => {})
        .then(() => {
          refreshBriefs(field.value, calendar.brief_title);
          ui.fetch();
        });
    };
    return card(row(block, field));
  }

  // Once the pane is in the document, its preview line asks for the briefs.
  function briefsAtRender(m) {
    const calendar = m.calendar_ics;
    if (calendar && String(calendar.value ?? "").trim() !== "") refreshBriefs(calendar.value, calendar.brief_title);
  }

  // The preview line: the titles of the briefs about to start, or nothing.
  function refreshBriefs(source, briefTitle) {
    const show = (text) => {
      const preview = document.getElementById("calendar-briefs-preview");
      if (preview) preview.textContent = text;
      ui.fit();
    };
    if (String(source).trim() === "") {
      show("");
      return;
    }
    invoke("upcoming_briefs", { horizonMinutes: 180 })
      .then((briefs) => {
        // A brief carries its event's title at the top; an `event` object is read too.
        const titles = (Array.isArray(briefs) ? briefs : [])
          .map((brief) => brief?.title ?? brief?.event?.title)
          .filter((title) => typeof title === "string");
        show(titles.length ? `${briefTitle}: ${titles.join(" · ")}` : "");
      })
      .catch(() => {});
  }

  function openForgetConfirmation(confirm) {
    openConfirmSheet(ui, {
      id: "forget", title: confirm.title, message: confirm.message, confirm: confirm.button, cancel: confirm.cancel,
      onConfirm: () => memoryChange({ change: "forgetEverything" }),
    });
  }

  return { command: "memory_pane", render: renderMemory, drawn: briefsAtRender };
}
