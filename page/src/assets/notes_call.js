// The call column of the notes window: one `Call` drawn top to bottom and the
// state that belongs to the call being shown (transcript, popovers, menus,
// editor, question, player); each concern draws in a module of its own. The
// page (notes.js) owns the refresh and hands in a context: draw, refresh,
// copy, openCard, confirm, refreshCalls, refreshPeople, callChanged,
// clearSelection.

import { invoke } from "./core.js";
import { attrs, button, el, outlineIcon } from "./common.js";
import { inlineNodes, lines, speakerColour, str, timeStamp } from "./notes_text.js";
import { playerBar, seek } from "./notes_player.js";
import { shareControl } from "./notes_share.js";
import { chipRow } from "./notes_naming.js";
import { editingBar, editor, scratchpadCard } from "./notes_editor.js";
import { questionPanel } from "./notes_question.js";
import { transcriptBlock } from "./notes_transcript.js";

const noticeIcons = {
  memory: ["M8 2.5a4 4 0 0 0-2.3 7.3V11.5h4.6V9.8A4 4 0 0 0 8 2.5z", "M6.3 13.5h3.4"],
  agents: ["M3.5 5.5h9v7h-9z", "M8 3v2.5", "M6.2 8.5v1.2", "M9.8 8.5v1.2"],
  sound: ["M2.5 6h2.5l3-2.5v9L5 10H2.5z", "M10.5 5.5a3.5 3.5 0 0 1 0 5", "M12.5 3.5a6.5 6.5 0 0 1 0 9"],
};

export function newColumnState(rate = 1) {
  return {
    callId: null,
    expanded: false,
    lit: null,
    litScroll: null, // "center" or "start" until the lit line has been scrolled to
    naming: null, // { label, draft }
    focusNaming: false,
    chipMenu: null, // the label whose chip menu is open
    share: "closed", // "closed" | "open" | "copyFor"
    focusShare: null, // "menu" | "apps" right after opening
    includeTranscript: false,
    copiedAt: null,
    editing: false,
    draft: "",
    saving: false,
    rewriteMenu: false,
    rewriting: false,
    scratchpadOpen: false,
    scratchpad: "",
    question: "",
    asking: false,
    answer: null,
    error: false,
    nudgeHidden: false,
    player: { audio: null, loading: false, playing: false, time: 0, duration: null, rate },
    playerNode: null,
    afterDraw: null,
  };
}

// What a redraw must not close.
export function columnBusy(s) {
  return s.naming !== null || s.chipMenu !== null || s.share !== "closed" || s.editing || s.asking || s.rewriting;
}

// Closes the naming popover and the chip menu; says whether one was open.
export function closeColumnMenus(s) {
  const open = s.naming !== null || s.chipMenu !== null;
  s.naming = null;
  s.chipMenu = null;
  return open;
}

// ---- The column ------------------------------------------------------------

export function renderCallColumn(ctx, call, s) {
  const blocks = [];
  blocks.push(el("h1", { class: "call-title" }, str(call.title)));
  blocks.push(factsLine(ctx, call, s));
  const chips = chipRow(ctx, call, s);
  if (chips) blocks.push(chips);
  if (call.upgrade_nudge === true && !s.nudgeHidden && call.v2) blocks.push(upgradeNudge(ctx, call, s));
  if (typeof call.state === "string") blocks.push(stateBlock(ctx, call));
  if (typeof call.draft === "string") blocks.push(el("p", { class: "draft-note" }, call.draft));
  for (const notice of Array.isArray(call.notices) ? call.notices : []) {
    blocks.push(el("p", { class: `notice ${str(notice.kind)}` },
      outlineIcon(14, "0 0 16 16", noticeIcons[notice.kind] ?? noticeIcons.memory), el("span", {}, str(notice.text))));
  }
  const hasNotes = notesPresent(call);
  if (call.v2 && (hasNotes || lines(call).length)) blocks.push(editingBar(ctx, call, s));
  if (call.v2 && s.scratchpadOpen) blocks.push(scratchpadCard(ctx, call, s));
  if (s.editing) blocks.push(editor(ctx, call, s));
  else if (hasNotes) blocks.push(...notesBlocks(ctx, call, s));
  if (call.v2 && lines(call).length) blocks.push(questionPanel(ctx, call, s));
  if (lines(call).length) blocks.push(transcriptBlock(ctx, call, s));
  if (typeof call.no_notes === "string") blocks.push(el("p", { class: "no-notes" }, call.no_notes));
  const content = el("div", { class: "call-content" }, ...blocks);
  const column = el("div", { class: "call-column" }, content);
  if (call.has_audio === true) column.append(playerBar(ctx, call, s));
  else s.playerNode = null;
  s.afterDraw = (root) => afterDraw(root, s);
  return column;
}

