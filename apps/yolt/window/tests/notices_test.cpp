// The notices that ship with the program: every package the window program
// links has its notice in NOTICES.txt, and an install puts the notice files
// beside the program.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "yolt/platform/files.hpp"
#include "yolt/platform/process.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::window {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Each package the build links, by its CMake name, and the heading of its
// notice; none for the system C library's threads, which need no notice.
// A package missing here fails the test: give it a notice and a row.
struct PackageNotice {
  const char* package;
  const char* heading;
};
constexpr PackageNotice kNotices[] = {
    {"fmt::fmt", "{fmt}"},
    {"nlohmann_json::nlohmann_json", "JSON for Modern C++"},
    {"PkgConfig::BROTLI", "Brotli"},
    {"PkgConfig::SODIUM", "libsodium"},
    {"SQLite::SQLite3", "SQLite"},
    {"PkgConfig::ALSA", "GTK, GLib, WebKitGTK and the ALSA library"},
    {"PkgConfig::WEBKIT", "GTK, GLib, WebKitGTK and the ALSA library"},
    {"Threads::Threads", nullptr},
};

TEST(Notices, EveryLinkedPackageHasItsNotice) {
  const auto packages = platform::read_whole_file(YOLT_LINKED_PACKAGES);
  ASSERT_TRUE(packages) << YOLT_LINKED_PACKAGES;
  const auto notices = platform::read_whole_file(YOLT_NOTICES_SOURCE);
  ASSERT_TRUE(notices);
  const auto notice_lines = lines_of(*notices);
  const auto linked = lines_of(*packages);
  ASSERT_FALSE(linked.empty());
  for (const auto& package : linked) {
    const PackageNotice* row = nullptr;
    for (const auto& n : kNotices) {
      if (package == n.package) row = &n;
    }
    ASSERT_NE(row, nullptr) << package << " is linked but has no notice row";
    if (row->heading == nullptr) continue;
    // A heading is its own line, underlined.
    bool found = false;
    for (std::size_t i = 0; i + 1 < notice_lines.size(); ++i) {
      found =
          found || (notice_lines[i] == row->heading && notice_lines[i + 1] == std::string(notice_lines[i].size(), '-'));
    }
    EXPECT_TRUE(found) << package << ": no notice \"" << row->heading << "\" in NOTICES.txt";
  }
}

TEST(Notices, AnInstallPutsTheNoticesBesideTheProgram) {
  platform::TempFolder prefix;
  platform::Command install;
  install.program = YOLT_CMAKE_COMMAND;
  install.args = {"--install", YOLT_BUILD_DIR, "--prefix", prefix.path().string()};
  install.output = platform::Stdio::pipe;
  install.error = platform::Stdio::pipe;
  const auto ran = platform::run_process(install);
  ASSERT_TRUE(ran);
  ASSERT_TRUE(ran->status.success()) << ran->out << ran->err;
  const auto bin = prefix.path() / "bin";
  EXPECT_TRUE(platform::path_exists(bin / "yolt-window"));
  EXPECT_TRUE(platform::path_exists(bin / "NOTICES.txt"));
  const auto font_licence = platform::read_whole_file(bin / "OFL.txt");
  ASSERT_TRUE(font_licence);
  EXPECT_NE(font_licence->find("SIL OPEN FONT LICENSE"), std::string::npos);
}

}  // namespace
}  // namespace yolt::window
