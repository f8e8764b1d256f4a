#include <sodium.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "yolt/foundation/text.hpp"
#include "depotrix/store_files.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/platform/user_folders.hpp"
#include "yolt/platform/utf8.hpp"

namespace depotrix {

namespace fs = std::filesystem;
using yolt::platform::LockError;
using yolt::platform::LockFile;
using yolt::platform::LockMode;
using yolt::platform::LockWait;

namespace {

StoreError from_error_code(const std::error_code& ec) { return io_error(yolt::platform::sys_error(ec.value())); }

StoreResult<LockFile> lock_maintenance(const Path& home, LockMode mode, LockWait wait) {
  auto file = LockFile::open(home / kMaintenanceLockName);
  if (!file) return std::unexpected(io_error(std::move(file.error())));
  if (auto locked = file->lock(mode, wait); !locked) {
    if (wait == LockWait::fail_immediately && locked.error().is_violation()) {
      return std::unexpected(io_error(StoreError::Io::Kind::other, std::string(kStoreBusy)));
    }
    return std::unexpected(io_error(std::move(locked.error().error)));
  }
  return std::move(*file);
}

bool is_link(const Path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

}  // namespace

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

void release_lock_file(LockFile& lock) {
  lock.unlock();
  LockFile closing = std::move(lock);
}

Path lease_path(const Path& leases, std::string_view uid) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(uid.data()), uid.size());
  return leases / (yolt::hex_encode(std::span<const std::uint8_t>(digest.data(), 12)) + ".lock");
}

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
  if (text.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return false;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t slash = text.find('/', begin);
    const std::string_view component = text.substr(begin, slash == std::string_view::npos ? slash : slash - begin);
    if (yolt::trim_white_space_keeping_zwsp(component).empty() || component == "." || component == "..") return false;
    if (component.back() == ' ' || component.back() == '.') return false;
    if (slash == std::string_view::npos) return true;
    begin = slash + 1;
  }
}

void clear_read_only(const Path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || fs::is_symlink(status)) return;
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
  }
}

void clear_read_only_tree(const Path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || fs::is_symlink(status)) return;
  clear_read_only(path);
  if (!fs::is_directory(status)) return;
  // A folder needs its own write and search rights before its entries can go.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::directory_iterator entries(path, ec);
  if (ec) return;
  for (const auto& entry : entries) clear_read_only_tree(entry.path());
}

StoreResult<void> remove_view_folder(const Path& view) {
  std::error_code ec;
  if (fs::exists(view, ec)) {
    clear_read_only_tree(view);
    fs::remove_all(view, ec);  // removes links as links
    if (ec) return std::unexpected(from_error_code(ec));
  }
  const Path slug = view.parent_path();
  if (fs::is_directory(slug, ec) && fs::is_empty(slug, ec) && !ec) fs::remove(slug, ec);
  return {};
}

StoreResult<BlobCleanup> remove_unreferenced_blobs(const Path& home,
                                                    const std::unordered_set<std::string>& referenced) {
  const Path root = home / "blobs" / "sha256";
  std::error_code ec;
  if (!fs::exists(root, ec)) return BlobCleanup{};
  BlobCleanup done;
  fs::directory_iterator groups(root, ec);
  if (ec) return std::unexpected(from_error_code(ec));
  for (auto group = fs::begin(groups); group != fs::end(groups); group.increment(ec)) {
    if (ec) return std::unexpected(from_error_code(ec));
    std::error_code status_error;
    if (!fs::is_directory(group->path(), status_error) || is_link(group->path())) continue;
    fs::directory_iterator blobs(group->path(), ec);
    if (ec) return std::unexpected(from_error_code(ec));
    for (auto blob = fs::begin(blobs); blob != fs::end(blobs); blob.increment(ec)) {
      if (ec) return std::unexpected(from_error_code(ec));
      const Path path = blob->path();
      const auto status = fs::status(path, status_error);
      if (status_error || fs::is_directory(status) || is_link(path)) continue;
      const std::string name = yolt::platform::lossy_utf8(path.filename().string());
      if (!referenced.empty() && referenced.contains(name)) continue;
      std::error_code size_error;
      const auto size = fs::file_size(path, size_error);
      clear_read_only(path);
      std::error_code remove_error;
      fs::remove(path, remove_error);  // counted all the same when it fails
      done.files += 1;
      done.bytes += size_error ? 0 : size;
    }
    if (ec) return std::unexpected(from_error_code(ec));
  }
  if (ec) return std::unexpected(from_error_code(ec));
  return done;
}

}  // namespace depotrix
