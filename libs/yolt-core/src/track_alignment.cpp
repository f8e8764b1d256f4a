#include "yolt/core/track_alignment.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "yolt/core/date.hpp"

namespace yolt {
namespace {

using Micros = __int128;

constexpr Micros kMicrosPerSecond = 1'000'000;

// The date in microseconds since 1970; a leap second is the second after :59.
Micros date_micros(const DateTime& date) {
  Micros m = static_cast<Micros>(datetime_to_unix_seconds(date)) * kMicrosPerSecond;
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

std::pair<std::vector<float>, std::vector<float>> align_tracks(std::vector<float> mic, std::vector<float> others,
                                                               std::uint64_t mic_zeros, std::uint64_t others_zeros) {
  const std::uint64_t cap = std::max(mic.size(), others.size());
  return {prepend_zero_samples(std::move(mic), std::min(mic_zeros, cap)),
          prepend_zero_samples(std::move(others), std::min(others_zeros, cap))};
}

std::vector<float> prepend_zero_samples(std::vector<float> samples, std::uint64_t count) {
  if (count == 0) return samples;
  const std::uint64_t room = samples.max_size() - samples.size();
  const auto zeros = static_cast<std::size_t>(std::min(count, room));
  std::vector<float> out;
  out.reserve(zeros + samples.size());
  out.resize(zeros, 0.0f);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

}  // namespace yolt
