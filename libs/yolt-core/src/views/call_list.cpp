/*
 * Turns meetings into the rows of the calls list, together with the list's own texts. call_row
 * works out the plain facts of a call (start, minutes, title, state), and list_row turns them into
 * localized text with an optional mark. build_call_list makes the rows in a simple loop for a
 * short list and in batches over several threads for a long one; both ways keep the order of the
 * meetings.
 */
#include "yolt/core/views/call_list.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include "library/side_by_side.hpp"
#include "yolt/core/record/call_document.hpp"

namespace yolt {

namespace {

double unix_millis_seconds(const DateTime& date) {
  // The integer division drops what is below a millisecond: 10 s and 1,999,999 ns give 10001 ms,
  // returned as 10.001.
  const auto millis = datetime_to_unix_seconds(date) * 1000 + static_cast<std::int64_t>(date.nanosecond / 1'000'000);
  return static_cast<double>(millis) / 1000.0;
}

std::int64_t whole_minutes(double seconds) {
  const double minutes = std::floor(seconds / 60.0);
  // Casting NaN or an out-of-range double to an integer is undefined, so those cases are settled
  // before the cast. NaN has to be tested by itself because it fails both comparisons below.
  if (std::isnan(minutes)) return 0;
  // As a double this constant rounds to 2^63, the first value that does not fit, hence >= and not
  // >.
  if (minutes >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (minutes <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(minutes);
}

CallRowState row_state(MeetingStatus status) {
  switch (status) {
    case MeetingStatus::recording: return CallRowState::recording;
    case MeetingStatus::processing: return CallRowState::processing;
    case MeetingStatus::failed: return CallRowState::failed;
    case MeetingStatus::ready: break;
  }
  return CallRowState::ready;
}

constexpr std::array<std::string_view, 6> kKnownModels = {"fast",     "cloud",       "precise",
                                                          "balanced", "phone-ideas", "phone-dictation"};

}  // namespace

CallRow call_row(const Meeting& meeting, const qev::words::Words& words, double now) {
  CallRow row;
  row.id = meeting.id;
  row.start = unix_millis_seconds(meeting.started_at);
  // A call without an end is measured up to now, so its minutes grow from one build to the next.
  const double end = meeting.ended_at ? unix_millis_seconds(*meeting.ended_at) : now;
  const std::int64_t minutes = whole_minutes(end - row.start);
  // Anything under two whole minutes shows as 1, also a negative span from an end before the
  // start; 150 seconds floor to 2.
  row.minutes = minutes < 2 ? 1 : minutes;
  row.title = call_title(placeholder_notes(meeting), meeting.event, meeting.app, words);
  row.state = row_state(meeting.status);
  return row;
}

// Notes count as a draft when their model is not in kKnownModels, so a new model id must be added
// there to lose the draft mark. Without notes or without a model there is no draft.
bool notes_are_draft(const Meeting& meeting) {
  if (!meeting.notes || !meeting.model) return false;
  for (const auto known : kKnownModels)
    if (*meeting.model == known) return false;
  return true;
}

namespace {

CallListRow list_row(const Meeting& meeting, const qev::words::Words& words, double now, const DayText& day_text) {
  using qev::words::localize;
  CallRow row = call_row(meeting, words, now);
  CallListRow shown;
  shown.id = std::move(row.id);
  shown.title = std::move(row.title);
  shown.day = day_text ? day_text(row.start) : std::string();
  shown.minutes = localize(words, "%@ min", {qev::words::TextArg(row.minutes)});
  switch (row.state) {
    case CallRowState::recording: shown.state = CallListMark{"recording", localize(words, "recording")}; break;
    case CallRowState::processing: shown.state = CallListMark{"writing", localize(words, "writing…")}; break;
    case CallRowState::failed: shown.state = CallListMark{"failed", localize(words, "no notes")}; break;
    case CallRowState::ready:
      // A ready call gets a mark only for draft notes; otherwise the state stays as constructed.
      if (notes_are_draft(meeting)) shown.state = CallListMark{"draft", localize(words, "draft")};
      break;
  }
  return shown;
}

// From this many calls a list's rows are shared out over a few threads: a
// row stands alone, and its title (the notes' title with the speakers'
// tags rewritten) costs some microseconds, a few milliseconds for a
// library of a thousand calls on one thread.
constexpr std::size_t kRowsWorthSharing = 256;
// Rows a thread takes at a time.
constexpr std::size_t kRowsTaken = 32;

}  // namespace

CallsList build_call_list(const qev::words::Words& words, std::span<const Meeting> meetings, bool memory_on,
                          bool people_known, double now, const DayText& day_text) {
  using qev::words::localize;
  CallsList list;
  list.lang = words.language;
  if (memory_on || people_known)
    list.tabs = std::vector<std::string>{localize(words, "Calls"), localize(words, "People")};
  list.empty = localize(words, "Your calls' notes land here.");
  list.pick = localize(words, "Pick a meeting");
  if (memory_on) list.search = localize(words, "Search your calls");
  list.import_label = localize(words, "Import Recording…");
  if (meetings.size() < kRowsWorthSharing) {
    list.rows.reserve(meetings.size());
    for (const Meeting& meeting : meetings) list.rows.push_back(list_row(meeting, words, now, day_text));
    return list;
  }
  // Each row goes to its own slot: the list's order is the meetings'.
  list.rows.resize(meetings.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add hands each batch to one taker. With 300 calls the starts run 0, 32, up to 288, and
    // the last batch is cut to 288..299. day_text may be called from several threads at once here.
    for (std::size_t from = next.fetch_add(kRowsTaken, std::memory_order_relaxed); from < meetings.size();
         from = next.fetch_add(kRowsTaken, std::memory_order_relaxed)) {
      const std::size_t to = std::min(meetings.size(), from + kRowsTaken);
      for (std::size_t i = from; i < to; ++i) list.rows[i] = list_row(meetings[i], words, now, day_text);
    }
  };
  // Rounds up to the number of batches: 300 calls give 331 / 32 = 10. work refers to locals of
  // this function, so its runs must be over before the return.
  run_side_by_side((meetings.size() + kRowsTaken - 1) / kRowsTaken, work);
  return list;
}

}  // namespace yolt
