/*
 * Tells whether a library file has changed since it was last handled, using one mark per file in
 * the sync store's metadata. A mark reads mtime:size:digest. read_if_changed compares the cheap
 * mtime and size first, hashes only when they differ, and hands back the bytes only when the
 * digest differs too. It doesn't mark what it returns: until save_mark is called, the same content
 * is returned again.
 */
#include "yolt/core/sync/file_marks.hpp"

#include <charconv>
#include <span>

#include "library/library_files_internal.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/library/library_path.hpp"
#include "yolt/core/sync/queries.hpp"

namespace yolt::sync {
namespace {

std::string digest_of(std::string_view bytes) {
  return blob_hash(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out.push_back('/');
    out += name;
  }
  return out;
}

}  // namespace

// Drops as many leading names as the library path has, so /lib and /lib/a/b.txt give a and b.txt.
// The library itself gives an empty list, and a path outside it gives none.
std::optional<std::vector<std::string>> library_relative_names(const platform::Path& library,
                                                               const platform::Path& path) {
  const std::string root_text = path_text(library);
  const std::string path_text_ = path_text(path);
  if (!path_starts_with(path_text_, root_text)) return std::nullopt;
  const PathParts root = split_library_path(root_text);
  const PathParts parts = split_library_path(path_text_);
  std::vector<std::string> names;
  for (std::size_t i = root.names.size(); i < parts.names.size(); ++i) names.emplace_back(parts.names[i]);
  return names;
}

// Paths outside the library keep all their parts, with the root directory written as a backslash:
// /tmp/a.txt becomes mark:\/tmp/a.txt. That can't be confused with the library's own tmp/a.txt.
std::string mark_key(const platform::Path& library, const platform::Path& path) {
  if (auto names = library_relative_names(library, path)) return "mark:" + join_names(*names);
  std::vector<std::string> parts;
  for (const auto& part : path) {
    if (part.empty()) continue;
    parts.push_back(part == path.root_directory() ? std::string("\\") : path_text(part));
  }
  return "mark:" + join_names(parts);
}

std::string mtime_text(double seconds) {
  // Fixed notation needs 309 digits for the largest double, so the buffer has room to spare.
  char buffer[512];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  if (done.ec != std::errc{}) return "0";
  return std::string(buffer, done.ptr);
}

std::optional<std::string> file_stamp(const platform::Path& path) {
  auto size = platform::size_of_file(path);
  if (!size) return std::nullopt;
  return mtime_text(file_mtime_seconds(path)) + ":" + std::to_string(*size);
}

// The stamp is taken before the bytes. If the file changes in between, the older stamp won't match
// next time and the content is hashed again. A file that can't be read gets an empty mark, the
// same as a cleared one.
StoreResult<void> save_mark(SyncStore& store, const platform::Path& library, const platform::Path& path) {
  std::string mark;
  if (auto stamp = file_stamp(path)) {
    if (auto bytes = platform::read_whole_file(path)) mark = *stamp + ":" + digest_of(*bytes);
  }
  return meta_put(store, mark_key(library, path), mark);
}

StoreResult<void> clear_mark(SyncStore& store, const platform::Path& library, const platform::Path& path) {
  return meta_put(store, mark_key(library, path), "");
}

StoreResult<bool> has_mark(SyncStore& store, const platform::Path& library, const platform::Path& path) {
  auto mark = meta_get(store, mark_key(library, path));
  if (!mark) return std::unexpected(mark.error());
  // Clearing writes an empty text and deletes nothing, so empty and absent both mean no mark.
  return *mark && !(*mark)->empty();
}

StoreResult<std::optional<std::string>> read_if_changed(SyncStore& store, const platform::Path& library,
                                                        const platform::Path& path) {
  const auto stamp = file_stamp(path);
  if (!stamp) return std::nullopt;
  auto stored = meta_get(store, mark_key(library, path));
  if (!stored) return std::unexpected(stored.error());
  const std::string mark = stored->value_or("");
  // The added colon ends the size, so a stamp of 5:12 doesn't match a mark that begins 5:123.
  if (mark.starts_with(*stamp + ":")) return std::nullopt;
  auto bytes = platform::read_whole_file(path);
  // An unreadable file looks the same to the caller as an unchanged one.
  if (!bytes) return std::nullopt;
  // The digest follows the last colon, since the stamp contains one itself. A mark without colons
  // is taken whole as a digest.
  const auto colon = mark.rfind(':');
  const std::string_view digest =
      colon == std::string::npos ? std::string_view(mark) : std::string_view(mark).substr(colon + 1);
  if (digest == digest_of(*bytes)) {
    // The content is the same and only the stamp moved, so the mark is renewed to let the next
    // call stop at the stamp.
    if (auto saved = save_mark(store, library, path); !saved) return std::unexpected(saved.error());
    return std::nullopt;
  }
  return std::move(*bytes);
}

}  // namespace yolt::sync
