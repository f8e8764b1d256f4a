#include "yolt/platform/thread.hpp"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>

namespace yolt::platform {
namespace {

static_assert(std::is_same_v<pthread_t, unsigned long>, "pthread_t is held as unsigned long");

struct Start {
  std::string name;
  std::move_only_function<void()> body;
};

// The name cut to the system's limit (16 bytes with the NUL), never inside
// a UTF-8 sequence.
std::string thread_name(std::string_view name) {
  constexpr std::size_t limit = 15;
  if (name.size() <= limit) return std::string(name);
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

// Room for a handler that writes one line; a stack the thread already has
// below this (a sanitizer's, say) is replaced while the thread runs.
constexpr std::size_t kSignalStackBytes = 64 * 1024;

// The thread's own alternate stack. At the thread's end the stack it had
// before is put back before the memory goes, so no signal lands on freed
// memory and whoever set the earlier one can still free theirs.
struct SignalStack {
  void* memory = nullptr;
  std::size_t size = 0;
  stack_t previous{};

  ~SignalStack() {
    if (memory == nullptr) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
      if ((previous.ss_flags & SS_DISABLE) != 0) previous = stack_t{nullptr, SS_DISABLE, 0};
      if (::sigaltstack(&previous, nullptr) != 0) return;  // still in use: leave the memory
    }
    ::munmap(memory, size);
  }
};

thread_local SignalStack signal_stack;

void* run(void* arg) noexcept {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  arm_signal_stack();
  if (!start->name.empty()) ::pthread_setname_np(::pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

}  // namespace

void arm_signal_stack() {
  if (signal_stack.memory != nullptr) return;
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0) return;
  if ((current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= kSignalStackBytes) return;
  const long system_size = ::sysconf(_SC_SIGSTKSZ);
  const std::size_t size = std::max(kSignalStackBytes, system_size > 0 ? static_cast<std::size_t>(system_size) : 0);
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  const stack_t ours{memory, 0, size};
  stack_t previous{};
  if (::sigaltstack(&ours, &previous) != 0) {
    ::munmap(memory, size);
    return;
  }
  signal_stack.memory = memory;
  signal_stack.size = size;
  signal_stack.previous = previous;
}

std::expected<void, SysError> start_detached_thread(std::move_only_function<void()> body) {
  try {
    std::thread(on_signal_stack(std::move(body))).detach();
  } catch (const std::system_error& refused) {
    return std::unexpected(sys_error(refused.code().value()));
  }
  return {};
}

std::expected<Thread, SysError> Thread::start(std::string_view name, std::size_t stack_bytes,
                                              std::move_only_function<void()> body) {
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return std::unexpected(sys_error(rc));
  const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  const std::size_t size = stack_bytes < minimum ? minimum : stack_bytes;
  if (int rc = ::pthread_attr_setstacksize(&attr, size); rc != 0) {
    ::pthread_attr_destroy(&attr);
    return std::unexpected(sys_error(rc));
  }
  auto start = std::make_unique<Start>(Start{thread_name(name), std::move(body)});
  pthread_t handle{};
  int rc = ::pthread_create(&handle, &attr, run, start.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(sys_error(rc));
  start.release();  // the thread owns it now
  Thread thread;
  thread.handle_ = handle;
  thread.running_ = true;
  return thread;
}

Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), running_(other.running_) { other.running_ = false; }

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = other.handle_;
    running_ = other.running_;
    other.running_ = false;
  }
  return *this;
}

Thread::~Thread() { join(); }

void Thread::join() {
  if (!running_) return;
  ::pthread_join(handle_, nullptr);
  running_ = false;
}

}  // namespace yolt::platform
