#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace yolt {

// Library paths are compared as Windows compares them, whatever system we run
// on, so that a recorder's root matches the paths the writers hand over.
// The rules are pure text: nothing here touches the file system.

enum class PathPrefixKind {
  none,           // no prefix: "\a" or "a"
  disk,           // "C:"
  unc,            // "\\server\share"
  verbatim,       // "\\?\name"
  verbatim_disk,  // "\\?\C:"
  verbatim_unc,   // "\\?\UNC\server\share"
  device,         // "\\.\name"
};

struct PathPrefix {
  PathPrefixKind kind = PathPrefixKind::none;
  std::string first;   // drive letter (as written), server or name
  std::string second;  // share, for the UNC kinds

  // Drive letters compare without regard to case, everything else exactly.
  friend bool operator==(const PathPrefix& a, const PathPrefix& b);
};

// A path cut into its prefix, whether it has a root separator, and its names.
// Empty and "." components are dropped (a leading "." of a relative path
// stays); ".." is kept as a name. The names are views into the text split.
struct PathParts {
  PathPrefix prefix;
  bool has_root = false;
  std::vector<std::string_view> names;
};

PathParts split_library_path(std::string_view path);

// True when `path` is `root` or lies below it: the prefix, the root and each
// name of `root` equal those of `path` in turn. "\" and "/" both separate.
// C:\Users\a\Lib leads C:\Users\a\Lib\x and c:/Users/a/Lib, not C:\Users\a\Library.
bool path_starts_with(std::string_view path, std::string_view root);

}  // namespace yolt
