/*
 * Checks the page built for one call: its state line, chips, model badge, notes, transcript and
 * notices, and separately the buttons made from facts about the call. Built holds the surroundings
 * a page needs, and each test changes the call or that context before asking for a page. A page is
 * a result of its moment, so later changes to the call show only after building again. Most texts
 * are compared in English as the user would read them.
 */
#include <gtest/gtest.h>

#include "call_fixture.hpp"
#include "yolt/core/views/call_page.hpp"

namespace yolt {
namespace {

using testing::make_aside;
using testing::make_turn;

const qev::words::Words& english() {
  static const qev::words::Words en = qev::words::load_strings("yolt", "en");
  return en;
}

constexpr double kStart = 1740996930.0;

// The context points at this object's own people and day text, so it must stay where it was made:
// a copy would still point into the original. A temporary is fine for a single page, as the page
// is returned by value.
struct Built {
  std::vector<Stored> people;
  DayText day = [](double) { return std::string("Mon 10:15"); };
  CallPageContext context;
  Built() {
    context.people = &people;
    context.day_text = &day;
    // 125 seconds after the start, which gives the "2 min" and the duration of 125 expected below.
    context.now = kStart + 125;
    context.words = &english();
  }
  CallPage page(const Meeting& call) const { return build_call_page(call, context); }
};

Stored person(std::string id, std::string name) {
  Stored p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

TEST(CallPage, StateByStatusAndFailure) {
  // The failure is looked at only for a failed call; a ready one with "disk" shows nothing. Blanks
  // around the reason are ignored but case is not, so "Disk" falls back to the plain text, as an
  // absent reason does.
  struct Case {
    MeetingStatus status;
    std::optional<std::string> failure;
    std::optional<std::string> state;
    bool writing;
  } cases[] = {
      {MeetingStatus::recording, std::nullopt, "Yolt is taking notes of this call.", false},
      {MeetingStatus::processing, std::nullopt, "Writing the notes…", true},
      {MeetingStatus::ready, "disk", std::nullopt, false},
      {MeetingStatus::failed, std::nullopt, "No notes", false},
      {MeetingStatus::failed, " disk ", "No notes: Yolt couldn't save this call.", false},
      {MeetingStatus::failed, "Disk", "No notes", false},
      {MeetingStatus::failed, "too-long", "No notes: writing them took too long.", false},
      {MeetingStatus::failed, "no-microphone", "No notes: no microphone found.", false},
  };
  for (const auto& c : cases) {
    Meeting call = testing::fixture_call();
    call.status = c.status;
    call.failure = c.failure;
    const CallPage page = Built().page(call);
    EXPECT_EQ(page.state, c.state) << c.failure.value_or("-");
    EXPECT_EQ(page.writing, c.writing);
  }
}

TEST(CallPage, ChipsForTheUserAndEachVoice) {
  Meeting call = testing::fixture_call();
  // The name shown by the call app becomes an offer with a question mark, as long as the settings
  // hold no name.
  call.you = "Kim R.";
  (*call.voices)[2].suggestion = "Cleo";
  (*call.voices)[2].why = "Said hello as Cleo";
  (*call.voices)[1].why = "Known voice";
  Built built;
  // The context holds a pointer to this list, so people added after construction are seen. "ben"
  // and "Ben" are there to make a match by name ambiguous: no card is linked for that voice.
  built.people = {person("P1", "Ana"), person("P2", "ben"), person("P3", "Ben")};

  // No name in the settings: "Me" and the name the call app showed.
  const CallPage page = built.page(call);
  // Two chips for the user, three for the voices and one for the suggestion; the checks below
  // index into them.
  ASSERT_EQ(page.chips.size(), 6u);
  EXPECT_EQ(page.chips[0], (CallChip{ChipKind::me, "Me", {}, {}, {}, {}, {}, {}}));
  EXPECT_EQ(page.chips[1], (CallChip{ChipKind::you, "Kim R.?", {}, {}, {}, "How Video Call showed you", {}, {}}));
  // Named, and Ana is one known person.
  EXPECT_EQ(page.chips[2], (CallChip{ChipKind::voice,
                                     "Ana",
                                     0u,
                                     "Speaker 1",
                                     "P1",
                                     "Open Ana's card",
                                     ChipAsk{"Rename Ana", std::nullopt, "Ana"},
                                     {}}));
  // Named, but two people share the name's normalised form.
  EXPECT_EQ(page.chips[3], (CallChip{ChipKind::voice,
                                     "Ben",
                                     1u,
                                     "Speaker 2",
                                     {},
                                     "Known voice",
                                     ChipAsk{"Rename Ben", "Known voice", "Ben"},
                                     {}}));
  // Unnamed with a suggestion: the label, then the offer.
  EXPECT_EQ(page.chips[4], (CallChip{ChipKind::voice,
                                     "Speaker 3",
                                     2u,
                                     "Speaker 3",
                                     {},
                                     "Said hello as Cleo",
                                     ChipAsk{"Who is Speaker 3?", "Said hello as Cleo", "Cleo"},
                                     {}}));
  // The offered name has a chip of its own, which carries the label of the voice it would rename
  // and the bare name without the question mark.
  EXPECT_EQ(page.chips[5],
            (CallChip{ChipKind::offered, "Cleo?", {}, "Speaker 3", {}, "Said hello as Cleo", {}, "Cleo"}));

  // With a name set: one chip for the user, showing it.
  built.context.your_name = "  Kim ";
  // The settings name is trimmed and replaces both user chips, so the first voice moves up to
  // index 1.
  const CallPage named = built.page(call);
  EXPECT_EQ(named.chips[0].text, "Kim");
  EXPECT_EQ(named.chips[1].kind, ChipKind::voice);
  // A voice with a why and a known person: the why, a line feed, the card.
  (*call.voices)[0].why = "Known voice";
  (*call.voices)[0].name = " Ana ";
  (*call.voices)[0].person = "P1";
  const CallPage by_id = built.page(call);
  // The card text uses the voice's name with its blanks, while the title is trimmed and the draft
  // keeps the name as stored.
  EXPECT_EQ(by_id.chips[1].help, "Known voice\nOpen  Ana 's card");
  EXPECT_EQ(by_id.chips[1].ask->title, "Rename Ana");
  EXPECT_EQ(by_id.chips[1].ask->draft, " Ana ");
}

TEST(CallPage, BadgeAndDraftByModel) {
  // Known models have a readable badge, and any other id is shown as it is. Only such a model with
  // notes makes a draft: without notes there is nothing to call one. The raw id is passed on in
  // each case.
  struct Case {
    std::optional<std::string> model;
    bool notes;
    std::optional<std::string> badge;
    bool draft;
  } cases[] = {
      {std::nullopt, true, std::nullopt, false},
      {"precise", true, "Local \u00b7 Precise", false},
      {"fast", true, "Local \u00b7 Fast", false},
      {"cloud", true, "Cloud", false},
      {"phone-dictation", true, "Local", false},
      {"my-model-7b", true, "Local \u00b7 my-model-7b", true},
      {"my-model-7b", false, "Local \u00b7 my-model-7b", false},
  };
  for (const auto& c : cases) {
    Meeting call = testing::fixture_call();
    call.model = c.model;
    if (!c.notes) call.notes.reset();
    const CallPage page = Built().page(call);
    EXPECT_EQ(page.model_badge, c.badge);
    EXPECT_EQ(page.model_id, c.model);
    EXPECT_EQ(page.draft.has_value(), c.draft) << c.model.value_or("-");
    EXPECT_TRUE(page.idea_groups.empty());
  }
}

TEST(CallPage, NotesStepsAndTimes) {
  Meeting call = testing::fixture_call();
  // Just below the hour, to show that the clock cuts the fraction: rounding would give 1:00:00
  // instead of 59:59.
  call.notes->actions[0].at = 3599.6;
  call.notes->actions[2].at = 3600;
  const CallPage page = Built().page(call);
  EXPECT_EQ(page.title, "Launch with Ana");
  EXPECT_EQ(page.day, "Mon 10:15");
  EXPECT_EQ(page.minutes, "2 min");
  EXPECT_EQ(page.summary, std::vector<std::string>{"Ana wants to ship"});
  ASSERT_EQ(page.sections.size(), 2u);
  // Labels are replaced by names with or without brackets, and [me] becomes "Me".
  EXPECT_EQ(page.sections[0].items[0], (SectionItem{"Ben checks the numbers", {"ask Me first"}, 12.0, "0:12"}));
  EXPECT_EQ(page.sections[1].items[0].clock, std::nullopt);
  ASSERT_EQ(page.steps.size(), 3u);
  // The owner's label becomes the name, but the colour still comes from the label: Speaker 2 gives
  // 1. An unset done flag counts as not done.
  EXPECT_EQ(page.steps[0], (CallStep{"Check the numbers", "Ben", 1u, false, std::nullopt, 3599.6, "59:59"}));
  EXPECT_EQ(page.steps[1].colour, std::nullopt);  // the user's own step
  EXPECT_TRUE(page.steps[1].done);
  EXPECT_EQ(page.steps[2].clock, "1:00:00");
  EXPECT_FALSE(page.transcript_open);
  EXPECT_EQ(page.no_notes, std::nullopt);
  EXPECT_EQ(page.duration, 125.0);
  EXPECT_EQ(page.template_name, "auto");
  EXPECT_EQ(page.scratchpad, "");
  EXPECT_EQ(page.v2.templates[3], (IdTitle{"one_on_one", "1:1"}));
  // The page builder leaves the buttons unset; build_call_actions makes them separately.
  EXPECT_FALSE(page.buttons);

  // Ideas of the phone's model are grouped by their topics.
  call.model = "phone-ideas";
  call.notes->summary = {"#garden: water the roses", "Buy milk", "#Garden, new hose"};
  const CallPage ideas = Built().page(call);
  ASSERT_EQ(ideas.idea_groups.size(), 2u);
  EXPECT_EQ(ideas.idea_groups[0], (IdeaGroup{"garden", {0, 2}}));
  EXPECT_EQ(ideas.idea_groups[1], (IdeaGroup{std::nullopt, {1}}));
}

TEST(CallPage, ReadyWithoutNotes) {
  Meeting call = testing::fixture_call();
  call.notes.reset();
  const CallPage heard = Built().page(call);
  // A ready call without notes gives one of two explanations: turns mean the model was missing, no
  // turns mean nothing was heard. While notes are still being written, neither is shown.
  EXPECT_EQ(heard.no_notes, "The notes model wasn't ready: this is the transcript only.");
  EXPECT_TRUE(heard.transcript_open);
  EXPECT_TRUE(heard.summary.empty() && heard.sections.empty() && heard.steps.empty());
  // With the notes gone, the title falls back to the app.
  EXPECT_EQ(heard.title, "Call on Video Call");
  call.turns->clear();
  EXPECT_EQ(Built().page(call).no_notes, "No words were heard in this call.");
  call.status = MeetingStatus::processing;
  EXPECT_EQ(Built().page(call).no_notes, std::nullopt);
}

TEST(CallPage, TranscriptAsidesInUtf16) {
  Meeting call = testing::fixture_call();
  // The aside goes in after the first word. The dash takes three bytes in UTF-8 but one unit in
  // UTF-16, so its range is 4 to 5 rather than 4 to 7.
  call.turns = std::vector<Turn>{make_turn("Speaker 2", 4, 6, "Yes ok", {make_aside(1, "Me", "\xE2\x80\x94")}),
                                 make_turn("Me", 62, 64, "fine")};
  const CallPage page = Built().page(call);
  ASSERT_EQ(page.transcript.size(), 2u);
  const CallLine& line = page.transcript[0];
  EXPECT_EQ(line.text, "Yes \xE2\x80\x94 ok");
  EXPECT_EQ(line.name, "Ben");
  EXPECT_EQ(line.colour, 1u);
  EXPECT_EQ(line.clock, "0:04");
  EXPECT_EQ(line.start, 4.0);
  ASSERT_EQ(line.asides.size(), 1u);
  EXPECT_EQ(line.asides[0], (CallLineAside{4, 5, std::nullopt, "Me"}));
  EXPECT_EQ(page.transcript[1].colour, std::nullopt);
  EXPECT_EQ(page.chips[0].kind, ChipKind::me);  // an aside of "Me" is enough
}

TEST(CallPage, NoticesFollowTheSwitches) {
  Meeting call = testing::fixture_call();
  call.left_out = true;
  call.agents_out = true;
  call.others_silent = true;
  Built built;
  // A notice about memory or agents appears only while that feature is on; the one about sound
  // does not depend on either switch. Three flags are set, so each setting leaves two notices.
  built.context.agents_on = false;
  const CallPage off = built.page(call);
  ASSERT_EQ(off.notices.size(), 2u);
  EXPECT_EQ(off.notices[0].kind, "memory");
  EXPECT_EQ(off.notices[1].kind, "sound");
  EXPECT_EQ(off.notices[1].text, qev::words::localize(english(),
                                                      "The others weren't heard in this call: these notes "
                                                      "have your side only. Check the Mac's sound."));
  built.context.agents_on = true;
  built.context.memory_on = false;
  const CallPage on = built.page(call);
  ASSERT_EQ(on.notices.size(), 2u);
  EXPECT_EQ(on.notices[0], (CallNotice{"agents", "Not for agents: no agent reads this call."}));
}

TEST(CallPage, ActionsByFacts) {
  // Without facts no button is offered, yet the question asked before deleting is filled in.
  const CallButtons none = build_call_actions(english(), {});
  EXPECT_FALSE(none.memory || none.agents || none.delete_call || none.try_again || none.share);
  EXPECT_EQ(none.delete_ask, "Delete these notes?");
  // The toggles come in without text and get their label from their state: memory already left out
  // offers the way back, agents not left out offers leaving them out.
  const CallButtons all = build_call_actions(english(), {CallToggle{true, {}}, CallToggle{false, {}}, true, true});
  EXPECT_EQ(all.memory, (CallToggle{true, qev::words::localize(english(), "Add Back to Memory")}));
  EXPECT_EQ(all.agents, (CallToggle{false, qev::words::localize(english(), "Not for Agents")}));
  EXPECT_EQ(all.delete_call, "Delete");
  EXPECT_EQ(all.try_again, qev::words::localize(english(), "Try Again"));

  Meeting call = testing::fixture_call();
  EXPECT_TRUE(call_is_shareable(call));
  call.status = MeetingStatus::failed;
  EXPECT_TRUE(call_is_shareable(call));
  // The notes are still in place here, so for a failed call it is the turns that decide whether it
  // can be shared.
  call.turns->clear();
  EXPECT_FALSE(call_is_shareable(call));
  call.status = MeetingStatus::recording;
  EXPECT_FALSE(call_is_shareable(call));
}

}  // namespace
}  // namespace yolt
