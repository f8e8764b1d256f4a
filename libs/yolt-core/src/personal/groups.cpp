/*
 * Sorts personal items into groups by a topic label found in the line itself. The label is looked
 * for before the first colon or comma, after a '#' or a topic word, and items whose labels differ
 * only in case share a group. Groups hold positions into the caller's lines, not the texts.
 */
#include "yolt/core/personal/groups.hpp"

#include <array>
#include <string_view>

#include "yolt/foundation/text.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt {
namespace {

constexpr std::array<std::string_view, 6> kTopicWords = {"for", "pour", "sujet", "topic", "projet", "project"};
constexpr std::size_t kMaxLabelWords = 4;
constexpr std::size_t kMaxLabelChars = 48;

bool is_topic_word(std::string_view word) {
  const std::string lower = unicode::lower_case(word);
  for (const std::string_view topic : kTopicWords) {
    if (lower == topic) return true;
  }
  return false;
}

// The length of the White_Space character at `pos`, else 0.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
  const unicode::Decoded d = unicode::decode(text, pos);
  return d.well_formed && unicode::is_white_space(d.cp) ? d.length : 0;
}

bool label_fits(std::string_view label) {
  std::size_t words = 0;
  std::size_t chars = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < label.size();) {
    const unicode::Decoded d = unicode::decode(label, i);
    i += d.length;
    ++chars;
    const bool blank = d.well_formed && unicode::is_white_space(d.cp);
    // A word is counted on the step from blank to non-blank, so a run of spaces does not add
    // words.
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  return words <= kMaxLabelWords && chars <= kMaxLabelChars;
}

std::optional<std::string> line_label(std::string_view line) {
  constexpr std::string_view kFrench = "Autre id\u00E9e, ";
  constexpr std::string_view kEnglish = "Another idea, ";
  // The lead-in has a comma of its own, which would otherwise be taken as the mark below.
  if (line.starts_with(kFrench)) {
    line.remove_prefix(kFrench.size());
  } else if (line.starts_with(kEnglish)) {
    line.remove_prefix(kEnglish.size());
  }

  const std::size_t mark = line.find_first_of(":,");
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view lead = line.substr(0, mark);
  // A label needs an item after it, so "for kitchen:" alone has none.
  if (lead.empty() || trim_white_space_keeping_zwsp(line.substr(mark + 1)).empty()) return std::nullopt;

  // Later markers overwrite earlier ones: "Call for project Apollo: book room" first gives
  // "project Apollo", then "Apollo".
  std::optional<std::string_view> candidate;
  bool word_start = true;
  for (std::size_t i = 0; i < lead.size();) {
    const std::size_t blank = white_space_at(lead, i);
    if (word_start && blank == 0) {
      if (lead[i] == '#') {
        candidate = lead.substr(i + 1);
      } else {
        std::size_t end = i;
        while (end < lead.size() && white_space_at(lead, end) == 0) end += unicode::decode(lead, end).length;
        // A topic word at the very end of the lead has nothing after it to serve as a label.
        if (end < lead.size() && is_topic_word(lead.substr(i, end - i))) {
          candidate = lead.substr(end + white_space_at(lead, end));
        }
      }
    }
    word_start = blank != 0;
    i += blank != 0 ? blank : unicode::decode(lead, i).length;
  }
  if (!candidate) return std::nullopt;
  const std::string_view label = trim_white_space_keeping_zwsp(*candidate);
  if (label.empty() || !label_fits(label)) return std::nullopt;
  return std::string(label);
}

}  // namespace

std::vector<PersonalGroup> group_personal_items(std::span<const std::string> lines) {
  std::vector<PersonalGroup> groups;
  std::vector<std::string> keys;  // the lower-case label of each group ("" for none)
  for (std::size_t pos = 0; pos < lines.size(); ++pos) {
    std::optional<std::string> label = line_label(lines[pos]);
    const std::string key = label ? unicode::lower_case(*label) : std::string();
    std::size_t g = 0;
    for (; g < groups.size(); ++g) {
      // Unlabelled lines all share one group; labelled ones compare by key. The group keeps the
      // first spelling of its label.
      if (groups[g].label.has_value() == label.has_value() && (!label || keys[g] == key)) break;
    }
    if (g == groups.size()) {
      groups.push_back({std::move(label), {}});
      keys.push_back(key);
    }
    groups[g].items.push_back(pos);
  }
  // A single group would divide nothing, so the result is empty, as it is for no lines.
  if (groups.size() < 2) groups.clear();
  return groups;
}

}  // namespace yolt
