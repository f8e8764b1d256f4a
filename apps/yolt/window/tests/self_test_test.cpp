// The real program's --smoke run, and how a failed check is told.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "yolt/platform/files.hpp"
#include "yolt/platform/process.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/window/startup/self_test.hpp"

namespace yolt::window {
namespace {

// Runs the program to its end and returns its status and both streams. DISPLAY has no value, so
// the run must manage without a screen. The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value; a failed start yields an empty Output.
platform::Output run_smoke(const platform::Path& home, std::vector<std::string> args) {
  platform::Command command;
  command.program = YOLT_WINDOW_EXE;
  command.args = std::move(args);
  command.env = {{"YOLT_HOME", home.string()}, {"DISPLAY", std::nullopt}};
  command.output = platform::Stdio::pipe;
  command.error = platform::Stdio::pipe;
  auto output = platform::run_process(command);
  EXPECT_TRUE(output);
  return output.value_or(platform::Output{});
}

// Compared byte for byte, so a change to the order, spacing, version or counts in the program's
// report must be made here too.
std::string report(std::string_view title) {
  return "{\n"
         "  \"ok\": true,\n"
         "  \"os\": \"windows\",\n"
         "  \"version\": \"0.2.5\",\n"
         "  \"tabs\": 6,\n"
         "  \"parity_features\": 14,\n"
         "  \"devices_title\": \"" +
         std::string(title) +
         "\",\n"
         "  \"qr_valid\": true,\n"
         "  \"gpu_unlocks_balanced\": true,\n"
         "  \"privacy_clean_defaults\": true\n"
         "}\n";
}

TEST(SelfTest, ReportsOnStandardOutputAndOpensNoWindow) {
  platform::TempFolder home;
  struct Case {
    std::vector<std::string> args;
    std::string title;
  };
  // "--smoke" works in any position and wins over "--welcome". The unknown language "xx" gives the
  // English title.
  const std::vector<Case> cases = {
      {{"--smoke", "--language", "en"}, "Devices"},
      {{"--welcome", "--language", "fr", "--smoke"}, "Appareils"},
      {{"--smoke", "--language", "xx"}, "Devices"},
  };
  for (const auto& c : cases) {
    const auto output = run_smoke(home.path(), c.args);
    EXPECT_EQ(output.status.code, 0) << output.err;
    EXPECT_EQ(output.out, report(c.title)) << c.args.at(1);
    EXPECT_EQ(output.err, "");
  }
  // Nothing of its own is written: with no sync store, not even the identity.
  EXPECT_FALSE(platform::path_exists(home.path() / "sync"));
  // This is the request file's name in the routing tests.
  EXPECT_FALSE(platform::path_exists(home.path() / "window-asked"));
}

TEST(SelfTest, AFailureIsOneLineOnStandardError) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  EXPECT_EQ(finish_self_test(std::unexpected("expected 6 canonical Settings tabs, got 7"), out, err), 1);
  // Rewinding is needed because writing left the position at the end of the text. Only the first
  // 256 bytes are read, so a longer message would be cut.
  auto contents = [](std::FILE* file) {
    std::string text(256, '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    return text;
  };
  EXPECT_EQ(contents(out), "");
  EXPECT_EQ(contents(err), "yolt-window --smoke failed: expected 6 canonical Settings tabs, got 7\n");
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace yolt::window
