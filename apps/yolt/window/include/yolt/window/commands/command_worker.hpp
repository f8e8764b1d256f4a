#pragma once
// The one thread that runs the commands whose work grows with the library
// (the call list, the people list, a person's card, the search, exports, the
// person passes, ...), so that the windows keep answering meanwhile. Jobs
// run one at a time in the order they were posted; a sync or thread
// command over the library is posted here too, so no two commands over the
// library overlap and none holds the user-interface thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace yolt::window {

class CommandWorker {
 public:
  using Job = std::move_only_function<void()>;

  CommandWorker();
  // Lets the jobs still queued run, and joins the thread unless it is the
  // worker itself that lets go of the last reference (a job's request can
  // hold the application that holds the worker); the thread then ends on
  // its own once the queue is empty.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Queues the job behind the ones posted before it. A job that throws is
  // dropped (its request's resolver answers as it goes). Commands are posted
  // from the user-interface thread only.
  void post(Job job);
  // Returns once the queue is empty and no job runs: on the thread that
  // posts, every job posted before the call has ended.
  void wait_idle();
  // Jobs queued or running.
  std::size_t pending() const;

 private:
  struct Queue;  // shared with the thread, which may outlive this object
  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace yolt::window
