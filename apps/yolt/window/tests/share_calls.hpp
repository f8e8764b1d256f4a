/*
 * Fills a data home with the same calls for each test, through the store's own create and save
 * functions. write_share_calls starts each call from share_call, which gives it common voices,
 * turns and times, then changes what sets it apart before save_call stores it. A failed ASSERT in
 * these helpers ends only the helper, so the caller goes on with the failure recorded.
 */
#pragma once
// Real call folders for the share and print tests: a ready call with notes
// whose people have chat links (one Telegram link twice), a failed call with
// a transcript only, a call still recording, and a short call without notes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yolt/core/record/meeting.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/testing/calls.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::window::testing::share_fixture {

using yolt::testing::make_call;
using yolt::testing::make_turn;
using yolt::testing::make_voice;

inline constexpr const char* notes_ready_id = "1740996930000-0badf00d";
inline constexpr const char* notes_failed_id = "1740997000000-00000001";
inline constexpr const char* notes_recording_id = "1740998000000-00000002";
inline constexpr const char* notes_short_id = "1740999000000-00000003";

inline Meeting share_call(std::string id, MeetingStatus status) {
  Meeting m = make_call(std::move(id), "Discord", DateTime{2025, 3, 3, 23, 30, 0}, status);
  m.ended_at = DateTime{2025, 3, 3, 23, 45, 40};
  // Speakers 1 and 3 share a link, so they must end up as one draft. Speaker 9 has a voice and
  // later an action, but no turn.
  m.voices = std::vector<Voice>{make_voice("Speaker 1", "Ana", "https://t.me/ana_smith"),
                                make_voice("Speaker 2", "Ben", "https://wa.me/4915112345678"),
                                make_voice("Speaker 3", "Cy", "https://t.me/ana_smith"),
                                make_voice("Speaker 9", "Dee", "mailto:dee@example.com")};
  // "Me" has turns but no entry among the voices.
  m.turns = std::vector<Turn>{make_turn("Speaker 1", 5, 7, "we ship \"today\""), make_turn("Me", 75, 77, "agreed"),
                              make_turn("Speaker 3", 130, 132, "ok")};
  return m;
}

// The notes refer to people by speaker label, not by name: in brackets within text, bare as the
// owner of an action.
inline Notes share_notes() {
  Notes notes;
  notes.title = "Launch plan";
  notes.summary = {"[Speaker 1] wants to ship"};
  notes.decisions = {"Ship on Monday"};
  notes.actions = {
      Action{std::nullopt, std::nullopt, std::nullopt, "Me", "Write the post"},
      Action{std::nullopt, std::nullopt, true, "Speaker 3", "Check the numbers"},
      Action{std::nullopt, std::nullopt, std::nullopt, "Speaker 9", "Book the room"},
  };
  return notes;
}

inline void save_call(const platform::Path& home, const Meeting& meeting) {
  auto saved = create_meeting(home, meeting);
  ASSERT_TRUE(saved) << saved.error().display();
}

// The four calls in `home`, and "Kim" as the user's name.
inline void write_share_calls(const platform::Path& home) {
  Meeting ready = share_call(notes_ready_id, MeetingStatus::ready);
  ready.notes = share_notes();
  save_call(home, ready);
  save_call(home, share_call(notes_failed_id, MeetingStatus::failed));
  save_call(home, share_call(notes_recording_id, MeetingStatus::recording));
  Meeting brief = share_call(notes_short_id, MeetingStatus::ready);
  // Ends 40 seconds after the common start. Its status is ready, yet it gets no notes, so a ready
  // status alone does not mean there is something to send.
  brief.ended_at = DateTime{2025, 3, 3, 23, 30, 40};
  brief.app = "Zoom";
  save_call(home, brief);
  Prefs prefs;
  prefs.your_name = "Kim";
  ASSERT_TRUE(save_prefs(home, prefs, FakeClock(1'700'000'000.0)));
}

}  // namespace yolt::window::testing::share_fixture
