#include "yolt/core/record/meeting_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "library/file_turn.hpp"
#include "record/meeting_store_internal.hpp"
#include "library/side_by_side.hpp"
#include "yolt/core/library/activity_log.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/date.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/library/library_path.hpp"
#include "yolt/core/turns/asides.hpp"
#include "yolt/foundation/unicode.hpp"
#include "yolt/platform/utf8.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {
namespace {

constexpr std::string_view kMeetingsFolder = "Meetings";
constexpr std::string_view kRecordFile = "meeting.json";
constexpr std::string_view kRecordTemp = "meeting.json.tmp";
constexpr std::string_view kOthersTrack = "others.pcm";
constexpr std::string_view kRecordingUnavailable = "Recording unavailable";

Path utf8_path(std::string_view text) { return Path(std::u8string(text.begin(), text.end())); }

Path record_path(const Path& home, std::string_view id) { return meeting_folder(home, id) / kRecordFile; }

MeetingStoreError not_a_call(std::string_view id) {
  return MeetingStoreError::invalid_input(fmt::format("{} is not a call", id));
}

MeetingStoreError recording_unavailable() {
  return MeetingStoreError::invalid_input(std::string(kRecordingUnavailable));
}

// A listing meets the same oversized record at every refresh: it is logged
// the first time only. The set holds the paths of the records refused
// (home and id), nothing read from them; the listings' threads share it.
void note_record_too_large(const Path& home, std::string_view id, const Path& path) {
  static std::mutex lock;
  static std::set<Path> noted;
  {
    const std::scoped_lock held(lock);
    if (!noted.insert(path).second) return;
  }
  const auto size = platform::size_of_file(path);
  // The store is handed no clock; the line's time is all this one is for.
  write_log_event(SystemClock(), home, "record too large",
                  {{"id", id}, {"size", size ? std::to_string(*size) : std::string("unknown")}});
}

// Reads the record of the call folder `id` (already checked) into `bytes`.
bool read_record_into(const Path& home, std::string_view id, std::string& bytes) {
  const Path path = record_path(home, id);
  auto read = platform::read_whole_file_into(path, bytes, max_record_bytes);
  if (!read && read.error().code == EFBIG) note_record_too_large(home, id, path);
  return read.has_value();
}

}  // namespace

MeetingStoreError MeetingStoreError::from(platform::SysError error) {
  return MeetingStoreError{Kind::file, error.code, std::move(error.message)};
}

MeetingStoreError MeetingStoreError::invalid_input(std::string message) {
  return MeetingStoreError{Kind::invalid_input, 0, std::move(message)};
}

std::string MeetingStoreError::display() const {
  if (kind == Kind::file) return platform::SysError{code, message}.display();
  return message;
}

bool is_plain_call_id(std::string_view id) {
  if (!platform::is_valid_utf8(id)) return false;
  for (std::size_t i = 0; i < id.size();) {
    const unicode::Decoded d = unicode::decode(id, i);
    if (unicode::general_category(d.cp) == unicode::GeneralCategory::cc) return false;
    i += d.length;
  }
  const PathParts parts = split_library_path(id);
  if (parts.prefix.kind != PathPrefixKind::none || parts.has_root || parts.names.size() != 1) return false;
  const std::string_view name = parts.names.front();
  return name.find_first_not_of(". ") != std::string_view::npos;
}

Path meeting_folder(const Path& home, std::string_view id) { return home / kMeetingsFolder / utf8_path(id); }

std::optional<std::string> read_meeting_record(const Path& home, std::string_view id) {
  std::string bytes;
  if (!read_meeting_record_into(home, id, bytes)) return std::nullopt;
  return bytes;
}

bool read_meeting_record_into(const Path& home, std::string_view id, std::string& bytes) {
  return is_plain_call_id(id) && read_record_into(home, id, bytes);
}

