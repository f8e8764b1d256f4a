#pragma once

// What this computer can run: total memory and the largest graphics memory
// (measured once per process), and the store's fuller profile. Measurements
// that fail are simply absent; nothing here reports an error.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"

namespace depotrix {

using yolt::platform::Path;

struct MemoryBudget {
  std::uint64_t ram_bytes = 0;  // total physical memory; 0 when not measured
  std::uint64_t gpu_bytes = 0;  // the largest memory of one graphics adapter; 0 when not measured

  bool known() const { return ram_bytes != 0 || gpu_bytes != 0; }
  friend bool operator==(const MemoryBudget&, const MemoryBudget&) = default;
};

struct GpuInfo {
  std::string name;
  std::string vendor;  // "nvidia", "amd", "intel" or "unknown"
  double vram_gb = 0;
  friend bool operator==(const GpuInfo&, const GpuInfo&) = default;
};

struct SystemProfile {
  std::string os;                         // "linux" here ("windows" on Windows)
  std::string arch;                       // "x86_64", "aarch64"
  std::optional<std::string> os_version;  // the kernel release here
  std::vector<std::string> cpu_features;
  std::uint32_t logical_cpus = 1;
  double ram_total_gb = 0;
  std::optional<double> ram_available_gb;
  std::vector<GpuInfo> gpus;
  std::vector<std::string> backends;
  std::optional<double> free_disk_gb;
};

// Where the probe looks. `nvidia-smi` runs by bare name on `env`'s PATH,
// hidden, for at most `tool_timeout` (a run that takes longer counts as
// failed, so a hung driver cannot hold a page command). Other adapters and
// their memory come from the kernel's DRM folder (cardN/device/
// mem_info_vram_total, product_name, vendor, device).
struct ProbeSetup {
  const yolt::platform::Environment& env;
  Path drm_folder = "/sys/class/drm";
  std::chrono::milliseconds tool_timeout{4000};
};

// Measures the budget now (the once-guard is `MemoryBudgetOnce`).
MemoryBudget measure_memory_budget(const ProbeSetup& setup);
SystemProfile probe_system_profile(const ProbeSetup& setup, const Path& folder);

// The budget measured once: the first call measures (starting child
// processes, so it can take a few seconds), concurrent first callers wait
// for it, later calls only read.
class MemoryBudgetOnce {
 public:
  MemoryBudget get(const ProbeSetup& setup);

 private:
  std::once_flag once_;
  MemoryBudget budget_;
};

// The process's budget: one MemoryBudgetOnce for the whole process.
MemoryBudget probe_memory_budget(const ProbeSetup& setup);

// ---- The tools' output, as the probe reads it ---------------------------

// `nvidia-smi --query-gpu=memory.total`: the largest line in bytes (MiB × 2^20,
// saturating above 2^44 − 1 MiB); none when no line is a number.
std::optional<std::uint64_t> parse_nvidia_memory(std::string_view output);
// `nvidia-smi --query-gpu=name,memory.total`: one adapter per line.
std::vector<GpuInfo> parse_nvidia_adapters(std::string_view output);
// "nvidia", "amd", "intel" or "unknown" from an adapter's name.
std::string vendor_of_adapter(std::string_view name);
// "cpu" plus what the adapters can run, sorted.
std::vector<std::string> backends_for_adapters(const std::vector<GpuInfo>& gpus);

// Bytes as GiB with 2 decimals (halves away from zero).
double gib_2(std::uint64_t bytes);
// A GiB value back to bytes: fractions dropped, negatives 0, saturating.
std::uint64_t gib_to_bytes(double gib);

}  // namespace depotrix
