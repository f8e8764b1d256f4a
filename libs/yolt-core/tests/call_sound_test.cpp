/*
 * Checks the path of a call's sound from WAV bytes to 16 kHz mono samples, and on to the mixed
 * track and its WAV data URL. The helpers build the input byte by byte: chunk and fmt_chunk make
 * the parts, pcm makes sample data and riff wraps it all, so a test can also write headers that
 * are not true. samples_of turns the resulting bytes back into numbers. The expected values are
 * worked out by hand from a scale of 32,768 on the way in and 32,767 on the way out.
 */
#include "yolt/core/record/call_sound.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

// Low byte first. A negative sample keeps its two's complement bits: -100 becomes 0xFF9C, stored
// as 9C FF.
std::string le16(std::int32_t v) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}
std::string le32(std::uint32_t v) {
  return le16(static_cast<std::int16_t>(v & 0xFFFF)) + le16(static_cast<std::int16_t>(v >> 16));
}
// A declared length replaces the true one and leaves off the pad, so a header can promise more
// bytes than follow. Without it an odd payload gets a zero byte that the length does not count:
// "abc" declares 3 and takes up 4.
std::string chunk(std::string id, std::string payload, std::optional<std::uint32_t> declared = std::nullopt) {
  std::string out = id + le32(declared.value_or(static_cast<std::uint32_t>(payload.size()))) + payload;
  if (payload.size() % 2 == 1 && !declared) out += '\0';
  return out;
}
std::string fmt_chunk(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  // The two derived fields are bytes per second and bytes per frame: 44,100 Hz stereo at 16 bits
  // gives 176,400 and 4.
  return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                           le16(channels * bits / 8) + le16(bits));
}
std::string riff(std::string chunks) {
  // The RIFF size leaves out its own eight-byte header but counts the four letters of WAVE.
  return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}
std::string pcm(std::initializer_list<std::int32_t> samples) {
  std::string out;
  for (auto s : samples) out += le16(s);
  return out;
}
std::vector<std::int16_t> samples_of(const std::string& bytes) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Without the unsigned casts a low byte such as 0x9C would extend its sign and overwrite the
    // high byte.
    out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return out;
}