namespace {

// What `take` keeps of the records of every entry of Meetings, newest
// first, each read by `parse`; what doesn't load is skipped. Reading and
// checking one record stands alone and is nearly all of a listing's time,
// so a few threads share the entries out, each with its own buffer (nothing
// read keeps a view of it). Each result goes to its entry's own slot: the
// list and its order are those of one thread reading every entry in turn.
template <class T, class Parse, class Take>
std::vector<T> walk_records(const Path& home, Parse parse, Take take) {
  std::vector<std::string> names;
  {
    auto listing = platform::FolderListing::open(home / kMeetingsFolder);
    if (!listing) return {};
    while (auto name = next_entry_name(*listing)) names.push_back(std::move(*name));
  }
  // std::string compares bytes as unsigned, and a prefix sorts before the
  // longer name, so descending order puts the longer one first.
  std::sort(names.begin(), names.end(), std::greater<>());
  std::vector<T> kept(names.size());
  std::vector<unsigned char> loaded(names.size(), 0);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::string bytes;
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < names.size();
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      if (!is_plain_call_id(names[i])) continue;
      if (!read_record_into(home, names[i], bytes)) continue;
      auto meeting = parse(bytes);
      if (!meeting) continue;
      kept[i] = take(std::move(*meeting));
      loaded[i] = 1;
    }
  };
  run_side_by_side(names.size(), work);
  std::size_t count = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!loaded[i]) continue;
    if (count != i) kept[count] = std::move(kept[i]);
    ++count;
  }
  kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(count), kept.end());
  return kept;
}

Meeting whole(Meeting meeting) { return meeting; }

}  // namespace

std::vector<Meeting> list_meetings(const Path& home) { return walk_records<Meeting>(home, parse_meeting, whole); }

std::vector<Meeting> list_meetings_without_turns(const Path& home) {
  return walk_records<Meeting>(home, parse_meeting_without_turns, whole);
}

std::vector<Meeting> list_meetings_for_call_list(const Path& home) {
  return walk_records<Meeting>(home, parse_meeting_for_listing, whole);
}

std::vector<std::string> list_meeting_ids(const Path& home) {
  return walk_records<std::string>(home, parse_meeting_for_listing,
                                   [](Meeting meeting) { return std::move(meeting.id); });
}

namespace {

std::optional<Meeting> load_record(const Path& home, std::string_view id,
                                   json::Result<Meeting> (*parse)(std::string_view)) {
  auto bytes = read_meeting_record(home, id);
  if (!bytes) return std::nullopt;
  auto meeting = parse(*bytes);
  if (!meeting) return std::nullopt;
  return std::move(*meeting);
}

}  // namespace

std::optional<Meeting> load_meeting(const Path& home, std::string_view id) {
  return load_record(home, id, parse_meeting);
}

std::optional<Meeting> load_meeting_without_word_timings(const Path& home, std::string_view id) {
  return load_record(home, id, parse_meeting_without_word_timings);
}

std::optional<Meeting> load_meeting_without_turns(const Path& home, std::string_view id) {
  return load_record(home, id, parse_meeting_without_turns);
}

MeetingStoreResult<> save_meeting(const Path& home, const Meeting& meeting, const platform::FileSystem& files) {
  if (!is_plain_call_id(meeting.id)) return std::unexpected(not_a_call(meeting.id));
  auto bytes = meeting_to_json(meeting);
  if (!bytes) {
    return std::unexpected(MeetingStoreError{MeetingStoreError::Kind::invalid_data, 0, bytes.error().message});
  }
  const Path folder = meeting_folder(home, meeting.id);
  const Path target = folder / kRecordFile;
  // One fixed name for every writer, the engine's included: saves of one
  // call must not overlap, so within this process they take turns. A
  // leftover from a failed save is truncated.
  const Path temp = folder / kRecordTemp;
  {
    const FileTurn turn(temp);
    if (auto written = platform::write_whole_file(files, temp, *bytes); !written) {
      return std::unexpected(MeetingStoreError::from(std::move(written.error())));
    }
    if (auto renamed = files.replace_file(temp, target); !renamed) {
      return std::unexpected(MeetingStoreError::from(std::move(renamed.error())));
    }
  }
  // Outside the turn: the recorder may save this very call again.
  notify_library_change(target);
  return {};
}

