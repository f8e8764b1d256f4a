/*
 * Finds the store's home folder, takes the file locks that keep processes apart, checks relative
 * paths and deletes view folders and blobs. Two kinds of lock file are used: one maintenance lock
 * in the home, and one lease file for each model uid. The functions that delete take no lock
 * themselves, so exclusion is up to their callers. Deleting clears read-only state first, and
 * blobs are kept or removed by comparing their file names with a set of referenced names.
 */
#include <sodium.h>

#include <array>

#include "yolt/foundation/text.hpp"
#include "depotrix/store_files.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/user_folders.hpp"
#include "yolt/platform/utf8.hpp"

namespace depotrix {

namespace files = yolt::platform;
using yolt::platform::EntryKind;
using yolt::platform::LockError;
using yolt::platform::LockFile;
using yolt::platform::LockMode;
using yolt::platform::LockWait;

namespace {

// The lock lasts as long as the returned LockFile, so a caller has to keep the result for the
// whole of its work.
StoreResult<LockFile> lock_maintenance(const Path& home, LockMode mode, LockWait wait) {
  auto file = LockFile::open(home / kMaintenanceLockName);
  if (!file) return std::unexpected(io_error(std::move(file.error())));
  if (auto locked = file->lock(mode, wait); !locked) {
    // Only a refusal because of another holder, in the mode that does not wait, becomes the busy
    // message; other failures keep the system's error.
    if (wait == LockWait::fail_immediately && locked.error().is_violation()) {
      return std::unexpected(io_error(StoreError::Io::Kind::other, std::string(kStoreBusy)));
    }
    return std::unexpected(io_error(std::move(locked.error().error)));
  }
  return std::move(*file);
}

// A path whose kind cannot be read counts as missing and so not as a link.
bool is_link(const Path& path) { return files::entry_kind(path).value_or(EntryKind::missing) == EntryKind::link; }

// Going through char8_t makes the path constructor read the name as UTF-8, whatever the narrow
// encoding of the platform.
Path entry_path(const std::string& name) { return Path(std::u8string(name.begin(), name.end())); }

// A folder that cannot be listed counts as not empty, and so does one whose first entry is an
// error.
bool folder_is_empty(const Path& path) {
  auto listing = files::FolderListing::open(path);
  return listing && !listing->next();
}

}  // namespace

// The first usable variable wins, and an empty one counts as unset. A relative XDG_DATA_HOME is
// passed over, while DEPOTRIX_HOME is taken as given. With only HOME=/home/u the result is
// /home/u/.local/share/Depotrix; with nothing usable it is an empty path.
Path store_home(const yolt::platform::Environment& env) {
  if (auto home = env.get("DEPOTRIX_HOME"); home && !home->empty()) return Path(*home);
  if (auto data = env.get("XDG_DATA_HOME"); data && !data->empty() && Path(*data).is_absolute()) {
    return Path(*data) / "Depotrix";
  }
  if (auto user = env.get("HOME"); user && !user->empty()) {
    return Path(*user) / ".local" / "share" / "Depotrix";
  }
  if (auto temp = yolt::platform::user_temp_folder(env)) return *temp / "depotrix";
  return {};
}

StoreResult<LockFile> lock_maintenance_shared(const Path& home) {
  return lock_maintenance(home, LockMode::shared, LockWait::wait);
}

StoreResult<LockFile> lock_maintenance_exclusive(const Path& home) {
  return lock_maintenance(home, LockMode::exclusive, LockWait::fail_immediately);
}

// Unlocks first, then moves the file into a local that ends with this function, so the caller's
// object is left moved-from and must not be locked again.
void release_lock_file(LockFile& lock) {
  lock.unlock();
  LockFile closing = std::move(lock);
}

// Hashing gives a plain file name of fixed length even for a uid with slashes: 12 of the 32 digest
// bytes become 24 hex digits before ".lock".
Path lease_path(const Path& leases, std::string_view uid) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(uid.data()), uid.size());
  return leases / (yolt::hex_encode(std::span<const std::uint8_t>(digest.data(), 12)) + ".lock");
}

