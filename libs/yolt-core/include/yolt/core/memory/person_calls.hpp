#pragma once

// How many of the calls left out of memory name a person by one of their
// voices. The memory index only knows which calls are left out; the count
// comes from the call folders, read with the light reader of voices_of.hpp.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/library/library_files.hpp"

namespace yolt {

// What the memory index gives of the calls left out of memory: their ids,
// newest first, or the index's own error. The open index implements it.
template <class Error>
class LeftOutMeetings {
 public:
  virtual ~LeftOutMeetings() = default;
  virtual std::expected<std::vector<std::string>, Error> left_out_meeting_ids() = 0;
};

// Person id -> the number of calls in which at least one voice names them.
using PersonCallCounts = std::map<std::string, std::uint64_t>;

// Counts over the given calls. A call whose record is missing, unreadable or
// not valid in the light reading counts for nothing, and so does an id that
// is not a plain name. With a person, only that person is counted, and a
// file that can't hold the id as a JSON string (neither its bytes nor an
// escape that could stand for one of its characters) is passed over
// unparsed: the count is the light reading's either way.
PersonCallCounts count_person_calls(const Path& home, const std::vector<std::string>& ids,
                                    std::optional<std::string_view> person);

// Whether one call's record names the person by one of its voices, as
// count_person_calls counts it with a person: the same byte check first,
// then the light reading.
bool record_names_person(std::string_view bytes, std::string_view person);

// The same over the calls the index has left out; only the index can fail.
template <class Error>
std::expected<PersonCallCounts, Error> meetings_with_person(const Path& home, LeftOutMeetings<Error>& index,
                                                            std::optional<std::string_view> person) {
  auto ids = index.left_out_meeting_ids();
  if (!ids) return std::unexpected(std::move(ids.error()));
  return count_person_calls(home, *ids, person);
}

}  // namespace yolt
