/*
 * Answers from the registry and endpoints passed in, keeping no state: a consent scan that stops
 * at the first denial, and a device list built first and reordered afterwards.
 */
#include "qev/audio/windows.hpp"

#include <algorithm>

namespace qev::audio {

namespace platform = yolt::platform;

bool microphone_consent(const platform::Registry& registry) {
  for (std::string_view key : {microphone_consent_key, microphone_consent_nonpackaged_key}) {
    auto value = platform::get_text(registry, platform::Hive::current_user, key, "Value",
                                    platform::utf16_units(microphone_consent_units));
    // A failed read leaves value empty and the loop goes on to the next key.
    if (value && *value == "Deny") return false;
  }
  return true;
}

std::vector<CaptureDevice> list_capture_devices(const platform::AudioEndpoints& endpoints) {
  std::vector<CaptureDevice> devices;
  for (auto& endpoint : endpoints.active_capture_endpoints()) {
    if (!endpoint.id) continue;
    devices.push_back(CaptureDevice{*endpoint.id, endpoint.name.value_or(std::string())});
  }
  // A list of one or none has no order to change, so the default isn't asked for.
  if (devices.size() > 1) {
    if (auto default_id = endpoints.default_capture_id()) {
      // With a, b, c and default b this gives b, a, c; a default that isn't listed changes
      // nothing.
      std::stable_partition(devices.begin(), devices.end(),
                            [&](const CaptureDevice& d) { return d.id == *default_id; });
    }
  }
  return devices;
}

}  // namespace qev::audio
