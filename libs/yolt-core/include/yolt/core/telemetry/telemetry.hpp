#pragma once

// The door usage events come in by: the app state's `Telemetry` with
// `track_event`, and the optional uploader worker that sends queued events
// in batches.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>

#include "yolt/foundation/clock.hpp"
#include "yolt/core/telemetry/client.hpp"
#include "yolt/core/telemetry/identity.hpp"
#include "yolt/core/telemetry/usage_event.hpp"

namespace yolt::telemetry {

// Sends one upload body; the HTTP status, or none when the transfer failed.
using UsageSender = std::function<std::optional<std::uint16_t>(std::string_view body)>;

enum class UploaderMessage { wake, stop };

// The usage upload worker: started by `start`, stopped once by `stop`
// (which sends one last batch). Dropping it stops it.
class UsageUploader {
 public:
  UsageUploader(DiagnosticsIdentity identity, std::shared_ptr<const Clock> clock, UsageSender sender);
  UsageUploader(const UsageUploader&) = delete;
  UsageUploader& operator=(const UsageUploader&) = delete;
  ~UsageUploader();

  const DiagnosticsIdentity& identity() const { return identity_; }
  const std::shared_ptr<const Clock>& clock() const { return clock_; }
  const UsageSender& sender() const { return sender_; }

  // Starts the worker thread; nothing when one runs or it was stopped.
  void start();
  // Passes a message to the worker, if there is one.
  void wake(UploaderMessage message);
  // Takes the worker out, stops and joins it, then sends one last forced
  // batch. Does nothing when there is no worker (so a second call neither).
  void stop();
  bool running() const;

 private:
  struct Worker;
  DiagnosticsIdentity identity_;
  std::shared_ptr<const Clock> clock_;
  UsageSender sender_;
  mutable std::mutex worker_lock_;
  std::shared_ptr<Worker> worker_;
  bool stopped_ = false;
};

// The app state's diagnostics: built once at start-up, never replaced.
struct Telemetry {
  DiagnosticsIdentity identity;
  std::unique_ptr<UsageUploader> uploader;  // none in this system
  std::shared_ptr<DiagnosticsClient> client;
  std::shared_ptr<const Clock> clock;
};

// Counts one event now. Never reports a failure.
void track_event(const Telemetry& telemetry, UsageEvent event);
// Queues the event at `now`; true when it was queued.
bool record_usage(const DiagnosticsIdentity& identity, const UsageEvent& event, double now);
// Records now and wakes the worker when the event was queued.
void track_usage_event(UsageUploader& uploader, const UsageEvent& event);

// The next due time, or none when there is nothing to do.
struct UploadDue {
  std::optional<double> at;
  friend bool operator==(const UploadDue&, const UploadDue&) = default;
};
UploadDue upload_usage(const UsageUploader& uploader, const Clock& clock, const UsageSender& sender, bool forced,
                       unsigned rounds);

// After `shareDiagnostics` was saved: rebinds the crash client, empties the
// queue when diagnostics are now off, and wakes the uploader.
void apply_diagnostics_choice(const Telemetry& telemetry);

// The exit handling: true when there was an uploader and it has been
// stopped (with its last batch); false when there is none, and the caller
// tells the engine instead.
bool stop_uploader_at_exit(const Telemetry& telemetry);

}  // namespace yolt::telemetry
