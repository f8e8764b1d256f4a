/*
 * Builds what the notes window shows, the call list and the page of one call, and writes both as
 * JSON text. The build functions load records, people and settings from the app's home folder and
 * leave the wording and layout to the core builders. The write functions only turn the finished
 * structs into text, appending to one shared string. A nested object is therefore written in place
 * and must be closed before its parent goes on to the next key. The command wrappers build first
 * and then pass the result to write_call or write_calls_list.
 */
#include "yolt/window/notes/call_page_view.hpp"

#include "yolt/core/agents/grants.hpp"
#include "yolt/core/record/call_document.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/share/send.hpp"
#include "yolt/core/turns/asides.hpp"
#include "yolt/core/record/voice.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/machine.hpp"
#include "yolt/window/commands/models_shapes.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

namespace {

using json::write_list;

void write_texts(const std::vector<std::string>& texts, std::string& out) { write_string_list(texts, out); }

// The key is written either way: null for no value, so that a count of 0 stays distinct from none.
void optional_count(Members& m, std::string_view key, std::optional<unsigned> value) {
  if (value) {
    m.count(key, *value);
  } else {
    m.null(key);
  }
}

// The optional parts keep their place in the object, and ask is an object of its own inside the
// chip.
void write_chip(const CallChip& chip, std::string& out) {
  Members m(out);
  m.text("kind", chip_kind_text(chip.kind));
  m.text("text", chip.text);
  optional_count(m, "colour", chip.colour);
  m.optional_text("label", chip.label);
  m.optional_text("person", chip.person);
  m.optional_text("help", chip.help);
  m.optional_value("ask", chip.ask, [](const ChipAsk& ask, std::string& o) {
    Members a(o);
    a.text("title", ask.title);
    a.optional_text("why", ask.why);
    a.text("draft", ask.draft);
    a.close();
  });
  m.optional_text("offer", chip.offer);
  m.close();
}

// Three levels deep: the section, its items, and the list of detail texts of each item. Each
// level's lambda takes the string under its own name, though it is the same string throughout.
void write_section(const CallSection& section, std::string& out) {
  Members m(out);
  m.text("heading", section.heading);
  m.value("items", [&](std::string& o) {
    write_list(section.items, o, [](const SectionItem& item, std::string& w) {
      Members i(w);
      i.text("text", item.text);
      i.value("details", [&](std::string& d) { write_texts(item.details, d); });
      i.optional_number("at", item.at);
      i.optional_text("clock", item.clock);
      i.close();
    });
  });
  m.close();
}

void write_step(const CallStep& step, std::string& out) {
  Members m(out);
  m.text("task", step.task);
  m.text("owner", step.owner);
  optional_count(m, "colour", step.colour);
  m.boolean("done", step.done);
  m.optional_text("deadline", step.deadline);
  m.optional_number("at", step.at);
  m.optional_text("clock", step.clock);
  m.close();
}

void write_line(const CallLine& line, std::string& out) {
  Members m(out);
  m.text("name", line.name);
  optional_count(m, "colour", line.colour);
  m.text("clock", line.clock);
  m.text("text", line.text);
  // Asides are nested in their line, each with its own range, colour and name, so a line can carry
  // several from different speakers.
  m.value("asides", [&](std::string& o) {
    write_list(line.asides, o, [](const CallLineAside& aside, std::string& w) {
      Members a(w);
      a.count("from", aside.from);
      a.count("to", aside.to);
      optional_count(a, "colour", aside.colour);
      a.text("name", aside.name);
      a.close();
    });
  });
  m.number("start", line.start);
  m.close();
}

void write_share_menu(const share::ShareMenu& menu, std::string& out) {
  Members m(out);
  m.text("title", menu.title);
  m.boolean("notes", menu.notes);
  m.optional_value("share", menu.share,
                   [](const std::vector<std::string>& two, std::string& o) { write_texts(two, o); });
  m.optional_text("save_pdf", menu.save_pdf);
  m.text("save_markdown", menu.save_markdown);
  m.optional_text("transcript", menu.transcript);
  m.text("copy_markdown", menu.copy_markdown);
  m.text("copy_chat", menu.copy_chat);
  m.text("copy_for", menu.copy_for);
  m.value("apps", [&](std::string& o) { write_texts(menu.apps, o); });
  m.value("drafts", [&](std::string& o) { write_texts(menu.drafts, o); });
  m.text("copied", menu.copied);
  m.number("at", menu.at);
  m.close();
}

void write_toggle(const CallToggle& toggle, std::string& out) {
  Members m(out);
  m.boolean("out", toggle.out);
  m.text("title", toggle.title);
  m.close();
}

void write_buttons(const CallButtons& buttons, std::string& out) {
  Members m(out);
  m.optional_value("share", buttons.share, write_share_menu);
  m.optional_value("memory", buttons.memory, write_toggle);
  m.optional_value("agents", buttons.agents, write_toggle);
  // The field is called delete_call because delete is a C++ keyword; the page's key has no such
  // limit.
  m.optional_text("delete", buttons.delete_call);
  m.text("delete_ask", buttons.delete_ask);
  m.text("delete_says", buttons.delete_says);
  m.text("cancel", buttons.cancel);
  m.optional_text("try_again", buttons.try_again);
  m.close();
}

// Pairs go out as two-element arrays, not objects, with the id first: the id "a" titled "B"
// becomes ["a","B"]. The brackets and comma are written by hand, while write_text takes care of
// the strings.
void write_pairs(const std::vector<IdTitle>& pairs, std::string& out) {
  write_list(pairs, out, [](const IdTitle& pair, std::string& o) {
    o += '[';
    write_text(pair.first, o);
    o += ',';
    write_text(pair.second, o);
    o += ']';
  });
}

void write_editor(const EditorTexts& t, std::string& out) {
  Members m(out);
  m.text("edit_notes", t.edit_notes);
  m.text("editing_notes", t.editing_notes);
  m.text("save", t.save);
  m.text("cancel", t.cancel);
  m.text("rewrite", t.rewrite);
  m.text("rewriting", t.rewriting);
  m.text("rewrite_title", t.rewrite_title);
  m.value("templates", [&](std::string& o) { write_pairs(t.templates, o); });
  m.text("my_notes", t.my_notes);
  m.text("scratchpad_hint", t.scratchpad_hint);
  m.text("anchored", t.anchored);
  m.text("ask_title", t.ask_title);
  m.text("ask_placeholder", t.ask_placeholder);
  m.text("ask_failed", t.ask_failed);
  m.value("recipes", [&](std::string& o) { write_pairs(t.recipes, o); });
  m.text("local", t.local);
  m.text("cloud", t.cloud);
  m.text("choose_model", t.choose_model);
  m.text("upgrade_text", t.upgrade_text);
  m.text("upgrade_btn", t.upgrade_btn);
  m.text("dismiss", t.dismiss);
  m.text("play_from", t.play_from);
  m.close();
}

// The keys here are the contract with the page. Renaming a struct field is harmless, but renaming
// a key changes what the page receives.
void write_page(const CallPage& p, std::string& out) {
  Members m(out);
  m.text("lang", p.lang);
  m.text("id", p.id);
  m.text("title", p.title);
  m.text("day", p.day);
  m.text("minutes", p.minutes);
  m.text("app", p.app);
  // Always null here, as is "write" below: the keys are present, but CallPage supplies no value
  // for them.
  m.null("recorded");
  m.value("chips", [&](std::string& o) { write_list(p.chips, o, write_chip); });
  m.optional_text("state", p.state);
  m.boolean("writing", p.writing);
  m.null("write");
  m.optional_text("draft", p.draft);
  m.value("notices", [&](std::string& o) {
    write_list(p.notices, o, [](const CallNotice& notice, std::string& w) {
      Members n(w);
      n.text("kind", notice.kind);
      n.text("text", notice.text);
      n.close();
    });
  });
  m.text("summary_title", p.summary_title);
  m.value("summary", [&](std::string& o) { write_texts(p.summary, o); });
  // With no groups the key is left out altogether, unlike the other lists, which are written even
  // when empty.
  if (!p.idea_groups.empty()) {
    m.value("idea_groups", [&](std::string& o) {
      write_list(p.idea_groups, o, [](const IdeaGroup& group, std::string& w) {
        Members g(w);
        g.optional_text("topic", group.topic);
        g.value("lines", [&](std::string& l) {
          write_list(group.lines, l, [](std::size_t line, std::string& x) { x += std::to_string(line); });
        });
        g.close();
      });
    });
  }
  m.value("sections", [&](std::string& o) { write_list(p.sections, o, write_section); });
  m.text("decisions_title", p.decisions_title);
  m.value("decisions", [&](std::string& o) { write_texts(p.decisions, o); });
  m.text("steps_title", p.steps_title);
  m.value("steps", [&](std::string& o) { write_list(p.steps, o, write_step); });
  m.text("transcript_title", p.transcript_title);
  m.value("transcript", [&](std::string& o) { write_list(p.transcript, o, write_line); });
  m.boolean("transcript_open", p.transcript_open);
  m.optional_text("no_notes", p.no_notes);
  m.value("naming", [&](std::string& o) {
    Members n(o);
    n.text("name", p.naming.name);
    n.text("cancel", p.naming.cancel);
    n.text("save", p.naming.save);
    n.text("learns", p.naming.learns);
    n.text("rename", p.naming.rename);
    n.text("failed", p.naming.failed);
    n.close();
  });
  m.optional_value("buttons", p.buttons, write_buttons);
  m.optional_text("model_id", p.model_id);
  m.optional_text("model_badge", p.model_badge);
  m.boolean("upgrade_nudge", p.upgrade_nudge);
  m.boolean("has_audio", p.has_audio);
  m.number("duration", p.duration);
  m.text("scratchpad", p.scratchpad);
  // The field has the longer name because template is a C++ keyword.
  m.text("template", p.template_name);
  m.value("v2", [&](std::string& o) { write_editor(p.v2, o); });
  m.boolean("hour12", p.hour12);
  m.close();
}

}  // namespace

