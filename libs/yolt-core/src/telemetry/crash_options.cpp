#include "yolt/core/telemetry/crash_options.hpp"

#include <fmt/format.h>

namespace yolt::telemetry {

crash_client::Options crash_client_options(const DiagnosticsClient& client,
                                           std::string_view endpoint_text) {
  DiagnosticsIdentity identity = client.identity();
  crash_client::Options options;
  options.endpoint = crash_client::parse_endpoint(endpoint_text);
  options.release = fmt::format("{}@{}", release_id, identity.version);
  options.environment =
      std::string(channel_name(channel_of_app_id(identity.app_id, false).channel));
  options.sample_rate = 1.0;
  options.max_breadcrumbs = 0;
  options.in_app_include.assign(std::begin(in_app_prefixes), std::end(in_app_prefixes));
  options.before_send = [identity = std::move(identity)](crash_client::Event event) {
    return crash_event_processor(std::move(event), identity);
  };
  options.transport_factory = [](const crash_client::Options&) {
    return std::make_shared<crash_client::DiscardTransport>();
  };
  options.clock = client.clock();
  return options;
}

std::optional<crash_client::Event> crash_event_processor(crash_client::Event,
                                                         const DiagnosticsIdentity& identity) {
  if (!diagnostics_allowed(channel_of_app_id(identity.app_id, false),
                           read_diagnostics_consent(identity))) {
    return std::nullopt;
  }
  // Nothing leaves before it can be cut down to the allowlist.
  return std::nullopt;
}

}  // namespace yolt::telemetry
