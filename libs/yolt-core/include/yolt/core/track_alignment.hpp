#pragma once

// Lining up a call's two audio tracks (mic.pcm and others.pcm, 16,000
// samples a second) before they are mixed: the track that started later gets
// silence in front, so that sample n of both belongs to the same instant.
// Reading the files and mixing are the caller's.

#include <cstdint>
#include <utility>
#include <vector>

#include "yolt/core/meeting.hpp"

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

// Both tracks with their zeros in front. Each count is first capped at the
// length of the longer track: past that the tracks don't overlap at all and
// more silence only lengthens playback, while a damaged record (start times
// years apart) would otherwise ask for more memory than there is.
std::pair<std::vector<float>, std::vector<float>> align_tracks(std::vector<float> mic, std::vector<float> others,
                                                               std::uint64_t mic_zeros, std::uint64_t others_zeros);

// `count` zeros followed by the samples; with 0 the list itself. The count
// is the caller's to bound (align_tracks caps it); it is only kept from
// overflowing the length of a list.
std::vector<float> prepend_zero_samples(std::vector<float> samples, std::uint64_t count);

}  // namespace yolt
