#pragma once

// Lining up a call's two audio tracks (mic.pcm and others.pcm, 16,000
// samples a second) before they are mixed: the track that started later gets
// silence in front, so that sample n of both belongs to the same instant.
// Reading the files and mixing are the caller's.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "yolt/core/record/meeting.hpp"

namespace yolt {

inline constexpr std::int64_t kTrackSampleRate = 16'000;

// Zeros to put in front of each track; at most one is not 0.
struct TrackOffsets {
  std::uint64_t mic = 0;
  std::uint64_t others = 0;
  friend bool operator==(const TrackOffsets&, const TrackOffsets&) = default;
};

// From `micStartedAt` and `othersStartedAt` (both needed, else (0, 0)), each
// refined by its `...Micros` value when that lies less than a second away
// from the date; the difference in samples rounds toward zero.
TrackOffsets track_offset_samples(const Meeting& meeting);

// The most silence one track may get: 24 hours of samples. No real call
// needs more, and a damaged record (start times years apart) can't make one
// allocation take all memory.
inline constexpr std::uint64_t kMaxTrackPadding = std::uint64_t{24} * 60 * 60 * kTrackSampleRate;

// The cap for align_tracks: the larger of the longer track's length and the
// call's own recorded length (`endedAt` - `startedAt`, when both are there
// and in order), never above kMaxTrackPadding. A later track may start after
// the earlier one ended, so the tracks' lengths alone are not enough.
std::uint64_t track_padding_cap(const Meeting& meeting, std::uint64_t longer_track_samples);

// The tracks didn't fit in memory.
struct AlignError {
  std::string display() const { return "not enough memory for the call's audio"; }
  friend bool operator==(const AlignError&, const AlignError&) = default;
};

struct AlignedTracks {
  std::vector<float> mic;
  std::vector<float> others;
};

// Both tracks with their zeros in front, each count first capped at `cap`
// (itself never above kMaxTrackPadding).
std::expected<AlignedTracks, AlignError> align_tracks(std::vector<float> mic, std::vector<float> others,
                                                      std::uint64_t mic_zeros, std::uint64_t others_zeros,
                                                      std::uint64_t cap);

}  // namespace yolt
