#pragma once
// The library's people as the rows describe them: which ids exist, which
// were merged into one person (the smallest id of a group is its root),
// which were removed, what the library forgot and who the user is. Built
// afresh from the store for each recording or rewrite; never stored.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yolt/core/memory/forget.hpp"
#include "yolt/core/sync/prints.hpp"

namespace yolt::sync {

struct ForgottenName {
  std::string salt;
  std::string hash;
  double order = 0;
  std::string key;
};

// One link of a removed person, as its salted digest.
struct ForgottenText {
  std::string salt;
  std::string digest;
};

// A row's object id with its value.
using ObjectValue = std::pair<std::string, json::Value>;

struct DirectoryPerson {
  std::string id;
  std::vector<std::string> merged_ids;
  std::string name;
  double last_heard = 0;
  double since = 1.7976931348623157e308;
  std::map<std::string, ObjectValue> print_rows;
  std::map<std::string, ObjectValue> link_rows;
  std::map<std::string, PrintNumbers> prints;
  bool agents_out = false;
};

struct PeopleDirectory {
  std::optional<RowStamp> reset_stamp;
  std::vector<ForgottenName> forgotten_names;
  std::vector<ForgottenText> forgotten_texts;
  std::optional<std::string> me;
  std::map<std::string, std::string> aliases;
  std::map<std::string, DirectoryPerson> persons;
  std::set<std::string> removed;
};

StoreResult<PeopleDirectory> build_people_from_rows(SyncStore& store);

std::string resolve_person_id(const PeopleDirectory& directory, std::string_view id);
const DirectoryPerson* person_by_id(const PeopleDirectory& directory, std::string_view id);
bool is_person_removed(const PeopleDirectory& directory, std::string_view id);
// A name whose digest the library forgot, unless a current person bears it.
bool is_forgotten_name(const PeopleDirectory& directory, std::string_view name);
// A link of a removed person, matched with A-Z lowered.
bool matches_forgotten_lowercase(const PeopleDirectory& directory, std::string_view text);

class DirectoryNameFilter final : public NameFilter {
 public:
  explicit DirectoryNameFilter(const PeopleDirectory& directory) : directory_(directory) {}
  bool leaves_out(std::optional<std::string_view> name) const override;

 private:
  const PeopleDirectory& directory_;
};
inline DirectoryNameFilter directory_name_filter(const PeopleDirectory& directory) {
  return DirectoryNameFilter(directory);
}

// The root of `id`, pointing every id on the way straight at it.
std::string find_merge_root(std::map<std::string, std::string>& merges, const std::string& id);

}  // namespace yolt::sync
