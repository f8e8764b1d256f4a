// The call's notes editing: the editing bar with its rewrite menu, the scratchpad and the editor.

import { invoke } from "./core.js";
import { attrs, button, chevron, el } from "./common.js";
import { str } from "./notes_text.js";

export function editingBar(ctx, call, s) {
  const v2 = call.v2;
  const edit = button(s.editing ? str(v2.editing_notes) : str(v2.edit_notes), () => {
    if (s.editing) {
      s.editing = false;
      ctx.draw();
      return;
    }
    s.rewriteMenu = false;
    invoke("notes_markdown", { id: call.id })
      .then((text) => { s.draft = typeof text === "string" ? text : ""; })
      .catch(() => { s.draft = ""; })
      .finally(() => {
        s.editing = true;
        ctx.draw();
      });
  }, "edit");
  attrs(edit, { "aria-pressed": s.editing });
  const rewrite = el("button", { type: "button", class: "button", title: str(v2.rewrite_title), disabled: s.rewriting },
    s.rewriting ? str(v2.rewriting) : str(v2.rewrite), chevron());
  attrs(rewrite, { "aria-haspopup": "menu", "aria-expanded": s.rewriteMenu });
  rewrite.onclick = (event) => {
    event.stopPropagation();
    s.rewriteMenu = !s.rewriteMenu;
    ctx.draw();
  };
  const holder = el("div", { class: "rewrite" }, rewrite);
  if (s.rewriteMenu) {
    const menu = attrs(el("div", { class: "menu" }), { role: "menu" });
    for (const [id, title] of Array.isArray(v2.templates) ? v2.templates : []) {
      const item = attrs(el("button", { type: "button", class: "item" }, str(title)), { role: "menuitemradio", "aria-checked": id === call.template });
      item.onclick = (event) => {
        event.stopPropagation();
        s.rewriteMenu = false;
        s.rewriting = true;
        ctx.draw();
        invoke("rewrite_notes", { id: call.id, template: id })
          .then((next) => {
            s.rewriting = false;
            ctx.callChanged(next);
            ctx.draw();
            ctx.refreshCalls();
          })
          .catch(() => {
            s.rewriting = false;
            ctx.draw();
          });
      };
      menu.append(item);
    }
    holder.append(menu);
  }
  const mine = button(str(v2.my_notes), () => {
    s.scratchpadOpen = !s.scratchpadOpen;
    ctx.draw();
  });
  attrs(mine, { "aria-pressed": s.scratchpadOpen });
  return el("div", { class: "editing-bar" }, edit, holder, mine);
}

export function scratchpadCard(ctx, call, s) {
  const v2 = call.v2;
  const field = el("textarea", { class: "input", rows: 3, placeholder: str(v2.scratchpad_hint), value: s.scratchpad });
  field.oninput = () => { s.scratchpad = field.value; };
  field.onblur = () => invoke("save_scratchpad", { id: call.id, text: field.value }).catch(() => {});
  return el("div", { class: "card scratchpad" },
    el("div", { class: "scratchpad-head" }, el("span", { class: "title" }, str(v2.my_notes)), el("span", { class: "tag" }, str(v2.anchored))),
    field);
}

export function editor(ctx, call, s) {
  const v2 = call.v2;
  const field = el("textarea", { class: "input code-field", rows: 14, value: s.draft });
  field.oninput = () => { s.draft = field.value; };
  const save = button(str(v2.save), () => {
    s.saving = true;
    ctx.draw();
    invoke("save_notes_edit", { id: call.id, markdown: s.draft })
      .then((next) => {
        s.saving = false;
        s.editing = false;
        ctx.callChanged(next);
        ctx.draw();
        ctx.refreshCalls();
      })
      .catch(() => {
        s.saving = false;
        ctx.draw();
      });
  }, "accent");
  save.disabled = s.saving;
  return el("div", { class: "editor" }, el("h2", {}, str(v2.editing_notes)), field,
    el("div", { class: "buttons" }, button(str(v2.cancel), () => { s.editing = false; ctx.draw(); }), save));
}
