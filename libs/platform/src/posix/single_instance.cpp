#include "yolt/platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "yolt/platform/user_folders.hpp"

namespace yolt::platform {
namespace {

constexpr std::string_view local_prefix = "Local\\";

// The object's file name in the session folder, or none for a name that
// cannot be one.
std::optional<std::string> object_file_name(std::string_view name, std::string_view suffix) {
  if (name.starts_with(local_prefix)) name.remove_prefix(local_prefix.size());
  if (name.empty() || name == "." || name == ".." || name.size() > 200) return std::nullopt;
  for (char c : name) {
    if (c == '\\' || c == '/' || c == '\0') return std::nullopt;
  }
  std::string out(name);
  out += suffix;
  return out;
}

constexpr std::string_view mutex_suffix = ".mutex";
constexpr std::string_view event_suffix = ".event";

}  // namespace

std::expected<NamedObjects, SysError> NamedObjects::for_session(const Environment& env) {
  auto folder = user_runtime_folder(env);
  if (!folder) return std::unexpected(folder.error());
  return NamedObjects(std::move(*folder));
}

std::expected<NamedMutex, SysError> NamedObjects::create_mutex(std::string_view name) const {
  auto file_name = object_file_name(name, mutex_suffix);
  if (!file_name) return std::unexpected(sys_error(EINVAL));
  auto file = LockFile::open(folder_ / *file_name, LockFileOpen::create_if_missing);
  if (!file) return std::unexpected(file.error());
  // The lock file outlives a crashed holder; only a live lock says
  // "already exists".
  if (auto locked = file->lock(LockMode::exclusive, LockWait::fail_immediately);
      !locked && !locked.error().is_violation()) {
    return std::unexpected(locked.error().error);
  }
  return NamedMutex(std::move(*file));
}

std::optional<NamedEvent> NamedObjects::create_event(std::string_view name) const {
  auto file_name = object_file_name(name, event_suffix);
  if (!file_name) return std::nullopt;
  const Path path = folder_ / *file_name;
  if (::mkfifo(path.c_str(), 0600) != 0) {
    if (errno != EEXIST) return std::nullopt;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return std::nullopt;
  }
  // Read and write: the creator is a reader for as long as it lives (so an
  // opener can tell a live event from a stale pipe file) and can signal
  // itself.
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  return NamedEvent(fd, true);
}

std::optional<NamedEvent> NamedObjects::open_event(std::string_view name) const {
  auto file_name = object_file_name(name, event_suffix);
  if (!file_name) return std::nullopt;
  const Path path = folder_ / *file_name;
  // Without a reader a non-blocking open for writing fails (ENXIO): the
  // event's creator has gone and the pipe file is stale.
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return NamedEvent(fd, false);
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept : fd_(other.fd_), can_wait_(other.can_wait_) { other.fd_ = -1; }

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    can_wait_ = other.can_wait_;
    other.fd_ = -1;
  }
  return *this;
}

NamedEvent::~NamedEvent() {
  if (fd_ >= 0) ::close(fd_);
}

bool NamedEvent::set() {
  if (fd_ < 0) return false;
  // The reader may go between open and write; that write must fail with
  // EPIPE, not end this process with SIGPIPE.
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigemptyset(&pending);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ::sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  const char byte = 1;
  ssize_t n;
  do {
    n = ::write(fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  const int code = n < 0 ? errno : 0;
  if (code == EPIPE && !was_pending) {
    const timespec zero{};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  // A full pipe holds signals enough: the event is signalled.
  return n == 1 || code == EAGAIN;
}

bool NamedEvent::consume() {
  bool signalled = false;
  char buffer[256];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      signalled = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return signalled;  // EAGAIN: drained
  }
}

bool NamedEvent::try_wait() {
  if (fd_ < 0 || !can_wait_) return false;
  return consume();
}

bool NamedEvent::wait() {
  if (fd_ < 0 || !can_wait_) return false;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int rc = ::poll(&p, 1, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((p.revents & (POLLERR | POLLNVAL)) != 0) return false;
    // Another waiter may have taken the signal first; then wait on.
    if (consume()) return true;
  }
}

}  // namespace yolt::platform