// A preference that was never set counts as on; only a stored false turns memory off.
bool memory_is_on(const Prefs& prefs) { return prefs.memory.value_or(true); }

// A null after is allowed: the records are then freed when this function returns.
CallsList build_calls_list(const Yolt& app, AfterReply* after) {
  const Prefs prefs = load_prefs(app.home);
  const bool people_known = !load_people(app.home).empty();
  std::vector<Meeting> calls = list_meetings_for_call_list(app.home);
  const double now = app.clock->now();
  // Must come before the records are handed to after below, since the move leaves calls without
  // its contents.
  CallsList list =
      build_call_list(app.words, calls, memory_is_on(prefs), people_known, now, date_time_text_closure(app));
  list.hour12 = !app.clock24;
  // Every call's record, read on the listing's threads: freeing them on
  // this one takes a while at a large library.
  if (after) after->keep(std::move(calls));
  return list;
}

void write_calls_list(const CallsList& list, std::string& out) {
  Members m(out);
  m.text("lang", list.lang);
  m.optional_value("tabs", list.tabs,
                   [](const std::vector<std::string>& tabs, std::string& o) { write_texts(tabs, o); });
  m.text("empty", list.empty);
  m.text("pick", list.pick);
  m.optional_text("search", list.search);
  m.value("rows", [&](std::string& o) {
    write_list(list.rows, o, [](const CallListRow& row, std::string& w) {
      Members r(w);
      r.text("id", row.id);
      r.text("title", row.title);
      r.text("day", row.day);
      r.text("minutes", row.minutes);
      r.optional_value("state", row.state, [](const CallListMark& mark, std::string& s) {
        Members k(s);
        k.text("kind", mark.kind);
        k.text("text", mark.text);
        k.close();
      });
      // Always null, like "devices" below, as the list holds no such values.
      r.null("device");
      r.close();
    });
  });
  m.null("devices");
  m.text("import_label", list.import_label);
  m.boolean("hour12", list.hour12);
  m.close();
}

