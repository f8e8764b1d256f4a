/*
 * Records usage events in a queue on disk and sends them in batches, from a background thread when
 * there is an uploader. An event is stored first and the thread is woken afterwards; the thread
 * then asks upload_usage what is due, which takes a batch, passes it to the sender and reports the
 * outcome back to the queue. Rows travel through the queue, while messages to the thread just wake
 * or stop it. Stopping is final: it ends the thread and then makes one forced upload on the
 * caller's thread.
 */
#include "yolt/core/telemetry/telemetry.hpp"

#include <algorithm>
#include <chrono>
#include <deque>

#include "yolt/core/telemetry/usage_queue.hpp"
#include "yolt/platform/thread.hpp"

namespace yolt::telemetry {

// The worker's message channel and thread.
struct UsageUploader::Worker {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<UploaderMessage> messages;
  std::thread thread;

  void post(UploaderMessage message) {
    {
      std::lock_guard lock(mutex);
      messages.push_back(message);
    }
    changed.notify_one();
  }
};

UsageUploader::UsageUploader(DiagnosticsIdentity identity, std::shared_ptr<const Clock> clock, UsageSender sender)
    : identity_(std::move(identity)), clock_(std::move(clock)), sender_(std::move(sender)) {}

UsageUploader::~UsageUploader() { stop(); }

void UsageUploader::start() {
  std::lock_guard lock(worker_lock_);
  // A second start has no effect, nor has one after stop, because stopped_ is not cleared again.
  if (worker_ || stopped_) return;
  auto worker = std::make_shared<Worker>();
  worker->thread = std::thread(platform::on_signal_stack([this, worker = worker.get()] {
    // Sends what is due, then sleeps until the next due time or a message.
    while (true) {
      const UploadDue due = upload_usage(*this, *clock_, sender_, false, 1);
      std::unique_lock lock(worker->mutex);
      const auto has_message = [&] { return !worker->messages.empty(); };
      if (!due.at) {
        worker->changed.wait(lock, has_message);
      } else {
        const double left = std::max(0.0, *due.at - clock_->now());
        worker->changed.wait_for(lock, std::chrono::duration<double>(left), has_message);
      }
      // A stop counts wherever it stands among the waiting messages, so a wake posted before it
      // cannot hide it.
      if (std::ranges::find(worker->messages, UploaderMessage::stop) != worker->messages.end()) {
        return;
      }
      worker->messages.clear();
    }
  }));
  worker_ = std::move(worker);
}

void UsageUploader::wake(UploaderMessage message) {
  std::lock_guard lock(worker_lock_);
  if (worker_) worker_->post(message);
}

void UsageUploader::stop() {
  std::shared_ptr<Worker> worker;
  {
    std::lock_guard lock(worker_lock_);
    // The worker is taken out under the lock but joined after it is released, so wake and running
    // are not held up by an upload in progress. A second stop finds no worker and returns early.
    worker = std::move(worker_);
    worker_.reset();
    stopped_ = true;
  }
  if (!worker) return;
  worker->post(UploaderMessage::stop);
  if (worker->thread.joinable()) worker->thread.join();
  upload_usage(*this, *clock_, sender_, true, 1);
}

bool UsageUploader::running() const {
  std::lock_guard lock(worker_lock_);
  return worker_ != nullptr;
}

bool record_usage(const DiagnosticsIdentity& identity, const UsageEvent& event, double now) {
  auto queued = record_usage_event(identity.home, event, diagnostics_snapshot(identity), now);
  return queued && *queued;
}

void track_usage_event(UsageUploader& uploader, const UsageEvent& event) {
  if (record_usage(uploader.identity(), event, uploader.clock()->now())) {
    uploader.wake(UploaderMessage::wake);
  }
}

void track_event(const Telemetry& telemetry, UsageEvent event) {
  if (telemetry.uploader) {
    track_usage_event(*telemetry.uploader, event);
  } else {
    record_usage(telemetry.identity, event, telemetry.clock->now());
  }
}

UploadDue upload_usage(const UsageUploader& uploader, const Clock& clock, const UsageSender& sender, bool forced,
                       unsigned rounds) {
  const auto& home = uploader.identity().home;
  for (unsigned round = 0; round < rounds; ++round) {
    const double now = clock.now();
    auto taken = take_usage_batch(home, diagnostics_snapshot(uploader.identity()), now, forced);
    // A queue that cannot be locked or saved is tried again after 3600 seconds.
    if (!taken) return {now + 3600};
    if (const auto* wait = std::get_if<UsageWait>(&*taken)) return {wait->until};
    if (std::holds_alternative<NothingToSend>(*taken)) return {};
    const auto& batch = std::get<UsageBatchBody>(*taken);
    // Without a sender there is no status, which finish_usage_upload treats as a failure, so the
    // rows stay queued.
    const auto status = sender ? sender(batch.body) : std::nullopt;
    (void)finish_usage_upload(home, batch.rows, status, clock.now());
  }
  // Due at once, so the worker comes straight back for the next batch or the retry time.
  return {clock.now()};
}

void apply_diagnostics_choice(const Telemetry& telemetry) {
  if (telemetry.client) telemetry.client->refresh();
  const auto& identity = telemetry.identity;
  const ChannelOf channel = channel_of_app_id(identity.app_id, false);
  // The take is made for its effect on the queue: next_usage_batch empties it when the snapshot
  // does not allow diagnostics.
  if (!diagnostics_allowed(channel, read_diagnostics_consent(identity))) {
    (void)take_usage_batch(identity.home, diagnostics_snapshot(identity), telemetry.clock->now(), false);
  }
  if (telemetry.uploader) telemetry.uploader->wake(UploaderMessage::wake);
}

bool stop_uploader_at_exit(const Telemetry& telemetry) {
  if (!telemetry.uploader) return false;
  telemetry.uploader->stop();
  return true;
}

}  // namespace yolt::telemetry
