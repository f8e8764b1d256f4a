#pragma once

// The people the user has met: people.json in the data home, one JSON array
// of persons. Reading is all or nothing: one bad person refuses the file.
//
// Readers take a file that does not read as nobody. A change never does: it
// loads through load_people_to_change, which refuses such a file, so that
// writing the changed list back can't lose every person in it.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/memory/file_error.hpp"
#include "yolt/core/memory/links.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/file_system.hpp"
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

// One link as people.json holds it (`kind`, `url`, `handle`; `call` and
// `seen` optional), read from a value in memory.
json::Result<Link> read_link_value(const json::Value& value);

using PeopleError = MemoryFileError;

template <class T = void>
using PeopleResult = std::expected<T, PeopleError>;

// The list that a change starts from: empty when there is no file, an error
// when the file can't be read or is refused.
PeopleResult<std::vector<Stored>> load_people_to_change(const platform::Path& home);

// The bytes of people.json: compact, no white space, no final line feed;
// members in the order of `Stored`, `agentsOut` only when set and `links`
// only when not empty. A print value that is not finite is written as the
// nearest finite 32-bit float (NaN as 0), since null would not read back.
std::string people_bytes(const std::vector<Stored>& people);

// Creates the data home when missing and writes people.json whole.
std::expected<void, platform::SysError> save_people(const platform::Path& home, const std::vector<Stored>& people,
                                                    const platform::FileSystem& files = platform::real_files());

// A random version-4 UUID in upper-case hexadecimal (8-4-4-4-12).
std::string new_person_id();

// Sets (true) or clears (false: the key goes) agentsOut of every person of
// that id, and saves the list also when none matched.
PeopleResult<> set_person_agents_out(const platform::Path& home, std::string_view id, bool out);

// The person for a voice of a call page: by id first, else the one person
// of that normalised name. None without a name. Points into `people`.
const Stored* find_person(const std::vector<Stored>& people, std::optional<std::string_view> id,
                          std::optional<std::string_view> name);
// The person whose normalised name equals that of `name`, when exactly one
// person's does. Points into `people`.
const Stored* person_by_unique_name(std::string_view name, const std::vector<Stored>& people);

// The cosine of two prints in 32-bit floats, summed in index order; 0 when
// their lengths differ, either is empty or either has no length.
float print_similarity(std::span<const float> a, std::span<const float> b);
// A print close enough to one of a person's to be taken as their voice.
inline constexpr float kSameVoiceSimilarity = 0.6f;
// Naming a voice keeps a person's newest prints, this many.
inline constexpr std::size_t kPrintsKept = 6;

// A link seen for a voice that is being named.
struct LinkOffer {
  std::string url;
  std::optional<std::string> call;
  double seen = 0;
};

// The person a voice is named as, found or made, given the name, the last
// heard time, the link and the print, and saved. A person given by id wins;
// else the first of the same normalised name whose prints (if both sides
// have any) come within kSameVoiceSimilarity; else a new person at the end.
// On an error nothing was saved and no person is handed back.
PeopleResult<Stored> person_for_voice_name(const platform::Path& home, std::string_view name,
                                           std::optional<std::vector<float>> print,
                                           std::optional<std::string_view> person_id, std::optional<LinkOffer> link,
                                           double heard_at);

}  // namespace yolt
