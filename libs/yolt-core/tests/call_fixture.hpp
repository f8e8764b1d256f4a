#pragma once

// A small call for the transcript and share-text tests: renamed voices, an
// aside, notes with speaker tags, owners as labels, tags and names.

#include <string>
#include <vector>

#include "yolt/core/record/meeting.hpp"

namespace yolt::testing {

inline Turn fixture_turn(std::string speaker, double start, std::string text, std::vector<Aside> asides = {}) {
  Turn t;
  t.speaker = std::move(speaker);
  t.start = start;
  t.end = start + 2;
  t.text = std::move(text);
  t.asides = std::move(asides);
  return t;
}

inline Aside fixture_aside(std::uint64_t at, std::string speaker, std::string text) {
  Aside a;
  a.at = at;
  a.speaker = std::move(speaker);
  a.text = std::move(text);
  return a;
}

inline Voice fixture_voice(std::string label, std::optional<std::string> name,
                           std::optional<std::string> link = std::nullopt) {
  Voice v;
  v.label = std::move(label);
  v.name = std::move(name);
  v.link = std::move(link);
  return v;
}

inline Meeting fixture_call() {
  Meeting m;
  m.id = "1740996930000-0badf00d";
  m.app = "Video Call";
  m.started_at = DateTime{2025, 3, 3, 10, 15, 30};
  m.status = MeetingStatus::ready;
  m.voices = std::vector<Voice>{fixture_voice("Speaker 1", "Ana", "https://example.com/ana"),
                                fixture_voice("Speaker 2", "Ben"), fixture_voice("Speaker 3", std::nullopt)};
  m.turns = std::vector<Turn>{
      fixture_turn("Speaker 1", 5, "we should ship it", {fixture_aside(3, "Speaker 2", "yes")}),
      fixture_turn("Me", 75, "I can draft the notes"),
      fixture_turn("Speaker 3", 3725.5, "sounds good"),
  };
  Notes notes;
  notes.title = "Launch with [Speaker 1]";
  notes.summary = {"[Speaker 1] wants to ship"};
  notes.sections = {
      Section{"Budget", {Item{"Speaker 2 checks the numbers", {"ask [me] first"}, 12.0}}},
      Section{" ", {Item{"Open points", {}, std::nullopt}}},
  };
  notes.decisions = {"Ship on Monday"};
  notes.actions = {
      Action{std::nullopt, std::nullopt, std::nullopt, "Speaker 2", "Check the numbers"},
      Action{30.0, "Friday ", true, "Me", "Send the deck to [speaker 1]"},
      Action{std::nullopt, " ", false, "[speaker 3]", "Book the room"},
  };
  m.notes = notes;
  return m;
}

}  // namespace yolt::testing
