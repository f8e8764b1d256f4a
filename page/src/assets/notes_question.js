// The call's question panel: the recipe pills, the question field and the answer.

import { invoke } from "./core.js";
import { attrs, button, el } from "./common.js";
import { inlineNodes, str } from "./notes_text.js";
import { seek } from "./notes_player.js";

export function answerParagraphs(text, marked) {
  return str(text).split("\n").map((line) => line.trim()).filter(Boolean)
    .map((line) => el("p", {}, ...marked(line.replace(/^[-*•]\s*/u, "• "))));
}

export function questionPanel(ctx, call, s) {
  const v2 = call.v2;
  const ask = (recipe, question) => {
    if (s.asking) return;
    s.asking = true;
    s.error = false;
    s.answer = null;
    ctx.draw();
    invoke("ask_call", { id: call.id, recipe, question })
      .then((answer) => { s.answer = typeof answer === "string" ? answer : ""; })
      .catch(() => { s.error = true; })
      .finally(() => {
        s.asking = false;
        if (ctx.page.column === s) ctx.draw();
      });
  };
  const pills = el("div", { class: "pills" });
  for (const [id, title] of Array.isArray(v2.recipes) ? v2.recipes : []) {
    const pill = button(str(title), () => ask(id, ""), "pill");
    pill.disabled = s.asking;
    pills.append(pill);
  }
  const field = el("input", { type: "text", class: "input", placeholder: str(v2.ask_placeholder), value: s.question, disabled: s.asking });
  field.oninput = () => { s.question = field.value; };
  const send = () => {
    const question = s.question.trim();
    if (question && !s.asking) ask("custom", question);
  };
  field.onkeydown = (event) => {
    if (event.key === "Enter") { event.preventDefault(); send(); }
  };
  const go = button("→", send, "send");
  go.disabled = s.asking;
  const panel = el("section", { class: "question" }, el("h2", {}, str(v2.ask_title)), pills, el("div", { class: "ask-row" }, field, go));
  if (s.asking) panel.append(attrs(el("div", { class: "endless" }, el("span", {})), { role: "progressbar" }));
  if (s.error) panel.append(el("p", { class: "ask-failed" }, str(v2.ask_failed ?? "Couldn't answer right now.")));
  else if (s.answer !== null) {
    const marked = (text) => inlineNodes(text, (seconds) => seek(ctx, call, s, seconds), v2.play_from);
    panel.append(el("div", { class: "answer" }, ...answerParagraphs(s.answer, marked)));
  }
  return panel;
}
