#include "yolt/core/track_alignment.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace yolt {
namespace {

constexpr DateTime kNoon{2024, 6, 10, 12, 0, 0};
constexpr DateTime kNoonPlus1{2024, 6, 10, 12, 0, 1};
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
      {"extreme micros are far from any date", kNoon, std::numeric_limits<std::int64_t>::min(), kNoon,
       std::numeric_limits<std::int64_t>::max(), {0, 0}},
      {"years apart", DateTime{9999, 12, 31, 23, 59, 59}, {}, DateTime{0, 1, 1, 0, 0, 0}, {}, {5049112319984000ull, 0}},
      {"a leap second is the second after :59", DateTime{2016, 12, 31, 23, 59, 59, true}, {},
       DateTime{2016, 12, 31, 23, 59, 59}, {}, {16000, 0}},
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
  auto [mic, others] = align_tracks({0.5f, -0.5f}, {0.25f, 0.25f, 0.25f, 0.25f}, 3, 0);
  EXPECT_EQ(mic, (std::vector<float>{0, 0, 0, 0.5f, -0.5f}));
  EXPECT_EQ(others, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));

  EXPECT_EQ(prepend_zero_samples({1.0f}, 0), std::vector<float>{1.0f});
  EXPECT_EQ(prepend_zero_samples({}, 2), (std::vector<float>{0, 0}));
}

TEST(TrackAlignment, PaddingIsCappedAtTheLongerTrack) {
  // A damaged record can ask for more zeros than memory holds.
  auto [mic, others] = align_tracks({1, 2}, {3, 4, 5}, 0, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(mic, (std::vector<float>{1, 2}));
  EXPECT_EQ(others, (std::vector<float>{0, 0, 0, 3, 4, 5}));

  auto [a, b] = align_tracks({}, {}, 1u << 30, 0);
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
}

}  // namespace
}  // namespace yolt
