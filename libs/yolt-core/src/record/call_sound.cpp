/*
 * Converts call sound between WAV files, float samples and the library's own form, which is
 * headerless 16-bit mono PCM at 16 kHz. An import goes through wav_to_library_pcm, which parses
 * the file, averages its channels, cuts what is far too long and resamples. The other way,
 * wav_header describes PCM of a given length and wav_data_url wraps a WAV as base64 text. Samples
 * are floats near -1 to 1 in between, and the byte helpers at the top set the little-endian order
 * used throughout.
 */
#include "yolt/core/record/call_sound.hpp"

#include <sodium.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace yolt {
namespace {

// Low byte first. The casts to unsigned char stop a byte of 0x80 or more from spreading its sign
// into the high half. The caller must make sure that both bytes exist.
std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(u16_at(bytes, at)) | (static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16);
}

// Divides by 32,768, so the lowest value, -32,768, becomes exactly -1 and the highest, 32,767,
// stays just under 1.
float sample_at(std::string_view bytes, std::size_t at) {
  return static_cast<float>(static_cast<std::int16_t>(u16_at(bytes, at))) / 32768.0f;
}

void append_u16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void append_u32(std::string& out, std::uint32_t value) {
  append_u16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  append_u16(out, static_cast<std::uint16_t>(value >> 16));
}

// A float sample as 16-bit PCM at `at`: clamped to [-1, 1], scaled by
// 32,767 and rounded half away from zero.
void put_sample(std::string& out, std::size_t at, float sample) {
  // Clamping comes first so that a loud sum can't go past the 16-bit range, where the cast would
  // be undefined. As an example, 0.5 becomes 16,383.5 and is rounded to 16,384.
  const float clamped = std::clamp(sample, -1.0f, 1.0f);
  const float scaled = std::clamp(std::round(clamped * 32767.0f), -32768.0f, 32767.0f);
  const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(scaled));
  out[at] = static_cast<char>(bits & 0xFF);
  out[at + 1] = static_cast<char>(bits >> 8);
}

// Stops at the largest 32-bit value instead of wrapping, so an oversized length doesn't turn into
// a small one in the header.
std::uint32_t saturated_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// Walks the chunks in file order and accepts 16-bit integer PCM with any non-zero channel count
// and rate. The returned data is a view into `bytes`, so those must outlive the result. If a chunk
// repeats, the later one counts.
std::optional<WavFormat> read_wav_file(std::string_view bytes) {
  if (bytes.size() < 44 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
  WavFormat format;
  std::optional<std::string_view> data;
  std::size_t at = 12;
  // `at` never passes the end of the bytes, so the subtraction can't wrap. Fewer than eight bytes
  // can't hold another chunk header and are ignored.
  while (bytes.size() - at >= 8) {
    const std::string_view id = bytes.substr(at, 4);
    const std::uint64_t size = u32_at(bytes, at + 4);
    const std::size_t payload = at + 8;
    // Compared with what is left rather than added to `payload`. A chunk that claims more than the
    // file holds refuses the whole file.
    if (size > bytes.size() - payload) return std::nullopt;
    if (id == "fmt " && size >= 16) {
      if (u16_at(bytes, payload) != 1) return std::nullopt;  // integer PCM only
      format.channels = u16_at(bytes, payload + 2);
      format.sample_rate = u32_at(bytes, payload + 4);
      format.bits_per_sample = u16_at(bytes, payload + 14);
    } else if (id == "data") {
      data = bytes.substr(payload, size);
    }
    // A pad byte follows an odd payload; past the end, the walk is over.
    const std::uint64_t next = payload + size + (size & 1);
    if (next > bytes.size()) break;
    at = static_cast<std::size_t>(next);
  }
  // Checked after the walk, since the format and data chunks are accepted in either order. A file
  // with no format chunk relies on this test as well.
  if (!data || format.bits_per_sample != 16 || format.channels == 0 || format.sample_rate == 0) return std::nullopt;
  format.data = *data;
  return format;
}

// Averages the channels of each frame, so stereo samples of 0.5 and -0.1 give 0.2. Bytes after the
// last whole frame are dropped.
std::vector<float> downmix_to_mono(std::string_view data, std::uint16_t channels) {
  std::vector<float> mono;
  // Zero channels would make the frame size zero, which the division below can't take.
  if (channels == 0) return mono;
  const std::size_t frame = std::size_t{channels} * 2;
  mono.reserve(data.size() / frame);
  for (std::size_t at = 0; at + frame <= data.size(); at += frame) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += sample_at(data, at + 2 * c);
    mono.push_back(sum / static_cast<float>(channels));
  }
  return mono;
}

