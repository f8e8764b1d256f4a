#pragma once

// Test helpers for the preferences. A failing comparison prints the record
// in its file form with the API key hidden: the key is never shown, not
// even in a test log.

#include <ostream>

#include "prefs/prefs_internal.hpp"
#include "yolt/core/prefs/prefs.hpp"

namespace yolt {

inline void PrintTo(const Prefs& prefs, std::ostream* os) {
  Prefs shown = prefs;
  if (shown.cloud_api_key) shown.cloud_api_key = "<hidden>";
  *os << prefs_text(shown);
}

}  // namespace yolt
