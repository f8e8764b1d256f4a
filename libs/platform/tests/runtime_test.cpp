#include "yolt/platform/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace yolt::platform {
namespace {

using namespace std::chrono_literals;

TEST(OneShot, CarriesOneValueOrSaysClosed) {
  {
    auto [tx, rx] = oneshot<std::string>();
    std::thread sender([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send("hello")); });
    auto got = rx.recv();
    sender.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "hello");
  }
  {
    auto [tx, rx] = oneshot<int>();
    { auto gone = std::move(tx); }
    EXPECT_FALSE(rx.recv());
  }
  {
    auto [tx, rx] = oneshot<int>();
    EXPECT_FALSE(rx.recv_for(0ms).has_value());  // nothing yet
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(1));
  }
  {
    auto [tx, rx] = oneshot<int>();
    EXPECT_TRUE(tx.send(7));
    EXPECT_FALSE(tx.send(8));
    auto got = rx.recv_for(0ms);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, 7);
    EXPECT_FALSE(rx.recv());  // one value only
  }
}

TEST(Runtime, JobsGiveTheirValueOrAFixedText) {
  Runtime runtime;
  auto value = runtime.spawn_blocking([] { return std::string("answer"); });
  auto nothing = runtime.spawn_blocking([] {});
  auto thrown = runtime.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
  auto owned = runtime.spawn_blocking([] { return std::make_unique<int>(5); });
  auto error_value =
      runtime.spawn_blocking([]() -> std::expected<int, std::string> { return std::unexpected("ask failed"); });

  EXPECT_EQ(value.join().value(), "answer");
  EXPECT_TRUE(nothing.join().has_value());
  auto failed = thrown.join();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "background job failed");
  EXPECT_EQ(*owned.join().value(), 5);
  auto inner = error_value.join();
  ASSERT_TRUE(inner);  // the job ran; its own error is its value
  EXPECT_EQ(inner->error(), "ask failed");
}

TEST(Runtime, TaskWaitsForABlockingJob) {
  Runtime runtime;
  auto task = runtime.spawn([&] {
    auto job = runtime.spawn_blocking([] { return 21; });
    return job.join().value() * 2;
  });
  EXPECT_EQ(task.join().value(), 42);
}

TEST(Runtime, BlockingJobsRunSideBySideUpToTheLimit) {
  Runtime runtime(Runtime::Limits{.task_threads = 1, .blocking_threads = 4, .idle = 50ms});
  for (int round = 0; round < 2; ++round) {  // the second round after threads left
    std::latch all_in(4);
    std::vector<Job<int>> jobs;
    for (int i = 0; i < 4; ++i) {
      jobs.push_back(runtime.spawn_blocking([&all_in, i] {
        all_in.arrive_and_wait();  // only ends when four run at once
        return i;
      }));
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(jobs[static_cast<std::size_t>(i)].join().value(), i);
    std::this_thread::sleep_for(100ms);
  }
  std::atomic<int> ran = 0;
  std::vector<Job<void>> many;
  for (int i = 0; i < 100; ++i) many.push_back(runtime.spawn_blocking([&] { ++ran; }));
  for (auto& job : many) EXPECT_TRUE(job.join());
  EXPECT_EQ(ran.load(), 100);
}

TEST(Runtime, StoppingCancelsWorkNotYetStarted) {
  auto runtime = std::make_unique<Runtime>(Runtime::Limits{.task_threads = 1, .blocking_threads = 1, .idle = 10s});
  auto [open_gate, gate] = oneshot<int>();
  std::latch started(1);
  Runtime* rt = runtime.get();
  auto first = runtime->spawn_blocking([&, gate = std::move(gate)]() mutable {
    started.count_down();
    (void)gate.recv();
    // Work asked for while the runtime stops is not started either.
    return rt->spawn_blocking([] { return 1; }).join().error().kind;
  });
  started.wait();
  auto queued = runtime->spawn_blocking([] { return 2; });

  std::thread stopper([&] { runtime.reset(); });
  auto cancelled = queued.join();  // dropped as the stop begins
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, JobError::Kind::cancelled);
  EXPECT_EQ(cancelled.error().display(), "background job was cancelled");
  open_gate.send(0);
  stopper.join();  // the running job was waited for
  EXPECT_EQ(first.join().value(), JobError::Kind::cancelled);
}

// The last owner of a runtime can be one of its own jobs: a command's task
// holding the services that own the runtime, let go after everyone else.
// The runtime then goes on that worker, which cannot wait for itself.
TEST(Runtime, GoesFromItsOwnWorker) {
  struct Latches {
    std::latch other_running{1};
    std::latch released{1};  // the test's reference is gone
    std::latch gone{1};      // the runtime went on its worker
  };
  // Holds the runtime until the job has answered and the test has let go,
  // so that the job's captures hold the last reference.
  struct LastOwner {
    std::shared_ptr<Runtime> runtime;
    std::shared_ptr<Latches> latches;
    LastOwner(std::shared_ptr<Runtime> r, std::shared_ptr<Latches> l) : runtime(std::move(r)), latches(std::move(l)) {}
    LastOwner(LastOwner&& other) noexcept = default;
    ~LastOwner() {
      if (!runtime) return;
      latches->released.wait();
      runtime.reset();
      latches->gone.count_down();
    }
  };
  for (const bool blocking : {false, true}) {
    SCOPED_TRACE(blocking ? "blocking pool" : "tasks");
    auto runtime = std::make_shared<Runtime>();
    auto latches = std::make_shared<Latches>();
    // Other work running as the runtime goes is waited for.
    std::atomic<int> finished = 0;
    auto other = runtime->spawn_blocking([&finished, latches] {
      latches->other_running.count_down();
      std::this_thread::sleep_for(20ms);
      ++finished;
    });
    latches->other_running.wait();
    auto body = [owner = LastOwner(runtime, latches)] { return 7; };
    auto job = blocking ? runtime->spawn_blocking(std::move(body)) : runtime->spawn(std::move(body));
    EXPECT_EQ(job.join().value(), 7);
    runtime.reset();
    latches->released.count_down();
    latches->gone.wait();
    EXPECT_EQ(finished.load(), 1);
    EXPECT_TRUE(other.join());
  }
}

}  // namespace
}  // namespace yolt::platform
