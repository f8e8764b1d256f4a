#pragma once
// A short text that changes whenever something the calls' files take from
// the people changes: merges, names, removed persons, forgotten names and
// links. The rewrite from rows compares it with its last run's to know
// whether every call must be rewritten.
#include <string>

#include "yolt/core/sync/people_directory.hpp"

namespace yolt::sync {

// 64 lower-case hex digits.
std::string people_fingerprint(const PeopleDirectory& directory);

}  // namespace yolt::sync
