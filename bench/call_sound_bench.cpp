// The notes window's sound jobs at their real sizes: a 30-minute call's two
// tracks mixed into the page's WAV data URL, and a 10-minute 44.1 kHz stereo
// WAV file read into library PCM by our own reader.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "yolt/core/record/call_sound.hpp"

namespace {

constexpr std::size_t kTrackRate = 16'000;

// Makes a repeatable saw-like signal between -10,000 and 9,999. The subtraction is unsigned and
// wraps below zero, but the cast keeps the low 16 bits, which are the two's complement value:
// sample 0 with seed 1 is -9,999, or 0xD8F1, stored low byte first as F1 D8.
std::string pcm16_bytes(std::size_t samples, std::size_t seed) {
  std::string out(samples * 2, '\0');
  for (std::size_t i = 0; i < samples; ++i) {
    const auto v = static_cast<std::uint16_t>(((i * 7919 + seed) % 20'000) - 10'000);
    out[2 * i] = static_cast<char>(v & 0xFF);
    out[2 * i + 1] = static_cast<char>(v >> 8);
  }
  return out;
}

void le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void BM_mix_call_to_data_url(benchmark::State& state) {
  const std::size_t samples = static_cast<std::size_t>(state.range(0)) * 60 * kTrackRate;
  const auto mic = yolt::pcm16_samples(pcm16_bytes(samples, 1));
  const auto others = yolt::pcm16_samples(pcm16_bytes(samples, 2));
  for (auto _ : state) {
    // The mix is one track of two bytes a sample, so the header gets 2 * samples bytes.
    std::string wav = yolt::wav_header(2 * samples);
    wav += yolt::mix_to_pcm16(mic, others);
    benchmark::DoNotOptimize(yolt::wav_data_url(wav));
  }
  // Counts the input: two tracks of two bytes a sample, 115,200,000 bytes an iteration for 30
  // minutes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples * 4));
}
BENCHMARK(BM_mix_call_to_data_url)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_wav_44k_stereo_to_library_pcm(benchmark::State& state) {
  const std::size_t frames = static_cast<std::size_t>(state.range(0)) * 60 * 44'100;
  const std::string data = pcm16_bytes(frames * 2, 3);
  std::string file = "RIFF";
  // The RIFF size leaves out its own eight bytes: "WAVE" is 4, the format chunk 24 and the data
  // chunk's header 8, which makes 36 before the samples.
  le32(file, static_cast<std::uint32_t>(36 + data.size()));
  file += "WAVEfmt ";
  le32(file, 16);
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  file += std::string("\x01\x00\x02\x00", 4);
  le32(file, 44'100);
  le32(file, 44'100 * 4);
  file += std::string("\x04\x00\x10\x00", 4);
  file += "data";
  le32(file, static_cast<std::uint32_t>(data.size()));
  file += data;
  for (auto _ : state) benchmark::DoNotOptimize(yolt::wav_to_library_pcm(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_wav_44k_stereo_to_library_pcm)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
