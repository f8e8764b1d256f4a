/*
 * Checks that usage events land in an on-disk queue and leave it in batches. Each test gets a
 * temporary home folder, a settings file and a fake clock from a fixture, and a recording sender
 * takes the place of the network. Events enter through the tracking calls or straight through
 * record_usage, and the rows read back from the folder show what is still queued. Upload rounds
 * run either as direct calls to upload_usage or on the uploader's worker, which is stopped before
 * the final counts are read.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/foundation/date.hpp"
#include "yolt/core/telemetry/telemetry.hpp"
#include "yolt/core/telemetry/usage_queue.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::telemetry {
namespace {

using platform::TempFolder;

const double noon = 1743422400.0;  // 2025-03-31T12:00:00Z

// A usage sender that records the bodies and answers with a fixed status.
struct RecordingSender {
  std::optional<std::uint16_t> status = 200;
  // Guards bodies, which the worker thread appends to while the test thread reads the count.
  std::mutex mutex;
  std::condition_variable sent;
  std::vector<std::string> bodies;

  UsageSender sender() {
    // The returned function holds a pointer to this object, so the RecordingSender must outlive
    // any uploader given it; the tests declare it first.
    return [this](std::string_view body) {
      std::lock_guard lock(mutex);
      bodies.emplace_back(body);
      sent.notify_all();
      return status;
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return bodies.size();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    // Testing the count as well as the signal means a body that arrived before the wait is not
    // missed. After 60 real seconds it returns false, so a stuck worker fails the test instead of
    // hanging it.
    return sent.wait_for(lock, std::chrono::seconds(60), [&] { return bodies.size() >= n; });
  }
};

struct Fixture {
  // Must stay above identity, whose initializer uses this path.
  TempFolder home;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(noon);
  DiagnosticsIdentity identity = new_diagnostics_identity(home.path(), "0.2.5", false, OsFacts{"22631", "23H2", {}});

  explicit Fixture(const char* settings = R"({"shareDiagnostics":true})") {
    if (!platform::write_whole_file(home.path() / "settings.json", settings)) std::abort();
  }
  std::size_t rows() const { return load_usage_queue(home.path()).rows.size(); }
  void queue_rows(std::size_t n) {
    // Rows are stamped noon however far the fake clock has moved, and are recorded without waking
    // an uploader.
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(record_usage(identity, NoteShared{"copy"}, noon));
  }
};

TEST(TelemetryTracking, WithoutUploaderEventsAreOnlyQueued) {
  Fixture f;
  Telemetry telemetry{f.identity, nullptr, nullptr, f.clock};
  track_event(telemetry, AppOpened{});
  track_event(telemetry, AppOpened{});
  track_event(telemetry, NoteShared{"share"});
  // Three events give two rows: the second AppOpened at the same clock time adds none.
  EXPECT_EQ(f.rows(), 2u);
  EXPECT_FALSE(stop_uploader_at_exit(telemetry));

  Fixture off(R"({"shareDiagnostics":false})");
  Telemetry quiet{off.identity, nullptr, nullptr, off.clock};
  track_event(quiet, AppOpened{});
  EXPECT_EQ(off.rows(), 0u);
}

TEST(TelemetryTracking, UploadRounds) {
  Fixture f;
  RecordingSender sender;
  UsageUploader uploader(f.identity, f.clock, sender.sender());
  // Nothing queued: nothing to do.
  EXPECT_EQ(upload_usage(uploader, *f.clock, uploader.sender(), true, 1), UploadDue{});
  f.queue_rows(20);
  f.clock->advance(2);
  // Twenty rows are sent without being forced, in one body.
  EXPECT_EQ(upload_usage(uploader, *f.clock, uploader.sender(), false, 1), UploadDue{noon + 2});
  EXPECT_EQ(sender.count(), 1u);
  EXPECT_EQ(f.rows(), 0u);

  // No status: still finished, with a retry.
  sender.status = std::nullopt;
  f.queue_rows(1);
  EXPECT_EQ(upload_usage(uploader, *f.clock, uploader.sender(), true, 1), UploadDue{noon + 2});
  EXPECT_EQ(load_usage_queue(f.home.path()).retry_at, noon + 2 + 300);
  // The retry time, noon + 2 + 300, holds back even a forced round.
  EXPECT_EQ(upload_usage(uploader, *f.clock, uploader.sender(), true, 1), UploadDue{noon + 302});

  // A queue that cannot be locked: look again in an hour, nothing sent.
  Fixture broken;
  ASSERT_TRUE(platform::make_folder(broken.home.path() / "telemetry.lock"));
  UsageUploader stuck(broken.identity, broken.clock, sender.sender());
  EXPECT_EQ(upload_usage(stuck, *broken.clock, stuck.sender(), true, 1), UploadDue{noon + 3600});
  // Still two, from the batch of twenty and the unanswered row: neither the early retry nor the
  // stuck uploader sent anything.
  EXPECT_EQ(sender.count(), 2u);
}

TEST(TelemetryTracking, WorkerSendsWhenWokenAndOnceMoreAtStop) {
  Fixture f;
  RecordingSender sender;
  auto uploader = std::make_unique<UsageUploader>(f.identity, f.clock, sender.sender());
  uploader->start();
  f.queue_rows(19);
  EXPECT_TRUE(uploader->running());
  // The twentieth row makes a batch due; the wake lets the worker send it.
  track_usage_event(*uploader, NoteShared{"send"});
  ASSERT_TRUE(sender.wait_for(1));
  f.clock->advance(200);  // past the in-flight wait
  track_usage_event(*uploader, NoteShared{"copy"});
  Telemetry telemetry{f.identity, std::move(uploader), nullptr, f.clock};
  EXPECT_TRUE(stop_uploader_at_exit(telemetry));
  // The last batch is forced: the one row goes.
  EXPECT_EQ(sender.count(), 2u);
  EXPECT_EQ(f.rows(), 0u);
  EXPECT_FALSE(telemetry.uploader->running());
  telemetry.uploader->stop();
  // A row queued after the stop stays unsent: a second stop and a late wake must both leave the
  // count at two.
  f.queue_rows(1);
  telemetry.uploader->stop();
  telemetry.uploader->wake(UploaderMessage::wake);
  EXPECT_EQ(sender.count(), 2u);
}

TEST(TelemetryTracking, TurningDiagnosticsOffEmptiesTheQueue) {
  Fixture f;
  f.queue_rows(3);
  Telemetry telemetry{f.identity, nullptr, nullptr, f.clock};
  apply_diagnostics_choice(telemetry);
  // With sharing still on, applying the choice keeps the rows; only the changed settings file
  // empties the queue.
  EXPECT_EQ(f.rows(), 3u);
  ASSERT_TRUE(platform::write_whole_file(f.home.path() / "settings.json", R"({"shareDiagnostics":false})"));
  apply_diagnostics_choice(telemetry);
  EXPECT_EQ(f.rows(), 0u);
}

}  // namespace
}  // namespace yolt::telemetry
