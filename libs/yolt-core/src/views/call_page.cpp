/*
 * Builds everything the page of one call shows: speaker chips, state, notices, notes, transcript
 * and localized texts. The meeting is first made into a CallDocument, unless the caller already
 * has one, and build_call_page then combines that document with facts read straight from the
 * meeting. The small helpers each make one part and keep no state between calls. The buttons and
 * the test for sharing are separate entry points that build_call_page does not call.
 */
#include "yolt/core/views/call_page.hpp"

#include <span>

#include "yolt/core/record/call_document.hpp"
#include "yolt/core/memory/naming_suggestions.hpp"
#include "yolt/core/personal/groups.hpp"
#include "yolt/core/telemetry/usage_event.hpp"
#include "yolt/core/turns/line.hpp"
#include "yolt/foundation/text.hpp"

namespace yolt {

namespace {

using qev::words::localize;
using qev::words::TextArg;
using qev::words::Words;

std::string fill(const Words& words, std::string_view key, std::string_view value) {
  return localize(words, key, {TextArg(value)});
}

// Asides count too: someone who only spoke a few words inside another speaker's turn is still
// found. The match is on the exact speaker label "Me", not on a display name.
bool spoken_by_me(const Meeting& meeting) {
  if (!meeting.turns) return false;
  for (const Turn& turn : *meeting.turns) {
    if (turn.speaker == "Me") return true;
    for (const Aside& aside : turn.asides)
      if (aside.speaker == "Me") return true;
  }
  return false;
}

std::optional<std::string> failure_state(const Words& words, const std::optional<std::string>& failure) {
  if (!failure) return localize(words, "No notes");
  // A missing failure and one that does not parse to a known code both end in the plain "No
  // notes".
  const auto code = telemetry::parse_failure_code(trim_white_space_keeping_zwsp(*failure));
  if (!code) return localize(words, "No notes");
  static constexpr std::string_view kTexts[] = {
      "No notes: no microphone found.",
      "No notes: Yolt isn't allowed to use the microphone.",
      "No notes: Yolt couldn't record this call.",
      "No notes: Yolt couldn't save this call.",
      "No notes: the voice models aren't ready.",
      "No notes: Yolt couldn't transcribe this call.",
      "No notes: the notes model failed.",
      "No notes: writing them took too long.",
  };
  // The code's numeric value is the index into kTexts, so the texts must stay in the order of the
  // enum, and a new code needs its text at the matching place.
  return localize(words, kTexts[static_cast<std::size_t>(*code)]);
}

// The two phone models show as "Local" alone and the cloud model as "Cloud". Any other id is taken
// as local and gets a second part, so "fast" gives "Local · Fast", while an unknown id is shown as
// it is, untranslated.
std::optional<std::string> model_badge(const Words& words, const std::optional<std::string>& model) {
  if (!model) return std::nullopt;
  const std::string& id = *model;
  if (id == "phone-ideas" || id == "phone-dictation") return localize(words, "Local");
  if (id == "cloud") return localize(words, "Cloud");
  std::string badge = localize(words, "Local");
  badge += " \u00b7 ";
  if (id == "fast") badge += localize(words, "Fast");
  else if (id == "balanced") badge += localize(words, "Balanced");
  else if (id == "precise") badge += localize(words, "Precise");
  else badge += id;
  return badge;
}

std::optional<std::string> clock_of(std::optional<double> at) {
  if (!at) return std::nullopt;
  return clock_text(*at);
}

std::vector<CallNotice> notices_of(const Meeting& meeting, const CallPageContext& context) {
  const Words& words = *context.words;
  std::vector<CallNotice> notices;
  // Being left out is only worth telling when the feature is on: with memory off, or agents off
  // below, the notice is dropped even though the meeting carries the flag. The notice about silent
  // others does not depend on the context.
  if (meeting.left_out.value_or(false) && context.memory_on)
    notices.push_back({"memory", localize(words, "Left out of memory: not in search, People or a brief.")});
  if (meeting.agents_out.value_or(false) && context.agents_on)
    notices.push_back({"agents", localize(words, "Not for agents: no agent reads this call.")});
  if (meeting.others_silent.value_or(false))
    notices.push_back({"sound", localize(words,
                                         "The others weren't heard in this call: these notes have your side "
                                         "only. Check the Mac's sound.")});
  return notices;
}

std::vector<CallLine> transcript_of(const CallDocument& document, const Meeting& meeting) {
  std::vector<CallLine> lines;
  if (!meeting.turns) return lines;
  // Line i of the document is paired with turn i of the meeting, from which the start time comes.
  // Taking the shorter length keeps both indexes in range if the two differ.
  const std::size_t count = std::min(document.lines.size(), meeting.turns->size());
  lines.reserve(count);
  std::vector<TextRange> ranges;
  for (std::size_t i = 0; i < count; ++i) {
    const TranscriptLine& line = document.lines[i];
    // The colour is looked up by the speaker and the text shown is the name, so two lines with the
    // same name can still differ in colour.
    CallLine shown{line.name, speaker_colour(line.speaker), line.clock, line.flow, {}, (*meeting.turns)[i].start};
    // The buffer is cleared and used again for each line, which saves an allocation per line.
    ranges.clear();
    for (const LineAside& aside : line.asides) ranges.emplace_back(aside.from, aside.to);
    // The page gets the asides as UTF-16 ranges of the line's text. The loop below matches
    // units[a] with asides[a], so the result must hold one range per aside, in the same order.
    const std::vector<TextRange> units = utf16_ranges(line.flow, ranges);
    shown.asides.reserve(line.asides.size());
    for (std::size_t a = 0; a < line.asides.size(); ++a)
      shown.asides.push_back(
          {units[a].first, units[a].second, speaker_colour(line.asides[a].speaker), line.asides[a].name});
    lines.push_back(std::move(shown));
  }
  return lines;
}

EditorTexts editor_texts(const Words& words) {
  EditorTexts t;
  t.edit_notes = localize(words, "Edit notes");
  t.editing_notes = localize(words, "Editing notes");
  t.save = localize(words, "Save");
  t.cancel = localize(words, "Cancel");
  t.rewrite = localize(words, "Rewrite");
  t.rewriting = localize(words, "Rewriting notes…");
  t.rewrite_title = localize(words, "Rewrite notes with a template");
  // In these pairs the first part is a fixed id that is never translated, and the second is the
  // text to show. "auto" is also the template build_call_page falls back on. The recipes below are
  // built the same way.
  t.templates = {{"auto", localize(words, "Auto")},
                 {"detailed", localize(words, "Detailed")},
                 {"concise", localize(words, "Concise")},
                 {"one_on_one", localize(words, "1:1")},
                 {"deal", localize(words, "Client / Deal")}};
  t.my_notes = localize(words, "My notes");
  t.scratchpad_hint = localize(words, "Jot down key points while you listen. Yolt weaves them into your notes.");
  t.anchored = localize(words, "Anchored into your notes");
  t.ask_title = localize(words, "Ask this call");
  t.ask_placeholder = localize(words, "Ask anything about this call…");
  t.ask_failed = localize(words, "Couldn\u2019t answer right now. Make sure your notes model is ready.");
  t.recipes = {{"follow_up_email", localize(words, "Follow-up email")},
               {"compare_options", localize(words, "Compare options")},
               {"risks_and_questions", localize(words, "Risks & questions")},
               {"executive_brief", localize(words, "Executive brief")}};
  t.local = localize(words, "Local");
  t.cloud = localize(words, "Cloud");
  t.choose_model = localize(words, "Choose notes model in Settings");
  t.upgrade_text = localize(words, "Want deeper notes? Your Mac can run the Balanced local model (9.0 GB).");
  t.upgrade_btn = localize(words, "Upgrade…");
  t.dismiss = localize(words, "Dismiss");
  // No value is passed for the %@ here, unlike in fill, as the time to play from is not known
  // while the page is built.
  t.play_from = localize(words, "Play from %@");
  return t;
}

NamingTexts naming_texts(const Words& words) {
  // The texts are matched to the fields by position, so their order must follow the declaration of
  // NamingTexts.
  return {localize(words, "Name"),
          localize(words, "Cancel"),
          localize(words, "Save"),
          localize(words, "Yolt will know this voice next time."),
          localize(words, "Rename in This Call…"),
          localize(words, "The name could not be saved. Please try again.")};
}

}  // namespace

std::string_view chip_kind_text(ChipKind kind) {
  switch (kind) {
    case ChipKind::me: return "me";
    case ChipKind::you: return "you";
    case ChipKind::voice: return "voice";
    // Leaves the switch for the shared return, which also covers a value outside the enum.
    case ChipKind::offered: break;
  }
  return "offered";
}

// The order of the chips is fixed: first the user, then a guess at the user's name, then the
// voices, where a suggested name comes right after the voice it belongs to. A meeting without
// voices ends after the first two.
std::vector<CallChip> call_chips(const Meeting& meeting, std::string_view display_name, std::string_view raw_name,
                                 const std::vector<Stored>& people, const Words& words) {
  std::vector<CallChip> chips;
  if (spoken_by_me(meeting)) {
    chips.push_back({ChipKind::me, std::string(display_name), {}, {}, {}, {}, {}, {}});
    // The test is on raw_name because display_name is already filled with "Me" when no name is
    // set. The guess is offered only while the user has given no name, where blanks count as none.
    if (trim_whitespace(raw_name).empty() && meeting.you)
      chips.push_back({ChipKind::you,
                       fill(words, "%@?", *meeting.you),
                       {},
                       {},
                       {},
                       fill(words, "How %@ showed you", meeting.app),
                       {},
                       {}});
  }
  if (!meeting.voices) return chips;
  for (const Voice& voice : *meeting.voices) {
    CallChip chip;
    chip.kind = ChipKind::voice;
    chip.text = voice.name ? *voice.name : voice.label;
    // The colour follows the label and not the name, so naming or renaming a voice does not change
    // its colour.
    chip.colour = speaker_colour(voice.label);
    chip.label = voice.label;
    if (voice.name) {
      const std::optional<std::string_view> id =
          voice.person ? std::optional<std::string_view>(*voice.person) : std::nullopt;
      // Only a named voice is looked up among the people, by its person id if it has one and by
      // its name. Without a match chip.person stays empty, and the help below offers no card.
      if (const Stored* person = find_person(people, id, *voice.name)) chip.person = person->id;
    }
    if (chip.person) {
      std::string help = voice.why ? *voice.why + "\n" : std::string();
      // Reading voice.name is allowed here because chip.person is set only in the branch that has
      // checked the name.
      help += fill(words, "Open %@'s card", *voice.name);
      chip.help = std::move(help);
    } else {
      chip.help = voice.why ? *voice.why : localize(words, "Name this voice");
    }
    // A name made only of blanks counts as no name for the title, so the question becomes "Who is
    // Speaker 2?" for a voice labelled "Speaker 2". The draft below still starts from the name as
    // stored.
    const std::string_view trimmed = voice.name ? trim_whitespace(*voice.name) : std::string_view();
    ChipAsk ask;
    ask.title = trimmed.empty() ? fill(words, "Who is %@?", voice.label) : fill(words, "Rename %@", trimmed);
    ask.why = voice.why;
    // The edit field starts with the name, else with the suggestion, else empty.
    ask.draft = voice.name ? *voice.name : voice.suggestion.value_or(std::string());
    chip.ask = std::move(ask);
    chips.push_back(std::move(chip));
    // A named voice gets no offer, even if a suggestion is still stored. The offered chip carries
    // the voice's label, which ties it to the voice it would name.
    if (!voice.name && voice.suggestion)
      chips.push_back({ChipKind::offered,
                       fill(words, "%@?", *voice.suggestion),
                       {},
                       voice.label,
                       {},
                       voice.why,
                       {},
                       *voice.suggestion});
  }
  return chips;
}

CallButtons build_call_actions(const Words& words, const CallActionContext& context) {
  CallButtons buttons;
  if (context.memory) {
    buttons.memory = context.memory;
    // The title names what a press would do, not how things stand: a call that is out of memory
    // offers to be added back. The agents button works the same way.
    buttons.memory->title = localize(words, context.memory->out ? "Add Back to Memory" : "Leave Out of Memory");
  }
  if (context.agents) {
    buttons.agents = context.agents;
    buttons.agents->title = localize(words, context.agents->out ? "Let Agents Read It" : "Not for Agents");
  }
  if (context.not_recording) buttons.delete_call = localize(words, "Delete");
  // The texts of the delete question are filled in even when there is no delete button;
  // delete_call alone tells whether to show one.
  buttons.delete_ask = localize(words, "Delete these notes?");
  buttons.delete_says = localize(words, "The notes, the transcript and any audio go for good.");
  buttons.cancel = localize(words, "Cancel");
  if (context.failed_with_audio) buttons.try_again = localize(words, "Try Again");
  return buttons;
}

// A ready call needs notes or at least one turn. A failed call needs a turn, so notes alone are
// not enough there. A call still recording or processing is never shareable, whatever it holds.
bool call_is_shareable(const Meeting& meeting) {
  const bool has_turn = meeting.turns && !meeting.turns->empty();
  if (meeting.status == MeetingStatus::ready) return meeting.notes.has_value() || has_turn;
  return meeting.status == MeetingStatus::failed && has_turn;
}

CallPage build_call_page(const Meeting& meeting, const CallPageContext& context) {
  return build_call_page(meeting, call_document(meeting, context.your_name, *context.words, context.now), context);
}

// context.words must not be null, as it is read without a check, while people and day_text may be.
// The document should come from the same meeting, because its lines are matched with the meeting's
// turns by index.
CallPage build_call_page(const Meeting& meeting, const CallDocument& document, const CallPageContext& context) {
  const Words& words = *context.words;
  static const std::vector<Stored> nobody;
  const std::vector<Stored>& people = context.people ? *context.people : nobody;

  // Only the start and the minutes of this row are used; the title comes from the document.
  const CallRow row = call_row(meeting, words, context.now);
  const std::string_view trimmed_name = trim_whitespace(context.your_name);
  const std::string display_name = trimmed_name.empty() ? localize(words, "Me") : std::string(trimmed_name);

  CallPage page;
  page.chips = call_chips(meeting, display_name, context.your_name, people, words);

  switch (meeting.status) {
    case MeetingStatus::recording: page.state = localize(words, "Yolt is taking notes of this call."); break;
    case MeetingStatus::processing:
      page.state = localize(words, "Writing the notes…");
      page.writing = true;
      break;
    // A ready call has no state text; if its notes are missing, no_notes further down says why.
    case MeetingStatus::ready: break;
    case MeetingStatus::failed: page.state = failure_state(words, meeting.failure); break;
  }
  page.notices = notices_of(meeting, context);

  if (document.notes) {
    for (const Section& section : document.notes->sections) {
      CallSection shown{section.heading, {}};
      shown.items.reserve(section.items.size());
      for (const Item& item : section.items)
        shown.items.push_back({item.text, item.details, item.at, clock_of(item.at)});
      page.sections.push_back(std::move(shown));
    }
    page.summary = document.notes->summary;
    page.decisions = document.notes->decisions;
    for (const ViewAction& action : document.notes->actions)
      page.steps.push_back({action.task, action.owner, speaker_colour(action.owner_label), action.done, action.deadline,
                            action.at, clock_of(action.at)});
    // The ideas are grouped from page.summary, so this has to come after the summary is set. The
    // plain summary stays on the page beside the groups.
    if (meeting.model && *meeting.model == "phone-ideas")
      for (PersonalGroup& group : group_personal_items(page.summary))
        page.idea_groups.push_back({std::move(group.label), std::move(group.items)});
  }
  page.model_badge = model_badge(words, meeting.model);
  page.model_id = meeting.model;
  page.v2 = editor_texts(words);

  page.title = document.title;
  // Two things can be missing, the pointer and the function it points to; either way the day is
  // left empty.
  page.day = context.day_text && *context.day_text ? (*context.day_text)(row.start) : std::string();
  page.minutes = localize(words, "%@ min", {TextArg(row.minutes)});
  page.id = meeting.id;
  page.app = meeting.app;
  page.lang = words.language;

  if (notes_are_draft(meeting))
    page.draft = localize(words, "Experimental draft: check names, tasks and decisions against the transcript.");
  page.summary_title = localize(words, "Summary");
  page.decisions_title = localize(words, "Decisions");
  page.steps_title = localize(words, "Next steps");
  page.transcript_title = localize(words, "Transcript");
  page.transcript = transcript_of(document, meeting);
  // Without notes the transcript is all there is to read, so it starts open.
  page.transcript_open = !meeting.notes.has_value();
  if (meeting.status == MeetingStatus::ready && !meeting.notes) {
    // Tells two cases of a ready call apart: words were heard but no notes were written, or there
    // were no words at all.
    const bool heard = meeting.turns && !meeting.turns->empty();
    page.no_notes = localize(words, heard ? "The notes model wasn't ready: this is the transcript only."
                                          : "No words were heard in this call.");
  }
  page.naming = naming_texts(words);
  page.duration = call_duration_secs(meeting, context.now);
  page.scratchpad = meeting.scratchpad.value_or(std::string());
  page.template_name = meeting.template_name.value_or("auto");
  return page;
}

}  // namespace yolt
