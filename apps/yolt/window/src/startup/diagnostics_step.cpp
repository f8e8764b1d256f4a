/*
 * Builds the telemetry object of a run and counts the opening of the app. The identity is made
 * first, since the crash client is created from it, and both end up in the shared object together
 * with the clock.
 */
#include "startup/diagnostics_step.hpp"

#include "yolt/core/telemetry/telemetry.hpp"
#include "yolt/window/settings/settings_general.hpp"

namespace yolt::window {

std::shared_ptr<telemetry::Telemetry> make_diagnostics(const platform::Path& home, std::span<const std::string> args,
                                                       const platform::Environment& env,
                                                       std::shared_ptr<const Clock> clock,
                                                       const platform::Registry& registry) {
  const bool dev_run = telemetry::is_dev_run(args, env);
  auto identity = telemetry::new_diagnostics_identity(home, std::string(program_version), dev_run, registry);
  auto diagnostics = std::make_shared<telemetry::Telemetry>();
  // No crash endpoint is configured, and no usage uploader.
  diagnostics->client = telemetry::new_diagnostics_client(identity, std::nullopt, env, clock);
  // Moved only now: the client above still needed the identity and the clock intact.
  diagnostics->identity = std::move(identity);
  diagnostics->clock = std::move(clock);
  return diagnostics;
}

void count_app_opened(const std::shared_ptr<telemetry::Telemetry>& diagnostics) {
  // A null pointer means no diagnostics, and the opening goes uncounted.
  if (diagnostics) telemetry::track_event(*diagnostics, telemetry::AppOpened{});
}

}  // namespace yolt::window
