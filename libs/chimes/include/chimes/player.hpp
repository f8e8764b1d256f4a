#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "chimes/chimes.hpp"
#include "yolt/platform/sound.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/platform/thread.hpp"

namespace chimes {

// The rendered sounds of both voices, each rendered on first use and then
// kept unchanged for the cache's life.
class SoundCache {
 public:
  const std::vector<std::uint8_t>& wav(bool high, ChimeKind kind);
  // How many sounds have been rendered so far.
  std::size_t rendered() const { return rendered_.load(); }

 private:
  struct Cell {
    std::once_flag once;
    std::vector<std::uint8_t> wav;
  };
  std::array<Cell, 2 * sound_count> cells_;
  std::atomic<std::size_t> rendered_{0};
};

// Any of QEV_SILENT, CI or GITHUB_ACTIONS set, even to the empty text.
bool chimes_silenced(const yolt::platform::Environment& env);

// Plays chimes in the order asked, on one thread named "qev-chime" that is
// started by the first request that is not silenced. Callers never wait: a
// request is only queued. Destroying the player plays what is still queued
// and then joins the thread.
class ChimePlayer {
 public:
  explicit ChimePlayer(yolt::platform::SoundOutput& output) : output_(output) {}
  ChimePlayer(const ChimePlayer&) = delete;
  ChimePlayer& operator=(const ChimePlayer&) = delete;
  ~ChimePlayer();

  void play(const yolt::platform::Environment& env, bool high, ChimeKind kind);

  bool started() const;
  const SoundCache& cache() const { return cache_; }

 private:
  struct Request {
    bool high;
    ChimeKind kind;
  };
  void loop();

  yolt::platform::SoundOutput& output_;
  SoundCache cache_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  bool started_ = false;
  bool failed_ = false;
  bool stopping_ = false;
  std::optional<yolt::platform::Thread> thread_;
};

// The process's chime player on the system's sound output; it lives until
// the process ends. Silent under QEV_SILENT, CI or GITHUB_ACTIONS.
void play_sound(const yolt::platform::Environment& env, bool high, ChimeKind kind);

}  // namespace chimes
