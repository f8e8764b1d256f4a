/*
 * Writes notes as Markdown and reads edited Markdown back into notes. Some things don't survive
 * the text form, so notes_from_markdown takes the previous notes as well and restores names, a
 * missing title and the done state of matching actions from them.
 */
#include "yolt/core/notes/markdown.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <unordered_map>

#include "notes/support.hpp"
#include "yolt/core/notes/v2/parse.hpp"

namespace yolt::notes {
namespace {

using detail::trim_space;

void bullet(std::string& out, std::string_view indent, std::string_view text) {
  out += indent;
  out += "- ";
  out += trim_space(text);
}

// Owners that read as speaker labels go in brackets, which the parser
// unwraps again.
bool bracketed_owner(std::string_view owner) { return owner == "Me" || owner.starts_with("Speaker "); }

}  // namespace

// Drops fractions and shows hours only from 3600 seconds on: 75.9 gives [1:15] and 3725 gives
// [1:02:05].
std::string clock_tag(double seconds) {
  constexpr double two_to_63 = 9223372036854775808.0;
  // Written as a negation so that NaN, which fails every comparison, becomes 0 along with negative
  // times.
  if (!(seconds >= 0)) seconds = 0;
  // Converting a double of 2^63 or more to int64 is undefined, so such values take the largest
  // integer instead.
  const std::int64_t s =
      seconds >= two_to_63 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(seconds);
  if (s < 3600) return fmt::format("[{}:{:02}]", s / 60, s % 60);
  return fmt::format("[{}:{:02}:{:02}]", s / 3600, (s / 60) % 60, s % 60);
}

std::string notes_to_markdown(const Notes& notes) {
  std::string out;
  if (const std::string_view title = trim_space(notes.title); !title.empty()) {
    out += "# ";
    out += title;
    out += "\n\n";
  }
  for (const Section& section : notes.sections) {
    if (const std::string_view heading = trim_space(section.heading); !heading.empty()) {
      out += "## ";
      out += heading;
      out += '\n';
    }
    for (const Item& item : section.items) {
      bullet(out, "", item.text);
      if (item.at) out += ' ' + clock_tag(*item.at);
      out += '\n';
      for (const std::string& d : item.details) {
        bullet(out, "  ", d);
        out += '\n';
      }
    }
    out += '\n';
  }
  const auto list = [&](std::string_view heading, const std::vector<std::string>& entries) {
    out += heading;
    for (const std::string& e : entries) {
      bullet(out, "", e);
      out += '\n';
    }
    out += '\n';
  };
  // The summary is written only for notes without sections.
  if (notes.sections.empty() && !notes.summary.empty()) list("## Summary\n", notes.summary);
  if (!notes.decisions.empty()) list("## Decisions\n", notes.decisions);
  if (!notes.actions.empty()) {
    out += "## Next steps\n";
    for (const Action& a : notes.actions) {
      out += "- ";
      // `done` is optional, and both false and unset give a line without a mark.
      if (a.done == true) out += "[x] ";
      out += bracketed_owner(a.owner) ? "[" + a.owner + "]" : a.owner;
      out += " | ";
      out += trim_space(a.task);
      if (a.deadline) {
        if (const std::string_view deadline = trim_space(*a.deadline); !deadline.empty()) {
          out += " | ";
          out += deadline;
        }
      }
      if (a.at) out += ' ' + clock_tag(*a.at);
      out += '\n';
    }
  }
  // White space at the end goes; a blank line at the start (a first
  // section without heading or items) stays.
  const std::string_view kept = trim_space(out);
  // `kept` is a view into `out`, so its offset plus its length is where the text ends. For "\n-
  // a\n\n" that is 1 + 3, and the string is cut to 4 characters with its first line break intact.
  out.resize(kept.empty() ? 0 : static_cast<std::size_t>(kept.data() - out.data()) + kept.size());
  return out;
}

std::optional<Notes> notes_from_markdown(std::string_view text, const Notes& previous) {
  std::optional<Notes> parsed = parse_notes_output(text);
  if (!parsed) return std::nullopt;
  if (parsed->title.empty()) parsed->title = previous.title;
  parsed->names = previous.names;

  // The first previous action of each owner and task.
  std::unordered_map<std::string, std::optional<bool>> ticks;
  // emplace does not replace an existing entry, so the first of several equal keys wins.
  for (const Action& a : previous.actions) ticks.emplace(detail::action_key(a.owner, a.task), a.done);
  for (Action& a : parsed->actions) {
    // A done state read from the text takes precedence over the previous one.
    if (a.done) continue;
    if (auto it = ticks.find(detail::action_key(a.owner, a.task)); it != ticks.end()) a.done = it->second;
  }
  return parsed;
}

}  // namespace yolt::notes
