#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>
#include <utility>

#include "yolt/platform/error.hpp"

namespace yolt::platform {

// 8 MiB (8,388,608 bytes): the stack of the thread that builds the window
// framework's context.
inline constexpr std::size_t eight_mib_stack = 8u * 1024u * 1024u;

// Gives the calling thread an alternate signal stack for the rest of its
// life, so that a fatal-signal handler installed with SA_ONSTACK still runs
// when the thread has overflowed its own stack. A thread that already has
// one big enough keeps it. Safe to call more than once.
void arm_signal_stack();

// `body` wrapped so that the thread running it arms its signal stack first:
// for the threads started with std::thread.
template <class Body>
auto on_signal_stack(Body body) {
  return [body = std::move(body)]() mutable {
    arm_signal_stack();
    return body();
  };
}

// Starts `body` on a detached thread that arms its signal stack first: for
// short threads nobody waits for. The error is the system's refusal to make
// the thread; `body` has then not run and is gone, so a caller that falls
// back keeps its own copy of what the body needed.
std::expected<void, SysError> start_detached_thread(std::move_only_function<void()> body);

// A thread with a stack of a chosen size and a name, which std::thread
// cannot give. Move-only; it is joined when it goes, never detached.
class Thread {
 public:
  // Starts `body` on a new thread with a stack of at least `stack_bytes` and
  // the given name (cut to what the system keeps, 15 bytes here). The error
  // is the system's refusal to make the thread.
  static std::expected<Thread, SysError> start(std::string_view name, std::size_t stack_bytes,
                                               std::move_only_function<void()> body);

  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const { return running_; }
  // Waits for the body to end. Does nothing when already joined.
  void join();

 private:
  Thread() = default;
  unsigned long handle_ = 0;  // pthread_t
  bool running_ = false;
};

}  // namespace yolt::platform
