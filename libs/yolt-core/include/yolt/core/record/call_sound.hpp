#pragma once

// The library's one sound form (a call track: raw 16-bit signed
// little-endian PCM, mono, 16,000 samples a second, no header, 32,000 bytes
// a second) and the steps around it: reading a WAV file into that form,
// reading a track as samples, and mixing a call's two tracks into a WAV file
// for the page's audio element.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/record/import_checks.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {

inline constexpr std::uint32_t kLibraryPcmBytesPerSecond = 32'000;

// The fields of a WAV file that the reader uses; without a "fmt " chunk the
// defaults stand. `data` points into the bytes given to read_wav_file.
struct WavFormat {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 16'000;
  std::uint16_t bits_per_sample = 16;
  std::string_view data;
};

// A RIFF/WAVE file of integer PCM, 16 bits a sample, with a "data" chunk and
// no chunk running past the end; none for anything else.
std::optional<WavFormat> read_wav_file(std::string_view bytes);

// One float per frame (whole frames of `channels` 16-bit samples; a
// remainder is ignored): the mean of the frame's samples, each s / 32,768.
std::vector<float> downmix_to_mono(std::string_view data, std::uint16_t channels);

// Linear interpolation to 16,000 samples a second, in library PCM bytes.
// No input gives one silent sample; `rate` must not be 0.
std::string resample_to_16k(const std::vector<float>& samples, std::uint32_t rate);

// A WAV file's bytes in library PCM: read, down-mixed, resampled. None when
// the file is no readable WAV or holds no whole frame. Sound past a second
// beyond `longest_seconds` is left out: enough for the import to refuse it as
// too long, without making days of sound from a small file at a low rate.
std::optional<std::string> wav_to_library_pcm(std::string_view bytes, double longest_seconds = kLongestImportSeconds);

// Every whole 16-bit little-endian sample as s / 32,768; an odd last byte is
// ignored.
std::vector<float> pcm16_samples(std::string_view bytes);
// The samples of a track file; none (empty) when it can't be read.
std::vector<float> read_pcm16(const platform::Path& file);

// The two aligned tracks added sample by sample (a missing sample is 0),
// clamped to [-1, 1] and written as 16-bit PCM at 32,767 a unit.
std::string mix_to_pcm16(const std::vector<float>& mic, const std::vector<float>& others);

// The 44-byte header of a mono 16 kHz 16-bit WAV file of that many data bytes.
std::string wav_header(std::uint64_t data_bytes);

// "data:audio/wav;base64," and the file in standard Base64.
std::string wav_data_url(std::string_view wav);

// The seconds of sound in library PCM of that many bytes.
inline double library_pcm_seconds(std::uint64_t bytes) {
  return static_cast<double>(bytes) / kLibraryPcmBytesPerSecond;
}

}  // namespace yolt
