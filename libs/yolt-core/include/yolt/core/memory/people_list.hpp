#pragma once

// The People tab: every person of people.json with one line about what the
// user has with them, most recent first. The lines are localised by the
// caller (person_card_text.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/library/library_files.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/person_card.hpp"

namespace yolt {

struct PeopleRow {
  TextRequest line;
  std::string id;
  std::string name;
  std::optional<std::string> last_call;  // the newest call together
  std::uint64_t calls = 0;               // calls together
  friend bool operator==(const PeopleRow&, const PeopleRow&) = default;
};

// One row per person, ranked by the start of the newest call together, else
// by when the person was last heard, newest first; equal ranks keep the
// order of people.json. Without an index (memory off) no call is together.
// The first error of the index ends the build.
IndexResult<std::vector<PeopleRow>> build_people_list(const Path& home, MemoryIndex* index, std::string_view me_label);

}  // namespace yolt
