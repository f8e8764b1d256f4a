/*
 * Checks the rows of the call list and the texts around them. A row is tested alone for its
 * minutes, then within a list for its mark, day text and id, and a long list is compared with
 * one-call lists to show that building many rows at once changes nothing. Times are passed in as
 * seconds, and the day text comes from a function the test supplies, so no result depends on the
 * real clock.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "call_fixture.hpp"
#include "yolt/core/views/call_list.hpp"

namespace yolt {
namespace {

const qev::words::Words& english() {
  static const qev::words::Words en = qev::words::load_strings("yolt", "en");
  return en;
}

constexpr double kStart = 1740996930.0;  // the fixture's startedAt

TEST(CallRow, MinutesAreWholeAndAtLeastOne) {
  // Whole minutes are cut, not rounded, and never fall below one: 179.9 seconds is 2, and a
  // negative span or one that is not a number is 1. A span too large for the integer stops at its
  // maximum instead of overflowing.
  struct Case {
    std::optional<DateTime> ended;
    double now;
    std::int64_t minutes;
  } cases[] = {
      {std::nullopt, kStart + 30, 1},     // thirty seconds
      {std::nullopt, kStart + 179.9, 2},  // still recording: grows with now
      {std::nullopt, kStart + 3600, 60},
      {std::nullopt, kStart - 600, 1},  // a clock that ran backwards
      {std::nullopt, std::nan(""), 1},  // not a number
      {std::nullopt, 1e300, std::numeric_limits<std::int64_t>::max()},
      {DateTime{2025, 3, 3, 10, 45, 30}, kStart + 5, 30},  // the end wins over now
      {DateTime{2025, 3, 3, 10, 0, 0}, kStart, 1},         // ended before it started
  };
  for (const auto& c : cases) {
    Meeting call = testing::fixture_call();
    call.ended_at = c.ended;
    const CallRow row = call_row(call, english(), c.now);
    EXPECT_EQ(row.minutes, c.minutes) << c.now;
    EXPECT_EQ(row.start, kStart);
    EXPECT_EQ(row.title, "Launch with Ana");
    EXPECT_EQ(row.state, CallRowState::ready);
  }
}

TEST(CallList, MarksByStatusAndModel) {
  // The draft mark needs both a model outside the known ones and notes to apply to; a ready call
  // otherwise has no mark.
  struct Case {
    MeetingStatus status;
    std::optional<std::string> model;
    bool notes;
    std::optional<CallListMark> mark;
  } cases[] = {
      {MeetingStatus::recording, std::nullopt, false, CallListMark{"recording", "recording"}},
      {MeetingStatus::processing, std::nullopt, false, CallListMark{"writing", "writing…"}},
      {MeetingStatus::failed, std::nullopt, false, CallListMark{"failed", "no notes"}},
      {MeetingStatus::ready, "fast", true, std::nullopt},
      {MeetingStatus::ready, "phone-dictation", true, std::nullopt},
      {MeetingStatus::ready, "llama-test", true, CallListMark{"draft", "draft"}},
      {MeetingStatus::ready, "llama-test", false, std::nullopt},  // no notes, no draft
      {MeetingStatus::ready, std::nullopt, true, std::nullopt},   // no model recorded
  };
  for (const auto& c : cases) {
    Meeting call = testing::fixture_call();
    call.status = c.status;
    call.model = c.model;
    if (!c.notes) call.notes.reset();
    const std::vector<Meeting> calls{call};
    // Answers "?" for any time but the call's start, so the day check also shows which time the
    // list passes in.
    const DayText day = [](double at) { return at == kStart ? std::string("Mon 10:15") : std::string("?"); };
    const CallsList list = build_call_list(english(), calls, true, false, kStart + 90, day);
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].state, c.mark) << c.model.value_or("-");
    EXPECT_EQ(list.rows[0].day, "Mon 10:15");
    // Ninety seconds are cut to one minute.
    EXPECT_EQ(list.rows[0].minutes, "1 min");
    EXPECT_EQ(list.rows[0].id, call.id);
  }
}

// A long list's rows are built side by side: each must be the row of its
// own call, in the calls' order, as a list of that call alone gives it.
TEST(CallList, LongListKeepsEachRowInItsPlace) {
  // Status, minute, notes and event repeat with different periods (4, 60, 3 and 5), so
  // neighbouring rows differ in more than their id and a misplaced or mixed row shows up.
  const MeetingStatus statuses[] = {MeetingStatus::ready, MeetingStatus::recording, MeetingStatus::processing,
                                    MeetingStatus::failed};
  std::vector<Meeting> calls;
  for (int i = 0; i < 1000; ++i) {
    Meeting call = testing::fixture_call();
    call.id = "call-" + std::to_string(i);
    call.status = statuses[i % 4];
    // The remainder keeps the minute valid, from 0 to 59.
    call.started_at.minute = static_cast<std::uint8_t>(i % 60);
    call.ended_at.reset();
    if (i % 3 == 0) call.notes.reset();
    if (i % 5 == 0) call.event = "Event " + std::to_string(i);
    calls.push_back(std::move(call));
  }
  const DayText day = [](double at) { return std::to_string(static_cast<std::int64_t>(at)); };
  // Two hours on is later than every start, the latest being 10:59:30, so all durations are
  // positive.
  const double now = kStart + 7200;
  const CallsList list = build_call_list(english(), calls, true, false, now, day);
  ASSERT_EQ(list.rows.size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The span views one element of the same vector, so both lists read the very same call.
    const CallsList alone = build_call_list(english(), std::span(&calls[i], 1), true, false, now, day);
    // ASSERT stops at the first wrong row instead of reporting up to a thousand.
    ASSERT_EQ(list.rows[i], alone.rows.at(0)) << i;
  }
}

TEST(CallList, TabsAndSearchFollowMemoryAndPeople) {
  // Tabs need memory or people, search needs memory itself.
  struct Case {
    bool memory;
    bool people;
    bool tabs;
    bool search;
  } cases[] = {{true, false, true, true}, {false, false, false, false}, {false, true, true, false}};
  for (const auto& c : cases) {
    // Without calls there is no row to date, so an empty day text is enough.
    const CallsList list = build_call_list(english(), {}, c.memory, c.people, kStart, {});
    EXPECT_EQ(list.tabs.has_value(), c.tabs);
    EXPECT_EQ(list.search.has_value(), c.search);
    EXPECT_TRUE(list.rows.empty());
  }
  const CallsList list = build_call_list(english(), {}, true, true, kStart, {});
  EXPECT_EQ(list.lang, "en");
  EXPECT_EQ(list.tabs, (std::vector<std::string>{"Calls", "People"}));
  EXPECT_EQ(list.search, "Search your calls");
  EXPECT_EQ(list.empty, "Your calls' notes land here.");
  EXPECT_EQ(list.pick, "Pick a meeting");
  EXPECT_EQ(list.import_label, qev::words::localize(english(), "Import Recording…"));
}

}  // namespace
}  // namespace yolt
