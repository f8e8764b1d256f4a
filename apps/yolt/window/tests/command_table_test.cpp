#include "yolt/window/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {
namespace {

TEST(CommandTable, AllNamesWithTheirKinds) {
  const std::set<std::string> async = {"apply_app_update", "ask_call",   "call_audio", "check_for_updates",
                                       "import_recording", "rewrite_notes", "save_pdf", "share_file"};
  const std::set<std::string> thread = {"open_settings", "open_settings_tab", "retry_voice_models", "show_people"};
  const std::set<std::string> worker = {"calls", "people", "person", "search"};
  const std::set<std::string> sync = {
      "acknowledgements", "agents", "call", "call_agents_out", "calls_change", "calls_pane", "connect",
      "connect_name", "connect_sheet", "copy", "copy_report", "delete_call", "delete_notes_model",
      "devices_add_code", "devices_pane", "devices_remove", "devices_set_voices", "dismiss_upgrade_banner",
      "export_all_to_folder", "finish_welcome", "fit", "forget_person", "general_pane", "leave_out", "log",
      "memory_change", "memory_pane", "name_voice", "notes_change", "notes_markdown", "notes_pane",
      "notes_try_again", "open_link", "open_mic_settings", "pause", "pick_tab", "print_sheet",
      "remove_link", "rename_person", "revoke", "save_notes_edit", "save_scratchpad", "save_share",
      "send_notes", "send_share", "set_agents_out", "set_calendar_ics", "set_diagnostics", "set_export_folder",
      "set_login", "set_on", "set_sound", "set_updates", "set_welcome_name", "share_text", "tabs", "tick_step",
      "try_again", "unpause", "upcoming_briefs", "welcome_status"};
  ASSERT_EQ(sync.size() + async.size() + thread.size() + worker.size(), 77u);

  std::set<std::string> seen;
  std::map<std::size_t, int> by_length;
  for (std::size_t i = 0; i < command_table.size(); ++i) {
    const auto& row = command_table[i];
    const std::string name(row.name);
    EXPECT_TRUE(seen.insert(name).second) << name;
    const CommandKind expected = async.contains(name)    ? CommandKind::async
                                 : thread.contains(name) ? CommandKind::thread
                                 : worker.contains(name) ? CommandKind::worker
                                                         : CommandKind::sync;
    EXPECT_TRUE(sync.contains(name) || async.contains(name) || thread.contains(name) || worker.contains(name))
        << name;
    EXPECT_EQ(command_kind_text(row.kind), command_kind_text(expected)) << name;
    EXPECT_EQ(find_command(name), i) << name;
    ++by_length[name.size()];
  }
  EXPECT_EQ(seen.size(), 77u);
  EXPECT_EQ(by_length.begin()->first, shortest_command);
  EXPECT_EQ(by_length.rbegin()->first, longest_command);
  EXPECT_FALSE(by_length.contains(19));
  EXPECT_FALSE(by_length.contains(21));
}

TEST(CommandTable, NearMissesAreUnknown) {
  for (const char* name : {"Set_sound", "set_sound ", " set_sound", "set-sound", "SET_SOUND", "set_soun",
                           "set_sounds", "", "fi", "dismiss_upgrade_banners"}) {
    EXPECT_FALSE(find_command(name)) << name;
  }
  EXPECT_FALSE(find_command(std::string_view("set_sound\0", 10)));
  EXPECT_TRUE(find_command("set_sound"));
}

TEST(CommandTable, RegisteredHandlers) {
  const std::vector<std::string_view> expected = {
      "acknowledgements", "agents", "apply_app_update", "ask_call", "call", "call_agents_out", "call_audio", "calls",
      "calls_change", "calls_pane", "check_for_updates", "connect", "connect_name", "connect_sheet", "copy",
      "copy_report", "delete_call", "delete_notes_model", "devices_add_code", "devices_pane", "devices_remove",
      "devices_set_voices", "dismiss_upgrade_banner", "export_all_to_folder", "finish_welcome", "fit",
      "forget_person", "general_pane", "import_recording", "leave_out", "log", "memory_change", "memory_pane",
      "name_voice", "notes_change", "notes_markdown", "notes_pane", "notes_try_again", "open_link",
      "open_mic_settings", "open_settings", "open_settings_tab", "pause", "people", "person", "pick_tab",
      "print_sheet", "remove_link", "rename_person", "retry_voice_models", "revoke", "rewrite_notes",
      "save_notes_edit", "save_pdf", "save_scratchpad", "save_share", "search", "send_notes", "send_share",
      "set_agents_out", "set_calendar_ics", "set_diagnostics", "set_export_folder", "set_login", "set_on",
      "set_sound", "set_updates", "set_welcome_name", "share_file", "share_text", "show_people", "tabs", "tick_step",
      "try_again", "unpause", "upcoming_briefs", "welcome_status"};
  EXPECT_EQ(registered_commands(), expected);
}

}  // namespace
}  // namespace yolt::window
