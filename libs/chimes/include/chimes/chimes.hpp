#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace chimes {

inline constexpr int sample_rate = 44100;

enum class ChimeTag : std::uint8_t { Rise, Fall, Switch, Tick, Dip, Arpeggio };

// A chime; `on` tells the two Switch sounds apart and means nothing for the
// other kinds.
struct ChimeKind {
  ChimeTag tag = ChimeTag::Rise;
  bool on = false;
};

// Seven sounds per voice: 0 Rise, 1 Fall, 2 Switch on, 3 Switch off, 4 Tick,
// 5 Dip, 6 Arpeggio.
inline constexpr int sound_count = 7;
int sound_index(ChimeKind kind);

// The timbre of one voice (high or low).
struct ChimeVoice {
  double base_hz;     // semitone 0
  double extra_tail;  // seconds of buffer after the last note's tail
  double overlap;     // seconds a note other than the last rings past its step
  double decay;       // decay time of a note other than the last, in steps
  double attack;      // seconds of raised-cosine fade-in
  double release;     // seconds of raised-cosine fade-out
  double h2_level;
  double h2_decay;  // in multiples of the note's decay time
  double h3_level;
  double h3_decay;
};

const ChimeVoice& chime_voice(bool high);

// What a voice plays for a kind.
struct ChimeShape {
  std::span<const int> notes;  // semitones from base_hz, in order
  double step;                 // seconds from one note's start to the next
  double tail;                 // seconds the last note sounds
  double peak;                 // largest absolute sample after normalising
};

ChimeShape chime_params(bool high, ChimeKind kind);

// Renders the notes at `sample_rate` samples a second, normalised to `peak`.
std::vector<float> synth_chime(const ChimeVoice& voice, std::span<const int> notes, double step, double tail,
                               double peak);

// A mono 16-bit PCM WAV image of the samples (clamped to -1..1, full scale
// 32767).
std::vector<std::uint8_t> wav_bytes(std::span<const float> samples);

}  // namespace chimes
