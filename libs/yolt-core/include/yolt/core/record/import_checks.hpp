#pragma once

// Whether a chosen audio or video file may become a new call, and with which
// times, title and app; also the earlier import of the same file. No file is
// read here but the call list, for the duplicate test.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "yolt/platform/files.hpp"

namespace yolt {

// What is known of the chosen file.
struct ImportProbe {
  std::optional<double> duration;  // seconds of sound
  std::string name;                // the file name, no folder
  std::optional<std::string> title;
  std::uint64_t size = 0;  // bytes
};

// The new call as the import creates it; times in seconds since 1970.
struct ImportPlan {
  std::string app;
  std::string title;
  std::string imported;
  double start = 0;
  double end = 0;
  friend bool operator==(const ImportPlan&, const ImportPlan&) = default;
};

enum class ImportError { UnsupportedKind, Unreadable, TooShort, TooLong, TooLarge };
// The refusal's message, shown to the user as it is.
std::string_view import_error_text(ImportError error);

struct ImportRefused {
  ImportError error;
  friend bool operator==(const ImportRefused&, const ImportRefused&) = default;
};
struct ImportDuplicate {
  std::string id;  // the call of the earlier import
  friend bool operator==(const ImportDuplicate&, const ImportDuplicate&) = default;
};
using ImportOutcome = std::variant<ImportRefused, ImportDuplicate, ImportPlan>;

inline constexpr std::uint64_t kMostImportBytes = 4'000'000'000;
inline constexpr double kLongestImportSeconds = 14'400;
inline constexpr double kShortestImportSeconds = 1;
inline constexpr std::size_t kMostTitleChars = 120;

// The extension, after the last "." that is not the name's first character,
// is one of the known audio and video kinds, in any ASCII case (not ogg).
bool is_importable_file(std::string_view name);

// The text before the name's last "."; the whole name when it has none or
// its only one is the first character ("..": "..").
std::string_view file_stem(std::string_view name);

// The checks in order (kind, size, length known, too short, too long), the
// plan, then the duplicate test. Now: seconds since 1970.
ImportOutcome import_audio_file(const platform::Path& home, const ImportProbe& probe, double now);

// The first call, by folder name in ascending order, imported from a file of
// that name whose length differs from `length` by at most 2 seconds.
std::optional<std::string> find_duplicate_import(const platform::Path& home, std::string_view name, double length,
                                                 double now);

}  // namespace yolt