// Resamples by straight lines between neighbouring samples and returns 16-bit PCM. At 48,000 Hz
// the step is 3, so 48,000 samples become 16,000. At 8,000 Hz it is 0.5, and two samples become
// four, read at 0, 0.5, 1 and 1. No filter is applied before the rate is lowered.
std::string resample_to_16k(const std::vector<float>& samples, std::uint32_t rate) {
  assert(rate != 0);
  const std::size_t n = samples.size();
  const double step = static_cast<double>(rate) / 16000.0;
  const double wanted = std::round(static_cast<double>(n) / step);
  // At least one sample comes out: one sample at 48,000 Hz would round to zero. Empty input
  // therefore gives a single silent sample.
  const std::size_t m = std::max<std::size_t>(1, static_cast<std::size_t>(wanted));
  std::string out(m * 2, '\0');
  if (n == 0) return out;
  const double last = static_cast<double>(n - 1);
  for (std::size_t j = 0; j < m; ++j) {
    // Held at the last sample, because rounding the count up can put the final positions past the
    // end.
    const double p = std::min(static_cast<double>(j) * step, last);
    const auto i = static_cast<std::size_t>(std::floor(p));
    const auto f = static_cast<float>(p - static_cast<double>(i));
    const float a = samples[i];
    // At the last sample there is no neighbour, so it is blended with itself.
    const float b = samples[std::min(i + 1, n - 1)];
    put_sample(out, 2 * j, a + (b - a) * f);
  }
  return out;
}

std::optional<std::string> wav_to_library_pcm(std::string_view bytes, double longest_seconds) {
  const auto format = read_wav_file(bytes);
  if (!format) return std::nullopt;
  auto mono = downmix_to_mono(format->data, format->channels);
  if (mono.empty()) return std::nullopt;
  // At a very low rate a small file stands for days of sound: only a second
  // past the longest import is resampled, enough for the import's own check
  // to refuse it as too long without making the whole of it.
  const double most = (longest_seconds + 1) * static_cast<double>(format->sample_rate);
  if (static_cast<double>(mono.size()) > most) mono.resize(static_cast<std::size_t>(most));
  return resample_to_16k(mono, format->sample_rate);
}

// Reads the bytes as one channel; an odd byte at the end is ignored.
std::vector<float> pcm16_samples(std::string_view bytes) {
  std::vector<float> samples;
  samples.reserve(bytes.size() / 2);
  for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2) samples.push_back(sample_at(bytes, at));
  return samples;
}

// A file that can't be read gives the same empty result as an empty one, so callers can't tell the
// two apart here.
std::vector<float> read_pcm16(const platform::Path& file) {
  auto bytes = platform::read_whole_file(file);
  if (!bytes) return {};
  return pcm16_samples(*bytes);
}

// Adds the two tracks without halving them, and put_sample clips what goes over: 0.8 and 0.6 make
// 1.4, stored as 32,767. The shorter track counts as silence past its end, so the longer one is
// kept whole.
std::string mix_to_pcm16(const std::vector<float>& mic, const std::vector<float>& others) {
  const std::size_t n = std::max(mic.size(), others.size());
  std::string out(n * 2, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const float a = i < mic.size() ? mic[i] : 0.0f;
    const float b = i < others.size() ? others[i] : 0.0f;
    put_sample(out, 2 * i, a + b);
  }
  return out;
}

// Makes the 44 bytes that go in front of the library's PCM. The fields must stay in this order.
std::string wav_header(std::uint64_t data_bytes) {
  std::string out = "RIFF";
  // The RIFF size counts everything after its own eight bytes, which is 36 header bytes and the
  // data: 32,000 bytes of sound give 32,036.
  append_u32(out, saturated_u32(data_bytes + 36));
  out += "WAVEfmt ";
  append_u32(out, 16);
  append_u16(out, 1);  // integer PCM
  append_u16(out, 1);  // one channel
  append_u32(out, 16'000);
  append_u32(out, kLibraryPcmBytesPerSecond);
  append_u16(out, 2);   // bytes a frame
  append_u16(out, 16);  // bits a sample
  out += "data";
  append_u32(out, saturated_u32(data_bytes));
  return out;
}

std::string wav_data_url(std::string_view wav) {
  constexpr std::string_view prefix = "data:audio/wav;base64,";
  // This length includes the encoder's terminating NUL.
  const std::size_t encoded = sodium_base64_encoded_len(wav.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(prefix.size() + encoded, '\0');
  sodium_bin2base64(out.data() + prefix.size(), encoded, reinterpret_cast<const unsigned char*>(wav.data()), wav.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The prefix is copied into the room left at the front; the lengths are equal, so the encoded
  // text doesn't move.
  out.replace(0, prefix.size(), prefix);
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
}

}  // namespace yolt