// All conditions must hold: the fast model is the current choice, this call was made with it, the
// machine has enough memory, and the banner wasn't dismissed. An unknown model or memory size
// counts against the nudge.
bool upgrade_nudge_due(ModelChoice chosen, const std::optional<std::string>& call_model,
                       std::optional<std::uint64_t> physical_memory, bool dismissed) {
  if (chosen != ModelChoice::fast) return false;
  if (!call_model || *call_model != "fast") return false;
  // Shifting by 33 counts whole blocks of 8 GiB, so 3 means at least 24 GiB: 16 GiB gives 2 and
  // fails, 24 GiB gives 3 and passes. A size just under 24 GiB still gives 2.
  if (!physical_memory || (*physical_memory >> 33) < 3) return false;
  return !dismissed;
}

// The memory size comes in as an argument, so the nudge can be decided for any size without asking
// the machine.
std::optional<CallPage> build_call_view(const Yolt& app, std::string_view id, bool share_sheet,
                                        std::optional<std::uint64_t> physical_memory) {
  // The page shows no word timings, and nothing it shows depends on them:
  // the record is read without them (it loads exactly when load_meeting
  // does), in its asides view.
  std::optional<Meeting> call = load_meeting_without_word_timings(app.home, id);
  if (!call) return std::nullopt;
  // Done before the document and the page are built, so both work from the turns in this form.
  if (call->turns) *call->turns = turns_with_asides(std::move(*call->turns));
  const std::vector<Stored> people = load_people(app.home);
  const Prefs prefs = load_prefs(app.home);
  const agents::AgentGrants grants = agents::load_grants(app.home);
  // One reading of the clock serves both the document and the page, so the two can't disagree
  // about the time.
  const double now = app.clock->now();
  const DayText day = date_time_text_closure(app);

  CallPageContext context;
  context.your_name = prefs.your_name;
  // The context stores addresses, not copies: people, day and the app's words have to stay alive
  // until build_call_page has returned.
  context.people = &people;
  context.day_text = &day;
  context.now = now;
  context.words = &app.words;
  context.memory_on = memory_is_on(prefs);
  context.agents_on = grants.on;
  // Built once and used twice, for the page and for the share targets.
  const CallDocument document = call_document(*call, prefs.your_name, app.words, now);
  CallPage page = build_call_page(*call, document, context);

  page.has_audio = has_others_track(app.home, id);
  const bool recording = call->status == MeetingStatus::recording;
  CallActionContext actions;
  // During a recording neither toggle is offered. Afterwards each appears only if its feature is
  // on, and a flag never set on the call counts as false.
  if (!recording && context.memory_on) actions.memory = CallToggle{call->left_out.value_or(false), {}};
  if (!recording && context.agents_on) actions.agents = CallToggle{call->agents_out.value_or(false), {}};
  actions.not_recording = !recording;
  // Needs has_audio, which is set above: a failed call without the others track doesn't count as
  // one to try again.
  actions.failed_with_audio = call->status == MeetingStatus::failed && page.has_audio;
  CallButtons buttons = build_call_actions(app.words, actions);
  // A call that can't be shared keeps the share value that build_call_actions gave it.
  if (call_is_shareable(*call)) {
    const share::ShareTargets targets = share::share_targets(*call, document, app.words);
    buttons.share = share::share_menu(app.words, targets, datetime_to_timestamp(call->started_at), share_sheet);
  }
  page.buttons = std::move(buttons);

  // Only the path is checked; dismiss_upgrade_banner_command creates this file.
  const bool dismissed = platform::path_exists(app.home / upgrade_dismissed_file_name);
  page.upgrade_nudge = upgrade_nudge_due(load_prefs(app.home).notes_model, call->model, physical_memory, dismissed);
  page.hour12 = !app.clock24;
  return page;
}

// Fills in this machine's total memory. If it can't be read, none is passed on and the nudge stays
// off.
std::optional<CallPage> build_call_view(const Yolt& app, std::string_view id, bool share_sheet) {
  const auto memory = platform::memory_status();
  return build_call_view(app, id, share_sheet,
                         memory ? std::optional<std::uint64_t>(memory->total_bytes) : std::nullopt);
}

// No page is written as a plain null, which is how the window learns that the call couldn't be
// loaded.
void write_call(const std::optional<CallPage>& page, std::string& out) {
  if (!page) {
    out += "null";
    return;
  }
  write_page(*page, out);
}

}  // namespace yolt::window
