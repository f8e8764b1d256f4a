#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace yolt::platform {

// Plays short sounds given as 16-bit PCM WAV images in memory, the way the
// interface chimes are played: `play_wav` returns at once, a new sound cuts
// off the one still sounding, and every failure is silent.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // The image is copied when the output needs it beyond the call.
  virtual void play_wav(std::span<const std::uint8_t> wav) = 0;
};

// The system's default output device, for the life of the process. On Linux
// ALSA's "default" device, opened for each sound; silent when there is none.
SoundOutput& system_sound_output();

// Keeps a copy of every image it is given, for tests.
class CaptureSoundOutput final : public SoundOutput {
 public:
  void play_wav(std::span<const std::uint8_t> wav) override {
    std::lock_guard lock(mutex_);
    played_.emplace_back(wav.begin(), wav.end());
  }
  std::vector<std::vector<std::uint8_t>> played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> played_;
};

// The format and sample bytes of a WAV image that holds 16-bit PCM.
struct PcmWav {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::span<const std::uint8_t> samples;  // little-endian, interleaved, whole frames
};

// Reads the RIFF chunks of a WAV image; none unless it is 16-bit PCM with
// 1 or 2 channels. A data chunk cut short is taken as far as it goes.
std::optional<PcmWav> read_pcm16_wav(std::span<const std::uint8_t> wav);

}  // namespace yolt::platform
