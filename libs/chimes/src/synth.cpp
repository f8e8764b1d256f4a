/*
 * Turns a voice and a chime kind into samples, and samples into a WAV image. sound_index picks a
 * row of the shape table, chime_params takes the high or low half of it, synth_chime adds up the
 * decaying notes and scales the sum, and wav_bytes packs the floats as 16-bit numbers. The tables
 * are constant and the functions share no changing state.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "chimes/chimes.hpp"

namespace chimes {

namespace {

// Filled by position, so the values must keep the order of the fields in ChimeVoice.
constexpr ChimeVoice high_voice{440, 0.03, 0.035, 1.1, 0.006, 0.008, 0.2, 0.42, 0.04, 0.22};
constexpr ChimeVoice low_voice{293.66, 0.04, 0.05, 1.25, 0.008, 0.012, 0.24, 0.46, 0.045, 0.2};

// The shapes hold only spans over these arrays, so they must live as long as the program does.
constexpr int rise_high[] = {0, 7};
constexpr int rise_low[] = {0, 4, 7};
constexpr int fall[] = {7, 0};
constexpr int switch_on[] = {4, 12};
constexpr int switch_off[] = {12, 4};
constexpr int tick[] = {7};
constexpr int dip[] = {-5, -6};
constexpr int arpeggio[] = {0, 4, 7, 12, 16, 19, 24};

struct ShapeRow {
  ChimeShape high;
  ChimeShape low;
};

// By sound index.
const ShapeRow shapes[sound_count] = {
    {{rise_high, 0.055, 0.11, 0.11}, {rise_low, 0.068, 0.16, 0.11}},
    {{fall, 0.055, 0.1, 0.09}, {fall, 0.068, 0.14, 0.09}},
    {{switch_on, 0.045, 0.09, 0.08}, {switch_on, 0.055, 0.11, 0.085}},
    {{switch_off, 0.045, 0.08, 0.065}, {switch_off, 0.055, 0.1, 0.07}},
    {{tick, 0.04, 0.06, 0.08}, {tick, 0.045, 0.08, 0.08}},
    {{dip, 0.075, 0.1, 0.08}, {dip, 0.085, 0.12, 0.085}},
    {{arpeggio, 0.07, 0.45, 0.1}, {arpeggio, 0.075, 0.55, 0.1}},
};

// Cut towards zero; negative (and NaN) lengths give nothing.
std::size_t truncated(double value) { return value > 0 ? static_cast<std::size_t>(value) : 0; }

// Rises from 0 at t = 0 through 1/2 at half the length to 1 at t = length; the length must not be
// zero.
double raised_cosine(double t, double length) { return (1 - std::cos(std::numbers::pi * t / length)) / 2; }

// Lowest byte first, as WAV requires: 44100 is 0xAC44 and is written in 4 bytes as 44 AC 00 00.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

int sound_index(ChimeKind kind) {
  switch (kind.tag) {
    case ChimeTag::Rise: return 0;
    case ChimeTag::Fall: return 1;
    case ChimeTag::Switch: return kind.on ? 2 : 3;
    case ChimeTag::Tick: return 4;
    case ChimeTag::Dip: return 5;
    case ChimeTag::Arpeggio: return 6;
  }
  // Reached only by a tag outside the enum, which then sounds as Rise.
  return 0;
}

const ChimeVoice& chime_voice(bool high) { return high ? high_voice : low_voice; }

ChimeShape chime_params(bool high, ChimeKind kind) {
  const ShapeRow& row = shapes[sound_index(kind)];
  return high ? row.high : row.low;
}

std::vector<float> synth_chime(const ChimeVoice& voice, std::span<const int> notes, double step, double tail,
                               double peak) {
  constexpr double rate = sample_rate;
  const auto count = static_cast<double>(notes.size());
  // For the high Tick this is (0 * 0.04 + 0.06 + 0.03) * 44100 = 3969 samples. `count` is a double
  // so that count - 1 gives -1 for no notes instead of wrapping round.
  std::vector<float> buffer(truncated(((count - 1) * step + tail + voice.extra_tail) * rate), 0.0f);

  for (std::size_t k = 0; k < notes.size(); ++k) {
    const bool last = k + 1 == notes.size();
    const double duration = last ? tail : step + voice.overlap;
    // The last note's fundamental is down to e^-2.2, about 0.11, when its tail ends; the release
    // fade takes away the rest.
    const double tau = last ? tail / 2.2 : voice.decay * step;
    const std::size_t length = truncated(duration * rate);
    const std::size_t start = truncated(static_cast<double>(k) * step * rate);
    // Twelve semitones double the frequency: 7 above 440 Hz is about 659.3 Hz.
    const double frequency = voice.base_hz * std::pow(2.0, notes[k] / 12.0);
    for (std::size_t i = 0; i < length && start + i < buffer.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      const double phase = 2 * std::numbers::pi * frequency * t;
      const double fade_in = t < voice.attack ? raised_cosine(t, voice.attack) : 1;
      const double left = duration - t;
      const double fade_out = left < voice.release ? raised_cosine(std::max(left, 0.0), voice.release) : 1;
      const double x = std::sin(phase) * std::exp(-t / tau) +
                       voice.h2_level * std::sin(2 * phase) * std::exp(-t / (tau * voice.h2_decay)) +
                       voice.h3_level * std::sin(3 * phase) * std::exp(-t / (tau * voice.h3_decay));
      // Added, not assigned, because a note still rings when the next one starts.
      buffer[start + i] += static_cast<float>(x * fade_in * fade_out);
    }
  }

  float largest = 0;
  for (float v : buffer)
    if (!std::isnan(v)) largest = std::max(largest, std::abs(v));
  // A silent buffer is left as it is, since scaling it would divide by zero.
  if (largest > 0) {
    const float scale = static_cast<float>(peak) / largest;
    for (float& v : buffer) v *= scale;
  }
  return buffer;
}

std::vector<std::uint8_t> wav_bytes(std::span<const float> samples) {
  const auto data_size = static_cast<std::uint32_t>(2 * samples.size());
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_size);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8 leading bytes: 44 + data_size - 8.
  put_le(out, 36 + data_size, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 1, 2);  // mono
  put_le(out, sample_rate, 4);
  // Bytes per second, followed by bytes per sample frame and bits per sample.
  put_le(out, sample_rate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, data_size, 4);
  for (float v : samples) {
    // Full scale is ±32767; NaN is written as silence.
    const float clamped = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
    // The cast cuts towards zero, so 0.5 gives 16383.5 and is stored as 16383.
    const auto value = static_cast<std::int16_t>(clamped * 32767.0f);
    put_le(out, static_cast<std::uint16_t>(value), 2);
  }
  return out;
}

}  // namespace chimes
