/*
 * Checks the synth and the WAV writer against numbers worked out by hand from the shape and voice
 * tables. render runs a kind through the table lookup and the synth, and le32 and sample16 read
 * the written bytes back, so the file layout is tested without the writer's own helpers. A change
 * to a step, tail, peak or voice value therefore means new expected numbers here.
 */
#include "chimes/chimes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace chimes {
namespace {

// The top byte is widened to unsigned before the shift, as shifting it as an int could reach the
// sign bit.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// Samples start after the 44-byte header, two bytes each. The cast brings the sign back: bytes 01
// 80 make 0x8001, which is -32767.
std::int16_t sample16(const std::vector<std::uint8_t>& b, std::size_t i) {
  return static_cast<std::int16_t>(b[44 + 2 * i] | b[45 + 2 * i] << 8);
}

std::vector<float> render(bool high, ChimeKind kind) {
  const ChimeShape shape = chime_params(high, kind);
  return synth_chime(chime_voice(high), shape.notes, shape.step, shape.tail, shape.peak);
}

// Listed in the order of sound_index, 0 to 6; where `on` is left out it is false.
const std::vector<ChimeKind> all_kinds = {
    {ChimeTag::Rise}, {ChimeTag::Fall}, {ChimeTag::Switch, true}, {ChimeTag::Switch, false},
    {ChimeTag::Tick}, {ChimeTag::Dip},  {ChimeTag::Arpeggio},
};

TEST(Chimes, SampleCountsAndWavSizes) {
  struct Case {
    bool high;
    ChimeKind kind;
    std::size_t samples;
  };
  // Each count is the total length in seconds times 44100, cut to a whole number: (0.055 + 0.11 +
  // 0.04) * 44100 = 9040.5 gives 9040, and (6 * 0.075 + 0.55 + 0.04) * 44100 = 45864.
  const std::vector<Case> cases = {
      {false, {ChimeTag::Switch, true}, 9040},
      {true, {ChimeTag::Tick}, 3969},
      {false, {ChimeTag::Arpeggio}, 45864},
  };
  for (const auto& c : cases) {
    const auto samples = render(c.high, c.kind);
    EXPECT_EQ(samples.size(), c.samples);
    EXPECT_EQ(wav_bytes(samples).size(), 44 + 2 * c.samples);
  }
  EXPECT_EQ(wav_bytes(render(false, {ChimeTag::Switch, true})).size(), 18124u);
}

TEST(Chimes, EverySoundPeaksAtItsPeak) {
  for (bool high : {true, false}) {
    for (ChimeKind kind : all_kinds) {
      SCOPED_TRACE(std::to_string(high) + " " + std::to_string(sound_index(kind)));
      const ChimeShape shape = chime_params(high, kind);
      const auto samples = render(high, kind);
      float largest = 0;
      for (float v : samples) largest = std::max(largest, std::abs(v));
      EXPECT_NEAR(largest, shape.peak, 1e-6);
      // The first sample is the start of a fade-in, so silence.
      EXPECT_EQ(samples.front(), 0.0f);
    }
  }
  const auto wav = wav_bytes(render(false, {ChimeTag::Switch, true}));
  int largest = 0;
  for (std::size_t i = 0; i < 9040; ++i) largest = std::max(largest, std::abs(int{sample16(wav, i)}));
  // The peak of this sound is 0.085, and 0.085 * 32767 = 2785.2 is cut to 2785.
  EXPECT_EQ(largest, 2785);
}

TEST(Chimes, ShapesFollowTheVoice) {
  EXPECT_EQ(chime_params(true, {ChimeTag::Rise}).notes.size(), 2u);
  EXPECT_EQ(chime_params(false, {ChimeTag::Rise}).notes.size(), 3u);
  EXPECT_EQ(chime_params(true, {ChimeTag::Switch, false}).notes[0], 12);
  EXPECT_EQ(chime_params(true, {ChimeTag::Switch, true}).notes[0], 4);
  EXPECT_EQ(chime_params(false, {ChimeTag::Dip}).notes[1], -6);
  EXPECT_DOUBLE_EQ(chime_params(false, {ChimeTag::Arpeggio}).tail, 0.55);
  EXPECT_DOUBLE_EQ(chime_voice(false).base_hz, 293.66);
  // `on` only matters for Switch.
  EXPECT_EQ(sound_index({ChimeTag::Tick, true}), sound_index({ChimeTag::Tick, false}));
}

TEST(Chimes, SilenceStaysSilent) {
  const int none[] = {0};
  // A tail of 0 gives the only note no samples, so the buffer keeps its zeros: 0.03 * 44100 = 1323
  // of them. The peak of 0.5 must then have no effect; dividing by the largest sample, 0, would
  // turn the zeros into NaN.
  const auto samples = synth_chime(chime_voice(true), none, 0.04, 0.0, 0.5);
  ASSERT_EQ(samples.size(), 1323u);  // only the extra tail
  for (float v : samples) EXPECT_EQ(v, 0.0f);
}

TEST(Wav, HeaderAndSamples) {
  const std::vector<float> samples = {0.0f,  1.0f, -1.0f, 2.0f,
                                      -2.0f, 0.5f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
  const auto wav = wav_bytes(samples);
  ASSERT_EQ(wav.size(), 44u + 16u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(le32(wav, 4), 36u + 16u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 16), 16u);
  EXPECT_EQ(wav[20] | wav[21] << 8, 1);  // PCM
  EXPECT_EQ(wav[22] | wav[23] << 8, 1);  // mono
  EXPECT_EQ(le32(wav, 24), 44100u);
  EXPECT_EQ(le32(wav, 28), 88200u);
  EXPECT_EQ(wav[32] | wav[33] << 8, 2);
  EXPECT_EQ(wav[34] | wav[35] << 8, 16);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(le32(wav, 40), 16u);
  // 2 and -2 are clamped to full scale, the halves are cut from 16383.5 towards zero, and NaN
  // becomes 0.
  const std::vector<int> expected = {0, 32767, -32767, 32767, -32767, 16383, -16383, 0};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(sample16(wav, i), expected[i]) << i;
  // No samples still give a complete header.
  EXPECT_EQ(wav_bytes({}).size(), 44u);
}

}  // namespace
}  // namespace chimes
