#pragma once

// Writing one call into the memory index: its row, its participants, its
// decisions and actions, and the full-text passages of its notes and
// transcript, in one write transaction.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/record/meeting.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/people.hpp"

namespace yolt {

// Transcript passages cover the turns that begin within this of their first.
inline constexpr double kPassageWindowSeconds = 60;

struct ParticipantRow {
  std::optional<std::string> label;
  std::optional<std::string> person;
  std::optional<std::string> name;
  std::string source;  // "you", "voice", "app" or "calendar"
  double seconds = 0;
  friend bool operator==(const ParticipantRow&, const ParticipantRow&) = default;
};

struct Passage {
  std::optional<double> at;
  std::string text;
  std::string kind;  // "title", "summary", "decision", "action" or "transcript"
  friend bool operator==(const Passage&, const Passage&) = default;
};

// Replaces the call's rows. Without `force` the stored passages stay unless
// the call is new or its left-out flag changed: names never reach them, so
// a change of names alone can leave them. A call left out of memory keeps
// only its `meetings` row.
IndexResult<> index_meeting(MemoryIndex& index, const Meeting& meeting, const std::vector<Stored>& people, double stamp,
                            double now, const NameFilter& filter, bool force);

// Deletes the call's rows (its passages too when asked), on a connection
// already inside a transaction. Returns whether any passage went.
IndexResult<bool> delete_meeting_rows(sqlite::Database& db, std::string_view id, bool with_passages);

// Makes the full-text index drop what its deleted passages left in its
// segments, where the library cannot do that on each deletion.
IndexResult<> purge_deleted_passages(MemoryIndex& index, sqlite::Database& db);

std::vector<ParticipantRow> meeting_participants(const Meeting& meeting, const std::vector<Stored>& people,
                                                 const NameFilter& filter, std::string_view known_voice);
std::vector<Passage> meeting_passages(const Meeting& meeting, double window_seconds);
std::vector<std::vector<Turn>> transcript_windows(const Meeting& meeting, double window_seconds);
// The same windows as views of the call's turns.
std::vector<std::span<const Turn>> transcript_window_spans(const Meeting& meeting, double window_seconds);
// The turn's text with its asides' words laid in among its own.
std::string turn_text_with_asides(const Turn& turn);

}  // namespace yolt
