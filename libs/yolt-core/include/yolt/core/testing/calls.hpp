#pragma once

// The builders the tests make their calls from: a turn, an aside, a voice and
// the head of a call (id, app, start, status); each test adds what it is
// about. Header-only, for tests.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "yolt/foundation/date.hpp"
#include "yolt/core/record/meeting.hpp"

namespace yolt::testing {

inline Turn make_turn(std::string speaker, double start, double end, std::string text, std::vector<Aside> asides = {}) {
  Turn t;
  t.speaker = std::move(speaker);
  t.start = start;
  t.end = end;
  t.text = std::move(text);
  t.asides = std::move(asides);
  return t;
}

// An aside after the first `at` words of its turn.
inline Aside make_aside(std::uint64_t at, std::string speaker, std::string text, double start = 0, double end = 0) {
  Aside a;
  a.at = at;
  a.speaker = std::move(speaker);
  a.start = start;
  a.end = end;
  a.text = std::move(text);
  return a;
}

inline Voice make_voice(std::string label, std::optional<std::string> name,
                        std::optional<std::string> link = std::nullopt) {
  Voice v;
  v.label = std::move(label);
  v.name = std::move(name);
  v.link = std::move(link);
  return v;
}

// A call with nothing but its id, app, start and status.
inline Meeting make_call(std::string id, std::string app, DateTime started_at,
                         MeetingStatus status = MeetingStatus::ready) {
  Meeting m;
  m.id = std::move(id);
  m.app = std::move(app);
  m.started_at = started_at;
  m.status = status;
  return m;
}

}  // namespace yolt::testing
