#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"

// Facts about this computer. Each returns none (or 0, or an empty list) when
// the system does not say; none of them reports an error. The precise
// system time is `wall_clock_now` (system.hpp).
namespace yolt::platform {

struct MemoryStatus {
  std::uint64_t total_bytes = 0;      // physical memory
  std::uint64_t available_bytes = 0;  // physical memory free for use now
};
std::optional<MemoryStatus> memory_status();

// Logical processors; 0 when unknown.
std::uint32_t logical_processor_count();
// Of those, the ones the calling thread may run on (its affinity, which a
// thread it starts inherits); 0 when unknown.
std::uint32_t usable_processor_count();

// Of "sse4_2", "avx", "avx2", "fma" and "avx512f", in that order, those that
// both the processor and the operating system support.
std::vector<std::string> cpu_features();

// Bytes of disk available to this user on the volume of `folder`, which must
// exist.
std::optional<std::uint64_t> free_disk_bytes(const Path& folder);

// The full path of the running program.
std::optional<Path> current_exe_path();

enum class MeasurementSystem { metric, us };
// The measurement system of the user's locale, from LC_ALL, LC_MEASUREMENT or
// LANG (the first one set and not empty) in `env`; metric without any.
std::optional<MeasurementSystem> locale_measurement_system(const Environment& env);

}  // namespace yolt::platform