MeetingStoreResult<> create_meeting(const Path& home, const Meeting& meeting) {
  if (!is_plain_call_id(meeting.id)) return std::unexpected(not_a_call(meeting.id));
  for (const Path& folder : {home, home / kMeetingsFolder, meeting_folder(home, meeting.id)}) {
    if (auto made = create_folders(folder); !made)
      return std::unexpected(MeetingStoreError::from(std::move(made.error())));
  }
  return save_meeting(home, meeting);
}

namespace detail {

MeetingStoreResult<> delete_meeting_folder_with(const Path& home, std::string_view id, const FolderRemover& remove) {
  if (!is_plain_call_id(id)) return std::unexpected(not_a_call(id));
  const Path folder = meeting_folder(home, id);
  const Path record = folder / kRecordFile;
  if (!platform::path_exists(folder)) return {};
  if (auto removed = remove(folder); !removed) {
    // Whatever went stays gone. Once the record has, the sync side must
    // hear of it, or it would write the call back from its rows.
    if (!platform::path_exists(record)) notify_library_change(record);
    return std::unexpected(MeetingStoreError::from(std::move(removed.error())));
  }
  notify_library_change(record);
  return {};
}

}  // namespace detail

MeetingStoreResult<> delete_meeting_folder(const Path& home, std::string_view id) {
  return detail::delete_meeting_folder_with(home, id, platform::remove_folder_tree);
}

bool has_others_track(const Path& home, std::string_view id) {
  if (!is_plain_call_id(id)) return false;
  return platform::path_exists(meeting_folder(home, id) / kOthersTrack);
}

std::int64_t call_start_millis(platform::Instant start) {
  // Saturates rather than overflows; any real date is far inside the range.
  const __int128 ms = static_cast<__int128>(start.seconds) * 1000 + start.nanoseconds / 1'000'000;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::clamp<__int128>(ms, kMin, kMax));
}

std::string call_id_text(std::int64_t start_millis, std::uint32_t random) {
  return fmt::format("{}-{:08x}", start_millis, random);
}

Meeting new_meeting(std::string app, platform::Instant start) {
  const std::string hex = random_hex_id(4);
  std::uint32_t random = 0;
  std::from_chars(hex.data(), hex.data() + hex.size(), random, 16);
  return new_meeting(std::move(app), start, random);
}

Meeting new_meeting(std::string app, platform::Instant start, std::uint32_t random) {
  Meeting meeting;
  meeting.id = call_id_text(call_start_millis(start), random);
  meeting.app = std::move(app);
  meeting.started_at = timestamp_to_datetime(static_cast<double>(start.seconds));
  meeting.started_at.nanosecond = start.nanoseconds;  // the file keeps whole seconds
  meeting.status = MeetingStatus::recording;
  return meeting;
}

MeetingStoreResult<RecordingCall> check_recording(const Path& home, std::string_view id) {
  if (!is_plain_call_id(id)) return std::unexpected(recording_unavailable());
  auto meeting = load_meeting(home, id);
  if (!meeting || meeting->id != id || meeting->status == MeetingStatus::recording) {
    return std::unexpected(recording_unavailable());
  }
  return RecordingCall{meeting_folder(home, id), std::move(*meeting)};
}

std::optional<Meeting> load_meeting_with_asides(const Path& home, std::string_view id) {
  auto meeting = load_meeting(home, id);
  if (meeting && meeting->turns) *meeting->turns = turns_with_asides(std::move(*meeting->turns));
  return meeting;
}

}  // namespace yolt
