/*
 * Measures what the machine offers for running models: processor, memory, graphics adapters,
 * compute backends and free disk space. Both probe_system_profile and measure_memory_budget ask
 * nvidia-smi first and read the kernel's graphics folder only when the tool yields nothing usable.
 * The functions that parse the tool's text are separate from the one that starts it, so they work
 * on plain strings. A part that can't be measured leaves its field at the default instead of
 * raising an error. MemoryBudgetOnce keeps the budget after the first measurement.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "yolt/foundation/text.hpp"
#include "depotrix/hardware_probe.hpp"
#include "depotrix/store_files.hpp"
#include "text.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/machine.hpp"
#include "yolt/platform/process.hpp"
#include "yolt/platform/utf8.hpp"

namespace depotrix {

namespace {

constexpr std::uint64_t kGib = 1ull << 30;

// Text after the last newline counts as a line even when empty, so "a\n" gives "a" and "", and
// empty text gives one empty line; the parsers skip lines they can't read. The views point into
// the given text, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}

// An unsigned decimal with an optional leading "+"; overflow is no number.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  // std::from_chars takes no leading plus, so it is removed first. A lone "+" then fails the test
  // for empty text.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double round_2(double value) { return std::round(value * 100.0) / 100.0; }

// The tool's output lines, or none when it could not start, failed, timed
// out or was cut off.
std::optional<std::string> run_tool(const ProbeSetup& setup, std::string_view program, std::vector<std::string> args) {
  yolt::platform::Command command;
  command.program = std::string(program);
  command.args = std::move(args);
  command.env = {{"PATH", setup.env.get("PATH")}};
  command.input = yolt::platform::Stdio::null;
  command.output = yolt::platform::Stdio::pipe;
  command.error = yolt::platform::Stdio::null;
  command.no_window = true;
  auto output = yolt::platform::run_process(command, {}, setup.tool_timeout);
  if (!output || output->timed_out || !output->status.success()) return std::nullopt;
  return yolt::platform::lossy_utf8(output->out);
}

// A file that can't be read and one with nothing but white space give the same empty result. The
// trimming matters to callers: with its final newline kept, a vendor file would not equal "0x10de"
// and a memory figure would fail the digits-only test.
std::optional<std::string> read_trimmed(const Path& path) {
  auto text = yolt::platform::read_whole_file(path);
  if (!text) return std::nullopt;
  std::string_view trimmed = yolt::trim_white_space_keeping_zwsp(*text);
  if (trimmed.empty()) return std::nullopt;
  return yolt::platform::lossy_utf8(trimmed);
}

// The exact byte count is kept beside the rounded GiB figure in info, so that the memory budget
// need not be computed from a rounded number.
struct DrmAdapter {
  GpuInfo info;
  std::uint64_t vram_bytes = 0;
};

// The graphics adapters the kernel reports memory for, by card number.
std::vector<DrmAdapter> drm_adapters(const Path& folder) {
  std::vector<std::pair<std::uint64_t, DrmAdapter>> found;
  auto entries = yolt::platform::FolderListing::open(folder);
  if (!entries) return {};
  while (auto entry = entries->next()) {
    if (!*entry) break;  // the listing ends at an entry it can't read
    const std::string& name = **entry;
    if (!name.starts_with("card")) continue;
    auto number = unsigned_decimal(std::string_view(name).substr(4));
    // The parser accepts a plus sign, so "card+1" would otherwise pass as card 1. A parsed number
    // means that there is text after "card", so name[4] exists.
    if (!number || name[4] == '+') continue;  // connectors are "card0-DP-1"
    const Path device = folder / name / "device";
    auto vram = read_trimmed(device / "mem_info_vram_total").and_then([](const std::string& text) {
      return unsigned_decimal(text);
    });
    // A card without a readable memory figure, or with a figure of zero, is left out instead of
    // being listed with 0 GiB.
    if (!vram || *vram == 0) continue;
    const auto vendor_id = read_trimmed(device / "vendor").value_or("");
    // An id outside this list leaves the vendor empty for now; it is then looked for in the
    // adapter's name below.
    std::string vendor = vendor_id == "0x10de"   ? "nvidia"
                         : vendor_id == "0x1002" ? "amd"
                         : vendor_id == "0x8086" ? "intel"
                                                 : "";
    std::string adapter_name;
    if (auto product = read_trimmed(device / "product_name")) {
      adapter_name = *product;
    } else {
      const std::string_view maker = vendor == "nvidia"  ? "NVIDIA"
                                     : vendor == "amd"   ? "AMD"
                                     : vendor == "intel" ? "Intel"
                                                         : "";
      const auto device_id = read_trimmed(device / "device");
      // Without a product name, the maker and the device id form one, such as "AMD 0x1234". An
      // unknown maker is replaced by the folder name, as in "card0 0x1234".
      adapter_name = maker.empty() ? name : std::string(maker);
      if (device_id) adapter_name += " " + *device_id;
    }
    if (vendor.empty()) vendor = vendor_of_adapter(adapter_name);
    found.emplace_back(*number, DrmAdapter{GpuInfo{adapter_name, vendor, gib_2(*vram)}, *vram});
  }
  // The listing order is not relied on. Sorting by number puts card2 before card10, which sorting
  // by name would reverse.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DrmAdapter> adapters;
  for (auto& [number, adapter] : found) adapters.push_back(std::move(adapter));
  return adapters;
}

std::string_view this_os() {
#ifdef _WIN32
  return "windows";
#else
  return "linux";
#endif
}

std::string_view this_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#else
  return "unknown";
#endif
}

}  // namespace

double gib_2(std::uint64_t bytes) { return round_2(static_cast<double>(bytes) / static_cast<double>(kGib)); }

// Fractions of a byte are dropped: 1.5 GiB gives 1610612736.
std::uint64_t gib_to_bytes(double gib) {
  const double bytes = gib * static_cast<double>(kGib);
  // Written as a negated comparison so that NaN, for which every comparison is false, gives 0 as
  // well as zero and negative sizes.
  if (!(bytes > 0)) return 0;
  // The limit is 2^64. Converting a double that large to a 64-bit integer is undefined, so it
  // becomes the maximum instead.
  if (bytes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

// Gives the largest single card, not the sum: "8192\n24576\n" yields 24576 MiB, or 25769803776
// bytes. Lines that hold no plain number are skipped, and output without any number gives an empty
// result.
std::optional<std::uint64_t> parse_nvidia_memory(std::string_view output) {
  std::optional<std::uint64_t> largest;
  for (auto line : lines_of(output)) {
    auto mib = unsigned_decimal(yolt::trim_white_space_keeping_zwsp(line));
    if (!mib) continue;
    // Shifting by 20 turns MiB into bytes. A figure whose high bits would be lost in the shift
    // becomes the maximum instead of a small wrong number.
    const std::uint64_t bytes = *mib > 0xFFFFFFFFFFFull ? std::numeric_limits<std::uint64_t>::max() : *mib << 20;
    largest = std::max(largest.value_or(0), bytes);
  }
  return largest;
}

// Takes the name up to the first comma and the memory up to the next one: "Card A, 24564" gives
// 24564 / 1024, rounded to 23.99 GiB. A line without a comma or a readable number is dropped, and
// the others are still used.
std::vector<GpuInfo> parse_nvidia_adapters(std::string_view output) {
  std::vector<GpuInfo> gpus;
  for (auto line : lines_of(output)) {
    const auto comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    std::string_view field = line.substr(comma + 1);
    field = yolt::trim_white_space_keeping_zwsp(field.substr(0, field.find(',')));
    double mib = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), mib);
    // std::from_chars also reads "inf" and "nan" as doubles, hence the test for a finite value.
    if (field.empty() || ec != std::errc() || end != field.data() + field.size() || !std::isfinite(mib)) continue;
    gpus.push_back(GpuInfo{std::string(yolt::trim_white_space_keeping_zwsp(line.substr(0, comma))), "nvidia",
                           round_2(mib / 1024.0)});
  }
  return gpus;
}

std::string vendor_of_adapter(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower.find("nvidia") != std::string::npos) return "nvidia";
  if (lower.find("amd") != std::string::npos || lower.find("radeon") != std::string::npos) return "amd";
  if (lower.find("intel") != std::string::npos) return "intel";
  return "unknown";
}

// One nvidia adapter gives cpu, cuda, directml and vulkan; an empty list gives cpu alone. An
// adapter of another vendor still adds directml.
std::vector<std::string> backends_for_adapters(const std::vector<GpuInfo>& gpus) {
  std::vector<std::string> backends{"cpu"};
  if (!gpus.empty()) {
    for (const auto& gpu : gpus) {
      if (gpu.vendor == "nvidia") backends.insert(backends.end(), {"cuda", "vulkan"});
      if (gpu.vendor == "amd") backends.push_back("vulkan");
    }
    backends.push_back("directml");
  }
  // std::unique removes only neighbouring duplicates, so the sort must come first. Two amd cards,
  // for example, add "vulkan" twice.
  std::sort(backends.begin(), backends.end());
  backends.erase(std::unique(backends.begin(), backends.end()), backends.end());
  return backends;
}

SystemProfile probe_system_profile(const ProbeSetup& setup, const Path& folder) {
  SystemProfile profile;
  profile.os = std::string(this_os());
  profile.arch = std::string(this_arch());
  profile.os_version = read_trimmed("/proc/sys/kernel/osrelease");
  profile.cpu_features = yolt::platform::cpu_features();
  profile.logical_cpus = std::max<std::uint32_t>(1, yolt::platform::logical_processor_count());
  if (auto memory = yolt::platform::memory_status(); memory && memory->total_bytes != 0) {
    profile.ram_total_gb = gib_2(memory->total_bytes);
    profile.ram_available_gb = gib_2(memory->available_bytes);
  }
  if (auto out = run_tool(setup, "nvidia-smi", {"--query-gpu=name,memory.total", "--format=csv,noheader,nounits"})) {
    profile.gpus = parse_nvidia_adapters(*out);
  }
  // Read only when the tool listed no adapter, so that a card can't appear twice.
  if (profile.gpus.empty()) {
    for (auto& adapter : drm_adapters(setup.drm_folder)) profile.gpus.push_back(std::move(adapter.info));
  }
  profile.backends = backends_for_adapters(profile.gpus);

  // A folder that doesn't exist yet has no free space to ask for, so its parent is measured; a
  // bare name without a parent uses the current folder.
  Path measured = folder;
  if (!yolt::platform::path_exists(folder)) {
    measured = folder.has_parent_path() ? folder.parent_path() : Path(".");
  }
  if (auto free = yolt::platform::free_disk_bytes(measured)) profile.free_disk_gb = gib_2(*free);
  return profile;
}

MemoryBudget measure_memory_budget(const ProbeSetup& setup) {
  MemoryBudget budget;
  if (auto memory = yolt::platform::memory_status()) budget.ram_bytes = memory->total_bytes;
  if (auto out = run_tool(setup, "nvidia-smi", {"--query-gpu=memory.total", "--format=csv,noheader,nounits"})) {
    budget.gpu_bytes = parse_nvidia_memory(*out).value_or(0);
  }
  // Exact byte counts are compared here, and again the largest card counts, not the total of all
  // cards.
  if (budget.gpu_bytes == 0) {
    for (const auto& adapter : drm_adapters(setup.drm_folder)) {
      budget.gpu_bytes = std::max(budget.gpu_bytes, adapter.vram_bytes);
    }
  }
  // The whole profile serves as a second attempt at the memory size. Its figures are rounded to
  // hundredths of a GiB, so the bytes computed back from them are approximate.
  if (budget.ram_bytes == 0) {
    const SystemProfile profile = probe_system_profile(setup, store_home(setup.env));
    budget.ram_bytes = gib_to_bytes(profile.ram_total_gb);
    for (const auto& gpu : profile.gpus) budget.gpu_bytes = std::max(budget.gpu_bytes, gib_to_bytes(gpu.vram_gb));
  }
  return budget;
}

// The first caller's setup decides the result; a later call with another setup gets the same
// budget. Callers that arrive during the measurement wait for it, and if it throws, std::call_once
// lets the next call try again.
MemoryBudget MemoryBudgetOnce::get(const ProbeSetup& setup) {
  std::call_once(once_, [&] { budget_ = measure_memory_budget(setup); });
  return budget_;
}

// One budget serves the whole process, so later changes to the hardware go unseen. Call
// measure_memory_budget for a fresh reading.
MemoryBudget probe_memory_budget(const ProbeSetup& setup) {
  static MemoryBudgetOnce process_budget;
  return process_budget.get(setup);
}

}  // namespace depotrix
