/*
 * Finds the per-user folders for temporary and session files, creating them when needed. The
 * runtime folder sits under XDG_RUNTIME_DIR, or is the user's temp folder when that is unset; both
 * go through `make_private_folder` before their path is returned.
 */
#include "yolt/platform/user_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace yolt::platform {
namespace {

std::optional<Path> absolute_variable(const Environment& env, std::string_view name) {
  auto value = env.get(name);
  // A relative path counts as unset, since its meaning would shift with the working directory.
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return Path(*value);
}

}  // namespace

// Creates only the last level, so a missing parent is an error. An existing entry passes only if
// it is a real folder of the effective user; lstat doesn't follow a link, which therefore fails as
// ENOTDIR.
std::expected<void, SysError> make_private_folder(const Path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return std::unexpected(sys_error(errno));
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(sys_error(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(SysError{ENOTDIR, "not a private folder: " + path.string()});
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(SysError{EACCES, "folder belongs to another user: " + path.string()});
  }
  // Mode 0755, for instance, leaves 055 under the mask and is tightened to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return std::unexpected(sys_error(errno));
  }
  return {};
}

Path system_temp_folder(const Environment& env) { return absolute_variable(env, "TMPDIR").value_or(Path("/tmp")); }

std::expected<Path, SysError> user_temp_folder(const Environment& env) {
  Path base = system_temp_folder(env);
  // The user id keeps users who share one temp folder apart.
  Path folder = base / ("yolt-" + std::to_string(::geteuid()));
  if (auto made = make_private_folder(folder); !made) return std::unexpected(made.error());
  return folder;
}

std::expected<Path, SysError> user_runtime_folder(const Environment& env) {
  auto runtime = absolute_variable(env, "XDG_RUNTIME_DIR");
  if (!runtime) return user_temp_folder(env);
  Path folder = *runtime / "yolt";
  if (auto made = make_private_folder(folder); !made) return std::unexpected(made.error());
  return folder;
}

}  // namespace yolt::platform
