/*
 * Tests the hardware probe in two layers: the parsers on literal tool output, then the whole probe
 * on a made-up machine. That machine is a temporary folder of adapter files in the kernel's
 * layout, and a PATH that holds nothing but a fake nvidia-smi when a test plants one. The graphics
 * results therefore do not depend on the real hardware; only the last test probes the machine it
 * runs on.
 */
#include <gtest/gtest.h>

#include <limits>

#include "depotrix/hardware_probe.hpp"
#include "store_fixture.hpp"
#include "yolt/platform/testing/fake_program.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace depotrix {
namespace {

using yolt::platform::FakeAnswer;
using yolt::platform::FakeProgram;
using yolt::platform::MapEnvironment;
using yolt::platform::TempFolder;

constexpr std::string_view kMemoryQuery = "--query-gpu=memory.total";
constexpr std::string_view kAdapterQuery = "--query-gpu=name,memory.total";

TEST(ProbeParsers, NvidiaMemoryLines) {
  // Lines are MiB and the largest one counts: 24576 * 1048576 = 25769803776. A plus sign and
  // blanks are accepted, lines that are not whole numbers are skipped, and a value too large in
  // bytes is capped. No usable line gives nullopt, which differs from a reported 0.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"8192\n24576\n", 25'769'803'776ull},
      {" +4096 \r\n", 4'294'967'296ull},
      {"-1\n1,024\nN/A\n+\n-\n\n", std::nullopt},
      {"99999999999999999999\n", std::nullopt},                         // overflows: no number
      {"17592186044416\n", std::numeric_limits<std::uint64_t>::max()},  // above 2^44 - 1 MiB
      {"0\n", 0},
  };
  for (const auto& [output, bytes] : cases) EXPECT_EQ(parse_nvidia_memory(output), bytes) << output;
}

TEST(ProbeParsers, NvidiaAdapterLines) {
  // Lines without a comma or a number are dropped, and fields after the second are ignored. MiB
  // become GiB with two decimals: 24564 / 1024 gives 23.99, and "1e3" is read as 1000 and gives
  // 0.98.
  const auto gpus = parse_nvidia_adapters("RTX 4090, 24564\r\nbad, N/A\nno comma\n A , 8192 , extra\nB,1e3\n");
  const std::vector<GpuInfo> expected{{"RTX 4090", "nvidia", 23.99}, {"A", "nvidia", 8.0}, {"B", "nvidia", 0.98}};
  EXPECT_EQ(gpus, expected);
}

TEST(ProbeParsers, VendorsBackendsAndGiB) {
  const std::pair<std::string_view, std::string_view> vendors[] = {
      {"NVIDIA GeForce", "nvidia"}, {"AMD Radeon RX", "amd"}, {"Radeon Pro", "amd"},
      {"Intel(R) UHD", "intel"},    {"Virtual", "unknown"},
  };
  for (const auto& [name, vendor] : vendors) EXPECT_EQ(vendor_of_adapter(name), vendor) << name;

  const GpuInfo nvidia{"n", "nvidia", 8}, amd{"a", "amd", 8}, intel{"i", "intel", 1};
  using List = std::vector<std::string>;
  // The lists have no duplicates though both adapters add "directml". "cuda" comes with the NVIDIA
  // one, and an Intel adapter alone does not bring "vulkan".
  EXPECT_EQ(backends_for_adapters({nvidia, amd}), (List{"cpu", "cuda", "directml", "vulkan"}));
  EXPECT_EQ(backends_for_adapters({intel}), (List{"cpu", "directml"}));
  EXPECT_EQ(backends_for_adapters({}), (List{"cpu"}));

  EXPECT_EQ(gib_2(17'179'869'184ull), 16.0);
  EXPECT_EQ(gib_2(8'000'000'000ull), 7.45);
  EXPECT_EQ(gib_to_bytes(1.5), 1'610'612'736ull);
  // Values outside the range are clamped: negative ones to 0, too large ones to the highest 64-bit
  // number.
  EXPECT_EQ(gib_to_bytes(-2), 0u);
  EXPECT_EQ(gib_to_bytes(1e30), std::numeric_limits<std::uint64_t>::max());
}

// Builds the fake machine. card() writes one adapter's files, and setup() points the probe at them
// and at the private PATH.
class Probe : public ::testing::Test {
 protected:
  // Without `vram` or `product` the file is not written at all, which differs from a file holding
  // 0 or an empty name.
  void card(const std::string& name, std::optional<std::uint64_t> vram, std::string vendor = "0x1002",
            std::optional<std::string> product = std::nullopt) {
    const Path device = drm.path() / name / "device";
    std::filesystem::create_directories(device);
    ASSERT_TRUE(yolt::platform::write_whole_file(device / "vendor", vendor + "\n"));
    ASSERT_TRUE(yolt::platform::write_whole_file(device / "device", "0x73bf\n"));
    if (vram) {
      ASSERT_TRUE(yolt::platform::write_whole_file(device / "mem_info_vram_total", std::to_string(*vram) + "\n"));
    }
    if (product) {
      ASSERT_TRUE(yolt::platform::write_whole_file(device / "product_name", *product + "\n"));
    }
  }
  ProbeSetup setup() const {
    ProbeSetup s{env};
    s.drm_folder = drm.path();
    s.tool_timeout = std::chrono::milliseconds(2000);
    return s;
  }

  TempFolder tools, drm;
  // Must stay declared after `tools`, whose path its initializer reads.
  MapEnvironment env{{"PATH", tools.path().string()}};
};

TEST_F(Probe, TheBudgetTakesTheLargestNvidiaAdapterOnceAndRunsNoToolAgain) {
  FakeProgram smi(tools.path(), "nvidia-smi");
  smi.answer(kMemoryQuery, FakeAnswer().prints("8192\n24576\n"));
  // At 32 GiB this card is larger than the tool's 24 GiB, so it would show in the result if it
  // were read.
  card("card0", 32ull << 30);  // not read: the NVIDIA tool answered
  MemoryBudgetOnce once;
  const MemoryBudget first = once.get(setup());
  EXPECT_EQ(first.gpu_bytes, 25'769'803'776ull);
  EXPECT_GT(first.ram_bytes, 0u);
  // The second call returns the stored budget; the single run counted below proves that the tool
  // was not started again.
  EXPECT_EQ(once.get(setup()), first);
  ASSERT_EQ(smi.runs().size(), 1u);
  EXPECT_EQ(smi.runs()[0].args,
            (std::vector<std::string>{"--query-gpu=memory.total", "--format=csv,noheader,nounits"}));
}

TEST_F(Probe, WithoutUsableNvidiaOutputTheKernelsAdaptersCount) {
  // Of these entries card1 with 8 GiB is the largest that counts. The connector and the render
  // node claim 64 GiB, so taking either for a card would change the result.
  card("card0", 4ull << 30);
  card("card1", 8'589'934'592ull);
  card("card0-DP-1", 64ull << 30);  // a connector, not a card
  card("card2", 0);
  card("renderD128", 64ull << 30);
  struct Case {
    std::string name;
    std::optional<FakeAnswer> answer;  // none: no tool installed
  };
  // The last two cases print a good number on purpose: output of a run that failed or had to be
  // stopped must not be used.
  const Case cases[] = {
      {"missing tool", std::nullopt},
      {"no numbers", FakeAnswer().prints("[N/A]\n[N/A]\n")},
      {"failed run", FakeAnswer().prints("24576\n").exits(9)},
      {"hung run", FakeAnswer().prints("24576\n").hangs()},
  };
  for (const auto& c : cases) {
    // A folder of its own for each case keeps one case's fake tool out of the next.
    TempFolder own_tools;
    MapEnvironment own_env{{"PATH", own_tools.path().string()}};
    std::optional<FakeProgram> smi;
    if (c.answer) {
      smi.emplace(own_tools.path(), "nvidia-smi");
      smi->answer(kMemoryQuery, *c.answer);
    }
    ProbeSetup s{own_env};
    s.drm_folder = drm.path();
    s.tool_timeout = std::chrono::milliseconds(300);
    EXPECT_EQ(measure_memory_budget(s).gpu_bytes, 8'589'934'592ull) << c.name;
  }
  ProbeSetup nothing{env};
  // Neither a tool nor an adapter folder gives 0 bytes, not an error.
  nothing.drm_folder = drm.path() / "none";
  EXPECT_EQ(measure_memory_budget(nothing).gpu_bytes, 0u);
}

TEST_F(Probe, TheProfileNamesTheAdapters) {
  card("card1", 8'589'934'592ull, "0x1002", "AMD Radeon RX 6800");
  card("card0", 2ull << 30, "0x8086");
  SystemProfile kernel = probe_system_profile(setup(), drm.path() / "not-yet");
  // Adapters come in order of card name, not of creation. A card without a product name is called
  // by its vendor and device ID, as in "Intel 0x73bf".
  const std::vector<GpuInfo> from_kernel{{"Intel 0x73bf", "intel", 2.0}, {"AMD Radeon RX 6800", "amd", 8.0}};
  EXPECT_EQ(kernel.gpus, from_kernel);
  EXPECT_EQ(kernel.backends, (std::vector<std::string>{"cpu", "directml", "vulkan"}));
  EXPECT_TRUE(kernel.free_disk_gb.has_value());  // measured through the parent
  EXPECT_EQ(kernel.os, "linux");
  EXPECT_GE(kernel.logical_cpus, 1u);
  EXPECT_GT(kernel.ram_total_gb, 0.0);

  // Once the tool answers, its adapters replace the kernel's two cards instead of joining them,
  // and all of them are listed, not just the largest.
  FakeProgram smi(tools.path(), "nvidia-smi");
  smi.answer(kAdapterQuery, FakeAnswer().prints("RTX A, 8192\nRTX B, 24576\n"));
  SystemProfile nvidia = probe_system_profile(setup(), drm.path());
  const std::vector<GpuInfo> from_tool{{"RTX A", "nvidia", 8.0}, {"RTX B", "nvidia", 24.0}};
  EXPECT_EQ(nvidia.gpus, from_tool);
  EXPECT_EQ(nvidia.backends, (std::vector<std::string>{"cpu", "cuda", "directml", "vulkan"}));
}

TEST(ProbeOnThisMachine, TheRealProbeReturns) {
  const MemoryBudget budget = probe_memory_budget(ProbeSetup{yolt::platform::process_environment()});
  EXPECT_GT(budget.ram_bytes, 0u);
  // Two calls have to give equal budgets, so a figure that changes from moment to moment, such as
  // free memory measured anew, would fail here.
  EXPECT_EQ(probe_memory_budget(ProbeSetup{yolt::platform::process_environment()}), budget);
}

}  // namespace
}  // namespace depotrix
