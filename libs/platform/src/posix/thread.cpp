#include "yolt/platform/thread.hpp"

#include <limits.h>
#include <pthread.h>

#include <memory>
#include <string>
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

void* run(void* arg) noexcept {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  if (!start->name.empty()) ::pthread_setname_np(::pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

}  // namespace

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

Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), running_(other.running_) {
  other.running_ = false;
}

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
