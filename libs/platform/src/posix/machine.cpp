/*
 * Answers questions about the machine and the user's locale by asking Linux directly: /proc,
 * sysinfo, sysconf, the scheduler, statvfs and the C library's locale data. The public functions
 * don't depend on one another and keep no state of their own. A question the system can't answer
 * gives an empty optional, or 0 from the two processor counts, so callers can tell it from a real
 * value.
 */
#include "yolt/platform/machine.hpp"

#include <langinfo.h>
#include <sched.h>
#include <locale.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>

namespace yolt::platform {
namespace {

// "MemAvailable:    1234 kB" → bytes.
std::optional<std::uint64_t> meminfo_bytes(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The size test comes first so that line[key.size()] is in range. The colon test makes the
    // whole name match: the key "Active" must not take the line "Active(anon): ...".
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') {
      continue;
    }
    line.remove_prefix(key.size() + 1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    std::uint64_t kib = 0;
    auto [rest, ec] = std::from_chars(line.data(), line.data() + line.size(), kib);
    // A count that would wrap when turned into bytes is refused, not cut.
    if (ec != std::errc() || kib > std::numeric_limits<std::uint64_t>::max() / 1024) return {};
    // from_chars stops at the first character that is no digit, so the rest must be the unit and
    // nothing else. "1234 kB" gives 1234 * 1024 = 1263616.
    if (std::string_view(rest, line.data() + line.size()) != " kB") return {};
    return kib * 1024;
  }
  return {};
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  // Dividing the limit tests for overflow without causing one; the test for zero keeps the
  // division valid.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

// Territories whose locales measure in inches and pounds.
bool us_territory(std::string_view locale_name) {
  const auto under = locale_name.find('_');
  if (under == std::string_view::npos) return false;
  std::string_view territory = locale_name.substr(under + 1);
  // "en_US.UTF-8" has become "US.UTF-8" by now and ends as "US"; with neither mark present, the
  // whole rest is kept.
  territory = territory.substr(0, territory.find_first_of(".@"));
  return territory == "US" || territory == "LR" || territory == "MM";
}

}  // namespace

std::optional<MemoryStatus> memory_status() {
  if (auto text = read_whole_file("/proc/meminfo")) {
    auto total = meminfo_bytes(*text, "MemTotal");
    auto available = meminfo_bytes(*text, "MemAvailable");
    // Both figures must come from the same source; if either is missing, sysinfo supplies the
    // pair.
    if (total && available) return MemoryStatus{*total, *available};
  }
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  // sysinfo counts memory in units of mem_unit bytes; a zero would turn both products into 0.
  const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  return MemoryStatus{saturating_product(info.totalram, unit),
                      saturating_product(static_cast<std::uint64_t>(info.freeram) + info.bufferram, unit)};
}

std::uint32_t logical_processor_count() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (count <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<long>(count, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t usable_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 means the calling thread, so the count follows its affinity mask and can be lower than
  // the number of processors online.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<std::uint32_t>(CPU_COUNT(&set));
}

std::vector<std::string> cpu_features() {
  std::vector<std::string> found;
#if defined(__x86_64__) || defined(__i386__)
  // The compiler's run-time check also asks the system whether it saves the
  // wider registers, so AVX and AVX-512 count only when they are usable.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse4.2")) found.emplace_back("sse4_2");
  if (__builtin_cpu_supports("avx")) found.emplace_back("avx");
  if (__builtin_cpu_supports("avx2")) found.emplace_back("avx2");
  if (__builtin_cpu_supports("fma")) found.emplace_back("fma");
  if (__builtin_cpu_supports("avx512f")) found.emplace_back("avx512f");
#endif
  return found;
}

std::optional<std::uint64_t> free_disk_bytes(const Path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // statvfs counts blocks in f_frsize units; f_bavail leaves out the blocks reserved for
  // privileged users.
  const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return saturating_product(info.f_bavail, unit);
}

std::optional<Path> current_exe_path() {
  std::error_code ec;
  Path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::optional<MeasurementSystem> locale_measurement_system(const Environment& env) {
  std::string name;
  // The first variable that is set and not empty wins, in the order the C library uses: the
  // override, the category, then the default.
  for (const char* variable : {"LC_ALL", "LC_MEASUREMENT", "LANG"}) {
    auto value = env.get(variable);
    if (value && !value->empty()) {
      name = *value;
      break;
    }
  }
  if (name.empty()) return MeasurementSystem::metric;  // the C locale
  // Asked of this one locale only: the process's own locale stays as it is.
  locale_t locale = ::newlocale(LC_MEASUREMENT_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) {
    // Not installed here: its territory still tells.
    if (name == "C" || name == "POSIX" || name.starts_with("C.")) return MeasurementSystem::metric;
    // Without a territory, as in a bare language name, there is nothing to judge by.
    if (name.find('_') == std::string::npos) return std::nullopt;
    return us_territory(name) ? MeasurementSystem::us : MeasurementSystem::metric;
  }
  // The answer is a single byte with the value 1 or 2, not a digit as text. It belongs to the
  // locale, so it is read before the locale is freed.
  const char* value = ::nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, locale);
  std::optional<MeasurementSystem> result;
  if (value != nullptr && value[0] == 1) result = MeasurementSystem::metric;
  if (value != nullptr && value[0] == 2) result = MeasurementSystem::us;
  ::freelocale(locale);
  return result;
}

}  // namespace yolt::platform
