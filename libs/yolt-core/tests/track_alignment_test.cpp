/*
 * Checks how two recordings of one call, the microphone and the other side, are put on a common
 * timeline. track_offset_samples turns the start times stored in a Meeting into a lead for the
 * later track, track_padding_cap derives from the call's length and the longer track how much
 * silence is allowed, and align_tracks puts that many zeros in front. One test runs the three in
 * that order, as each result feeds the next; the others take them singly with edge values.
 */
#include "yolt/core/record/track_alignment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace yolt {
namespace {

constexpr DateTime kNoon{2024, 6, 10, 12, 0, 0};
constexpr DateTime kNoonPlus1{2024, 6, 10, 12, 0, 1};
// The same instant as kNoon, in microseconds since 1970 UTC, so that small additions to it are
// distances from the stored date.
constexpr std::int64_t kNoonMicros = 1718020800000000;

struct OffsetCase {
  const char* what;
  std::optional<DateTime> mic;
  std::optional<std::int64_t> mic_micros;
  std::optional<DateTime> others;
  std::optional<std::int64_t> others_micros;
  TrackOffsets expected;
};

TEST(TrackAlignment, Offsets) {
  // At 16000 samples a second one sample lasts 62.5 us, so 100 us is 1.6 samples and is cut to 1,
  // and 62 us is cut to 0. Micros replace a track's date only when they lie less than a second
  // from it, and without both dates the offsets are zero. At most one side is non-zero: the track
  // that started later. The years-apart row is 315569519999 seconds times 16000, which needs 64
  // bits.
  const std::vector<OffsetCase> cases = {
      {"mic a second later", kNoonPlus1, {}, kNoon, {}, {16000, 0}},
      {"others a second later", kNoon, {}, kNoonPlus1, {}, {0, 16000}},
      {"same instant", kNoon, {}, kNoon, {}, {0, 0}},
      {"micros refine", kNoon, kNoonMicros + 250000, kNoon, kNoonMicros, {4000, 0}},
      {"micros a whole second away are ignored", kNoon, kNoonMicros + 1000000, kNoon, {}, {0, 0}},
      {"micros just inside the second are used", kNoon, kNoonMicros + 999999, kNoon, {}, {15999, 0}},
      {"micros just inside, before the date", kNoon, kNoonMicros - 999999, kNoon, {}, {0, 15999}},
      {"micros a second before are ignored", kNoon, kNoonMicros - 1000000, kNoon, {}, {0, 0}},
      {"100 us is one sample", kNoon, kNoonMicros + 100, kNoon, kNoonMicros, {1, 0}},
      {"-100 us is one sample the other way", kNoon, kNoonMicros - 100, kNoon, kNoonMicros, {0, 1}},
      {"62 us rounds toward zero", kNoon, kNoonMicros + 62, kNoon, kNoonMicros, {0, 0}},
      {"-62 us rounds toward zero", kNoon, kNoonMicros, kNoon, kNoonMicros + 62, {0, 0}},
      {"no others date", kNoonPlus1, kNoonMicros, std::nullopt, kNoonMicros + 500000, {0, 0}},
      {"no mic date", std::nullopt, kNoonMicros, kNoon, {}, {0, 0}},
      {"extreme micros are far from any date",
       kNoon,
       std::numeric_limits<std::int64_t>::min(),
       kNoon,
       std::numeric_limits<std::int64_t>::max(),
       {0, 0}},
      {"years apart", DateTime{9999, 12, 31, 23, 59, 59}, {}, DateTime{0, 1, 1, 0, 0, 0}, {}, {5049112319984000ull, 0}},
      {"a leap second is the second after :59",
       DateTime{2016, 12, 31, 23, 59, 59, true},
       {},
       DateTime{2016, 12, 31, 23, 59, 59},
       {},
       {16000, 0}},
  };
  for (const OffsetCase& c : cases) {
    Meeting m;
    m.mic_started_at = c.mic;
    m.mic_started_at_micros = c.mic_micros;
    m.others_started_at = c.others;
    m.others_started_at_micros = c.others_micros;
    const TrackOffsets got = track_offset_samples(m);
    EXPECT_EQ(got, c.expected) << c.what << ": (" << got.mic << ", " << got.others << ")";
  }
}

TEST(TrackAlignment, ZerosGoInFront) {
  // Only the front is padded: the tracks end up with five and four samples and are not evened out
  // at the end.
  auto aligned = align_tracks({0.5f, -0.5f}, {0.25f, 0.25f, 0.25f, 0.25f}, 3, 0, kMaxTrackPadding);
  ASSERT_TRUE(aligned);
  EXPECT_EQ(aligned->mic, (std::vector<float>{0, 0, 0, 0.5f, -0.5f}));
  EXPECT_EQ(aligned->others, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));

