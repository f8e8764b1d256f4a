#pragma once

// The date text of the agents' files: UTC, whole seconds, a capital Z on
// writing; a fraction and a zone offset are accepted on reading.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yolt::agents {

// 2024-03-05T14:07:09Z, rounded to the millisecond (halves up) and then cut
// to the second. Never fails: NaN gives 1970-01-01T00:00:00Z.
std::string format_iso_time(double seconds);

// Seconds since 1970, or none for any text that breaks the layout.
std::optional<double> parse_iso_time(std::string_view text);

}  // namespace yolt::agents
