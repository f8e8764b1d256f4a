#pragma once

// The notes window's list of calls, and the row of one call that the call
// page shares: its id, display title, start, whole minutes and state.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/record/meeting.hpp"

namespace yolt {

enum class CallRowState : std::uint8_t { recording = 0, processing = 1, failed = 2, ready = 3 };

struct CallRow {
  std::string id;
  std::string title;         // call_title
  double start = 0;          // startedAt, Unix seconds
  std::int64_t minutes = 1;  // whole minutes to `endedAt` or to now, at least 1
  CallRowState state = CallRowState::recording;
  friend bool operator==(const CallRow&, const CallRow&) = default;
};

CallRow call_row(const Meeting& meeting, const qev::words::Words& words, double now);

// True for notes written by a model outside the known ones (an experiment):
// the call has notes and a `model` that is none of fast, cloud, precise,
// balanced, phone-ideas and phone-dictation.
bool notes_are_draft(const Meeting& meeting);

// A date text from Unix seconds; empty when the time has no local form.
using DayText = std::function<std::string(double seconds)>;

struct CallListMark {
  std::string_view kind;  // "recording", "writing", "failed", "draft"
  std::string text;
  friend bool operator==(const CallListMark&, const CallListMark&) = default;
};

struct CallListRow {
  std::string id;
  std::string title;
  std::string day;
  std::string minutes;  // "%@ min"
  std::optional<CallListMark> state;
  friend bool operator==(const CallListRow&, const CallListRow&) = default;
};

struct CallsList {
  std::string lang;
  std::optional<std::vector<std::string>> tabs;  // "Calls", "People": with memory on or anyone known
  std::string empty;
  std::string pick;
  std::optional<std::string> search;  // with memory on only
  std::vector<CallListRow> rows;
  std::string import_label;
  bool hour12 = false;  // the caller's clock flag
  friend bool operator==(const CallsList&, const CallsList&) = default;
};

// One row per call, in the given order. A long list's rows are built on a
// few threads side by side, so `day_text` may be called from several at once.
CallsList build_call_list(const qev::words::Words& words, std::span<const Meeting> meetings, bool memory_on,
                          bool people_known, double now, const DayText& day_text);

}  // namespace yolt
