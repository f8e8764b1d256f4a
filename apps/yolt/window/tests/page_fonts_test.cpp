// The pages draw every interface language with the fonts installed on the
// machine (scripts/setup installs them): a language no font covers shows as
// empty boxes.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "qev/words/locale.hpp"
#include "yolt/platform/process.hpp"

namespace yolt::window {
namespace {

// Fontconfig names the two Chinese scripts by their usual regions.
std::string fontconfig_language(std::string_view language) {
  if (language == "zh-Hans") return "zh-cn";
  if (language == "zh-Hant") return "zh-tw";
  return std::string(language);
}

// The families of the installed fonts that cover the language, one a line.
std::string fonts_covering(const std::string& language) {
  platform::Command command;
  command.program = "fc-list";
  command.args = {":lang=" + language, "family"};
  command.env = {{"PATH", "/usr/bin:/bin"}};
  command.output = command.error = platform::Stdio::pipe;
  auto output = platform::run_process(command);
  return output && output->status.success() ? output->out : std::string();
}

TEST(PageFonts, AnInstalledFontCoversEveryInterfaceLanguage) {
  for (const std::string_view language : qev::words::languages) {
    const std::string asked = fontconfig_language(language);
    EXPECT_NE(fonts_covering(asked), "") << "no installed font covers " << language << " (fc-list :lang=" << asked
                                         << "); scripts/setup installs them";
  }
}

}  // namespace
}  // namespace yolt::window
