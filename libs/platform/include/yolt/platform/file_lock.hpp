#pragma once

#include <expected>
#include <string>

#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::platform {

// Whole-file locks with the rules of Windows byte-range locks over the whole
// file: a lock belongs to one open handle (not to the process), many shared
// holders or one exclusive holder, and a taker either waits or is refused at
// once with a lock violation. A lock ends when it is released or when its
// handle closes, also when the holding process dies.

enum class LockMode { shared, exclusive };
enum class LockWait { wait, fail_immediately };

enum class LockErrorKind {
  violation,  // another handle holds a conflicting lock (ERROR_LOCK_VIOLATION)
  system,     // any other refusal
};

struct LockError {
  LockErrorKind kind = LockErrorKind::system;
  SysError error;

  bool is_violation() const { return kind == LockErrorKind::violation; }
  std::string display() const { return error.display(); }
};

enum class LockFileOpen {
  create_if_missing,
  existing_only,
};

// An open lock file. Opened for reading and writing; never inherited by child
// processes. Move-only; closing it ends its lock.
class LockFile {
 public:
  static std::expected<LockFile, SysError> open(const Path& path, LockFileOpen how = LockFileOpen::create_if_missing);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  // Takes a lock over the whole file. A handle holds one lock at a time:
  // asking again while it holds one is refused as a lock violation (Windows
  // never turns one lock into another).
  std::expected<void, LockError> lock(LockMode mode, LockWait wait);

  // Ends this handle's lock; a handle that holds none is no error.
  void unlock();

  bool holds_lock() const { return locked_; }

 private:
  explicit LockFile(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool locked_ = false;
};

// Opens (creating when missing) and locks in one step; the lock lasts as long
// as the returned handle.
std::expected<LockFile, LockError> take_file_lock(const Path& path, LockMode mode, LockWait wait);

}  // namespace yolt::platform
