#pragma once

#include <expected>

#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::platform {

// The system's temporary folder, as the system names it (TMPDIR when set and
// absolute, else /tmp); nothing is created or checked.
Path system_temp_folder(const Environment& env);

// The temporary folder of this user (where the `Yolt Share` folder goes):
// "yolt-<uid>" under TMPDIR (when set and absolute) or /tmp, created mode 0700
// and refused when it is a link, is not a folder or belongs to someone else.
// The shared /tmp itself is never used, so other users can neither read nor
// plant files in it.
std::expected<Path, SysError> user_temp_folder(const Environment& env);

// The folder of this user's logon session for named objects and local
// sockets: "yolt" under XDG_RUNTIME_DIR (when set and absolute), else the
// user's temporary folder above. Created mode 0700 with the same checks.
std::expected<Path, SysError> user_runtime_folder(const Environment& env);

// Creates `path` (not its parents) as a folder private to this user, or
// accepts it when it already is one; a folder of ours with wider rights is
// narrowed to 0700.
std::expected<void, SysError> make_private_folder(const Path& path);

}  // namespace yolt::platform