// Asks by trying for an exclusive lock, which a shared holder blocks as well. The probe creates no
// lease file, and its answer holds only for the moment of the call.
bool lease_held(const Path& leases, std::string_view uid) {
  const Path path = lease_path(leases, uid);
  if (!yolt::platform::path_exists(path)) return false;
  auto file = LockFile::open(path, yolt::platform::LockFileOpen::existing_only);
  if (!file) return false;
  if (auto locked = file->lock(LockMode::exclusive, LockWait::fail_immediately); !locked) return true;
  release_lock_file(*file);
  return false;
}

bool is_safe_relative_path(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; without it the view would end before that
  // character.
  if (text.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return false;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t slash = text.find('/', begin);
    const std::string_view component = text.substr(begin, slash == std::string_view::npos ? slash : slash - begin);
    // An empty component covers a leading, doubled or trailing slash and empty text: "a/b.bin"
    // passes, "/a", "a//b" and "a/" do not. It also makes back() below valid.
    if (yolt::trim_white_space_keeping_zwsp(component).empty() || component == "." || component == "..") return false;
    if (component.back() == ' ' || component.back() == '.') return false;
    if (slash == std::string_view::npos) return true;
    begin = slash + 1;
  }
}

void clear_read_only(const Path& path) { (void)files::make_removable(path); }

void clear_read_only_tree(const Path& path) {
  const auto kind = files::entry_kind(path);
  // Links are left alone, so the walk does not follow one out of the tree and change its target.
  if (!kind || *kind == EntryKind::missing || *kind == EntryKind::link) return;
  // A folder needs its own write and search rights before its entries can go.
  clear_read_only(path);
  if (*kind != EntryKind::folder) return;
  auto entries = files::FolderListing::open(path);
  if (!entries) return;
  while (auto entry = entries->next()) {
    if (*entry) clear_read_only_tree(path / entry_path(**entry));
  }
}

StoreResult<void> remove_view_folder(const Path& view) {
  if (files::path_exists(view)) {
    clear_read_only_tree(view);
    // Removes links as links.
    if (auto removed = files::remove_folder_tree(view); !removed) return std::unexpected(io_error(removed.error()));
  }
  const Path slug = view.parent_path();
  // Another version's view may share the slug folder, so it goes only when nothing is left in it;
  // a failure here is not reported.
  if (files::is_folder(slug) && folder_is_empty(slug)) (void)files::remove_empty_folder(slug);
  return {};
}

// An empty set means that nothing is referenced, so each blob found is deleted. A listing error
// ends the walk with an error, and blobs removed before it stay removed.
StoreResult<BlobCleanup> remove_unreferenced_blobs(const Path& home,
                                                   const std::unordered_set<std::string>& referenced) {
  const Path root = home / "blobs" / "sha256";
  if (!files::path_exists(root)) return BlobCleanup{};
  BlobCleanup done;
  auto groups = files::FolderListing::open(root);
  if (!groups) return std::unexpected(io_error(groups.error()));
  while (auto group_name = groups->next()) {
    if (!*group_name) return std::unexpected(io_error(group_name->error()));
    const Path group = root / entry_path(**group_name);
    if (!files::is_folder(group) || is_link(group)) continue;
    auto blobs = files::FolderListing::open(group);
    if (!blobs) return std::unexpected(io_error(blobs.error()));
    while (auto blob_name = blobs->next()) {
      if (!*blob_name) return std::unexpected(io_error(blob_name->error()));
      const Path path = group / entry_path(**blob_name);
      if (!files::path_exists(path) || files::is_folder(path) || is_link(path)) continue;
      const std::string name = yolt::platform::lossy_utf8(**blob_name);
      if (!referenced.empty() && referenced.contains(name)) continue;
      // The size has to be read before the file goes; one that cannot be read adds 0 bytes.
      const auto size = files::size_of_file(path);
      clear_read_only(path);
      (void)files::remove_file(path);  // counted all the same when it fails
      done.files += 1;
      done.bytes += size.value_or(0);
    }
  }
  return done;
}

}  // namespace depotrix
