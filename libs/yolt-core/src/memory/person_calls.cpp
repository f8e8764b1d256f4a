#include "yolt/core/memory/person_calls.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "library/side_by_side.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/voices_of.hpp"
#include "yolt/foundation/find_bytes.hpp"

namespace yolt {

namespace {

// The distinct persons the record's voices name, sorted; none when the
// record is not valid in the light reading.
std::optional<std::vector<std::string_view>> named_persons(const Voices& read) {
  if (!read.voices) return std::nullopt;
  std::vector<std::string_view> named;
  for (const VoiceOf& voice : *read.voices) {
    if (voice.person) named.push_back(*voice.person);
  }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  return named;
}

// Whether the bytes may hold `text` as a JSON string: as its own bytes, or
// written with an escape. Any character can be written as "\u" and four
// hex digits; the few with a short escape ("\n", "\/" and the like) only
// as a backslash and a letter, so a text holding one of them is looked for
// behind any backslash. False means no string of the record can be `text`.
bool may_hold_text(std::string_view bytes, std::string_view text) {
  if (contains_bytes(bytes, text)) return true;
  constexpr std::string_view short_escaped = "\"\\/\b\f\n\r\t";
  const bool any_escape = text.find_first_of(short_escaped) != std::string_view::npos;
  // From backslash to backslash (memchr): a search for the two bytes "\u"
  // goes a byte at a time.
  for (std::size_t at = bytes.find('\\'); at != std::string_view::npos; at = bytes.find('\\', at + 1)) {
    if (any_escape || (at + 1 < bytes.size() && bytes[at + 1] == 'u')) return true;
  }
  return false;
}

}  // namespace

bool record_names_person(std::string_view bytes, std::string_view person) {
  if (!may_hold_text(bytes, person)) return false;
  auto read = read_voices(bytes);
  if (!read) return false;
  const auto named = named_persons(*read);
  return named && std::binary_search(named->begin(), named->end(), person);
}

PersonCallCounts count_person_calls(const Path& home, const std::vector<std::string>& ids,
                                    std::optional<std::string_view> person) {
  // The calls are shared out over threads beside the caller, each with its
  // own buffer (a fresh one-hour record's worth of memory per call costs
  // more in page faults than the search over it) and its own counts, added
  // up at the end: a count doesn't depend on the order of the calls.
  PersonCallCounts counts;
  std::mutex counts_lock;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    PersonCallCounts mine;
    std::string bytes;
    for (std::size_t i = next++; i < ids.size(); i = next++) {
      const std::string& id = ids[i];
      if (!read_meeting_record_into(home, id, bytes)) continue;
      if (person && !may_hold_text(bytes, *person)) continue;
      auto read = read_voices(bytes);
      if (!read) continue;
      const auto named = named_persons(*read);
      if (!named) continue;
      if (person) {
        if (std::binary_search(named->begin(), named->end(), *person)) ++mine[std::string(*person)];
        continue;
      }
      for (std::string_view p : *named) ++mine[std::string(p)];
    }
    const std::lock_guard guard(counts_lock);
    for (auto& [p, n] : mine) counts[p] += n;
  };
  run_side_by_side(ids.size(), work);
  return counts;
}

}  // namespace yolt