function afterDraw(root, s) {
  if (s.focusNaming) {
    s.focusNaming = false;
    const field = root.querySelector(".popover input");
    field?.focus();
    field?.select();
  }
  if (s.focusShare) {
    const which = s.focusShare;
    s.focusShare = null;
    root.querySelector(which === "apps" ? ".share .submenu .item" : ".share .menu .item")?.focus();
  }
  if (s.litScroll && s.lit !== null) {
    const where = s.litScroll;
    s.litScroll = null;
    root.querySelector(".line.lit")?.scrollIntoView?.({ block: where, behavior: "smooth" });
  }
}

function notesPresent(call) {
  return ["sections", "summary", "decisions", "steps"].some((key) => Array.isArray(call[key]) && call[key].length);
}

function factsLine(ctx, call, s) {
  const facts = el("div", { class: "facts" }, el("span", {}, str(call.day)), " · ", el("span", {}, str(call.minutes)),
    " · ", el("span", {}, str(call.app)));
  if (typeof call.model_badge === "string") {
    const badge = el("button", { type: "button", class: "badge", title: call.v2 ? str(call.v2.choose_model) : "Settings" },
      call.model_badge);
    badge.onclick = () => invoke("open_settings_tab", { tab: "notes" }).catch(() => {});
    facts.append(" ", badge);
  }
  const tools = toolsOf(ctx, call, s);
  return el("div", { class: "facts-line" }, facts, tools);
}

// ---- Tools: share, memory, agents, delete ----------------------------------

function toolsOf(ctx, call, s) {
  const buttons = call.buttons ?? {};
  const tools = el("div", { class: "tools" });
  if (!buttons.share && !buttons.memory && !buttons.agents && !buttons.delete) return tools;
  if (buttons.share) tools.append(shareControl(ctx, call, s, buttons.share));
  for (const [key, command] of [["memory", "leave_out"], ["agents", "call_agents_out"]]) {
    const toggle = buttons[key];
    if (!toggle) continue;
    const node = el("button", { type: "button", class: `icon-button toggle ${key}${toggle.out ? "" : " crossed"}`, title: str(toggle.title) },
      outlineIcon(16, "0 0 16 16", noticeIcons[key]));
    attrs(node, { "aria-pressed": Boolean(toggle.out), "aria-label": str(toggle.title) });
    node.onclick = () => callCommand(ctx, command, { out: !toggle.out, id: call.id });
    tools.append(node);
  }
  if (typeof buttons.delete === "string") {
    const node = el("button", { type: "button", class: "icon-button delete", title: buttons.delete },
      outlineIcon(16, "0 0 16 16", ["M3 4.5h10", "M6 4.5V3h4v1.5", "M4.5 4.5l.7 9h5.6l.7-9"]));
    attrs(node, { "aria-label": buttons.delete });
    node.onclick = () => ctx.confirm({
      title: buttons.delete_ask, message: buttons.delete_says, button: buttons.delete, cancel: buttons.cancel, danger: true,
      onConfirm: () => {
        invoke("delete_call", { id: call.id }).catch(() => {}).finally(() => {
          ctx.clearSelection(call.id);
          ctx.refresh();
        });
      },
    });
    tools.append(node);
  }
  return tools;
}

// The memory, agents and try-again buttons answer the new call; the list
// and a search are asked again after it.
function callCommand(ctx, command, args) {
  invoke(command, args)
    .then((next) => {
      ctx.callChanged(next);
      ctx.draw();
      ctx.refreshCalls();
    })
    .catch(() => {});
}

// ---- Nudge and state -------------------------------------------------------

