#include "yolt/core/personal/groups.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yolt {
namespace {

using Groups = std::vector<PersonalGroup>;

// The label of a line alone, read through a second line that has none.
std::optional<std::string> label_of(const std::string& line) {
  const std::vector<std::string> lines = {line, "no topic here"};
  const Groups groups = group_personal_items(lines);
  if (groups.empty()) return std::nullopt;
  return groups[0].label;
}

TEST(PersonalGroups, LinesGroupByTopicInTheOrderGroupsOpen) {
  const std::vector<std::string> lines = {"Another idea, #garden: plant tulips",
                                          "Autre id\u00E9e, pour le jardin: arroser", "Buy milk", "#Garden, fence"};
  EXPECT_EQ(group_personal_items(lines), (Groups{{"garden", {0, 3}}, {"le jardin", {1}}, {std::nullopt, {2}}}));
}

TEST(PersonalGroups, LabelsOfOneLine) {
  struct Row {
    std::string line;
    std::optional<std::string> label;
  };
  const Row rows[] = {
      {"Project Phoenix, budget needed", "Phoenix"},
      {"Phoenix: budget needed", std::nullopt},  // no hashtag or keyword
      {"For: something", std::nullopt},          // the keyword is the whole lead
      {"Topic:", std::nullopt},                  // nothing after the colon
      {"#ops for Acme: call back", "Acme"},      // the later keyword wins
      {"SUJET  budget 2025 : revoir", "budget 2025"},
      {"for\u00A0Acme: call", "Acme"},  // White_Space beyond ASCII ends a word
      {"#: x", std::nullopt},           // an empty hashtag
      {"about #  ops : x", "ops"},
      {"another idea, #x: y", std::nullopt},  // the prefix is case-sensitive
      {"Another idea, #x: y", "x"},
      {"#one two three four: y", "one two three four"},
      {"#one two three four five: y", std::nullopt},
      {"#" + std::string(48, 'a') + ": y", std::string(48, 'a')},
      {"#" + std::string(49, 'a') + ": y", std::nullopt},
      {"#" + std::string(24, 'a') + std::string(25, '\xC3') + ": y", std::nullopt},  // ill-formed bytes still count
      {"#\u00E9t\u00E9 " + std::string(44, 'e') + ": y", "\u00E9t\u00E9 " + std::string(44, 'e')},  // 48 characters
  };
  for (const Row& r : rows) EXPECT_EQ(label_of(r.line), r.label) << r.line;
}

TEST(PersonalGroups, FewerThanTwoGroupsGiveNone) {
  const std::vector<std::vector<std::string>> cases = {{}, {"#a: x", "#A: y"}, {"one", "two"}, {"#a: x"}};
  for (const auto& lines : cases) EXPECT_TRUE(group_personal_items(lines).empty()) << lines.size();
  const std::vector<std::string> mixed = {"one", "#\u00C9t\u00E9: x", "two", "#\u00E9T\u00C9: y"};
  EXPECT_EQ(group_personal_items(mixed), (Groups{{std::nullopt, {0, 2}}, {"\u00C9t\u00E9", {1, 3}}}));
}

}  // namespace
}  // namespace yolt
