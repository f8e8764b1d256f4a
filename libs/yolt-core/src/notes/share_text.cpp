/*
 * Turns a call view into text to pass on, either as Markdown or as a plain transcript. The
 * Markdown form runs in a fixed order through one Lines object: title, date line, people, notes
 * and, on request, the transcript. Its fixed headings are looked up in the given words, while
 * titles, names and note texts go in as they are. The plain form builds its own string and uses
 * neither Lines nor the words.
 */
#include "yolt/core/notes/share_text.hpp"

#include <fmt/format.h>

#include "yolt/foundation/text.hpp"

namespace yolt {
namespace {

std::string_view trim_blank(std::string_view text) { return trim_white_space_keeping_zwsp(text); }

// Every line after the title starts with its line feed, so that the text
// has none after its last line.
class Lines {
 public:
  explicit Lines(std::string first) : out_(std::move(first)) {}
  // Without an argument this adds an empty line. It returns the object, so add().addf(...) puts an
  // empty line before a heading.
  Lines& add(std::string_view line = {}) {
    out_ += '\n';
    out_ += line;
    return *this;
  }
  template <class... Args>
  Lines& addf(fmt::format_string<Args...> format, Args&&... args) {
    out_ += '\n';
    fmt::format_to(std::back_inserter(out_), format, std::forward<Args>(args)...);
    return *this;
  }
  // Callable on an rvalue only, which makes the caller write std::move and shows that the text is
  // gone afterwards.
  std::string take() && { return std::move(out_); }

 private:
  std::string out_;
};

void add_people(Lines& lines, const std::vector<CallPerson>& people) {
  // Without this return, a call with no people would get an empty line here.
  if (people.empty()) return;
  std::string line;
  for (const CallPerson& person : people) {
    if (!line.empty()) line += ", ";
    if (person.link) {
      fmt::format_to(std::back_inserter(line), "[{}]({})", person.name, *person.link);
    } else {
      line += person.name;
    }
  }
  lines.add(line);
}

void add_notes(Lines& lines, const ViewNotes& notes, const qev::words::Words& words) {
  const std::string summary = qev::words::localize_base(words, "Summary");
  if (!notes.sections.empty()) {
    for (const Section& section : notes.sections) {
      // The notes parser puts items that come before any heading into a section without one; such
      // a section appears under the localized "Summary".
      lines.add().addf("## {}", trim_blank(section.heading).empty() ? summary : section.heading);
      for (const Item& item : section.items) {
        lines.addf("- {}", item.text);
        for (const std::string& detail : item.details) lines.addf("  - {}", detail);
      }
    }
  } else {
    lines.add().addf("## {}", summary);
    for (const std::string& entry : notes.summary) lines.addf("- {}", entry);
  }
  if (!notes.decisions.empty()) {
    lines.add().addf("## {}", qev::words::localize_base(words, "Decisions"));
    for (const std::string& decision : notes.decisions) lines.addf("- {}", decision);
  }
  if (!notes.actions.empty()) {
    lines.add().addf("## {}", qev::words::localize_base(words, "Next steps"));
    for (const ViewAction& action : notes.actions) {
      const std::string_view box = action.done ? "x" : " ";
      // A blank deadline counts as none, which avoids "(Ana, )". With one, the line reads "- [ ]
      // Send deck (Ana, Friday)".
      const std::string_view deadline = action.deadline ? trim_blank(*action.deadline) : std::string_view();
      if (!deadline.empty()) {
        lines.addf("- [{}] {} ({}, {})", box, action.task, action.owner, deadline);
      } else {
        lines.addf("- [{}] {} ({})", box, action.task, action.owner);
      }
    }
  }
}

}  // namespace

std::string export_notes_markdown(const CallView& view, const qev::words::Words& words, bool with_transcript) {
  Lines lines(fmt::format("# {}", view.title));
  lines.add();
  if (view.source) {
    lines.addf("{} \u00B7 {} min \u00B7 {}", view.date, view.minutes, *view.source);
  } else {
    lines.addf("{} \u00B7 {} min", view.date, view.minutes);
  }
  add_people(lines, view.people);
  if (view.notes) add_notes(lines, *view.notes, words);
  if (with_transcript && !view.lines.empty()) {
    lines.add().addf("## {}", qev::words::localize_base(words, "Transcript")).add();
    // The two spaces at the end are a Markdown hard line break and keep the spoken text on its own
    // line below name and time. The last add() puts an empty line after each entry, the final one
    // included.
    for (const TranscriptLine& line : view.lines) lines.addf("**{}** {}  ", line.name, line.clock).add(line.text).add();
  }
  return std::move(lines).take();
}

std::string transcript_text(const CallView& view) {
  std::string out;
  for (const TranscriptLine& line : view.lines) {
    // Entries stand apart by one empty line. The line feed after the loop is unconditional, so a
    // view without lines gives a text of just that line feed.
    if (!out.empty()) out += "\n\n";
    fmt::format_to(std::back_inserter(out), "[{}] {}: {}", line.clock, line.name, line.text);
  }
  out += '\n';
  return out;
}

}  // namespace yolt