TEST(WavReader, WhatIsReadAndWhatIsRefused) {
  // Eleven samples, 22 bytes, are not whole stereo frames of 4; the first case still expects all
  // 22, as cutting to frames belongs to the downmix.
  const std::string data = pcm({100, -100, 200, -200, 300, -300, 400, -400, 500, -500, 600});
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::tuple<int, std::uint32_t, std::size_t>> read;  // channels, rate, data bytes
  };
  // With no usable fmt chunk the reader falls back to 16 kHz mono. The last case is 12 + 8 + 6 =
  // 26 bytes in all, while the one without fmt reaches 52 through its ten zero bytes.
  const Case cases[] = {
      {"fmt and data", riff(fmt_chunk(1, 2, 44'100, 16) + chunk("data", data)), {{2, 44'100, data.size()}}},
      {"no fmt: 16 kHz mono", riff(chunk("data", data) + std::string(10, '\0')), {{1, 16'000, data.size()}}},
      {"odd chunk skipped with its pad",
       riff(chunk("LIST", "abc") + fmt_chunk(1, 1, 8'000, 16) + chunk("data", data)),
       {{1, 8'000, data.size()}}},
      {"later data wins",
       riff(chunk("data", pcm({1, 2})) + fmt_chunk(1, 1, 16'000, 16) + chunk("data", data)),
       {{1, 16'000, data.size()}}},
      {"short fmt skipped", riff(chunk("fmt ", "12345678") + chunk("data", data)), {{1, 16'000, data.size()}}},
      {"float", riff(fmt_chunk(3, 1, 16'000, 32) + chunk("data", data)), std::nullopt},
      {"24 bits", riff(fmt_chunk(1, 1, 16'000, 24) + chunk("data", data)), std::nullopt},
      {"no channels", riff(fmt_chunk(1, 0, 16'000, 16) + chunk("data", data)), std::nullopt},
      {"rate 0", riff(fmt_chunk(1, 1, 0, 16) + chunk("data", data)), std::nullopt},
      {"data past the end", riff(fmt_chunk(1, 1, 16'000, 16) + chunk("data", data, 1000)), std::nullopt},
      {"chunk past the end after data", riff(fmt_chunk(1, 1, 16'000, 16) + chunk("data", data) + chunk("junk", "", 9)),
       std::nullopt},
      {"no data", riff(fmt_chunk(1, 1, 16'000, 16) + chunk("LIST", std::string(20, 'x'))), std::nullopt},
      {"not RIFF", "RIFX" + riff(fmt_chunk(1, 1, 16'000, 16) + chunk("data", data)).substr(4), std::nullopt},
      {"too short", riff(chunk("data", pcm({1, 2, 3}))), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto format = read_wav_file(c.bytes);
    // Comparing presence first, and stopping on a mismatch, keeps the dereferences below valid.
    ASSERT_EQ(format.has_value(), c.read.has_value()) << c.what;
    if (!format) continue;
    EXPECT_EQ(format->channels, std::get<0>(*c.read)) << c.what;
    EXPECT_EQ(format->sample_rate, std::get<1>(*c.read)) << c.what;
    EXPECT_EQ(format->data.size(), std::get<2>(*c.read)) << c.what;
  }
}

TEST(WavReader, DownmixResampleAndScale) {
  // Stereo data of 10 bytes: two whole frames, the rest ignored.
  const auto mono = downmix_to_mono(pcm({16384, 0, -32768, -32768, 7}), 2);
  // 16,384 / 32,768 is 0.5, and its mean with 0 is 0.25. These values are exact in float, so plain
  // equality holds.
  EXPECT_EQ(mono, (std::vector<float>{0.25f, -1.0f}));

  // 16 kHz mono comes out scaled by 32,767/32,768.
  EXPECT_EQ(samples_of(resample_to_16k(downmix_to_mono(pcm({32767, -32768, 0, 1000}), 1), 16'000)),
            (std::vector<std::int16_t>{32766, -32767, 0, 1000}));

  // 8 kHz: twice the samples, interpolated; the last two from the last input.
  std::vector<float> eight(8'000, 0.0f);
  eight[7'998] = 0.5f;
  eight[7'999] = -0.5f;
  // Output i is taken at input position i / 2: 15,997 falls halfway between 0.5 and -0.5, and
  // 15,999 has no right neighbour, so it repeats the last input.
  const auto up = samples_of(resample_to_16k(eight, 8'000));
  ASSERT_EQ(up.size(), 16'000u);
  EXPECT_EQ(up[15'996], 16384);  // 0.5 × 32,767 rounded half away
  EXPECT_EQ(up[15'997], 0);
  EXPECT_EQ(up[15'998], -16384);
  EXPECT_EQ(up[15'999], -16384);

  // 44.1 kHz stereo file of one second: 16,000 samples of the mean.
  std::string stereo;
  for (int i = 0; i < 44'100; ++i) stereo += pcm({8192, 0});
  const auto pcm16 = wav_to_library_pcm(riff(fmt_chunk(1, 2, 44'100, 16) + chunk("data", stereo)));
  ASSERT_TRUE(pcm16);
  const auto out = samples_of(*pcm16);
  ASSERT_EQ(out.size(), 16'000u);
  // 8,192 / 32,768 is 0.25, the mean with the silent channel 0.125, and 0.125 × 32,767 = 4,095.875
  // rounds to 4,096.
  EXPECT_EQ(out.front(), 4096);
  EXPECT_EQ(out.back(), 4096);

  // Empty input gives one silent sample, not an empty string.
  EXPECT_EQ(resample_to_16k({}, 16'000), std::string(2, '\0'));
  EXPECT_FALSE(wav_to_library_pcm(riff(fmt_chunk(1, 2, 16'000, 16) + chunk("data", "ab") + std::string(16, 'x'))));

  // At 1 Hz, 100 samples are 100 seconds: with a longest of 10 seconds only
  // 11 seconds are made, still too long for the import's own check.
  std::string slow;
  for (int i = 0; i < 100; ++i) slow += pcm({100});
  // Without the cap this would come to 1,600,000 samples instead of 176,000.
  const auto capped = wav_to_library_pcm(riff(fmt_chunk(1, 1, 1, 16) + chunk("data", slow)), 10);
  ASSERT_TRUE(capped);
  EXPECT_EQ(samples_of(*capped).size(), 11u * 16'000u);
}

TEST(CallMix, TracksAddClampAndRequantise) {
  // A stored 32,767 plays as 32,766; loud sums clamp at ±1, never -32,768.
  const auto mic = pcm16_samples(pcm({32767, 30000, -30000, 100}));
  const auto others = pcm16_samples(pcm({0, 30000, -30000, 100, -5}) + "\x01");  // odd byte ignored
  ASSERT_EQ(others.size(), 5u);
  // 30,000 twice is about 1.83 and clamps to 1. The shorter track counts as silence past its end,
  // so the fifth sample is -5 alone.
  EXPECT_EQ(samples_of(mix_to_pcm16(mic, others)), (std::vector<std::int16_t>{32766, 32767, -32767, 200, -5}));
  EXPECT_EQ(pcm16_samples("\x01\x02\x03").size(), 1u);

  platform::TempFolder folder;
  EXPECT_TRUE(read_pcm16(folder.path() / "missing.pcm").empty());
}

TEST(CallMix, WavHeaderAndDataUrl) {
  const std::string header = wav_header(32'000);
  ASSERT_EQ(header.size(), 44u);
  // 32,036 is the data plus the 36 header bytes that follow the size field. The second 32,000 is
  // the byte rate, 16,000 × 2, and equals the data length because the track lasts one second.
  const std::string expected = "RIFF" + le32(32'036) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(16'000) +
                               le32(32'000) + le16(2) + le16(16) + "data" + le32(32'000);
  EXPECT_EQ(header, expected);
  // 0xFFFFFFF0 + 36 does not fit in 32 bits and would wrap round to 0x14.
  EXPECT_EQ(wav_header(0xFFFFFFF0ull).substr(4, 4), le32(0xFFFFFFFF));  // the RIFF size saturates

  EXPECT_EQ(wav_data_url(""), "data:audio/wav;base64,");
  // The 0xFF byte must be encoded as unsigned; five bytes leave a group of two, hence one "=".
  EXPECT_EQ(wav_data_url("RIFF\xff"), "data:audio/wav;base64,UklGRv8=");
  EXPECT_EQ(wav_data_url("ab"), "data:audio/wav;base64,YWI=");
}

}  // namespace
}  // namespace yolt
