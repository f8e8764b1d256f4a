#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace yolt::platform {

// ---- One-shot channels ------------------------------------------------------

// The sender went away without sending.
struct ChannelClosed {};

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> oneshot();

namespace detail {
template <class T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { close(); }

  // Hands the value over; false when the receiver is gone (the value is
  // dropped) or a value was sent already.
  bool send(T value) {
    if (!state_) return false;
    bool taken = false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_gone && !state_->value) {
        state_->value.emplace(std::move(value));
        taken = true;
      }
      state_->sender_gone = true;
    }
    state_->changed.notify_all();
    state_.reset();
    return taken;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> oneshot<T>();
  explicit Sender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits for the value, or for the sender to go without one.
  std::expected<T, ChannelClosed> recv() {
    if (!state_) return std::unexpected(ChannelClosed{});
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->value || state_->sender_gone; });
    return take(lock);
  }

  // None while nothing has come after `timeout` (zero: do not wait).
  std::optional<std::expected<T, ChannelClosed>> recv_for(std::chrono::milliseconds timeout) {
    if (!state_) return std::unexpected(ChannelClosed{});
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, timeout, [&] { return state_->value || state_->sender_gone; })) {
      return std::nullopt;
    }
    return take(lock);
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> oneshot<T>();
  explicit Receiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  std::expected<T, ChannelClosed> take(std::unique_lock<std::mutex>&) {
    if (!state_->value) return std::unexpected(ChannelClosed{});
    std::expected<T, ChannelClosed> out(std::move(*state_->value));
    state_->value.reset();
    state_->sender_gone = true;  // one value only
    return out;
  }
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->value.reset();
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

// A channel that carries one value from one thread to another.
template <class T>
std::pair<Sender<T>, Receiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// ---- Jobs -----------------------------------------------------------------

// A job that ended abnormally: it threw, or the runtime stopped before it ran.
struct JobError {
  enum class Kind { failed, cancelled };
  Kind kind = Kind::failed;

  // The fixed texts a page is answered with.
  std::string display() const {
    return kind == Kind::failed ? "background job failed" : "background job was cancelled";
  }
};

namespace detail {
template <class T>
using Carried = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
}

// The outcome of one job, to wait for from any one thread.
template <class T>
class Job {
 public:
  using Result = std::expected<T, JobError>;

  Result join() { return unpack(receiver_.recv()); }
  // None while the job is still running after `timeout`.
  std::optional<Result> join_for(std::chrono::milliseconds timeout) {
    auto got = receiver_.recv_for(timeout);
    if (!got) return std::nullopt;
    return unpack(std::move(*got));
  }

 private:
  friend class Runtime;
  using Message = std::expected<detail::Carried<T>, JobError>;
  explicit Job(Receiver<Message> receiver) : receiver_(std::move(receiver)) {}

  static Result unpack(std::expected<Message, ChannelClosed> got) {
    // A job dropped before it ran took its sender with it.
    if (!got) return std::unexpected(JobError{JobError::Kind::cancelled});
    if (!*got) return std::unexpected(got->error());
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(**got);
    }
  }

  Receiver<Message> receiver_;
};

// ---- The runtime ----------------------------------------------------------

// The async runtime: tasks (a command's body, which may wait for jobs) and
// a pool for blocking work (engine runs, decoding, mixing). Threads are made
// as work comes, up to a limit per pool, and leave after a while idle. When
// the runtime goes, work not yet started is cancelled and running work is
// waited for; when it goes on one of its own workers (a job held its last
// owner), that worker is not waited for but leaves once its job returns.
class Runtime {
 public:
  struct Limits {
    std::size_t task_threads = 16;
    std::size_t blocking_threads = 64;
    std::chrono::milliseconds idle = std::chrono::seconds(10);
  };

  Runtime();
  explicit Runtime(Limits limits);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `work` as a task; its value (or how it failed) comes through the Job.
  template <class F>
  auto spawn(F&& work) {
    return submit(Pool::tasks, std::forward<F>(work));
  }
  // Runs `work` on the blocking pool.
  template <class F>
  auto spawn_blocking(F&& work) {
    return submit(Pool::blocking, std::forward<F>(work));
  }

 private:
  enum class Pool { tasks, blocking };
  class Workers;

  template <class F>
  auto submit(Pool pool, F&& work) {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    using Message = typename Job<T>::Message;
    auto [sender, receiver] = oneshot<Message>();
    enqueue(pool, [fn = std::decay_t<F>(std::forward<F>(work)), tx = std::move(sender)]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          fn();
          tx.send(Message(std::in_place));
        } else {
          tx.send(Message(std::in_place, fn()));
        }
      } catch (...) {
        // Nothing escapes a worker; the waiter learns the job failed.
        tx.send(Message(std::unexpected(JobError{JobError::Kind::failed})));
      }
    });
    return Job<T>(std::move(receiver));
  }

  // Queues `run`; when the runtime is stopping, `run` is dropped unrun.
  void enqueue(Pool pool, std::move_only_function<void()> run);

  std::shared_ptr<Workers> tasks_;
  std::shared_ptr<Workers> blocking_;
};

}  // namespace yolt::platform