function upgradeNudge(ctx, call, s) {
  const v2 = call.v2;
  const dismiss = el("button", { type: "button", class: "icon-button dismiss", title: str(v2.dismiss) }, "×");
  attrs(dismiss, { "aria-label": str(v2.dismiss) });
  dismiss.onclick = () => {
    s.nudgeHidden = true;
    ctx.draw();
    invoke("dismiss_upgrade_banner").catch(() => {});
  };
  return el("div", { class: "nudge" }, el("span", {}, str(v2.upgrade_text)),
    button(str(v2.upgrade_btn), () => invoke("open_settings_tab", { tab: "notes" }).catch(() => {}), "accent"), dismiss);
}

function stateBlock(ctx, call) {
  const block = el("div", { class: "state" }, el("p", {}, call.state));
  if (call.writing === true) block.append(attrs(el("div", { class: "endless" }, el("span", {})), { role: "progressbar" }));
  const retry = call.buttons?.try_again;
  if (typeof retry === "string") block.append(button(retry, () => callCommand(ctx, "try_again", { id: call.id })));
  return block;
}

// ---- Notes -----------------------------------------------------------------

function notesBlocks(ctx, call, s) {
  const onSeek = (seconds) => seek(ctx, call, s, seconds);
  const playFromText = call.v2 ? call.v2.play_from : "Play from %@";
  const marked = (text) => inlineNodes(text, onSeek, playFromText);
  const blocks = [];
  const sections = Array.isArray(call.sections) ? call.sections : [];
  if (sections.length) {
    for (const section of sections) {
      const part = el("section", { class: "notes-section" });
      if (section.heading) part.append(el("h2", {}, str(section.heading)));
      const list = el("ul", {});
      for (const item of Array.isArray(section.items) ? section.items : []) {
        const entry = el("li", {}, ...marked(item.text));
        if (typeof item.at === "number" && typeof item.clock === "string") entry.append(" ", timeStamp(item.clock, item.at, onSeek, playFromText));
        const details = Array.isArray(item.details) ? item.details : [];
        if (details.length) entry.append(el("ul", {}, ...details.map((detail) => el("li", {}, ...marked(detail)))));
        list.append(entry);
      }
      part.append(list);
      blocks.push(part);
    }
  } else if (Array.isArray(call.summary) && call.summary.length) {
    blocks.push(el("section", { class: "notes-section" }, el("h2", {}, str(call.summary_title)),
      el("ul", {}, ...call.summary.map((line) => el("li", {}, str(line))))));
  }
  if (Array.isArray(call.decisions) && call.decisions.length) {
    blocks.push(el("section", { class: "notes-section decisions" }, el("h2", {}, str(call.decisions_title)),
      el("ul", {}, ...call.decisions.map((line) => el("li", {}, ...marked(line))))));
  }
  if (Array.isArray(call.steps) && call.steps.length) {
    const list = el("ul", { class: "steps" });
    call.steps.forEach((step, index) => {
      const tick = el("button", { type: "button", class: `tick${step.done ? " done" : ""}` });
      attrs(tick, { role: "checkbox", "aria-checked": Boolean(step.done), "aria-label": str(step.task) });
      tick.onclick = () => {
        invoke("tick_step", { id: call.id, index })
          .then((next) => {
            if (next === null) ctx.refresh();
            else {
              ctx.callChanged(next);
              ctx.draw();
            }
          })
          .catch(() => {});
      };
      const owner = el("span", { class: "owner" }, str(step.owner));
      const colour = speakerColour(step.colour);
      if (colour) owner.style.color = colour;
      const below = el("div", { class: "step-meta" }, owner);
      if (typeof step.deadline === "string") below.append(el("span", { class: "pill deadline" }, step.deadline));
      if (typeof step.at === "number" && typeof step.clock === "string") below.append(timeStamp(step.clock, step.at, onSeek, playFromText));
      list.append(el("li", { class: step.done ? "done" : "" }, tick,
        el("div", { class: "step-body" }, el("div", { class: "task" }, ...marked(step.task)), below)));
    });
    blocks.push(el("section", { class: "notes-section" }, el("h2", {}, str(call.steps_title)), list));
  }
  return blocks;
}
