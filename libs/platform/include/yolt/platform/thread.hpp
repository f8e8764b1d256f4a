#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>

#include "yolt/platform/error.hpp"

namespace yolt::platform {

// 8 MiB (8,388,608 bytes): the stack of the thread that builds the window
// framework's context.
inline constexpr std::size_t eight_mib_stack = 8u * 1024u * 1024u;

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
