#pragma once

// The lines of personal idea notes grouped by topic. A line names its topic
// with a hashtag or a lead word ("for", "topic", "project", and the French
// "pour", "sujet", "projet") before its first colon or comma, after an
// optional "Another idea, " / "Autre idée, ".

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace yolt {

struct PersonalGroup {
  std::optional<std::string> label;  // the topic as first written; none for the lines without one
  std::vector<std::size_t> items;    // positions of its lines, ascending
  friend bool operator==(const PersonalGroup&, const PersonalGroup&) = default;
};

// Groups in the order they were opened; a line joins the group whose label
// has the same lower-case form, or the one group without a label. Fewer
// than two groups give none.
std::vector<PersonalGroup> group_personal_items(std::span<const std::string> lines);

}  // namespace yolt
