#pragma once

#include <optional>
#include <string>
#include <vector>

namespace yolt::platform {

// The sound capture endpoints as the system reports them, raw: what is
// listed, skipped or put first is decided by the caller (qev-audio), so that
// those rules are the same on every system and testable over a fake.

// One active capture endpoint in enumeration order. `id` is none when the
// endpoint's id could not be read (the caller skips it); `name` is none when
// its friendly name could not be read.
struct AudioEndpoint {
  std::optional<std::string> id;
  std::optional<std::string> name;

  friend bool operator==(const AudioEndpoint&, const AudioEndpoint&) = default;
};

class AudioEndpoints {
 public:
  virtual ~AudioEndpoints() = default;
  // The id of the default capture endpoint, or none when it can't be told.
  virtual std::optional<std::string> default_capture_id() const = 0;
  // The active capture endpoints, in the system's order; empty when they
  // can't be enumerated.
  virtual std::vector<AudioEndpoint> active_capture_endpoints() const = 0;
};

// The system's endpoints. On Linux: the capture devices of ALSA's sound
// cards, with ids of the form "hw:CARD=<card id>,DEV=<device>" and names
// "<card name>: <device name>"; the default is the device that ALSA's
// defaults.pcm.card and defaults.pcm.device name. No cards: no endpoints.
const AudioEndpoints& system_audio_endpoints();

// Endpoints given by the test.
class FakeAudioEndpoints final : public AudioEndpoints {
 public:
  std::optional<std::string> default_id;
  std::vector<AudioEndpoint> endpoints;

  std::optional<std::string> default_capture_id() const override { return default_id; }
  std::vector<AudioEndpoint> active_capture_endpoints() const override { return endpoints; }
};

}  // namespace yolt::platform
