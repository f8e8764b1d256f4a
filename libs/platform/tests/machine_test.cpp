/*
 * Compares what the machine queries report with facts obtained another way: the kernel's affinity
 * mask, a list of feature names, a fresh temporary folder and the program's own file name. Where
 * the true figure is unknown, as with memory, the checks settle for bounds. The affinity check
 * narrows a helper thread, not the one running the tests, so later tests keep their processors.
 * The locale cases hand in their environment as a map instead of changing the process's own.
 */
#include "yolt/platform/machine.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <thread>

#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

TEST(Machine, MemoryAndProcessors) {
  auto memory = memory_status();
  ASSERT_TRUE(memory);
  EXPECT_GT(memory->total_bytes, 64ull << 20);
  EXPECT_GT(memory->available_bytes, 0u);
  EXPECT_LE(memory->available_bytes, memory->total_bytes);
  EXPECT_GE(logical_processor_count(), 1u);
  EXPECT_GE(usable_processor_count(), 1u);
}

// A thread held to one processor may use one, whatever the machine has.
TEST(Machine, UsableProcessorsFollowTheThreadsAffinity) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  int first = 0;
  while (!CPU_ISSET(first, &mine)) ++first;
  // Both stay 0 if the affinity call fails, so the early return ends in a failed comparison, not a
  // pass.
  std::uint32_t held = 0, after = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) return;
    held = usable_processor_count();
    std::thread([&] { after = usable_processor_count(); }).join();
  }).join();
  EXPECT_EQ(held, 1u);
  EXPECT_EQ(after, 1u);  // inherited by a thread it starts
  EXPECT_EQ(usable_processor_count(), static_cast<std::uint32_t>(CPU_COUNT(&mine)));
}

TEST(Machine, CpuFeaturesAreKnownNamesInTheirOrder) {
  const std::vector<std::string> order = {"sse4_2", "avx", "avx2", "fma", "avx512f"};
  const auto found = cpu_features();
  std::size_t last = 0;
  for (const auto& name : found) {
    auto at = std::find(order.begin(), order.end(), name);
    ASSERT_NE(at, order.end()) << name;
    const auto index = static_cast<std::size_t>(at - order.begin());
    // The first name is let through by its address, because sse4_2 has index 0 and 0 > 0 would
    // fail. After it the index must rise: avx (1) then avx2 (2) passes, a repeat or a step back
    // does not.
    EXPECT_TRUE(&name == &found.front() || index > last) << name;
    last = index;
  }
  // AVX2 is only usable where AVX is.
  auto has = [&](const char* n) { return std::find(found.begin(), found.end(), n) != found.end(); };
  if (has("avx2")) {
    EXPECT_TRUE(has("avx"));
  }
}

TEST(Machine, FreeDiskOfAnExistingFolderOnly) {
  TempFolder dir;
  auto free = free_disk_bytes(dir.path());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(free_disk_bytes(dir.path() / "not yet"));
}

TEST(Machine, OwnPathIsThisTestProgram) {
  auto path = current_exe_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "yolt_platform_tests");
}

TEST(Machine, MeasurementSystemOfTheLocale) {
  struct Case {
    MapEnvironment env;
    std::optional<MeasurementSystem> expected;
  };
  // These locales may or may not be installed here; the answer is the same.
  const std::vector<Case> cases = {
      {{}, MeasurementSystem::metric},
      {{{"LANG", "C"}}, MeasurementSystem::metric},
      {{{"LANG", "C.UTF-8"}}, MeasurementSystem::metric},
      {{{"LANG", "en_US.UTF-8"}}, MeasurementSystem::us},
      {{{"LANG", "de_DE.UTF-8"}}, MeasurementSystem::metric},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MEASUREMENT", "en_GB.UTF-8"}}, MeasurementSystem::metric},
      {{{"LC_MEASUREMENT", "en_GB.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, MeasurementSystem::us},
      {{{"LC_ALL", ""}, {"LANG", "en_US"}}, MeasurementSystem::us},
      {{{"LANG", "gibberish"}}, std::nullopt},
  };
  // LC_ALL outranks LC_MEASUREMENT, which outranks LANG: en_GB for measurement over a LANG of
  // en_US gives metric, yet LC_ALL en_US over en_GB gives us. An empty LC_ALL counts as unset.
  for (const auto& c : cases) {
    EXPECT_EQ(locale_measurement_system(c.env), c.expected)
        << c.env.get("LANG").value_or("-") << " / " << c.env.get("LC_ALL").value_or("-");
  }
}

}  // namespace
}  // namespace yolt::platform
