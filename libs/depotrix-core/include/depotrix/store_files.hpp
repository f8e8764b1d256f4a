#pragma once

// The store home and the file-level mechanics the store's operations share:
// the maintenance lock, model leases, the relative-name rule, view-folder
// removal and the blob clean-up walk. Links are never followed while
// deleting.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "depotrix/store_error.hpp"
#include "yolt/platform/file_lock.hpp"
#include "yolt/platform/system.hpp"

namespace depotrix {

// The default store home, first match wins: DEPOTRIX_HOME when set and not
// empty; "Depotrix" in XDG_DATA_HOME (when set and absolute), else in
// ~/.local/share; else "depotrix" in this user's own temporary folder (never
// the shared one). Empty when even that folder cannot be had, which the entry
// points answer with no folder. Not created here.
Path store_home(const yolt::platform::Environment& env);

inline constexpr std::string_view kMaintenanceLockName = ".maintenance.lock";

// `.maintenance.lock` in the store home, opened (created when missing) and
// locked shared. Waits without a limit while an installation or clean-up
// holds it exclusively, so do not call it where waiting is not allowed.
StoreResult<yolt::platform::LockFile> lock_maintenance_shared(const Path& home);
// The same, locked exclusively without waiting: another holder gives the busy
// error (`kStoreBusy`).
StoreResult<yolt::platform::LockFile> lock_maintenance_exclusive(const Path& home);
// Unlocks and closes; the lock file stays.
void release_lock_file(yolt::platform::LockFile& lock);

// `leases`/<24 hex digits of SHA-256(uid)>.lock.
Path lease_path(const Path& leases, std::string_view uid);
// True when another handle holds a lock on the model's lease file; a missing
// or unopenable lease file is not held. Never creates the file, never waits.
bool lease_held(const Path& leases, std::string_view uid);

// A relative name usable inside the store: no NUL, ":" or "\", and every
// "/"-separated component non-blank, not "." or "..", not ending in a space or a
// dot.
bool is_safe_relative_path(std::string_view text);

// Makes a file or folder writable by its owner (the read-only attribute on
// Windows) so that it can be deleted; links are left alone. Reports nothing.
void clear_read_only(const Path& path);
// The same for a tree, depth first, never through a link.
void clear_read_only_tree(const Path& path);

// Deletes a model's view folder (a link there is removed, not followed) and
// then the slug folder above it when that is left empty. Only the view
// folder's deletion can fail the call; a missing view folder is no error.
StoreResult<void> remove_view_folder(const Path& view);

struct BlobCleanup {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};
// Deletes every file two levels below blobs/sha256 whose name is not in
// `referenced` (an empty set deletes them all); links, folders and anything
// elsewhere are left alone. A listing failure ends the walk with its error.
StoreResult<BlobCleanup> remove_unreferenced_blobs(const Path& home, const std::unordered_set<std::string>& referenced);

}  // namespace depotrix
