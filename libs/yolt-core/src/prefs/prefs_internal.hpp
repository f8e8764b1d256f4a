#pragma once

// The byte form and the temporary name of settings.json, for its writer,
// its tests and its benchmark.

#include <cstdint>
#include <string>

#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/system.hpp"

namespace yolt {

// The bytes of settings.json: keys in field order, ": " after each key, two
// spaces of indent per level, empty lists and maps as [] and {} on the key's
// line, no line break at the end.
std::string prefs_text(const Prefs& prefs);

// ".settings-<pid>-<nanoseconds since 1970>.json"; a clock before 1970 gives 0.
std::string prefs_temp_name(std::uint32_t process_id, platform::Instant wall_clock);

}  // namespace yolt
