#pragma once
// people.json and the `person` rows: the edits that make the rows say what
// the file says, and the file's persons back from the rows. The user's own
// person is never part of people.json.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yolt/core/memory/people.hpp"
#include "yolt/core/sync/people_directory.hpp"

namespace yolt::sync {

struct PeopleEditsInput {
  std::string_view model;
  std::string_view salt;
  bool date_by_position = false;
  double now = 0;
  HeardBy heard_by;
};

std::vector<RowEdit> people_edits(std::span<const Stored> people, const PeopleDirectory& directory,
                                  const PeopleEditsInput& input);
std::vector<RowEdit> person_field_edits(const Stored& person, double since, std::string_view model,
                                        const HeardBy& heard_by);
// One tombstone per merged id, carrying the salted digests of its link keys.
std::vector<RowEdit> person_delete_edits(const DirectoryPerson& person, std::string_view salt);
// In the order people.json is written: by `since`, then id.
std::vector<Stored> people_from_rows(const PeopleDirectory& directory, std::string_view model);

struct LinkRow {
  double order = 0;
  Link link;
};
std::optional<LinkRow> read_link_row(const json::Value& value);
// The person's prints of `model` whose numbers were read, oldest first.
std::vector<std::pair<std::string, PrintNumbers>> current_prints(const DirectoryPerson& person, std::string_view model);

}  // namespace yolt::sync
