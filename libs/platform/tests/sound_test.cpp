/*
 * Builds small WAV images in memory and checks what read_pcm16_wav accepts, how it trims the
 * sample data, and that the sound outputs take any image without failing the caller. The helper
 * wav() writes a header from the given format values followed by zero bytes; tests then damage the
 * result to get broken input.
 */
#include "yolt/platform/sound.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace yolt::platform {
namespace {

// Writes the lowest byte first, as WAV files require. For example, 44100 is 0xAC44, so four bytes
// come out as 44 AC 00 00.
void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
// Copies exactly four characters, so a shorter text would be read past its end. This is why "fmt "
// carries a space.
void tag(std::vector<std::uint8_t>& out, const char* text) { out.insert(out.end(), text, text + 4); }

std::vector<std::uint8_t> wav(std::uint16_t format, std::uint16_t channels, std::uint16_t bits, std::size_t data_bytes,
                              bool extra_chunk = false) {
  std::vector<std::uint8_t> out;
  tag(out, "RIFF");
  // The RIFF size stays 0 in these images, so the reader has to accept them without relying on it.
  put(out, 0, 4);
  tag(out, "WAVE");
  if (extra_chunk) {
    tag(out, "LIST");
    // The length says 3 but four bytes follow, because chunks start at even offsets. A reader that
    // skips just 3 would look for the next tag one byte too early.
    put(out, 3, 4);
    out.insert(out.end(), {'a', 'b', 'c', 0});  // odd length, padded
  }
  tag(out, "fmt ");
  put(out, 16, 4);
  put(out, format, 2);
  put(out, channels, 2);
  put(out, 44100, 4);
  // Bytes per second, then bytes per frame: 16-bit stereo gives 176400 and 4.
  put(out, 44100u * channels * bits / 8, 4);
  put(out, channels * bits / 8, 2);
  put(out, bits, 2);
  tag(out, "data");
  put(out, static_cast<std::uint32_t>(data_bytes), 4);
  out.insert(out.end(), data_bytes, 0);  // silence
  return out;
}

TEST(Sound, ReadsSixteenBitPcmWavs) {
  auto mono = read_pcm16_wav(wav(1, 1, 16, 8));
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->channels, 1);
  EXPECT_EQ(mono->sample_rate, 44100u);
  // samples counts bytes, not 16-bit values: eight bytes of mono are four samples.
  EXPECT_EQ(mono->samples.size(), 8u);

  // A stereo frame takes 4 bytes, so of the 10 given the last 2 are dropped.
  auto stereo = read_pcm16_wav(wav(1, 2, 16, 10, true));  // 2.5 frames: whole frames only
  ASSERT_TRUE(stereo);
  EXPECT_EQ(stereo->samples.size(), 8u);

  auto cut = wav(1, 1, 16, 100);
  cut.resize(cut.size() - 50);  // data shorter than its chunk says
  ASSERT_TRUE(read_pcm16_wav(cut));
  EXPECT_EQ(read_pcm16_wav(cut)->samples.size(), 50u);
}

TEST(Sound, RefusesWhatIsNotSixteenBitPcm) {
  EXPECT_FALSE(read_pcm16_wav(wav(3, 1, 32, 8)));   // float
  EXPECT_FALSE(read_pcm16_wav(wav(1, 1, 8, 8)));    // 8-bit
  EXPECT_FALSE(read_pcm16_wav(wav(1, 6, 16, 12)));  // surround
  EXPECT_FALSE(read_pcm16_wav({}));
  auto bad = wav(1, 1, 16, 8);
  // Offset 8 is the first letter of "WAVE", after the RIFF tag and its size.
  bad[8] = 'X';
  EXPECT_FALSE(read_pcm16_wav(bad));
  auto headless = wav(1, 1, 16, 8);
  // The format values start at offset 20, so only 10 of their 16 bytes remain.
  headless.resize(30);  // the format chunk cut short
  EXPECT_FALSE(read_pcm16_wav(headless));
}

TEST(Sound, CaptureKeepsEveryImage) {
  CaptureSoundOutput capture;
  const auto image = wav(1, 1, 16, 4);
  capture.play_wav(image);
  capture.play_wav(image);
  ASSERT_EQ(capture.played().size(), 2u);
  EXPECT_EQ(capture.played()[1], image);
}

// The real device: plays a moment of silence where there is a device and
// stays silent where there is none; either way it returns at once.
TEST(Sound, SystemOutputNeverFailsTheCaller) {
  SoundOutput& output = system_sound_output();
  // 882 bytes are 441 mono frames, 10 ms at 44100 Hz.
  output.play_wav(wav(1, 1, 16, 882));
  output.play_wav(std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(&output, &system_sound_output());
}

}  // namespace
}  // namespace yolt::platform
