#pragma once

// The holder that binds the crash client to the hub while diagnostics are
// allowed and unbinds it when they are not.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "yolt/foundation/clock.hpp"
#include "yolt/core/telemetry/identity.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::telemetry {

namespace crash_client {
class Client;
}

// How long a closed client waits for reports already handed over.
inline constexpr std::chrono::milliseconds crash_close_wait{2000};

class DiagnosticsClient {
 public:
  // `env` (for the transport's tool) must outlive the client.
  DiagnosticsClient(DiagnosticsIdentity identity, std::optional<std::string> crash_endpoint,
                    const platform::Environment& env, std::shared_ptr<const Clock> clock);
  DiagnosticsClient(const DiagnosticsClient&) = delete;
  DiagnosticsClient& operator=(const DiagnosticsClient&) = delete;
  // Closes a bound client (2 seconds for its reports); the hub is left as is.
  ~DiagnosticsClient();

  const DiagnosticsIdentity& identity() const { return identity_; }
  const std::optional<std::string>& crash_endpoint() const { return crash_endpoint_; }
  const platform::Environment& environment() const { return env_; }
  const std::shared_ptr<const Clock>& clock() const { return clock_; }

  // Binds or unbinds by the consent rule read now. Never fails.
  void refresh();
  // The client bound to the hub by this holder, if any.
  std::shared_ptr<crash_client::Client> bound() const;

 private:
  DiagnosticsIdentity identity_;
  std::optional<std::string> crash_endpoint_;
  const platform::Environment& env_;
  std::shared_ptr<const Clock> clock_;
  mutable std::mutex switch_lock_;
  std::shared_ptr<crash_client::Client> bound_;
};

// Makes sure the hub exists, builds the holder and refreshes it once.
std::shared_ptr<DiagnosticsClient> new_diagnostics_client(DiagnosticsIdentity identity,
                                                          std::optional<std::string> crash_endpoint,
                                                          const platform::Environment& env,
                                                          std::shared_ptr<const Clock> clock);

}  // namespace yolt::telemetry
