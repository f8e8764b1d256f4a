#pragma once
// File marks: what a library file looked like when it was last recorded or
// written from rows, kept in `meta` under "mark:<path in the library>" as
// "<mtime>:<size>:<sha-256 hex>". An unchanged stamp skips a file from its
// metadata alone; an unchanged digest keeps a file rewritten with the same
// bytes from making rows. The engine reads and writes the same marks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/sync/store.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::sync {

// The names of `path` below `library`, compared component by component as
// the registry compares them; none when the path is not inside it.
std::optional<std::vector<std::string>> library_relative_names(const platform::Path& library,
                                                               const platform::Path& path);

// "mark:" and the path's names below the library joined by "/"; a path
// outside keeps all its parts (a drive as written, the root as "\").
std::string mark_key(const platform::Path& library, const platform::Path& path);

// The shortest text that reads back to the same float, never in exponent
// form, without a fraction when whole: 1.5, 2.
std::string mtime_text(double seconds);

// "<mtime>:<size>"; none when the file's metadata can't be read. An
// unreadable modification time counts as 0.
std::optional<std::string> file_stamp(const platform::Path& path);

// Stores the file's stamp and digest, or the empty mark when the file can't
// be read (gone, for instance).
StoreResult<void> save_mark(SyncStore& store, const platform::Path& library, const platform::Path& path);
StoreResult<void> clear_mark(SyncStore& store, const platform::Path& library, const platform::Path& path);
StoreResult<bool> has_mark(SyncStore& store, const platform::Path& library, const platform::Path& path);

// The file's bytes when it changed since its mark. A file that is gone or
// can't be read gives none; one that was only touched (same digest) gets
// its mark refreshed and gives none.
StoreResult<std::optional<std::string>> read_if_changed(SyncStore& store, const platform::Path& library,
                                                        const platform::Path& path);

}  // namespace yolt::sync
