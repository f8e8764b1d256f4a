#include "yolt/platform/sound.hpp"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <memory>
#include <optional>

#include "yolt/platform/thread.hpp"

namespace yolt::platform {

namespace {

// ALSA prints every failure to stderr; a missing device is no news here.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

constexpr std::size_t writer_stack = 512 * 1024;

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { ::snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct Sound {
  unsigned channels = 1;
  unsigned sample_rate = 44100;
  std::vector<std::uint8_t> samples;
};

// One writer thread, started with the first sound, feeds the device so that
// `play_wav` never waits; a newer sound replaces the one being written.
class AlsaOutput final : public SoundOutput {
 public:
  void play_wav(std::span<const std::uint8_t> wav) override {
    auto pcm = read_pcm16_wav(wav);
    if (!pcm || pcm->samples.empty()) return;
    std::lock_guard lock(mutex_);
    if (broken_) return;
    pending_ = Sound{pcm->channels, pcm->sample_rate, {pcm->samples.begin(), pcm->samples.end()}};
    ++generation_;
    if (!writer_) {
      auto writer = Thread::start("yolt-sound", writer_stack, [this] { run(); });
      if (!writer) {
        broken_ = true;
        return;
      }
      writer_ = std::move(*writer);
    }
    wake_.notify_one();
  }

 private:
  void run() {
    ::snd_lib_error_set_handler(quiet_alsa);
    for (;;) {
      Sound sound;
      std::uint64_t generation = 0;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return pending_.has_value(); });
        sound = std::move(*pending_);
        pending_.reset();
        generation = generation_;
      }
      write_sound(sound, generation);
    }
  }

  bool superseded(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    return generation_ != generation;
  }

  void write_sound(const Sound& sound, std::uint64_t generation) {
    snd_pcm_t* raw = nullptr;
    // Non-blocking open: a busy device gives silence rather than a wait.
    if (::snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
    PcmHandle pcm(raw);
    if (::snd_pcm_nonblock(pcm.get(), 0) < 0) return;
    if (::snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, sound.channels,
                             sound.sample_rate, 1, 100'000) < 0)
      return;
    const std::size_t frame = 2u * sound.channels;
    const std::size_t frames = sound.samples.size() / frame;
    constexpr std::size_t chunk = 512;
    std::size_t done = 0;
    while (done < frames) {
      if (superseded(generation)) {
        ::snd_pcm_drop(pcm.get());
        return;
      }
      const std::size_t n = std::min(chunk, frames - done);
      snd_pcm_sframes_t wrote = ::snd_pcm_writei(pcm.get(), sound.samples.data() + done * frame, n);
      if (wrote < 0) {
        if (::snd_pcm_recover(pcm.get(), static_cast<int>(wrote), 1) < 0) return;
        continue;
      }
      done += static_cast<std::size_t>(wrote);
    }
    ::snd_pcm_drain(pcm.get());
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Sound> pending_;
  std::uint64_t generation_ = 0;
  bool broken_ = false;
  std::optional<Thread> writer_;  // never joined: the output lives as long as the process
};

}  // namespace

SoundOutput& system_sound_output() {
  // Never destroyed: its writer thread runs until the process ends.
  static AlsaOutput* output = new AlsaOutput;
  return *output;
}

}  // namespace yolt::platform
