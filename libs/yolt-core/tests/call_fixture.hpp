/*
 * Builds a new meeting on each call, so a test can change its copy without touching another's.
 * Tests repeat its start, 2025-03-03 10:15:30 UTC, as 1740996930 seconds, and the names and texts
 * are compared literally; changing one here means changing those expectations too.
 */
#pragma once

// A small call for the transcript and share-text tests: renamed voices, an
// aside, notes with speaker tags, owners as labels, tags and names.

#include <string>
#include <vector>

#include "yolt/core/record/meeting.hpp"
#include "yolt/core/testing/calls.hpp"

namespace yolt::testing {

inline Meeting fixture_call() {
  Meeting m = make_call("1740996930000-0badf00d", "Video Call", DateTime{2025, 3, 3, 10, 15, 30});
  m.voices = std::vector<Voice>{make_voice("Speaker 1", "Ana", "https://example.com/ana"),
                                make_voice("Speaker 2", "Ben"), make_voice("Speaker 3", std::nullopt)};
  // The last turn starts beyond one hour, where clock texts gain an hours part.
  m.turns = std::vector<Turn>{
      make_turn("Speaker 1", 5, 7, "we should ship it", {make_aside(3, "Speaker 2", "yes")}),
      make_turn("Me", 75, 77, "I can draft the notes"),
      make_turn("Speaker 3", 3725.5, 3727.5, "sounds good"),
  };
  Notes notes;
  notes.title = "Launch with [Speaker 1]";
  notes.summary = {"[Speaker 1] wants to ship"};
  notes.sections = {
      Section{"Budget", {Item{"Speaker 2 checks the numbers", {"ask [me] first"}, 12.0}}},
      Section{" ", {Item{"Open points", {}, std::nullopt}}},
  };
  notes.decisions = {"Ship on Monday"};
  // The done flag is unset, true and false in turn, and one due text is blank, to cover each form
  // a reader must handle.
  notes.actions = {
      Action{std::nullopt, std::nullopt, std::nullopt, "Speaker 2", "Check the numbers"},
      Action{30.0, "Friday ", true, "Me", "Send the deck to [speaker 1]"},
      Action{std::nullopt, " ", false, "[speaker 3]", "Book the room"},
  };
  m.notes = notes;
  return m;
}

}  // namespace yolt::testing
