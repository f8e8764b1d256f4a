#pragma once

// A library for the person card and the people list: people.json, call
// folders and the memory index over them, and fixed date texts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "memory_index_support.hpp"
#include "yolt/foundation/date.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/memory/person_card_text.hpp"
#include "yolt/core/testing/calls.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::testing {

// 09:00 UTC on that day of March 2025.
inline double march(int day) { return datetime_to_timestamp(DateTime{2025, 3, static_cast<std::uint8_t>(day), 9}); }

// "03-07" and "at 2025-03-07T09:00:00Z": plain enough to read in a golden.
inline CardFormatters fixed_formatters() {
  return {[](double t) { return "at " + timestamp_text(t); }, [](double t) { return timestamp_text(t).substr(5, 5); }};
}

inline Stored person(std::string id, std::string name, double last_heard, std::vector<Link> links = {}) {
  Stored p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.last_heard = last_heard;
  p.links = std::move(links);
  return p;
}

// A ready call on that day in which "Speaker 1" is the person.
inline Meeting call_with(std::string id, int day, std::optional<std::string> person, std::vector<Action> actions = {}) {
  Meeting m = make_call(std::move(id), "Chat", DateTime{2025, 3, static_cast<std::uint8_t>(day), 9});
  Voice v;
  v.label = "Speaker 1";
  v.name = "Someone";
  v.person = std::move(person);
  m.voices = std::vector<Voice>{v};
  Notes notes;
  notes.title = "Call " + std::to_string(day);
  notes.actions = std::move(actions);
  m.notes = std::move(notes);
  return m;
}

inline Action theirs(std::string task) {
  return {std::nullopt, std::nullopt, std::nullopt, "Speaker 1", std::move(task)};
}
inline Action mine(std::string task) { return {std::nullopt, std::nullopt, std::nullopt, "Me", std::move(task)}; }

struct PersonLibrary {
  platform::TempFolder home;
  MemoryIndex index = ensure_memory_index(home.path(), default_call_labels()).value();

  void save(const std::vector<Stored>& people) { ASSERT_TRUE(save_people(home.path(), people)); }
  void add(const Meeting& m) {
    ASSERT_TRUE(create_meeting(home.path(), m));
    ASSERT_TRUE(index_meeting(index, m, {}, 1, 0, NoNames{}, false));
  }
};

}  // namespace yolt::testing
