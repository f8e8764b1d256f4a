/*
 * Checks the plain text report that a user can pass on: the version line, the Windows line, the
 * settings and the end of the activity log. One test compares a long log with a stored text, and
 * the others cover the empty and odd inputs by hand. The log is read from the home folder first
 * and then handed to the report as text.
 */
#include <gtest/gtest.h>

#include <string>

#include "yolt/core/telemetry/report.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::telemetry {
namespace {

const platform::Path data = platform::Path(YOLT_TEST_DATA) / "telemetry";

TEST(TelemetryReport, GoldenOverALongLog) {
  platform::TempFolder home;
  ASSERT_TRUE(
      platform::write_whole_file(home.path() / "yolt.log", platform::read_whole_file(data / "yolt.log").value()));
  // The settings go in unsorted, with "a" twice and an "A" that differs just in case, so the
  // stored text also fixes how they are ordered.
  const std::string report =
      diagnostic_report("0.2.5", windows_version_text(OsFacts{"22631", "23H2", 2861}),
                        {{"b", "4"}, {"a", "2"}, {"A", "1"}, {"a", "3"}}, read_activity_log(home.path()));
  EXPECT_EQ(report, platform::read_whole_file(data / "report.txt").value());
  EXPECT_EQ(report.find('\r'), std::string::npos);
  EXPECT_EQ(report.find("n=20\n"), std::string::npos);  // the 301st line from the end is cut
}

TEST(TelemetryReport, ShortCases) {
  platform::TempFolder home;
  EXPECT_EQ(read_activity_log(home.path()), "");
  // Without settings their section is left out, while the log heading stays even for an empty log
  // and has no line break after it.
  EXPECT_EQ(diagnostic_report("0.2.5", "Windows 10 Version  (Build 19045)", {}, ""),
            "Yolt 0.2.5\nWindows 10 Version  (Build 19045)\n\nLog:");
  // Blank lines neither show nor count; a lone CR stays in its line.
  EXPECT_EQ(diagnostic_report("1", "os", {}, "\n\na\r\n\nb\rc\n"), "Yolt 1\nos\n\nLog:\na\r\nb\rc");
  ASSERT_TRUE(platform::write_whole_file(home.path() / "yolt.log.1", "old\n"));
  // Just yolt.log is read, so an older log beside it does not appear.
  EXPECT_EQ(read_activity_log(home.path()), "");
}

TEST(TelemetryReport, WindowsVersionLine) {
  struct Case {
    OsFacts facts;
    const char* line;
  };
  // The last number follows the build after a dot, and the dot goes when there is none. A build
  // with a space in front does not read as a number, so it counts as Windows 10, but its text is
  // still shown as it is.
  const Case cases[] = {
      {{"22631", "23H2", 2861}, "Windows 11 Version 23H2 (Build 22631.2861)"},
      {{"19045", "22H2", std::nullopt}, "Windows 10 Version 22H2 (Build 19045)"},
      {{"22631", "", std::nullopt}, "Windows 11 Version  (Build 22631)"},
      {{" 22631", "x", 1}, "Windows 10 Version x (Build  22631.1)"},
      {{"", "", std::nullopt}, "Windows 10 Version  (Build )"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_version_text(c.facts), c.line);
  platform::MemoryRegistry registry;
  ASSERT_TRUE(
      registry.set_value(platform::Hive::local_machine, windows_version_key, "CurrentBuild", std::string("26100")));
  // A value missing from the registry reads as empty, which leaves two spaces where the version
  // would be.
  EXPECT_EQ(windows_version_text(registry), "Windows 11 Version  (Build 26100)");
}

}  // namespace
}  // namespace yolt::telemetry
