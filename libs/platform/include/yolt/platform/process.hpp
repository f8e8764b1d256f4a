#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::platform {

// How one standard stream of a child is connected.
enum class Stdio {
  inherit,  // the stream of this process
  null,     // the null device: input reads end-of-file at once, output is dropped
  pipe,     // a pipe to this process (fed or captured through the Child)
};

// One child process to start. The program always gets its arguments as a
// list, one item each, unchanged; no shell ever sees them.
struct Command {
  // A bare name ("ffmpeg") is looked up in the absolute folders of PATH only,
  // never in the working folder; a name with a folder in it is used as given.
  // PATH is the one the child gets (see `env`).
  Path program;
  std::vector<std::string> args;
  // Changes to the inherited environment, in order: a value sets the
  // variable, none removes it (e.g. {"YOLT_HOME", home}).
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  Stdio input = Stdio::null;
  Stdio output = Stdio::inherit;
  Stdio error = Stdio::inherit;
  // No console window (CREATE_NO_WINDOW on Windows); there is none to hide here.
  bool no_window = true;
};

// Why a child could not be started.
struct StartError {
  enum class Kind { not_found, other };
  Kind kind = Kind::other;
  SysError error;

  // "program not found", else the system's message with " (os error N)".
  std::string display() const;
};

// How a child ended.
struct ExitStatus {
  std::optional<int> code;    // the exit code, when it exited
  std::optional<int> signal;  // the signal that ended it, when one did

  bool success() const { return code == 0; }
};

// What a finished child left behind.
struct Output {
  ExitStatus status;
  std::string out;         // all of standard output, when it was a pipe
  std::string err;         // all of standard error, when it was a pipe
  bool timed_out = false;  // killed because the time-out passed
};

// A started child. Move-only; a child still running when its Child goes is
// killed and waited for, so no run outlives its owner unnoticed (use
// `start_detached` for one that should).
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  std::uint32_t id() const { return static_cast<std::uint32_t>(pid_); }

  // Writes every byte to the child's standard input (a pipe). A child that no
  // longer reads gives the broken-pipe error; this process gets no signal.
  std::expected<void, SysError> write_input(std::string_view bytes);
  // Closes standard input, so the child reads end-of-file.
  void close_input();

  // Waits for the end; standard input is closed first, as a child waiting
  // for more input would never end.
  std::expected<ExitStatus, SysError> wait();
  // None while the child still runs after `timeout` (zero: do not wait).
  std::expected<std::optional<ExitStatus>, SysError> wait_for(std::chrono::milliseconds timeout);
  std::expected<std::optional<ExitStatus>, SysError> try_wait() { return wait_for(std::chrono::milliseconds(0)); }
  // Ends the child at once. Nothing to do once it has been waited for.
  std::expected<void, SysError> kill();

  // Feeds `input` to a piped standard input and closes it, reads piped
  // output and error together (neither can stall the other) until the child
  // exits, then waits. With a time-out, a child still running then is killed
  // and `timed_out` set; what it wrote so far is kept.
  std::expected<Output, SysError> wait_with_output(std::string_view input = {},
                                                   std::optional<std::chrono::milliseconds> timeout = std::nullopt);

 private:
  friend std::expected<Child, StartError> start_process(const Command& command);
  Child() = default;
  void close_pipes();

  int pid_ = -1;
  std::optional<ExitStatus> status_;  // set once reaped
  int in_ = -1, out_ = -1, err_ = -1;
};

// Starts the child.
std::expected<Child, StartError> start_process(const Command& command);

// Starts, feeds, captures and waits in one go (see `Child::wait_with_output`).
// A failure to wait is reported as a start failure with the system's text.
std::expected<Output, StartError> run_process(const Command& command, std::string_view input = {},
                                              std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Starts a child that runs on its own: nothing waits for it or kills it, and
// it leaves no zombie behind. Piped streams are given the null device.
std::expected<void, StartError> start_detached(const Command& command);

}  // namespace yolt::platform
