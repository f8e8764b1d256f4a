#pragma once

// The crash client's options and the before-send processor every crash
// event passes last: the consent checked again, the program's tags and
// contexts set, and the event cut down to the allowlist.

#include <optional>
#include <string_view>

#include "yolt/core/telemetry/client.hpp"
#include "yolt/core/telemetry/crash_client.hpp"
#include "yolt/core/telemetry/identity.hpp"

namespace yolt::telemetry {

// Frames of modules named so are the program's own.
inline constexpr std::string_view in_app_prefixes[] = {"yolt_", "qev_"};

crash_client::Options crash_client_options(const DiagnosticsClient& client, std::string_view endpoint_text);

// The event to send, or none when it must not leave.
std::optional<crash_client::Event> crash_event_processor(crash_client::Event event,
                                                         const DiagnosticsIdentity& identity);

}  // namespace yolt::telemetry
