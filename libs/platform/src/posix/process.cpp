/*
 * Starts child processes with posix_spawn and exchanges data with them over pipes. start_process
 * turns a Command into a Child, which owns our ends of the pipes and the duty to reap the process.
 * run_process adds wait_with_output to feed and collect the streams, while start_detached leaves
 * the Child to a waiting thread. Once a wait has reaped the process, status_ holds the result and
 * the pid must not be used again, since the system may give it to another process.
 */
#include "yolt/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "yolt/platform/thread.hpp"

namespace yolt::platform {

std::string StartError::display() const {
  if (kind == Kind::not_found) return "program not found";
  return error.display();
}

namespace {

using Clock = std::chrono::steady_clock;

std::unexpected<SysError> last_error() { return std::unexpected(sys_error(errno)); }

// Takes an errno value, from our own search or from posix_spawn, so a missing program is reported
// alike in both cases.
StartError start_error(int code) {
  return StartError{code == ENOENT ? StartError::Kind::not_found : StartError::Kind::other, sys_error(code)};
}

// Resetting the descriptor makes a second close harmless; otherwise it could hit a number that has
// been handed out again in the meantime.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The value PATH will have in the child: the last change of it, else ours.
std::optional<std::string> child_path(const Command& command) {
  // Searched from the back because later changes win, as in child_environment. A change without a
  // value removes PATH, and then no bare name can be found.
  for (auto it = command.env.rbegin(); it != command.env.rend(); ++it) {
    if (it->first == "PATH") return it->second;
  }
  const char* ours = std::getenv("PATH");
  if (ours == nullptr) return std::nullopt;
  return std::string(ours);
}

bool is_executable_file(const std::string& path) {
  // The test for a regular file is needed because folders pass the X_OK test too.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A bare name is found in PATH's absolute folders only: empty or relative
// entries would mean the working folder, which is never searched.
std::expected<std::string, StartError> resolve_program(const Command& command) {
  const std::string name = command.program.string();
  if (name.empty()) return std::unexpected(start_error(ENOENT));
  // A name with a slash is a path already and skips the search; whether it exists shows when it is
  // spawned.
  if (name.find('/') != std::string::npos) return name;
  const auto path = child_path(command);
  if (!path) return std::unexpected(start_error(ENOENT));
  std::size_t begin = 0;
  // With "/usr/bin:/bin" the passes cover 0 to 8 and 9 to 13, then begin is 14, past the size of
  // 13, and the loop ends.
  while (begin <= path->size()) {
    std::size_t end = path->find(':', begin);
    if (end == std::string::npos) end = path->size();
    const std::string folder = path->substr(begin, end - begin);
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate = folder;
      if (candidate.back() != '/') candidate.push_back('/');
      candidate += name;
      if (is_executable_file(candidate)) return candidate;
    }
    begin = end + 1;
  }
  return std::unexpected(start_error(ENOENT));
}

// Our environment with the command's changes, as "NAME=value" entries.
std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> names;
  std::map<std::string, std::string> values;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string name(text.substr(0, eq));
    // The first of duplicate entries is kept, the one getenv would find. The names list keeps the
    // order that the sorted map loses.
    if (values.emplace(name, std::string(text.substr(eq + 1))).second) names.push_back(name);
  }
  for (const auto& [name, value] : command.env) {
    if (value) {
      if (values.insert_or_assign(name, *value).second) names.push_back(name);
    } else {
      values.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& name : names) {
    auto it = values.find(name);
    // Names whose value was erased by a change are still listed and are skipped here.
    if (it != values.end()) out.push_back(name + "=" + it->second);
  }
  return out;
}

ExitStatus exit_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

int open_pidfd(int pid) {
#ifdef SYS_pidfd_open
  // The descriptor becomes readable when the process exits, so poll can watch it beside the pipes.
  // On -1 the callers fall back to checking at short intervals.
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

// A write that turns a closed reader into EPIPE without raising SIGPIPE in
// this process: the signal is blocked on this thread for the write and a
// SIGPIPE it caused is taken off again.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only, old, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending);
  // Looked up before the write: a SIGPIPE that was already pending is not ours to take off.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t n = ::write(fd, data, size);
  // The calls below may change errno, and callers decide by the value the write left.
  const int code = errno;
  if (n < 0 && code == EPIPE && !was_pending) {
    const timespec zero{};
    // The zero timeout keeps this from blocking if no signal is there; only an interruption is
    // tried again.
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = code;
  return n;
}

void set_nonblocking(int fd) {
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Reads what a non-blocking `fd` holds now into `into`;
// closes it at its end or on an error.
void read_available(int& fd, std::string& into) {
  // Reads until the pipe is empty, so on a blocking descriptor it would not return before the
  // stream ends. Closing sets the caller's member to -1, which is how wait_with_output knows that
  // the stream is done.
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close_fd(fd);  // end of stream, or an error that ends it all the same
    return;
  }
}

// Closes whatever ends are still held when start_process returns. After a successful spawn those
// are the child's ends: if we kept the write end of its output open, reading would never reach the
// end of the stream.
struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

std::expected<void, StartError> make_pipe(Pipe& pipe) {
  int fds[2];
  // Close-on-exec keeps these ends out of processes that other threads start at the same time; the
  // copy made by dup2 in the child does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(start_error(errno));
  pipe.read = fds[0];
  pipe.write = fds[1];
  return {};
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The old process moves into a temporary, whose destructor closes its pipes, and kills and
    // reaps it if it is still running, once the new members are in place.
    Child gone(std::move(*this));
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
  }
  return *this;
}

// Nothing is left to do for a moved-from or already reaped child. Otherwise one that has ended is
// just collected, and one still running is killed first, so the wait leaves no zombie.
Child::~Child() {
  close_pipes();
  if (pid_ <= 0 || status_) return;
  auto running = try_wait();
  if (running && *running) return;
  (void)kill();
  (void)wait();
}

void Child::close_pipes() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

void Child::close_input() { close_fd(in_); }

// Returns once all bytes are in the pipe. The child's output is not read meanwhile, so an exchange
// that may fill both pipes belongs in wait_with_output.
std::expected<void, SysError> Child::write_input(std::string_view bytes) {
  if (in_ < 0) return std::unexpected(sys_error(EBADF));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write_without_sigpipe(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The pipe is non-blocking and full: sleep until there is room or the reader is gone, then
      // let the next write tell which.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{in_, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return last_error();
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<ExitStatus, SysError> Child::wait() {
  // A reaped pid can't be waited for again, so the first result answers later calls.
  if (status_) return *status_;
  close_input();  // a child waiting for input would never end
  int raw = 0;
  for (;;) {
    if (::waitpid(pid_, &raw, 0) == pid_) break;
    if (errno != EINTR) return last_error();
  }
  status_ = exit_status(raw);
  return *status_;
}

// An empty optional means the time ran out. Unlike wait, this leaves the input open, so the child
// can still be written to afterwards.
std::expected<std::optional<ExitStatus>, SysError> Child::wait_for(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = Clock::now() + timeout;
  const int pidfd = timeout.count() > 0 ? open_pidfd(pid_) : -1;
  for (;;) {
    int raw = 0;
    // Checked ahead of the deadline, so even a timeout of zero collects a child that has already
    // ended. A result of 0 means that it is still running.
    const pid_t got = ::waitpid(pid_, &raw, WNOHANG);
    if (got == pid_) {
      if (pidfd >= 0) ::close(pidfd);
      status_ = exit_status(raw);
      return status_;
    }
    if (got < 0 && errno != EINTR) {
      const int code = errno;
      if (pidfd >= 0) ::close(pidfd);
      return std::unexpected(sys_error(code));
    }
    // Rounded up: 0.4 ms left counts as 1 ms, where rounding down would report the timeout too
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      if (pidfd >= 0) ::close(pidfd);
      return std::optional<ExitStatus>{};
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      // No process descriptor on this kernel: look again shortly.
      const long step = std::min<long>(left.count(), 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
    }
  }
}

std::expected<void, SysError> Child::kill() {
  // After the reap the pid may name a stranger's process, so no signal is sent.
  if (status_ || pid_ <= 0) return {};
  // Until it is waited for, the pid stays ours (a zombie at worst).
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return last_error();
  return {};
}

// Serves all three streams from one poll loop, so neither side gets stuck on a full pipe. The loop
// ends when the streams are closed, the child exits or the time runs out. After that a child past
// its deadline is killed, the remaining output is gathered and the process is reaped. Output read
// before a timeout is still returned, with timed_out set.
std::expected<Output, SysError> Child::wait_with_output(std::string_view input,
                                                        std::optional<std::chrono::milliseconds> timeout) {
  if (!input.empty() && in_ < 0) return std::unexpected(sys_error(EBADF));
  Output result;
  const auto deadline = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
  // read_available relies on this to stop at an empty pipe, and a long input must not block the
  // loop while output waits.
  set_nonblocking(in_);
  set_nonblocking(out_);
  set_nonblocking(err_);
  // The child sees the end of its input at once.
  if (input.empty()) close_input();
  std::size_t written = 0;
  int pidfd = status_ ? -1 : open_pidfd(pid_);

  auto drain_now = [&] {
    if (out_ >= 0) read_available(out_, result.out);
    if (err_ >= 0) read_available(err_, result.err);
  };

  for (;;) {
    if (in_ < 0 && out_ < 0 && err_ < 0) break;  // every stream done: only the wait is left
    // Room for three streams and the process descriptor. Closed ones are left out, so each index
    // is noted as it is given and -1 means not polled.
    pollfd fds[4];
    int n = 0, in_at = -1, out_at = -1, err_at = -1, pid_at = -1;
    if (in_ >= 0) fds[in_at = n++] = {in_, POLLOUT, 0};
    if (out_ >= 0) fds[out_at = n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[err_at = n++] = {err_, POLLIN, 0};
    if (pidfd >= 0) fds[pid_at = n++] = {pidfd, POLLIN, 0};

    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      // The cap of 1 << 30 keeps the value within an int. Without a process descriptor the loop
      // wakes at least every 10 ms, so that the check at its end can notice an exit.
      wait_ms = static_cast<int>(std::min<long long>(left.count(), pidfd >= 0 ? 1 << 30 : 10));
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      if (pidfd >= 0) ::close(pidfd);
      return std::unexpected(sys_error(code));
    }
    if (in_at >= 0 && fds[in_at].revents != 0) {
      // A reader that has gone also sets revents; the write then fails with EPIPE and the input is
      // closed below.
      ssize_t w = write_without_sigpipe(in_, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      // A child that stops reading simply gets no more input.
      if ((w < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) || written == input.size()) {
        close_input();
      }
    }
    // A hang-up counts as well: the read then finds the end of the stream and closes it, which
    // takes it out of the next poll.
    if (out_at >= 0 && fds[out_at].revents != 0) read_available(out_, result.out);
    if (err_at >= 0 && fds[err_at].revents != 0) read_available(err_, result.err);
    if (pid_at >= 0 && fds[pid_at].revents != 0) {
      // It has exited, so all it wrote is in the pipes; a process it left
      // behind holding them open must not keep us here.
      drain_now();
      break;
    }
    // Stands in for the process descriptor: output held open by a process the child left behind
    // would otherwise keep us until the deadline.
    if (pidfd < 0 && deadline) {
      auto done = try_wait();
      if (done && *done) {
        drain_now();
        break;
      }
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  if (deadline && !result.timed_out) {
    // The streams are done but the child may still run: wait out the rest.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    // Never negative, so a child that has already exited is still collected when no time is left.
    auto done = wait_for(std::max(left, std::chrono::milliseconds(0)));
    result.timed_out = done && !*done;
  }
  if (result.timed_out) {
    // The child may have ended between the deadline and now, and then its real status counts.
    auto still = try_wait();
    if (still && !*still) {
      (void)kill();
    } else {
      result.timed_out = false;  // it ended just in time
    }
  }
  // Takes what arrived since the last read. The pipes don't block, so this returns even if another
  // process holds them open.
  drain_now();
  close_pipes();
  auto status = wait();
  if (!status) return std::unexpected(status.error());
  result.status = *status;
  return result;
}

std::expected<Child, StartError> start_process(const Command& command) {
  // A command line can't carry a NUL: the child would get a shorter
  // argument than was asked for, so such a run is refused instead.
  const auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  if (std::ranges::any_of(command.args, has_nul) || std::ranges::any_of(command.env, [&](const auto& change) {
        return has_nul(change.first) || (change.second && has_nul(*change.second));
      })) {
    return std::unexpected(StartError{StartError::Kind::other, sys_error(EINVAL)});
  }
  auto program = resolve_program(command);
  if (!program) return std::unexpected(program.error());

  Pipe in, out, err;
  // A stream that is not piped keeps -1 in both ends, which the cleanup ignores and the Child
  // takes over as having no pipe.
  if (command.input == Stdio::pipe) {
    if (auto made = make_pipe(in); !made) return std::unexpected(made.error());
  }
  if (command.output == Stdio::pipe) {
    if (auto made = make_pipe(out); !made) return std::unexpected(made.error());
  }
  if (command.error == Stdio::pipe) {
    if (auto made = make_pipe(err); !made) return std::unexpected(made.error());
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Any other setting adds no action, so the child shares our own stream.
  auto connect = [&](Stdio how, int target, int child_end, int null_mode) {
    if (how == Stdio::null) {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_mode, 0);
    } else if (how == Stdio::pipe) {
      posix_spawn_file_actions_adddup2(&actions, child_end, target);
    }
  };
  connect(command.input, 0, in.read, O_RDONLY);
  connect(command.output, 1, out.write, O_WRONLY);
  connect(command.error, 2, err.write, O_WRONLY);
  // Like a Windows child, which inherits no handle it was not given.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  // Ignored signals and the signal mask survive an exec, so without this the child would inherit
  // how this process treats them. The two signals removed next can't have their action changed.
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags the two sets above would have no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> args;
  args.reserve(command.args.size() + 1);
  // The child sees the name as it was given, not the path that the search found.
  args.push_back(command.program.string());
  args.insert(args.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change or go away before
  // posix_spawn returns; the same holds for env below.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(command);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // The path is already resolved, so the variant that searches PATH is not needed. The error is
  // the return value, not errno.
  const int code = posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (code != 0) return std::unexpected(start_error(code));

  Child child;
  child.pid_ = pid;
  // Only our ends move to the Child; the exchange to -1 keeps the Pipe destructors from closing
  // them.
  child.in_ = std::exchange(in.write, -1);
  child.out_ = std::exchange(out.read, -1);
  child.err_ = std::exchange(err.read, -1);
  return child;
}

std::expected<Output, StartError> run_process(const Command& command, std::string_view input,
                                              std::optional<std::chrono::milliseconds> timeout) {
  auto child = start_process(command);
  if (!child) return std::unexpected(child.error());
  // On failure the child goes out of scope on return, and its destructor ends and reaps the
  // process.
  auto output = child->wait_with_output(input, timeout);
  if (!output) return std::unexpected(StartError{StartError::Kind::other, output.error()});
  return std::move(*output);
}

std::expected<void, StartError> start_detached(const Command& command) {
  Command own = command;
  for (Stdio* stream : {&own.input, &own.output, &own.error}) {
    // Nobody would be left to read or fill a pipe, so the child gets the null device instead.
    if (*stream == Stdio::pipe) *stream = Stdio::null;
  }
  auto child = start_process(own);
  if (!child) return std::unexpected(child.error());
  // A waiter of its own collects it whenever it ends, so it leaves no zombie.
  auto waiter = start_detached_thread([c = std::move(*child)]() mutable { (void)c.wait(); });
  if (!waiter) return std::unexpected(StartError{StartError::Kind::other, std::move(waiter.error())});
  return {};
}

}  // namespace yolt::platform
