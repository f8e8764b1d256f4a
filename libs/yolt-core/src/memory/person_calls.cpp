#include "yolt/core/memory/person_calls.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "library/side_by_side.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/voices_of.hpp"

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

}  // namespace

bool record_names_person(std::string_view bytes, std::string_view person) {
  // Raw bytes, no decoding: an id written with escapes is not found.
  if (bytes.find(person) == std::string_view::npos) return false;
  auto read = read_voices(bytes);
  if (!read) return false;
  const auto named = named_persons(*read);
  return named && std::binary_search(named->begin(), named->end(), person);
}

PersonCallCounts count_person_calls(const Path& home, const std::vector<std::string>& ids,
                                    std::optional<std::string_view> person) {
  std::optional<std::boyer_moore_horspool_searcher<std::string_view::const_iterator>> search;
  if (person) search.emplace(person->begin(), person->end());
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
      // Raw bytes, no decoding: an id written with escapes is not found.
      if (search && std::search(bytes.begin(), bytes.end(), *search) == bytes.end()) continue;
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
