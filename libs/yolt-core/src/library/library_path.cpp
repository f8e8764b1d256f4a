/*
 * Splits paths into a prefix, a root flag and names by Windows rules on every platform, with both
 * slashes as separators, and tests whether one path lies under another. It works on text alone and
 * doesn't touch the disk. The prefix is taken off the front first, since it decides how the root
 * and a leading dot are read.
 */
#include "yolt/core/library/library_path.hpp"

#include "yolt/foundation/text.hpp"

#include <cstddef>

namespace yolt {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes the text up to the next separator (or the end) off the front of `rest`.
std::string_view take_component(std::string_view& rest) {
  // The separator itself stays in `rest`, where split_library_path can still see it as the root.
  std::size_t end = 0;
  while (end < rest.size() && !is_separator(rest[end])) ++end;
  std::string_view part = rest.substr(0, end);
  rest.remove_prefix(end);
  return part;
}

// Drops one separator off the front of `rest`, when there is one.
void skip_separator(std::string_view& rest) {
  if (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
}

bool starts_with_drive(std::string_view s) { return s.size() >= 2 && is_ascii_letter(s[0]) && s[1] == ':'; }

PathPrefix take_prefix(std::string_view& rest) {
  PathPrefix prefix;
  if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    std::string_view after = rest.substr(2);
    if (after.size() >= 2 && (after[0] == '?' || after[0] == '.') && is_separator(after[1])) {
      const bool verbatim = after[0] == '?';
      after.remove_prefix(2);
      if (!verbatim) {
        prefix.kind = PathPrefixKind::device;
        prefix.first = take_component(after);
      } else if (after.size() >= 3 && after.substr(0, 3) == "UNC" && (after.size() == 3 || is_separator(after[3]))) {
        after.remove_prefix(3);
        skip_separator(after);
        prefix.kind = PathPrefixKind::verbatim_unc;
        prefix.first = take_component(after);
        skip_separator(after);
        prefix.second = take_component(after);
      } else if (starts_with_drive(after)) {
        prefix.kind = PathPrefixKind::verbatim_disk;
        prefix.first = after.substr(0, 1);
        after.remove_prefix(2);
      } else {
        prefix.kind = PathPrefixKind::verbatim;
        prefix.first = take_component(after);
      }
      rest = after;
      return prefix;
    }
    prefix.kind = PathPrefixKind::unc;
    prefix.first = take_component(after);
    skip_separator(after);
    prefix.second = take_component(after);
    rest = after;
    return prefix;
  }
  if (starts_with_drive(rest)) {
    prefix.kind = PathPrefixKind::disk;
    prefix.first = rest.substr(0, 1);
    rest.remove_prefix(2);
  }
  return prefix;
}

bool implies_root(PathPrefixKind kind) {
  return kind == PathPrefixKind::unc || kind == PathPrefixKind::verbatim_unc || kind == PathPrefixKind::verbatim ||
         kind == PathPrefixKind::device;
}

}  // namespace

// Drive letters match in either case, server and share names only exactly. The kinds must agree,
// so C: and \\?\C: differ.
bool operator==(const PathPrefix& a, const PathPrefix& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == PathPrefixKind::disk || a.kind == PathPrefixKind::verbatim_disk) {
    return equal_ascii_case(a.first, b.first);
  }
  return a.first == b.first && a.second == b.second;
}

PathParts split_library_path(std::string_view path) {
  PathParts parts;
  std::string_view rest = path;
  parts.prefix = take_prefix(rest);
  // A drive alone doesn't imply a root: "C:\x" has one, "C:x" doesn't.
  parts.has_root = implies_root(parts.prefix.kind) || (!rest.empty() && is_separator(rest.front()));
  bool first = true;
  while (!rest.empty()) {
    if (is_separator(rest.front())) {
      rest.remove_prefix(1);
      continue;
    }
    std::string_view name = take_component(rest);
    // Only a dot that opens a relative path without a prefix is kept: "./a" gives "." and "a",
    // while "a/./b" gives "a" and "b". A ".." stays as a name and isn't resolved.
    const bool leading_dot = first && parts.prefix.kind == PathPrefixKind::none && !parts.has_root;
    first = false;
    if (name == "." && !leading_dot) continue;
    parts.names.push_back(name);
  }
  return parts;
}

// Compares whole names, case included: "/lib/a" starts with "/lib", "/lib2/a" doesn't. A path also
// starts with itself.
bool path_starts_with(std::string_view path, std::string_view root) {
  const PathParts p = split_library_path(path);
  const PathParts r = split_library_path(root);
  if (!(p.prefix == r.prefix) || p.has_root != r.has_root) return false;
  if (r.names.size() > p.names.size()) return false;
  for (std::size_t i = 0; i < r.names.size(); ++i) {
    if (p.names[i] != r.names[i]) return false;
  }
  return true;
}

}  // namespace yolt
