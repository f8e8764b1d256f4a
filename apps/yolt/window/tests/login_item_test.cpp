/*
 * Checks the desktop autostart entry that starts the program at login: where it lies, how its
 * command is quoted and how it is switched on and off. Each test works on a file in a temporary
 * folder and compares whole file contents, so that changes to other lines would show.
 */
#include <gtest/gtest.h>

#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/window/startup/login_item.hpp"

namespace yolt::window {
namespace {

using platform::MapEnvironment;
using platform::TempFolder;

// Takes one entry through its life: absent, added, turned off, added again, turned on.
TEST(LoginItem, TheAutostartEntryStandsForTheRunValueAndItsApproval) {
  TempFolder config;
  const Path entry = *login_item_path(MapEnvironment{{"XDG_CONFIG_HOME", config.path().string()}});
  EXPECT_EQ(entry, config.path() / "autostart" / "Yolt.desktop");
  EXPECT_EQ(read_login_item(entry), std::nullopt);

  // Switching does not create an entry; only adding one does.
  set_login_item_enabled(entry, false);  // nothing to approve yet
  EXPECT_FALSE(platform::path_exists(entry));

  const std::string command = login_command_line("/opt/yolt/Yolt");
  EXPECT_EQ(command, "\"/opt/yolt/Yolt\" --background");
  add_login_item(entry, command);
  EXPECT_EQ(read_login_item(entry), command);
  EXPECT_EQ(*platform::read_whole_file(entry),
            "[Desktop Entry]\nType=Application\nName=Yolt\nExec=\"/opt/yolt/Yolt\" --background\n"
            "X-GNOME-Autostart-enabled=true\n");

  set_login_item_enabled(entry, false);
  EXPECT_EQ(read_login_item(entry), command);  // turned off, never removed
  EXPECT_NE(platform::read_whole_file(entry)->find("X-GNOME-Autostart-enabled=false\n"), std::string::npos);

  // An entry that is there already (pointing elsewhere) is kept as it is.
  add_login_item(entry, "\"/elsewhere/Yolt\" --background");
  EXPECT_EQ(read_login_item(entry), command);
  set_login_item_enabled(entry, true);
  // Turning it off and on again restores the first content byte for byte, without a second
  // approval line.
  EXPECT_EQ(*platform::read_whole_file(entry),
            "[Desktop Entry]\nType=Application\nName=Yolt\nExec=\"/opt/yolt/Yolt\" --background\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(LoginItem, EntriesWrittenByOthers) {
  TempFolder config;
  const Path entry = config.path() / "Yolt.desktop";
  // No approval line yet: one is added to the entry's group, not to another.
  ASSERT_TRUE(platform::write_whole_file(entry, "[Desktop Entry]\nExec=yolt\n[Desktop Action x]\nExec=other\n"));
  // The line goes directly below the group's heading. At the end of the file it would belong to
  // the action group.
  set_login_item_enabled(entry, false);
  EXPECT_EQ(*platform::read_whole_file(entry),
            "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=yolt\n[Desktop Action x]\nExec=other\n");
  // A command longer than the 255 characters the Windows reader takes reads as absent.
  ASSERT_TRUE(platform::write_whole_file(entry, "[Desktop Entry]\nExec=" + std::string(256, 'a') + "\n"));
  EXPECT_EQ(read_login_item(entry), std::nullopt);
  ASSERT_TRUE(platform::write_whole_file(entry, "[Desktop Entry]\nExec=" + std::string(255, 'a') + "\n"));
  // 255 characters are the longest command still read; 256 were too many above.
  EXPECT_EQ(read_login_item(entry), std::string(255, 'a'));

  EXPECT_EQ(login_command_line("/a b/$x\"y\\z"), R"("/a b/\\$x\\"y\\\\z" --background)");
  // Without XDG_CONFIG_HOME the path falls back to .config under HOME; with neither there is no
  // path.
  EXPECT_EQ(login_item_path(MapEnvironment{{"HOME", "/home/ada"}}), Path("/home/ada/.config/autostart/Yolt.desktop"));
  EXPECT_EQ(login_item_path(MapEnvironment{}), std::nullopt);
}

}  // namespace
}  // namespace yolt::window
