#pragma once

// The JSON answer the pages are given for the upcoming briefs.

#include <span>
#include <string>

#include "yolt/core/calendar/briefs.hpp"

namespace yolt {

// The answer of the briefs: a JSON array, each brief's keys in the order of
// `Brief` (title, starts_at, ends_at, minutes_until, location, attendees,
// known_people, open_actions), absent values as null.
std::string briefs_json(std::span<const Brief> briefs);

}  // namespace yolt
