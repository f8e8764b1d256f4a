#include "chimes/player.hpp"

namespace chimes {

namespace {
// Rendering keeps its buffers on the heap; this is room enough with sanitizers.
constexpr std::size_t player_stack = 512 * 1024;
}  // namespace

const std::vector<std::uint8_t>& SoundCache::wav(bool high, ChimeKind kind) {
  Cell& cell = cells_[(high ? 0 : sound_count) + sound_index(kind)];
  std::call_once(cell.once, [&] {
    const ChimeShape shape = chime_params(high, kind);
    const auto samples = synth_chime(chime_voice(high), shape.notes, shape.step, shape.tail, shape.peak);
    cell.wav = wav_bytes(samples);
    ++rendered_;
  });
  return cell.wav;
}

bool chimes_silenced(const yolt::platform::Environment& env) {
  return env.get("QEV_SILENT") || env.get("CI") || env.get("GITHUB_ACTIONS");
}

ChimePlayer::~ChimePlayer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.reset();  // joins
}

bool ChimePlayer::started() const {
  std::lock_guard lock(mutex_);
  return started_ && !failed_;
}

void ChimePlayer::play(const yolt::platform::Environment& env, bool high, ChimeKind kind) {
  if (chimes_silenced(env)) return;
  {
    std::lock_guard lock(mutex_);
    if (failed_ || stopping_) return;
    if (!started_) {
      started_ = true;
      auto thread = yolt::platform::Thread::start("qev-chime", player_stack, [this] { loop(); });
      if (!thread) {
        // No thread, no chimes for the rest of this player's life; nobody is told.
        failed_ = true;
        return;
      }
      thread_ = std::move(*thread);
    }
    queue_.push_back({high, kind});
  }
  wake_.notify_one();
}

void ChimePlayer::loop() {
  for (;;) {
    Request request{};
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      request = queue_.front();
      queue_.pop_front();
    }
    output_.play_wav(cache_.wav(request.high, request.kind));
  }
}

void play_sound(const yolt::platform::Environment& env, bool high, ChimeKind kind) {
  if (chimes_silenced(env)) return;
  // Never destroyed: its thread and cached sounds stay for the process's life.
  static ChimePlayer* player = new ChimePlayer(yolt::platform::system_sound_output());
  player->play(env, high, kind);
}

}  // namespace chimes
