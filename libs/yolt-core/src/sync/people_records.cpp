/*
 * Translates between a plain list of people and the rows that hold them. people_edits compares the
 * list with the directory and returns the edits that bring the rows in line, while
 * people_from_rows builds the list back from the directory for one voice model. Nothing is written
 * to the store here; the caller gets the edits. New values go under the person's own id, but a
 * removal must name the merged id that holds the row, which is why the directory keeps that id
 * beside each link and print.
 */
#include "yolt/core/sync/people_records.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "yolt/foundation/text.hpp"

namespace yolt::sync {
namespace {

RowEdit person_edit(std::string_view id, std::string_view field, json::Value value, std::string_view key = {}) {
  return RowEdit{std::nullopt, row_key("person", id, field, key), std::move(value), field_value_type("person", field)};
}

json::Value link_value(const Link& link, json::Value order) {
  json::Value value = json::Value::object();
  value["link"] = link_to_value(link);
  value["order"] = std::move(order);
  return value;
}

// An unset flag counts as false, so unset against false produces no edit.
bool agents_out(const Stored& person) { return person.agents_out.value_or(false); }

// Numbers are compared as floats, so 0 equals -0 and a print containing NaN equals nothing, not
// even itself.
bool same_numbers(const PrintNumbers& a, const PrintNumbers& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

void update_edits(const Stored& p, const DirectoryPerson& d, const PeopleEditsInput& input,
                  std::vector<RowEdit>& edits) {
  if (p.name != d.name) edits.push_back(person_edit(p.id, "name", p.name));
  if (agents_out(p) != d.agents_out) {
    if (agents_out(p)) {
      edits.push_back(person_edit(p.id, "agentsOut", true));
    } else {
      // The directory sets the flag if any merged id has it, so every id has to be cleared.
      for (const auto& id : d.merged_ids) edits.push_back(person_edit(id, "agentsOut", nullptr));
    }
  }
  // The directory keeps the maximum, so writing an older time would change nothing.
  if (p.last_heard > d.last_heard) edits.push_back(person_edit(p.id, "lastHeard", finite_or_null(p.last_heard)));

  std::vector<PrintNumbers> fresh;
  for (const auto& print : p.prints) {
    // Looks in print_rows and not in prints, so a print whose row exists but whose blob is absent
    // is not written again.
    if (!d.print_rows.contains(blob_hash(print_blob_bytes(input.model, print)))) fresh.push_back(print);
  }
  for (auto& edit : print_edits(p.id, fresh, p.last_heard, input.model, input.heard_by))
    edits.push_back(std::move(edit));
  // Only prints of this model with readable numbers can be removed. Rows of other models, or
  // without a blob, are left alone because the list could not have contained them.
  for (const auto& [hash, numbers] : current_prints(d, input.model)) {
    bool kept = std::any_of(p.prints.begin(), p.prints.end(),
                            [&](const std::vector<float>& print) { return same_numbers(print, numbers); });
    if (!kept) edits.push_back(person_edit(d.print_rows.at(hash).first, "prints", nullptr, hash));
  }

  std::set<std::string> file_keys;
  for (std::size_t j = 0; j < p.links.size(); ++j) {
    std::string key = to_ascii_lower(p.links[j].url);
    file_keys.insert(key);
    auto stored = d.link_rows.find(key);
    // A new link is ordered by the current time plus its position, so with now = 10 the second
    // link gets 10001. That puts it after links numbered 0, 1, 2 and keeps links added together in
    // list order.
    double order = static_cast<double>(j) + input.now * 1000;
    if (stored != d.link_rows.end() && stored->second.second.is_object()) {
      // A known link keeps its stored order, so merely rearranging the list produces no edits.
      auto member = stored->second.second.find("order");
      if (member != stored->second.second.end()) order = number_of(*member).value_or(order);
    }
    json::Value value = link_value(p.links[j], finite_or_null(order));
    if (stored != d.link_rows.end() && same_value(stored->second.second, value)) continue;
    edits.push_back(person_edit(p.id, "links", std::move(value), key));
  }
  for (const auto& [key, object_value] : d.link_rows) {
    // A null value under the owning id removes a link the list no longer has.
    if (!file_keys.contains(key)) edits.push_back(person_edit(object_value.first, "links", nullptr, key));
  }
}

}  // namespace

// `people` must be the complete list: a directory person it does not mention gets delete edits,
// unless that person is `me`.
std::vector<RowEdit> people_edits(std::span<const Stored> people, const PeopleDirectory& directory,
                                  const PeopleEditsInput& input) {
  std::vector<RowEdit> edits;
  std::set<std::string> in_file;
  for (std::size_t position = 0; position < people.size(); ++position) {
    const Stored& person = people[position];
    // Resolved to the root because the loop below compares against the directory's keys.
    in_file.insert(resolve_person_id(directory, person.id));
    // A removed person stays removed even if the list still has them, so an outdated list cannot
    // bring them back.
    if (is_person_removed(directory, person.id)) continue;
    const DirectoryPerson* known = person_by_id(directory, person.id);
    if (known == nullptr) {
      // Dating by position gives 0, 1, 2 and so on, which preserves the list order when
      // people_from_rows sorts by "since". Otherwise all people new in this call share one time
      // and their ids decide the order.
      double since = input.date_by_position ? static_cast<double>(position) : input.now * 1000;
      for (auto& edit : person_field_edits(person, since, input.model, input.heard_by))
        edits.push_back(std::move(edit));
    } else {
      update_edits(person, *known, input, edits);
    }
  }
  for (const auto& [id, person] : directory.persons) {
    if (directory.me == id || in_file.contains(id)) continue;
    for (auto& edit : person_delete_edits(person, input.salt)) edits.push_back(std::move(edit));
  }
  return edits;
}

// Writes a person from nothing, with no comparison against existing rows. The agentsOut row is
// left out when false, since a missing row already reads that way.
std::vector<RowEdit> person_field_edits(const Stored& person, double since, std::string_view model,
                                        const HeardBy& heard_by) {
  std::vector<RowEdit> edits;
  edits.push_back(person_edit(person.id, "since", finite_or_null(since)));
  edits.push_back(person_edit(person.id, "name", person.name));
  edits.push_back(person_edit(person.id, "lastHeard", finite_or_null(person.last_heard)));
  if (agents_out(person)) edits.push_back(person_edit(person.id, "agentsOut", true));
  for (auto& edit : print_edits(person.id, person.prints, person.last_heard, model, heard_by)) {
    edits.push_back(std::move(edit));
  }
  for (std::size_t j = 0; j < person.links.size(); ++j) {
    // First links are numbered from 0, well below the time-based order update_edits gives to links
    // added later.
    edits.push_back(person_edit(person.id, "links", link_value(person.links[j], static_cast<std::uint64_t>(j)),
                                to_ascii_lower(person.links[j].url)));
  }
  return edits;
}

// Stores salted digests of the link keys in place of the links, so they can still be recognised
// through matches_forgotten_lowercase. Every merged id gets its own "deleted" row with the same
// value.
std::vector<RowEdit> person_delete_edits(const DirectoryPerson& person, std::string_view salt) {
  json::Value digests = json::Value::array();
  for (const auto& [key, object_value] : person.link_rows) digests.push_back(forget_digest(salt, key));
  json::Value value = json::Value::object();
  value["links"] = std::move(digests);
  value["salt"] = std::string(salt);
  std::vector<RowEdit> edits;
  for (const auto& id : person.merged_ids) edits.push_back(person_edit(id, "deleted", value));
  return edits;
}

std::optional<LinkRow> read_link_row(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto order = value.find("order");
  auto link = value.find("link");
  if (order == value.end() || link == value.end()) return std::nullopt;
  auto number = number_of(*order);
  // A non-finite order was stored as null, so such a row is unreadable here and its link is
  // skipped.
  if (!number) return std::nullopt;
  auto read = read_link_value(*link);
  if (!read) return std::nullopt;
  return LinkRow{*number, std::move(*read)};
}

// Returns the prints of one model, oldest first, with the hash settling equal times. The sort
// works on pointers into `person`, and the numbers are copied only into the result.
std::vector<std::pair<std::string, PrintNumbers>> current_prints(const DirectoryPerson& person,
                                                                 std::string_view model) {
  struct Kept {
    std::string hash;
    const PrintNumbers* numbers;
    double heard_at;
  };
  std::vector<Kept> kept;
  for (const auto& [hash, object_value] : person.print_rows) {
    auto meta = print_row_meta(object_value.second);
    auto numbers = person.prints.find(hash);
    // Skips a print with unreadable metadata, without decoded numbers, or from another model.
    if (!meta || numbers == person.prints.end() || meta->model != model) continue;
    kept.push_back({hash, &numbers->second, meta->heard_at});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    auto order = total_order(a.heard_at, b.heard_at);
    return order != 0 ? order < 0 : a.hash < b.hash;
  });
  std::vector<std::pair<std::string, PrintNumbers>> out;
  for (const auto& k : kept) out.emplace_back(k.hash, *k.numbers);
  return out;
}

// Lists everyone except `me`, ordered by "since" and then by id, so the same directory always
// gives the same list.
std::vector<Stored> people_from_rows(const PeopleDirectory& directory, std::string_view model) {
  std::vector<const DirectoryPerson*> persons;
  for (const auto& [id, person] : directory.persons) {
    if (directory.me != id) persons.push_back(&person);
  }
  std::stable_sort(persons.begin(), persons.end(), [](const DirectoryPerson* a, const DirectoryPerson* b) {
    auto order = total_order(a->since, b->since);
    return order != 0 ? order < 0 : a->id < b->id;
  });
  std::vector<Stored> out;
  for (const DirectoryPerson* person : persons) {
    Stored stored;
    stored.id = person->id;
    stored.name = person->name;
    for (auto& [hash, numbers] : current_prints(*person, model)) stored.prints.push_back(std::move(numbers));
    std::vector<std::tuple<double, std::string, Link>> links;
    for (const auto& [key, object_value] : person->link_rows) {
      if (auto row = read_link_row(object_value.second)) links.emplace_back(row->order, key, std::move(row->link));
    }
    // Only order and key are compared; the Link itself takes no part in the sorting.
    std::stable_sort(links.begin(), links.end(), [](const auto& a, const auto& b) {
      auto order = total_order(std::get<0>(a), std::get<0>(b));
      return order != 0 ? order < 0 : std::get<1>(a) < std::get<1>(b);
    });
    for (auto& link : links) stored.links.push_back(std::move(std::get<2>(link)));
    stored.last_heard = person->last_heard;
    if (person->agents_out) stored.agents_out = true;
    out.push_back(std::move(stored));
  }
  return out;
}

}  // namespace yolt::sync
