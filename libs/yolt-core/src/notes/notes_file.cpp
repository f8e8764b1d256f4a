/*
 * Renders a meeting as a Markdown file and stores it in a folder. Control starts in
 * write_notes_file: it makes the folder, builds the whole body in memory, writes it under a
 * temporary name and then moves it over the final name. The body is a front matter block with
 * quoted text values, then the title, the notes and the user's scratchpad. The final name comes
 * from the start date and a slug of the title, the temporary one from the call id. The functions
 * share no state and take what they need from the Meeting.
 */
#include "yolt/core/notes/notes_file.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <optional>

#include "library/library_files_internal.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/foundation/unicode.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {
namespace {

constexpr std::string_view kFallbackTitle = "Call Notes";
constexpr std::string_view kFallbackSlug = "call-notes";
// The size is tested before each character and a character adds at most one byte, so a slug ends
// with 56 bytes at most.
constexpr std::size_t kSlugLimit = 55;  // the walk stops once the slug is longer

std::string_view trim_blank(std::string_view text) { return trim_white_space_keeping_zwsp(text); }

// The char8_t string marks the bytes as UTF-8; a plain narrow string would be read in the native
// encoding on Windows.
Path utf8_path(std::string_view text) { return Path(std::u8string(text.begin(), text.end())); }

// Notes win over the event even when their title is blank: a notes title of " " beside the event
// "Standup" gives "Call Notes". Trimming serves the test alone; a title that passes is returned as
// held.
std::string display_title(const Meeting& m) {
  std::optional<std::string_view> chosen;
  if (m.notes) {
    chosen = m.notes->title;
  } else if (m.event) {
    chosen = *m.event;
  }
  if (!chosen || trim_blank(*chosen).empty()) return std::string(kFallbackTitle);
  return std::string(*chosen);
}

// Needs no test for blank titles, since notes_file_slug turns those into the same fallback slug.
// The view points into the meeting or at a constant, so it must not outlive the meeting.
std::string_view file_title(const Meeting& m) {
  if (m.notes) return m.notes->title;
  if (m.event) return *m.event;
  return kFallbackSlug;
}

// "2025-03-03T10:15:30" and the fraction of a second in 3, 6 or 9 digits
// when there is one, then "+00:00".
std::string started_at_text(const DateTime& start) {
  std::string text = date_text(start);
  text.pop_back();  // the "Z"
  const std::uint32_t ns = start.nanosecond;
  if (ns != 0) {
    // Picks the shortest group that loses nothing, padded with zeros: 120,000,000 ns gives ".120",
    // 120,500,000 gives ".120500" and 1 gives ".000000001".
    if (ns % 1'000'000 == 0) {
      fmt::format_to(std::back_inserter(text), ".{:03}", ns / 1'000'000);
    } else if (ns % 1'000 == 0) {
      fmt::format_to(std::back_inserter(text), ".{:06}", ns / 1'000);
    } else {
      fmt::format_to(std::back_inserter(text), ".{:09}", ns);
    }
  }
  text += "+00:00";
  return text;
}

std::string start_date(const DateTime& start) { return date_text(start).substr(0, 10); }

void append_notes(std::string& out, const Notes& notes) {
  const auto bullet = [&](std::string_view indent, std::string_view text) {
    out += indent;
    out += "- ";
    out += text;
    out += '\n';
  };
  // Sections and summary exclude each other, because the notes parser derives the summary from the
  // sections and writing both would repeat the items. Each block ends with an empty line, so the
  // next one can start with its heading.
  if (!notes.sections.empty()) {
    for (const Section& section : notes.sections) {
      fmt::format_to(std::back_inserter(out), "## {}\n\n", section.heading);
      for (const Item& item : section.items) {
        bullet("", item.text);
        for (const std::string& detail : item.details) bullet("  ", detail);
      }
      out += '\n';
    }
  } else if (!notes.summary.empty()) {
    for (const std::string& entry : notes.summary) bullet("", entry);
    out += '\n';
  }
  if (!notes.decisions.empty()) {
    out += "## Decisions\n\n";
    for (const std::string& decision : notes.decisions) bullet("", decision);
    out += '\n';
  }
  if (!notes.actions.empty()) {
    out += "## Next steps\n\n";
    for (const Action& action : notes.actions) {
      // An unset done flag counts as open. A full line reads "- [ ] Send deck (Ana) [due:
      // Friday]"; a blank owner or deadline leaves its part out.
      fmt::format_to(std::back_inserter(out), "- [{}] {}", action.done.value_or(false) ? "x" : " ", action.task);
      if (const std::string_view owner = trim_blank(action.owner); !owner.empty()) {
        fmt::format_to(std::back_inserter(out), " ({})", owner);
      }
      if (action.deadline && !trim_blank(*action.deadline).empty()) {
        fmt::format_to(std::back_inserter(out), " [due: {}]", *action.deadline);
      }
      out += '\n';
    }
    out += '\n';
  }
}

}  // namespace

// Makes a double-quoted YAML value that stays on one line. Backslash and quote are escaped so that
// they can't end the value early, and a line feed becomes a space. The text a "b" comes out as "a
// \"b\"".
std::string quote_front_matter(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// ASCII letters and digits are kept in lower case, separators become dashes, and other characters
// vanish without leaving one: "Q3 Review: R&D" gives "q3-review-rd". The result is never empty.
std::string notes_file_slug(std::string_view title) {
  std::string out;
  bool after_dash = false;
  for (std::size_t i = 0; i < title.size() && out.size() <= kSlugLimit;) {
    const unicode::Decoded d = unicode::decode(title, i);
    i += d.length;
    const char32_t cp = d.cp;
    if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
      out += static_cast<char>(cp);
      after_dash = false;
    } else if (cp >= 'A' && cp <= 'Z') {
      out += static_cast<char>(cp - 'A' + 'a');
      after_dash = false;
    } else if (cp == '-' || cp == '.' || cp == '/' || cp == ':' || cp == '_' || unicode::is_white_space(cp)) {
      // A run of separators gives one dash, and none at the start. Dropped characters leave
      // after_dash as it is, so "a & b" gives "a-b" and not two dashes.
      if (!after_dash && !out.empty()) {
        out += '-';
        after_dash = true;
      }
    }
  }
  // No dash is ever added to an empty slug, so finding nothing here means that no character was
  // kept. The cut below removes the dash that a separator at the end, or a stop at the length
  // limit, leaves behind.
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return std::string(kFallbackSlug);
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

std::string notes_file_body(const Meeting& m) {
  const std::string title = display_title(m);
  std::string out = "---\n";
  fmt::format_to(std::back_inserter(out), "id: {}\n", quote_front_matter(m.id));
  fmt::format_to(std::back_inserter(out), "title: {}\n", quote_front_matter(title));
  fmt::format_to(std::back_inserter(out), "date: {}\n", start_date(m.started_at));
  fmt::format_to(std::back_inserter(out), "started_at: {}\n", quote_front_matter(started_at_text(m.started_at)));
  if (!trim_blank(m.app).empty()) fmt::format_to(std::back_inserter(out), "app: {}\n", quote_front_matter(m.app));
  if (m.model) fmt::format_to(std::back_inserter(out), "model: {}\n", quote_front_matter(*m.model));
  // The list key is written with the first named voice, so a meeting without names gets no empty
  // "participants:" entry.
  bool listed = false;
  if (m.voices) {
    for (const Voice& voice : *m.voices) {
      const std::string_view name = voice.name ? trim_blank(*voice.name) : std::string_view();
      if (name.empty()) continue;
      if (!listed) out += "participants:\n";
      listed = true;
      fmt::format_to(std::back_inserter(out), "  - {}\n", quote_front_matter(name));
    }
  }
  out += "source: yolt\n---\n\n";
  fmt::format_to(std::back_inserter(out), "# {}\n\n", title);
  if (m.notes) append_notes(out, *m.notes);
  if (m.scratchpad) {
    if (const std::string_view mine = trim_blank(*m.scratchpad); !mine.empty()) {
      fmt::format_to(std::back_inserter(out), "## My notes\n\n{}\n", mine);
    }
  }
  return out;
}

// A typical name is "2025-03-03-weekly-sync.md". The id is no part of it, so exporting a meeting
// again under the same title replaces its earlier file.
std::string notes_file_name(const Meeting& m) {
  return fmt::format("{}-{}.md", start_date(m.started_at), notes_file_slug(file_title(m)));
}

// The id goes into the name when it is a plain call id without path separators, which keeps the
// temporary file inside the folder. Other ids share the name ".yolt-export-call.tmp".
std::string notes_file_temp_name(std::string_view call_id) {
  const bool usable = is_plain_call_id(call_id) && call_id.find_first_of("/\\") == std::string_view::npos;
  return fmt::format(".yolt-export-{}.tmp", usable ? call_id : std::string_view("call"));
}

std::expected<Path, platform::SysError> write_notes_file(const Path& folder, const Meeting& meeting) {
  if (auto made = create_folders(folder); !made) return std::unexpected(made.error());
  const Path final_path = folder / utf8_path(notes_file_name(meeting));
  // The temporary file lies in the same folder as the final one, so the move stays within one file
  // system. It comes after the flushed write, so that the final name is not given to a
  // half-written body.
  const Path temp_path = folder / utf8_path(notes_file_temp_name(meeting.id));
  if (auto written = write_flushed_file(temp_path, notes_file_body(meeting), platform::real_files()); !written) {
    return std::unexpected(written.error());
  }
  if (auto moved = platform::replace_file(temp_path, final_path); !moved) return std::unexpected(moved.error());
  return final_path;
}

}  // namespace yolt
