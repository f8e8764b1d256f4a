/*
 * Decides whether a sound file may be imported and, if so, plans the meeting it becomes.
 * import_audio_file runs the checks on an ImportProbe in a fixed order, then builds a title and
 * times, and last looks for an earlier import of the same file. Its outcome is a refusal, a
 * duplicate with the earlier call's id, or a plan. Nothing is written here; the stored calls are
 * read just for the duplicate check.
 */
#include "yolt/core/record/import_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ranges>

#include "yolt/core/record/call_document.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/foundation/unicode.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt {
namespace {

// Kept in lower case without the dot, because is_importable_file lowers a name's extension before
// it looks here.
constexpr std::array<std::string_view, 17> kImportableExtensions = {"aiff", "aifc", "flac", "adts", "m4a", "mp3",
                                                                    "wav",  "caf",  "aac",  "aif",  "mp4", "m4b",
                                                                    "mov",  "qta",  "3gp",  "3g2",  "amr"};

// A name that merely starts with a dot, such as ".wav", has no extension, while "talk." has an
// empty one. The name ".." is set apart because its last dot isn't at the front.
std::optional<std::string_view> extension_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Words split at runs of White_Space and joined by one space.
std::string single_spaced(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = unicode::decode(text, i);
    const std::string_view piece = text.substr(i, d.length);
    i += d.length;
    if (d.well_formed && unicode::is_white_space(d.cp)) {
      // The space is owed, not written: it goes out when another piece follows. So leading and
      // trailing white space vanish, and "  a \t b " becomes "a b". Bytes that don't decode are
      // kept as they are.
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += piece;
  }
  return out;
}

// Counts decoded characters, not bytes, so the cut never falls inside one. Text at or under the
// limit comes back whole.
std::string first_chars(std::string text, std::size_t most) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    if (count == most) {
      text.resize(i);
      break;
    }
    i += unicode::decode(text, i).length;
  }
  return text;
}

// Falls back from the file's own title to its name without extension, then to the raw name. The
// emptiness tests come after spacing, so a title of white space alone counts as missing. The limit
// on length applies to all three.
std::string import_title(const ImportProbe& probe) {
  std::string title;
  if (probe.title) title = single_spaced(*probe.title);
  if (title.empty()) title = single_spaced(file_stem(probe.name));
  if (title.empty()) title = probe.name;
  return first_chars(std::move(title), kMostTitleChars);
}

}  // namespace

std::string_view import_error_text(ImportError error) {
  switch (error) {
    case ImportError::UnsupportedKind: return "Yolt can't import this kind of file";
    case ImportError::Unreadable: return "Yolt couldn't read the sound in this file";
    case ImportError::TooShort: return "There's no sound in this file";
    case ImportError::TooLong: return "Yolt imports recordings up to 4 hours";
    case ImportError::TooLarge: return "Yolt imports files up to 4 GB";
  }
  // Reached by a value outside the enumeration; the switch has no default.
  return "Yolt can't import this kind of file";
}

// Goes by the name alone and never opens the file. "Talk.MP3" passes since ASCII letters are
// lowered first.
bool is_importable_file(std::string_view name) {
  const auto extension = extension_of(name);
  if (!extension || extension->empty() || !platform::is_valid_utf8(*extension)) return false;
  std::string lower(*extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::ranges::find(kImportableExtensions, lower) != kImportableExtensions.end();
}

// The counterpart of extension_of, with the same exceptions: "a.b.wav" gives "a.b", while ".wav"
// and ".." come back unchanged.
std::string_view file_stem(std::string_view name) {
  if (name == "..") return name;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// The cheap checks come first and the search through stored calls last. When several refusals
// apply, the first in this order is the one reported. `now` is in seconds since 1970.
ImportOutcome import_audio_file(const platform::Path& home, const ImportProbe& probe, double now) {
  if (!is_importable_file(probe.name)) return ImportRefused{ImportError::UnsupportedKind};
  if (probe.size > kMostImportBytes) return ImportRefused{ImportError::TooLarge};
  // NaN is caught here because it would pass both comparisons below.
  if (!probe.duration || std::isnan(*probe.duration)) return ImportRefused{ImportError::Unreadable};
  const double duration = *probe.duration;
  if (duration < kShortestImportSeconds) return ImportRefused{ImportError::TooShort};
  if (duration > kLongestImportSeconds) return ImportRefused{ImportError::TooLong};

  // The recording is taken to have ended at the moment of import, so its start lies its own length
  // before `now`.
  ImportPlan plan{"Recording", import_title(probe), probe.name, now - duration, 0};
  plan.end = plan.start + duration;
  // The length is taken from the planned times rather than from `duration`, so any rounding in
  // those times is part of what is compared.
  if (auto earlier = find_duplicate_import(home, plan.imported, plan.end - plan.start, now)) {
    return ImportDuplicate{std::move(*earlier)};
  }
  return plan;
}

// Looks for a call imported under exactly this name whose length is within two seconds, and
// returns its id. With a length of 61.5 a stored call of 60 seconds matches, while with 63 it
// doesn't.
std::optional<std::string> find_duplicate_import(const platform::Path& home, std::string_view name, double length,
                                                 double now) {
  // Only `imported`, the start and the end are compared, so the call list's
  // light read serves: it takes the same calls (a record refused whole is
  // refused by it too). The listing is newest first; the earliest folder
  // name wins.
  const auto calls = list_meetings_for_call_list(home);
  for (const Meeting& call : std::views::reverse(calls)) {
    // A call with no end is measured up to `now` by call_duration_secs.
    if (call.imported && *call.imported == name && std::fabs(call_duration_secs(call, now) - length) <= 2.0) {
      return call.id;
    }
  }
  return std::nullopt;
}

}  // namespace yolt
