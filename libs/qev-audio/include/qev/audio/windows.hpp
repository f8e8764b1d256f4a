#pragma once

// The microphone questions the window asks the system directly, without the
// engine. Both read the system's state at the moment of the call; nothing is
// cached and nothing fails towards the caller.

#include <string>
#include <string_view>
#include <vector>

#include "yolt/platform/audio_endpoints.hpp"
#include "yolt/platform/registry.hpp"

namespace qev::audio {

// The consent keys under the current user, read in this order.
inline constexpr std::string_view microphone_consent_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
inline constexpr std::string_view microphone_consent_nonpackaged_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\NonPackaged";
// Each "Value" is read into a buffer of this many UTF-16 units.
inline constexpr std::size_t microphone_consent_units = 16;

// False only when a consent key's "Value" reads exactly "Deny"; a missing,
// mistyped, oversized or other value counts as allowed.
bool microphone_consent(const yolt::platform::Registry& registry);

struct CaptureDevice {
  std::string id;    // the endpoint id as the system gives it
  std::string name;  // the friendly name; empty when it can't be read

  friend bool operator==(const CaptureDevice&, const CaptureDevice&) = default;
};

// The active capture devices in the system's order, the default one moved to
// the front (the others keep their order). Endpoints without an id are
// skipped; one without a readable name is listed with an empty name.
std::vector<CaptureDevice> list_capture_devices(const yolt::platform::AudioEndpoints& endpoints);

}  // namespace qev::audio
