/*
 * Counts in how many of the given meetings each person is named as a voice, or does so for one
 * person when asked. Meetings whose record cannot be read or parsed, or has no voices, add
 * nothing.
 */
#include "yolt/core/person_calls.hpp"

#include <algorithm>
#include <functional>

#include "yolt/core/meeting_store.hpp"
#include "yolt/core/memory/voices_of.hpp"

namespace yolt {

PersonCallCounts count_person_calls(const Path& home, const std::vector<std::string>& ids,
                                    std::optional<std::string_view> person) {
  PersonCallCounts counts;
  std::optional<std::boyer_moore_horspool_searcher<std::string_view::const_iterator>> search;
  if (person) search.emplace(person->begin(), person->end());
  for (const std::string& id : ids) {
    auto bytes = read_meeting_record(home, id);
    if (!bytes) continue;
    // Raw bytes, no decoding: an id written with escapes is not found.
    if (search && std::search(bytes->begin(), bytes->end(), *search) == bytes->end()) continue;
    auto read = read_voices(*bytes);
    if (!read || !read->voices) continue;
    std::vector<std::string_view> named;
    for (const VoiceOf& voice : *read->voices) {
      if (voice.person) named.push_back(*voice.person);
    }
    // Sorting puts repeats side by side for unique, so a person with two voices in one meeting
    // counts once.
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    if (person) {
      // The byte search may have matched elsewhere in the record, so the parsed names decide.
      if (std::binary_search(named.begin(), named.end(), *person)) ++counts[std::string(*person)];
      continue;
    }
    for (std::string_view p : named) ++counts[std::string(p)];
  }
  return counts;
}

}  // namespace yolt
