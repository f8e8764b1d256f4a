/*
 * Runs ToolClipboard against fake xclip and wl-copy programs in a temporary folder that is the
 * whole PATH. The environment decides which tool is run, and the recorded runs show what it was
 * given.
 */
#include "yolt/platform/clipboard.hpp"

#include <gtest/gtest.h>

#include "yolt/platform/testing/fake_program.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

TEST(Clipboard, TheDisplaysToolGetsTheWholeText) {
  TempFolder dir;
  FakeProgram xclip(dir.path(), "xclip");
  FakeProgram wl_copy(dir.path(), "wl-copy");
  // The explicit length keeps the NUL in the middle, where the plain constructor would stop; 19
  // also takes in the literal's closing NUL.
  const std::string text = std::string("Zeile 1\r\nmit \0 NUL", 19);

  MapEnvironment x11{{"PATH", dir.path().string()}, {"DISPLAY", ":0"}};
  EXPECT_TRUE(ToolClipboard(x11).set_text(text));
  ASSERT_EQ(xclip.runs().size(), 1u);
  EXPECT_EQ(xclip.runs()[0].args, (std::vector<std::string>{"-selection", "clipboard", "-in"}));
  EXPECT_EQ(xclip.runs()[0].input, text);

  // DISPLAY is set here as well, so the run of wl-copy shows that Wayland is preferred when both
  // are there.
  MapEnvironment wayland{{"PATH", dir.path().string()}, {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}};
  EXPECT_TRUE(ToolClipboard(wayland).set_text("hi"));
  ASSERT_EQ(wl_copy.runs().size(), 1u);
  EXPECT_EQ(wl_copy.runs()[0].input, "hi");

  xclip.answer(FakeAnswer().exits(1));
  EXPECT_FALSE(ToolClipboard(x11).set_text("refused"));
}

TEST(Clipboard, NothingIsCopiedWithoutADisplayOrTool) {
  TempFolder dir;
  EXPECT_FALSE(ToolClipboard(MapEnvironment{{"PATH", dir.path().string()}}).set_text("x"));
  // Now there is a display, but the folder on PATH is empty.
  EXPECT_FALSE(ToolClipboard(MapEnvironment{{"PATH", dir.path().string()}, {"DISPLAY", ":0"}}).set_text("x"));
}

}  // namespace
}  // namespace yolt::platform
