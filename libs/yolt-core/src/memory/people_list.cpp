#include "yolt/core/memory/people_list.hpp"

#include <algorithm>
#include <compare>
#include <functional>
#include <map>
#include <optional>

#include "yolt/core/memory/index_search.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/memory/person_calls.hpp"

namespace yolt {

IndexResult<std::vector<PeopleRow>> build_people_list(const Path& home, MemoryIndex* index, std::string_view me_label) {
  const std::vector<Stored> people = load_people(home);
  std::vector<std::string> left_out_ids;
  if (index) {
    auto ids = index->left_out_meeting_ids();
    if (!ids) return std::unexpected(std::move(ids.error()));
    left_out_ids = std::move(*ids);
  }
  // The calls together of everyone in one pass: asking person by person
  // also reads their open actions, which the list doesn't show.
  std::map<std::string, PersonCallsSummary, std::less<>> together_of;
  bool each_alone = false;
  if (index && !people.empty()) {
    auto summaries = every_persons_calls(*index);
    if (!summaries) return std::unexpected(std::move(summaries.error()));
    if (*summaries) {
      together_of = std::move(**summaries);
    } else {
      each_alone = true;
    }
  }

  // The calls left out are read only for a row that shows their count: one
  // of a person with no call together.
  std::optional<PersonCallCounts> left_out;
  auto left_out_of = [&](const std::string& id) -> std::uint64_t {
    if (!left_out) left_out = index ? count_person_calls(home, left_out_ids, std::nullopt) : PersonCallCounts();
    auto it = left_out->find(id);
    return it == left_out->end() ? 0 : it->second;
  };

  struct Ranked {
    double key = 0;
    PeopleRow row;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(people.size());
  for (const Stored& person : people) {
    Ranked r;
    r.row.id = person.id;
    r.row.name = person.name;
    std::optional<PersonCall> newest;
    std::uint64_t together = 0;
    const auto summary = together_of.find(person.id);
    if (each_alone || (summary != together_of.end() && summary->second.ask_alone)) {
      auto rows = person_index_rows(*index, person.id, person.name, me_label);
      if (!rows) return std::unexpected(std::move(rows.error()));
      together = rows->calls.size();
      if (together) newest = std::move(rows->calls.front());
    } else if (summary != together_of.end()) {
      together = summary->second.calls;
      newest = PersonCall{summary->second.newest_id, {}, summary->second.newest_started, {}, 0};
    }
    if (newest) {
      r.row.line = {std::nullopt, newest->started, "Last call %@"};
      r.row.last_call = std::move(newest->id);
      r.row.calls = together;
      r.key = newest->started;
    } else {
      // The same lines as the card shows when no call is together.
      r.row.line = calls_together_text(0, std::nullopt, left_out_of(person.id)).front();
      r.key = person.last_heard;
    }
    ranked.push_back(std::move(r));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return std::strong_order(a.key, b.key) == std::strong_ordering::greater;
  });

  std::vector<PeopleRow> rows;
  rows.reserve(ranked.size());
  for (Ranked& r : ranked) rows.push_back(std::move(r.row));
  return rows;
}

}  // namespace yolt
