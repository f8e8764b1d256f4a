#include "yolt/core/record/track_alignment.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include "yolt/foundation/date.hpp"

namespace yolt {
namespace {

using Micros = __int128;

constexpr Micros kMicrosPerSecond = 1'000'000;

// The date in microseconds since 1970, its nanoseconds rounded down; a leap
// second is the second after :59.
Micros date_micros(const DateTime& date) {
  Micros m = static_cast<Micros>(datetime_to_unix_seconds(date)) * kMicrosPerSecond + date.nanosecond / 1000;
  if (date.leap_second) m += kMicrosPerSecond;
  return m;
}

// The date stands unless the micros value refines it within the second.
Micros start_micros(const DateTime& date, const std::optional<std::int64_t>& micros) {
  const Micros m = date_micros(date);
  if (micros) {
    const Micros d = static_cast<Micros>(*micros) - m;
    if (d > -kMicrosPerSecond && d < kMicrosPerSecond) return *micros;
  }
  return m;
}

// `count` zeros followed by the samples; with 0 the list itself. The count
// is bounded by the caller; may throw std::bad_alloc.
std::vector<float> prepend_zero_samples(std::vector<float> samples, std::uint64_t count) {
  if (count == 0) return samples;
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(count) + samples.size());
  out.resize(static_cast<std::size_t>(count), 0.0f);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

}  // namespace

TrackOffsets track_offset_samples(const Meeting& meeting) {
  if (!meeting.mic_started_at || !meeting.others_started_at) return {};
  const Micros m = start_micros(*meeting.mic_started_at, meeting.mic_started_at_micros);
  const Micros o = start_micros(*meeting.others_started_at, meeting.others_started_at_micros);
  // Dates of any 32-bit year keep this product far inside 128 bits; the
  // quotient is clamped to the counts' range. Division rounds toward zero.
  constexpr Micros kMost = static_cast<Micros>(std::numeric_limits<std::uint64_t>::max());
  const Micros d = std::clamp<Micros>((m - o) * kTrackSampleRate / kMicrosPerSecond, -kMost, kMost);
  if (d > 0) return {static_cast<std::uint64_t>(d), 0};
  if (d < 0) return {0, static_cast<std::uint64_t>(-d)};
  return {};
}

std::uint64_t track_padding_cap(const Meeting& meeting, std::uint64_t longer_track_samples) {
  std::uint64_t cap = longer_track_samples;
  if (meeting.ended_at) {
    const Micros length = date_micros(*meeting.ended_at) - date_micros(meeting.started_at);
    if (length > 0) {
      const Micros samples = std::min<Micros>(length * kTrackSampleRate / kMicrosPerSecond, kMaxTrackPadding);
      cap = std::max(cap, static_cast<std::uint64_t>(samples));
    }
  }
  return std::min(cap, kMaxTrackPadding);
}

std::expected<AlignedTracks, AlignError> align_tracks(std::vector<float> mic, std::vector<float> others,
                                                      std::uint64_t mic_zeros, std::uint64_t others_zeros,
                                                      std::uint64_t cap) {
  cap = std::min(cap, kMaxTrackPadding);
  try {
    AlignedTracks aligned;
    aligned.mic = prepend_zero_samples(std::move(mic), std::min(mic_zeros, cap));
    aligned.others = prepend_zero_samples(std::move(others), std::min(others_zeros, cap));
    return aligned;
  } catch (const std::bad_alloc&) {
    return std::unexpected(AlignError{});
  } catch (const std::length_error&) {
    return std::unexpected(AlignError{});
  }
}

}  // namespace yolt
