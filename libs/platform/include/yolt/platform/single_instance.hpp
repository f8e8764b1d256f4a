#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "yolt/platform/error.hpp"
#include "yolt/platform/file_lock.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::platform {

// Named kernel objects of the user's logon session, as Windows has them in
// its `Local\` namespace: a mutex is a lock file held for as long as its
// handle lives, an event is a named pipe (FIFO) in the session folder.
// Names may carry the "Local\" prefix; other namespaces ("Global\") and names
// that are not plain file names are refused as invalid.

// A named mutex handle. Never waited on: it only marks the first instance.
// Move-only; the mark ends when the handle goes or the process dies.
class NamedMutex {
 public:
  NamedMutex(NamedMutex&&) noexcept = default;
  NamedMutex& operator=(NamedMutex&&) noexcept = default;

  // True when the mutex existed before this handle was made (the
  // "already exists" answer of CreateMutex, error 183): another instance
  // runs. Such a handle holds nothing.
  bool already_exists() const { return !file_.holds_lock(); }

 private:
  friend class NamedObjects;
  explicit NamedMutex(LockFile file) : file_(std::move(file)) {}
  LockFile file_;
};

// A named auto-reset event. A handle from `create_event` can wait and
// signal; one from `open_event` can only signal. Signals that come while the
// event is already signalled fold into one: one wait consumes them all.
// Move-only.
class NamedEvent {
 public:
  NamedEvent(NamedEvent&& other) noexcept;
  NamedEvent& operator=(NamedEvent&& other) noexcept;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  ~NamedEvent();

  // Signals the event. False when the signal could not be given.
  bool set();
  // Waits until the event is signalled and resets it. False on a handle
  // that cannot wait (an opened one) or when waiting failed.
  bool wait();
  // Resets the event and answers true when it was signalled; never waits.
  bool try_wait();

 private:
  friend class NamedObjects;
  NamedEvent(int fd, bool can_wait) : fd_(fd), can_wait_(can_wait) {}
  bool consume();
  int fd_ = -1;
  bool can_wait_ = false;
};

// The namespace of one logon session: a private folder (see
// `user_runtime_folder`). Tests point it at their own folder; two objects on
// one folder behave as two processes of the same user.
class NamedObjects {
 public:
  explicit NamedObjects(Path folder) : folder_(std::move(folder)) {}
  static std::expected<NamedObjects, SysError> for_session(const Environment& env);

  const Path& folder() const { return folder_; }

  // CreateMutex: a handle in every case but failure; `already_exists()`
  // tells a second instance.
  std::expected<NamedMutex, SysError> create_mutex(std::string_view name) const;

  // CreateEvent (auto-reset, not signalled); an existing event of that name
  // is joined. None when it cannot be made.
  std::optional<NamedEvent> create_event(std::string_view name) const;

  // OpenEvent with the right to signal: none when no live event of that name
  // exists ("not opened"): never created, or its creator has gone.
  std::optional<NamedEvent> open_event(std::string_view name) const;

 private:
  Path folder_;
};

}  // namespace yolt::platform
