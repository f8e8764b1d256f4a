#include "yolt/platform/runtime.hpp"

#include <deque>
#include <list>
#include <thread>
#include <vector>

#include "yolt/platform/thread.hpp"

namespace yolt::platform {

// One pool: threads are made while work waits and no thread is idle, up to
// the limit; a thread idle for the idle time leaves. Each thread holds the
// pool, which a thread let go of as the runtime goes still needs.
class Runtime::Workers : public std::enable_shared_from_this<Runtime::Workers> {
 public:
  Workers(std::size_t limit, std::chrono::milliseconds idle) : limit_(limit == 0 ? 1 : limit), idle_time_(idle) {}
  ~Workers() {
    begin_stop();
    join_all();
  }

  void push(std::move_only_function<void()> run) {
    std::list<std::thread> finished;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;  // `run` goes unrun: its waiter sees a cancelled job
      queue_.push_back(std::move(run));
      if (queue_.size() > idle_ && alive_ < limit_) {
        try {
          auto self = threads_.emplace(threads_.end());
          *self = std::thread(on_signal_stack([pool = shared_from_this(), self] { pool->work(self); }));
          ++alive_;
        } catch (const std::system_error&) {
          threads_.pop_back();
          if (alive_ == 0) queue_.pop_back();  // nobody would ever run it
        }
      }
      collect(finished);
    }
    changed_.notify_one();
    for (auto& t : finished) t.join();
  }

  // Takes no more work and drops what has not started.
  void begin_stop() {
    std::deque<std::move_only_function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
    }
    changed_.notify_all();
  }

  void join_all() {
    std::list<std::thread> all;
    {
      std::lock_guard lock(mutex_);
      all.splice(all.end(), threads_);
      done_.clear();
    }
    for (auto& t : all) {
      if (!t.joinable()) continue;
      // The runtime goes on one of its own workers when the last owner
      // was a job's capture: that thread cannot wait for itself, so it is
      // let go and leaves once the job it runs has returned.
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else {
        t.join();
      }
    }
  }

 private:
  using Slot = std::list<std::thread>::iterator;

  void work(Slot self) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!queue_.empty()) {
        auto run = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        run();
        run = nullptr;  // its captures go before the lock is taken again
        lock.lock();
        continue;
      }
      if (stopping_) break;
      ++idle_;
      const bool woken = changed_.wait_for(lock, idle_time_, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woken) break;
    }
    --alive_;
    if (!stopping_) done_.push_back(self);
  }

  // Moves threads that have left into `into`, to be joined without the lock.
  void collect(std::list<std::thread>& into) {
    for (Slot slot : done_) into.splice(into.end(), threads_, slot);
    done_.clear();
  }

  const std::size_t limit_;
  const std::chrono::milliseconds idle_time_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::move_only_function<void()>> queue_;
  std::list<std::thread> threads_;
  std::vector<Slot> done_;
  std::size_t alive_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

Runtime::Runtime() : Runtime(Limits{}) {}

Runtime::Runtime(Limits limits)
    : tasks_(std::make_shared<Workers>(limits.task_threads, limits.idle)),
      blocking_(std::make_shared<Workers>(limits.blocking_threads, limits.idle)) {}

Runtime::~Runtime() {
  // Both pools stop taking work first, so a task waiting for a job that
  // never starts learns it was cancelled and ends.
  tasks_->begin_stop();
  blocking_->begin_stop();
  tasks_->join_all();
  blocking_->join_all();
}

void Runtime::enqueue(Pool pool, std::move_only_function<void()> run) {
  (pool == Pool::tasks ? tasks_ : blocking_)->push(std::move(run));
}

}  // namespace yolt::platform
