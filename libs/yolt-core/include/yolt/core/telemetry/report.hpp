#pragma once

// The diagnostic report the user copies: versions, the caller's facts and
// the tail of the activity log. Nothing here is sent anywhere.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yolt/core/telemetry/identity.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/registry.hpp"

namespace yolt::telemetry {

inline constexpr std::size_t report_log_lines = 300;

struct ReportFact {
  std::string key;
  std::string value;
};

// "Windows 11 Version 23H2 (Build 22631.2861)".
std::string windows_version_text(const OsFacts& facts);
std::string windows_version_text(const platform::Registry& registry);

// yolt.log in the data home as text (broken UTF-8 replaced, CR LF made LF);
// empty when it cannot be read.
std::string read_activity_log(const platform::Path& home);

std::string diagnostic_report(std::string_view version, std::string_view os_line, std::vector<ReportFact> facts,
                              std::string_view log);

}  // namespace yolt::telemetry
