// The notes pane of the settings window: the name, the notes model and its
// download, the models on disk, the cloud engine, the export folder, the
// switches and the dictionary. The settings page hands in its change and
// fetch steps; this module only draws and wires controls.

import { invoke } from "./core.js";
import { attrs, button, el, outlineIcon } from "./common.js";
import { card, chosenIndex, progressBar, row, select, textBlock, toggleSwitch } from "./settings_widgets.js";

const cross = ["M1.5 1.5l5 5", "M6.5 1.5l-5 5"];
const present = (value) => value !== null && value !== undefined;

// What the user has typed into the word field, kept across renders.
let typedWord = "";

// The pane's entry in the settings page's table. `ui` holds the page's
// steps: `change(command, args)` sends a change and draws the answer,
// `fetch()` fetches the pane, `fit()` reports the height.
export function notesPane(ui) {
  const notesChange = (request) => ui.change("notes_change", { change: request });

  function modelRow(model) {
    const block = el("div", { class: "text", id: "notes-model-text" },
      el("div", { class: "title", id: "notes-model-title" }, model.title),
      el("div", { class: "detail" }, model.line));
    if (present(model.speed_tier)) {
      block.append(el("div", { class: "detail speed-badge", id: "notes-speed-badge" },
        el("span", { class: `dot speed-${model.speed_tier.tier}` }), model.speed_tier.label));
    }
    if (present(model.share)) block.append(progressBar(model.share, model.line));
    if (present(model.try_again)) {
      const retry = button(model.try_again, () => ui.change("notes_try_again"));
      retry.id = "notes-try-again";
      block.append(el("div", { class: "under" }, retry));
    }
    const choices = model.choices ?? [];
    return row(block, select("notes-model", "notes-model-title", choices, chosenIndex(choices, model.chosen),
      (key) => notesChange({ kind: "model", id: key }), model.unavailable ?? []));
  }

  function inventoryRow(m) {
    const pills = m.models_inventory.map((entry) => {
      const badge = el("span", { class: entry.installed ? "inv-badge ready" : "inv-badge" }, entry.status_label);
      let remove = null;
      if (present(entry.remove_label)) {
        remove = el("button", { type: "button", class: "remove", title: entry.remove_label },
          outlineIcon(8, "0 0 8 8", cross, 1.2));
        attrs(remove, { "aria-label": entry.remove_label });
        remove.onclick = () => ui.change("delete_notes_model", { id: entry.id });
      }
      return el("span", { class: entry.active ? "inv-pill active" : "inv-pill" }, entry.title, badge, remove);
    });
    return el("div", { class: "row inv-row" },
      el("div", { class: "text" },
        present(m.voice_models_status) ? el("div", { class: "detail" }, m.voice_models_status) : null,
        el("div", { class: "inv-list" }, ...pills)));
  }

  function cloudRows(cloud) {
    const choices = cloud.choices ?? [];
    const provider = select("cloud-provider", "cloud-provider-title", choices, chosenIndex(choices, cloud.provider),
      (key) => notesChange({ kind: "cloudProvider", provider: key }));
    const rows = [row(textBlock(cloud.title, cloud.text, "cloud-provider-title"), provider)];
    if (cloud.provider === "local") return rows;

    // The key is never shown: the field starts empty every time.
    const key = el("input", {
      type: "password", class: "input key", id: "cloud-api-key", value: "",
      placeholder: cloud.has_key ? "••••••••" : cloud.key_prompt, autocomplete: "off",
    });
    attrs(key, { "aria-labelledby": "cloud-key-title" });
    key.onchange = () => {
      if (key.value.trim() !== "") notesChange({ kind: "cloudApiKey", key: key.value });
    };
    const model = el("input", {
      type: "text", class: "input model", id: "cloud-model-override", value: cloud.model ?? "",
      placeholder: cloud.model_prompt, spellcheck: false,
    });
    attrs(model, { "aria-labelledby": "cloud-model-title" });
    model.onchange = () => {
      if (model.value !== cloud.model) notesChange({ kind: "cloudModel", model: model.value });
    };
    rows.push(
      row(textBlock(cloud.key_prompt, cloud.has_key ? cloud.saved : null, "cloud-key-title"), key),
      row(textBlock(cloud.model_prompt, null, "cloud-model-title"), model));
    return rows;
  }

  function exportRow(folder) {
    const field = el("input", {
      type: "text", class: "input folder", id: "export-folder", value: folder.value ?? "",
      placeholder: "~/Documents/Yolt", spellcheck: false,
    });
    attrs(field, { "aria-labelledby": "export-folder-title" });
    const save = button(folder.action, () => {
      invoke("set_export_folder", { folder: field.value })
        .then(() => invoke("export_all_to_folder"))
        .then((written) => { save.textContent = `${folder.action} (${written})`; })
        .catch(() => {});
    });
    save.id = "export-folder-sync";
    const blank = () => field.value.trim() === "";
    save.disabled = blank();
    field.oninput = () => { save.disabled = blank(); };
    field.onchange = () => {
      invoke("set_export_folder", { folder: field.value }).catch(() => {}).then(() => ui.fetch());
    };
    return row(textBlock(folder.title, null, "export-folder-title"), el("div", { class: "side" }, field, save));
  }

  function dictionaryCard(dictionary) {
    const tags = (dictionary.words ?? []).map((entry) => {
      const remove = el("button", { type: "button", class: "remove", title: entry.remove },
        outlineIcon(8, "0 0 8 8", cross, 1.2));
      attrs(remove, { "aria-label": entry.remove });
      remove.onclick = () => notesChange({ kind: "removeWord", word: entry.word });
      return el("span", { class: "tag" }, entry.word, remove);
    });
    const field = el("input", {
      type: "text", class: "input word", id: "add-word", value: typedWord, placeholder: dictionary.prompt,
    });
    attrs(field, { "aria-label": dictionary.prompt });
    const add = button(dictionary.add, () => addWord(), "accent");
    add.id = "add-word-button";
    const blank = () => field.value.trim() === "";
    add.disabled = blank();
    field.oninput = () => {
      typedWord = field.value;
      add.disabled = blank();
    };
    function addWord() {
      if (blank()) return;
      const word = field.value;
      typedWord = "";
      field.value = "";
      add.disabled = true;
      notesChange({ kind: "addWord", word });
      field.focus();
    }
    field.onkeydown = (event) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      addWord();
    };
    return card(
      el("div", { class: "row note" }, el("div", { class: "text detail" }, dictionary.text)),
      tags.length ? row(el("div", { class: "tags" }, ...tags)) : null,
      row(field, add));
  }

  function render(m) {
    const name = el("input", {
      type: "text", class: "input name", id: "your-name", value: m.name ?? "", placeholder: m.me, spellcheck: false,
    });
    attrs(name, { "aria-labelledby": "your-name-title" });
    name.onchange = () => {
      if (name.value !== m.name) notesChange({ kind: "yourName", name: name.value });
    };

    const names = textBlock(m.names.title, m.names.text, "names-title");
    if (present(m.names_note)) names.append(el("div", { class: "detail caution" }, m.names_note));

    return [
      card(
        row(textBlock(m.your_name.title, m.your_name.text, "your-name-title"), name),
        modelRow(m.model),
        m.models_inventory?.length ? inventoryRow(m) : null,
        ...(present(m.cloud) ? cloudRows(m.cloud) : []),
        row(textBlock(m.keep_audio.title, m.keep_audio.text, "keep-audio-title"),
          toggleSwitch(m.keep, "keep-audio-title", (on) => notesChange({ kind: "keepAudio", on }))),
        present(m.export_folder) ? exportRow(m.export_folder) : null,
        row(names, toggleSwitch(m.names_on, "names-title", (on) => notesChange({ kind: "names", on })))),
      el("h2", { class: "section" }, m.dictionary.title),
      dictionaryCard(m.dictionary),
    ];
  }

  // An answer that differs from the one drawn only in `model` rebuilds the
  // model row alone, so fields being edited keep their text and focus.
  function patch(previousText, answer, text) {
    if (previousText === undefined) return false;
    const previous = JSON.parse(previousText);
    previous.model = answer.model;
    const block = document.getElementById("notes-model-text");
    if (JSON.stringify(previous) !== text || !block) return false;
    const focused = document.activeElement?.id;
    block.closest(".row").replaceWith(modelRow(answer.model));
    if (focused === "notes-model" || focused === "notes-try-again") document.getElementById(focused)?.focus();
    ui.fit();
    return true;
  }

  return { command: "notes_pane", render, patch, pollMs: 1000 };
}
