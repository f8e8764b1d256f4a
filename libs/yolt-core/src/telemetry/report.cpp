/*
 * Puts together the plain-text diagnostic report: version, system line, facts sorted by key, then
 * the end of the activity log. The log is read and cleaned by read_activity_log, and the caller
 * passes its text to diagnostic_report.
 */
#include "yolt/core/telemetry/report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>

#include "yolt/core/library/activity_log.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::telemetry {

// Gives, for example, "Windows 11 Version 23H2 (Build 22631.5)"; without a UBR the build ends at
// 22631.
std::string windows_version_text(const OsFacts& facts) {
  const std::string build = facts.ubr ? fmt::format("{}.{}", facts.current_build, *facts.ubr) : facts.current_build;
  return fmt::format("Windows {} Version {} (Build {})", windows_major(facts.current_build), facts.display_version,
                     build);
}

std::string windows_version_text(const platform::Registry& registry) {
  return windows_version_text(read_os_facts(registry));
}

// A log that can't be read gives an empty text. CR LF becomes LF, while a CR on its own stays.
std::string read_activity_log(const platform::Path& home) {
  auto bytes = platform::read_whole_file(home / std::string(log_file_name));
  if (!bytes) return {};
  const std::string text = platform::lossy_utf8(*bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string diagnostic_report(std::string_view version, std::string_view os_line, std::vector<ReportFact> facts,
                              std::string_view log) {
  std::vector<std::string> lines = {fmt::format("Yolt {}", version), std::string(os_line)};
  // Stable, so facts with the same key keep the order they came in.
  std::ranges::stable_sort(facts, {}, [](const ReportFact& f) -> std::string_view { return f.key; });
  for (const auto& fact : facts) lines.push_back(fmt::format("{}: {}", fact.key, fact.value));
  lines.emplace_back();
  lines.emplace_back("Log:");
  // Holds views into log, copied into lines below.
  std::deque<std::string_view> tail;
  std::size_t begin = 0;
  while (begin <= log.size()) {
    // Without a further newline, find gives npos and min turns it into the end of the log. begin
    // then passes the size and the loop stops.
    const std::size_t end = std::min(log.find('\n', begin), log.size());
    if (end > begin) {
      tail.push_back(log.substr(begin, end - begin));
      // Blank lines were skipped, so they don't use up the limit.
      if (tail.size() > report_log_lines) tail.pop_front();
    }
    begin = end + 1;
  }
  lines.insert(lines.end(), tail.begin(), tail.end());
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

}  // namespace yolt::telemetry
