/*
 * Runs posted jobs one at a time, in the order posted, on a single thread. The queue's mutex
 * guards the job list, the running count and the stop flag, and is let go while a job runs, so a
 * job may post another. Destruction lets the jobs already queued finish.
 */
#include "yolt/window/commands/command_worker.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "yolt/platform/thread.hpp"

namespace yolt::window {

struct CommandWorker::Queue {
  std::mutex mutex;
  std::condition_variable wake;  // a job was posted, or the worker stops
  std::condition_variable idle;  // a job ended
  std::deque<Job> jobs;
  std::size_t running = 0;
  bool stopping = false;

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      if (jobs.empty()) return;  // stopping, and nothing left to run
      Job job = std::move(jobs.front());
      jobs.pop_front();
      ++running;
      lock.unlock();
      try {
        job();
      } catch (...) {
      }
      // The request the job holds goes before the next job starts.
      job = nullptr;
      lock.lock();
      --running;
      idle.notify_all();
    }
  }
};

CommandWorker::CommandWorker() : queue_(std::make_shared<Queue>()) {
  thread_ = std::thread(platform::on_signal_stack([queue = queue_] { queue->run(); }));
}

CommandWorker::~CommandWorker() {
  {
    const std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->wake.notify_all();
  // A thread can't join itself, so a worker destroyed by its own job detaches; the thread's share
  // keeps the queue alive.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void CommandWorker::post(Job job) {
  {
    const std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
  }
  queue_->wake.notify_one();
}

// Never call this from a job: that job counts as running, so the wait wouldn't end.
void CommandWorker::wait_idle() {
  std::unique_lock lock(queue_->mutex);
  queue_->idle.wait(lock, [this] { return queue_->jobs.empty() && queue_->running == 0; });
}

std::size_t CommandWorker::pending() const {
  const std::lock_guard lock(queue_->mutex);
  return queue_->jobs.size() + queue_->running;
}

}  // namespace yolt::window
