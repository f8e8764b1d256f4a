#pragma once

// The people the user has met: people.json in the data home, one JSON array
// of persons. Reading is all or nothing: one bad person refuses the file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/json.hpp"
#include "yolt/core/memory/links.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {

inline constexpr std::string_view people_file_name = "people.json";

// One person.
struct Stored {
  std::string id;                          // id, taken as it is
  std::string name;                        // name, as last given
  std::vector<std::vector<float>> prints;  // prints, oldest first
  double last_heard = 0;                   // lastHeard, seconds since 1970
  std::optional<bool> agents_out;          // agentsOut: true keeps their calls from agents
  std::vector<Link> links;                 // links, in stored order
  friend bool operator==(const Stored&, const Stored&) = default;
};

// The persons of a people.json: one array, white space around it only. A
// person given only the older single `link` text gets it as its one link,
// seen when the person was last heard.
json::Result<std::vector<Stored>> read_stored(std::string_view bytes);

// people.json in `home`; empty when it is missing, unreadable or refused.
std::vector<Stored> load_people(const platform::Path& home);

}  // namespace yolt
