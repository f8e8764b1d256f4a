// The call's share control: the button, its menu and the copy-for submenu, and the commands they send.

import { invoke } from "./core.js";
import { attrs, chevron, el, outlineIcon } from "./common.js";
import { longDate, str } from "./notes_text.js";
import { withPrintSheet } from "./notes_print.js";

const COPIED_MS = 1600;

function shareDate(ctx, call) {
  return longDate(call.buttons?.share?.at, call.lang, call.hour12);
}

function copyShare(ctx, call, s, chat, app) {
  invoke("share_text", { id: call.id, date: shareDate(ctx, call), chat, app })
    .then((text) => {
      if (typeof text !== "string") return;
      ctx.copy(text);
      const at = Date.now();
      s.copiedAt = at;
      ctx.draw();
      setTimeout(() => {
        if (s.copiedAt === at) {
          s.copiedAt = null;
          ctx.draw();
        }
      }, COPIED_MS);
    })
    .catch(() => {});
}

function sharePdf(ctx, call, s) {
  withPrintSheet(call, s, () => invoke("share_file", {
    id: call.id, date: shareDate(ctx, call), transcript: s.includeTranscript, pdf: true,
  }));
}

export function shareControl(ctx, call, s, menu) {
  const copied = s.copiedAt !== null;
  const label = copied
    ? [outlineIcon(12, "0 0 12 12", ["M2.5 6.5 5 9l4.5-5.5"]), str(menu.copied)]
    : [str(menu.title)];
  const split = Array.isArray(menu.share) && menu.share.length === 2;
  const toggleMenu = (event) => {
    event.stopPropagation();
    s.share = s.share === "closed" ? "open" : "closed";
    if (s.share === "open") s.focusShare = "menu";
    ctx.draw();
  };
  const wrap = el("div", { class: `share${split ? " split" : ""}` });
  if (split) {
    const main = el("button", { type: "button", class: "button share-main", title: str(menu.share[0]) }, ...label);
    main.onclick = () => {
      s.share = "closed";
      sharePdf(ctx, call, s);
    };
    const more = el("button", { type: "button", class: "button share-more" }, chevron());
    attrs(more, { "aria-haspopup": "menu", "aria-expanded": s.share !== "closed", "aria-label": str(menu.title) });
    more.onclick = toggleMenu;
    wrap.append(main, more);
  } else {
    const whole = el("button", { type: "button", class: "button share-more" }, ...label, chevron());
    attrs(whole, { "aria-haspopup": "menu", "aria-expanded": s.share !== "closed" });
    whole.onclick = toggleMenu;
    wrap.append(whole);
  }
  if (s.share !== "closed") wrap.append(shareMenu(ctx, call, s, menu));
  return wrap;
}

function shareMenu(ctx, call, s, menu) {
  const node = attrs(el("div", { class: "menu share-menu" }), { role: "menu" });
  const item = (title, run, extra = {}) => {
    const entry = attrs(el("button", { type: "button", class: "item" }, str(title)), { role: extra.role ?? "menuitem" });
    entry.onclick = (event) => {
      event.stopPropagation();
      s.share = "closed";
      ctx.draw();
      run();
    };
    return entry;
  };
  const separator = () => attrs(el("div", { class: "separator" }), { role: "separator" });
  const date = () => shareDate(ctx, call);
  if (menu.notes !== true) {
    node.append(item(menu.copy_markdown, () => copyShare(ctx, call, s, false, null)));
  } else {
    if (Array.isArray(menu.share) && menu.share.length === 2) {
      node.append(item(menu.share[0], () => sharePdf(ctx, call, s)),
        item(menu.share[1], () => invoke("share_file", { id: call.id, date: date(), transcript: s.includeTranscript, pdf: false }).catch(() => {})),
        separator());
    }
    if (typeof menu.save_pdf === "string") {
      node.append(item(menu.save_pdf, () => withPrintSheet(call, s, () => invoke("save_pdf", { id: call.id }))));
    }
    node.append(item(menu.save_markdown, () => invoke("save_share", { id: call.id, date: date(), transcript: s.includeTranscript }).catch(() => {})));
    if (typeof menu.transcript === "string") {
      const check = item(menu.transcript, () => { s.includeTranscript = !s.includeTranscript; ctx.draw(); }, { role: "menuitemcheckbox" });
      attrs(check, { "aria-checked": s.includeTranscript });
      check.classList.add("check");
      node.append(separator(), check);
    }
    node.append(separator(),
      item(menu.copy_markdown, () => copyShare(ctx, call, s, false, null)),
      item(menu.copy_chat, () => copyShare(ctx, call, s, true, null)));
    const copyFor = attrs(el("button", { type: "button", class: "item submenu-opener" }, str(menu.copy_for)),
      { role: "menuitem", "aria-haspopup": "menu", "aria-expanded": s.share === "copyFor" });
    const openApps = (event) => {
      event?.stopPropagation();
      if (s.share === "copyFor") return;
      s.share = "copyFor";
      s.focusShare = "apps";
      ctx.draw();
    };
    copyFor.onclick = openApps;
    copyFor.onmouseenter = () => openApps();
    const holder = el("div", { class: "submenu-holder" }, copyFor);
    if (s.share === "copyFor") {
      const apps = attrs(el("div", { class: "menu submenu" }), { role: "menu" });
      (Array.isArray(menu.apps) ? menu.apps : []).forEach((app, index) => {
        apps.append(item(app, () => copyShare(ctx, call, s, true, index)));
      });
      holder.append(apps);
    }
    node.append(holder);
    const drafts = Array.isArray(menu.drafts) ? menu.drafts : [];
    if (drafts.length) {
      node.append(separator());
      drafts.forEach((draft, index) => {
        node.append(item(draft, () => invoke("send_share", { id: call.id, date: date(), index }).catch(() => {})));
      });
    }
  }
  node.onkeydown = (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    s.share = "closed";
    ctx.draw();
    document.querySelector(".share .share-more")?.focus();
  };
  return node;
}