  // An empty track still gets its zeros, and a request equal to the cap is granted in full.
  auto empty = align_tracks({}, {1.0f}, 2, 0, 2);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->mic, (std::vector<float>{0, 0}));
  EXPECT_EQ(empty->others, std::vector<float>{1.0f});
}

TEST(TrackAlignment, PaddingCapComesFromTheCallRecord) {
  constexpr std::uint64_t kSecond = kTrackSampleRate;
  struct CapCase {
    const char* what;
    std::optional<DateTime> ended;
    std::uint64_t longer_track;
    std::uint64_t expected;
  };
  // The cap is the larger of call length and longer track, then limited to the ceiling. A
  // 30-second call with 10-second tracks allows 30 seconds; a missing or earlier end leaves the
  // track length alone to decide. The last row must reach the ceiling without overflowing.
  const std::vector<CapCase> cases = {
      {"the call's length when longer than the tracks", DateTime{2024, 6, 10, 12, 0, 30}, 10 * kSecond, 30 * kSecond},
      {"the longer track when longer than the call", DateTime{2024, 6, 10, 12, 0, 5}, 10 * kSecond, 10 * kSecond},
      {"no end: the longer track", std::nullopt, 10 * kSecond, 10 * kSecond},
      {"an end before the start: the longer track", DateTime{2024, 6, 10, 11, 0, 0}, 7, 7},
      {"a call of years: the ceiling", DateTime{2030, 1, 1, 0, 0, 0}, 0, kMaxTrackPadding},
      {"an enormous track: the ceiling", std::nullopt, std::numeric_limits<std::uint64_t>::max(), kMaxTrackPadding},
  };
  for (const CapCase& c : cases) {
    Meeting m;
    m.started_at = kNoon;
    m.ended_at = c.ended;
    EXPECT_EQ(track_padding_cap(m, c.longer_track), c.expected) << c.what;
  }
  EXPECT_EQ(kMaxTrackPadding, 24u * 3600u * kSecond);
}

TEST(TrackAlignment, ALaterTrackThatStartsAfterTheEarlierEndedKeepsItsPlace) {
  // A 10-second microphone track; the other side starts 12 seconds after it
  // and talks for 5 seconds; the call lasted 17 seconds.
  constexpr std::uint64_t kSecond = kTrackSampleRate;
  Meeting m;
  m.started_at = kNoon;
  m.ended_at = DateTime{2024, 6, 10, 12, 0, 17};
  m.mic_started_at = kNoon;
  m.others_started_at = DateTime{2024, 6, 10, 12, 0, 12};
  const TrackOffsets offsets = track_offset_samples(m);
  ASSERT_EQ(offsets, (TrackOffsets{0, 12 * kSecond}));
  std::vector<float> mic(10 * kSecond, 0.5f);
  std::vector<float> others(5 * kSecond, 0.25f);
  // The sizes have to be read here, before the tracks are moved into align_tracks. The cap is 17
  // seconds, from the call; the longer track alone would give 10 and put the other side 2 seconds
  // too early.
  const std::uint64_t cap = track_padding_cap(m, std::max(mic.size(), others.size()));
  auto aligned = align_tracks(std::move(mic), std::move(others), offsets.mic, offsets.others, cap);
  ASSERT_TRUE(aligned);
  EXPECT_EQ(aligned->mic.size(), 10 * kSecond);
  // 12 seconds of zeros plus 5 of speech.
  ASSERT_EQ(aligned->others.size(), 17 * kSecond);
  // The last padded sample and the first spoken one fix the boundary exactly.
  EXPECT_EQ(aligned->others[12 * kSecond - 1], 0.0f);
  EXPECT_EQ(aligned->others[12 * kSecond], 0.25f);
}

TEST(TrackAlignment, PaddingIsCappedAndNeverAboveTheCeiling) {
  // The request is cut to the cap of 3 rather than refused, and the samples themselves are all
  // kept.
  auto aligned = align_tracks({1, 2}, {3, 4, 5}, 0, std::numeric_limits<std::uint64_t>::max(), 3);
  ASSERT_TRUE(aligned);
  EXPECT_EQ(aligned->mic, (std::vector<float>{1, 2}));
  EXPECT_EQ(aligned->others, (std::vector<float>{0, 0, 0, 3, 4, 5}));

  // A cap above the ceiling is taken as the ceiling: the zeros asked for here
  // stay below it, so this only allocates what they need.
  auto small = align_tracks({}, {}, 4, 0, std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(small);
  EXPECT_EQ(small->mic.size(), 4u);
}

}  // namespace
}  // namespace yolt
