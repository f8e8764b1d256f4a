/*
 * Keeps crash reporting in step with the user's consent. refresh works out whether reporting is
 * wanted and, on a change, creates a client, binds it to the main hub and arms the fatal record,
 * or undoes this and closes the client. bound_ holds the client while reporting is on, and
 * switch_lock_ guards it.
 */
#include "yolt/core/telemetry/client.hpp"

#include "yolt/core/telemetry/crash_client.hpp"
#include "yolt/core/telemetry/crash_options.hpp"
#include "yolt/core/telemetry/fatal.hpp"

namespace yolt::telemetry {

DiagnosticsClient::DiagnosticsClient(DiagnosticsIdentity identity, std::optional<std::string> crash_endpoint,
                                     const platform::Environment& env, std::shared_ptr<const Clock> clock)
    : identity_(std::move(identity)),
      crash_endpoint_(std::move(crash_endpoint)),
      env_(env),
      clock_(clock ? std::move(clock) : make_system_clock()) {}

DiagnosticsClient::~DiagnosticsClient() {
  std::shared_ptr<crash_client::Client> old;
  {
    std::lock_guard lock(switch_lock_);
    old = std::move(bound_);
    bound_.reset();
  }
  if (old) {
    disarm_fatal_record();
    old->close(crash_close_wait);
  }
}

void DiagnosticsClient::refresh() {
  // Consent is read only when there is an endpoint to report to.
  const bool wanted = crash_endpoint_.has_value() && diagnostics_allowed(channel_of_app_id(identity_.app_id, false),
                                                                         read_diagnostics_consent(identity_));
  std::lock_guard lock(switch_lock_);
  // A call that finds reporting already in the wanted state changes nothing, so refresh can be
  // repeated.
  if (wanted && !bound_) {
    auto client = std::make_shared<crash_client::Client>(crash_client_options(*this, *crash_endpoint_));
    crash_client::main_hub().bind_client(client);
    // A crash of an earlier run is reported now, before this run's record
    // file is opened (emptied) for the next one.
    if (auto earlier = take_fatal_record(identity_.home)) client->capture_event(std::move(*earlier));
    arm_fatal_record(identity_.home);
    bound_ = std::move(client);
  } else if (!wanted && bound_) {
    // The hub lets go of the client before it closes. The close runs under switch_lock_, so
    // bound() waits until it ends.
    crash_client::main_hub().bind_client(nullptr);
    disarm_fatal_record();
    auto old = std::move(bound_);
    bound_.reset();
    old->close(crash_close_wait);
  }
}

std::shared_ptr<crash_client::Client> DiagnosticsClient::bound() const {
  std::lock_guard lock(switch_lock_);
  return bound_;
}

std::shared_ptr<DiagnosticsClient> new_diagnostics_client(DiagnosticsIdentity identity,
                                                          std::optional<std::string> crash_endpoint,
                                                          const platform::Environment& env,
                                                          std::shared_ptr<const Clock> clock) {
  // Called for its effect: the hub's static is built first, so a static initialised from the
  // returned client is destroyed before the hub.
  crash_client::main_hub();
  auto client =
      std::make_shared<DiagnosticsClient>(std::move(identity), std::move(crash_endpoint), env, std::move(clock));
  client->refresh();
  return client;
}

}  // namespace yolt::telemetry
