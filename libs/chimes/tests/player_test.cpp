/*
 * Checks that a ChimePlayer plays requests in order on a thread named qev-chime, that certain
 * environment variables silence it before a thread starts or a sound is rendered, and that
 * SoundCache renders a sound once for each voice. Recording outputs take the place of a sound
 * device. The tests read a recording only after the player has left its inner scope, since its
 * destructor plays the queue out and joins.
 */
#include "chimes/player.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace chimes {
namespace {

using yolt::platform::CaptureSoundOutput;
using yolt::platform::MapEnvironment;

// Notes the name of the thread each sound is played from.
class NamingOutput final : public yolt::platform::SoundOutput {
 public:
  void play_wav(std::span<const std::uint8_t> wav) override {
    // Linux limits a thread name to 16 bytes with its terminator, so the name cannot be cut short
    // here.
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    names.emplace_back(name);
    sizes.push_back(wav.size());
  }
  // Filled on the player's thread without a lock, so read both vectors only after the player is
  // destroyed.
  std::vector<std::string> names;
  std::vector<std::size_t> sizes;
};

std::size_t threads_named(const std::string& name) {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // A thread that ends between the listing and this read gives no line and is not counted.
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

TEST(ChimePlayer, SilencedEnvironmentsStartNoThread) {
  for (const char* name : {"QEV_SILENT", "CI", "GITHUB_ACTIONS"}) {
    // Being set is what silences, not the value: even "false" does.
    for (const char* value : {"", "1", "false"}) {
      SCOPED_TRACE(std::string(name) + "=" + value);
      CaptureSoundOutput output;
      {
        ChimePlayer player(output);
        player.play(MapEnvironment{{name, value}}, false, {ChimeTag::Switch, true});
        EXPECT_FALSE(player.started());
        EXPECT_EQ(player.cache().rendered(), 0u);
      }
      EXPECT_TRUE(output.played().empty());
    }
  }
}

TEST(ChimePlayer, TheProcessPlayerStaysSilentUnderCi) {
  play_sound(MapEnvironment{{"CI", ""}}, false, {ChimeTag::Switch, true});
  play_sound(MapEnvironment{{"GITHUB_ACTIONS", "true"}}, true, {ChimeTag::Tick});
  EXPECT_EQ(threads_named("qev-chime"), 0u);
}

TEST(ChimePlayer, PlaysInOrderOnItsOwnThreadAndRendersEachSoundOnce) {
  NamingOutput output;
  {
    ChimePlayer player(output);
    const MapEnvironment env;
    player.play(env, false, {ChimeTag::Switch, true});
    EXPECT_TRUE(player.started());
    player.play(env, false, {ChimeTag::Switch, true});
    player.play(env, true, {ChimeTag::Tick});
    player.play(env, false, {ChimeTag::Arpeggio});
    // A silenced request in between is dropped, the player goes on.
    player.play(MapEnvironment{{"QEV_SILENT", ""}}, true, {ChimeTag::Rise});
  }  // plays what is queued, then joins
  ASSERT_EQ(output.sizes.size(), 4u);
  // A 44-byte WAV header plus two bytes a sample: 3969 samples make 7982 bytes. Five requests give
  // four sizes because the silenced one never reaches the output.
  EXPECT_EQ(output.sizes, (std::vector<std::size_t>{18124, 18124, 44 + 2 * 3969, 44 + 2 * 45864}));
  for (const auto& name : output.names) EXPECT_EQ(name, "qev-chime");
}

TEST(ChimePlayer, PlaysTheRenderedSounds) {
  CaptureSoundOutput output;
  {
    ChimePlayer player(output);
    for (int i = 0; i < 3; ++i) player.play(MapEnvironment{}, true, {ChimeTag::Dip});
    player.play(MapEnvironment{}, true, {ChimeTag::Switch, false});
    player.play(MapEnvironment{}, true, {ChimeTag::Switch, true});
  }
  const auto played = output.played();
  ASSERT_EQ(played.size(), 5u);
  const ChimeShape dip = chime_params(true, {ChimeTag::Dip});
  EXPECT_EQ(played[0], wav_bytes(synth_chime(chime_voice(true), dip.notes, dip.step, dip.tail, dip.peak)));
  EXPECT_EQ(played[0], played[2]);
  EXPECT_NE(played[3], played[4]);  // the two Switch sounds differ
}

TEST(SoundCache, RendersEachSoundOnceAcrossThreads) {
  SoundCache cache;
  // Each thread writes its own slot, and the jthreads join at the end of the scope, so the reads
  // below need no lock.
  const std::vector<std::uint8_t>* seen[4] = {};
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &cache.wav(false, {ChimeTag::Arpeggio}); });
  }
  for (auto* image : seen) EXPECT_EQ(image, seen[0]);
  EXPECT_EQ(cache.rendered(), 1u);
  // Addresses are compared, not contents: a repeated request must return the very same stored
  // vector.
  EXPECT_EQ(&cache.wav(true, {ChimeTag::Arpeggio}), &cache.wav(true, {ChimeTag::Arpeggio}));
  EXPECT_NE(&cache.wav(true, {ChimeTag::Arpeggio}), seen[0]);  // the voices are kept apart
  EXPECT_EQ(cache.rendered(), 2u);
}

}  // namespace
}  // namespace chimes
