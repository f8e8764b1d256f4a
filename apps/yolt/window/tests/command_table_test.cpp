/*
 * Checks the command table from four sides: the order and completeness of its rows, the kind of
 * each row, which rows go to the worker, and which near spellings find nothing. find_command turns
 * a name into a row index and runs_on_worker takes that index, so the tests tie name, position and
 * routing together. The expected values are written out by hand, so a new command of a kind other
 * than sync, or a changed kind, must be entered here as well.
 */
#include "yolt/window/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace yolt::window {
namespace {

TEST(CommandTable, RowsAreInByteOrderUniqueAndEachHasItsWrapper) {
  std::set<CommandArea> areas;
  std::map<std::size_t, int> by_length;
  for (std::size_t i = 0; i < command_table.size(); ++i) {
    const auto& row = command_table[i];
    // Strictly ascending bytes: sorted and no name twice.
    if (i > 0) {
      EXPECT_LT(command_table[i - 1].name, row.name) << row.name;
    }
    EXPECT_NE(row.handler, nullptr) << row.name;
    // Looking up a row's own name must lead back to its own index, so a lookup that misses a row
    // or lands on a neighbour fails here.
    EXPECT_EQ(find_command(row.name), i) << row.name;
    // A set counts each area once. The total can equal engine + 1 only while engine is the last
    // enumerator and the values run from zero without gaps.
    areas.insert(row.area);
    ++by_length[row.name.size()];
  }
  // Every group has its commands.
  EXPECT_EQ(areas.size(), static_cast<std::size_t>(CommandArea::engine) + 1);
  // The map is ordered by length, so its first and last keys are the shortest and longest names in
  // the table.
  EXPECT_EQ(by_length.begin()->first, shortest_command);
  EXPECT_EQ(by_length.rbegin()->first, longest_command);
  EXPECT_FALSE(by_length.contains(19));
  EXPECT_FALSE(by_length.contains(21));
}

TEST(CommandTable, KindsAreTheDocumentedOnesAndTheRestAreSync) {
  // The commands named for each kind other than sync; those whose work
  // grows with the library, or that wait for a build of the memory index,
  // run on the command worker.
  const std::map<std::string, CommandKind> not_sync = {
      {"apply_app_update", CommandKind::async},
      {"ask_call", CommandKind::async},
      {"call_audio", CommandKind::async},
      {"check_for_updates", CommandKind::async},
      {"import_recording", CommandKind::async},
      {"rewrite_notes", CommandKind::async},
      {"save_pdf", CommandKind::async},
      {"share_file", CommandKind::async},
      {"open_settings", CommandKind::thread},
      {"open_settings_tab", CommandKind::thread},
      {"retry_voice_models", CommandKind::thread},
      {"show_people", CommandKind::thread},
      {"calls", CommandKind::worker},
      {"people", CommandKind::worker},
      {"person", CommandKind::worker},
      {"search", CommandKind::worker},
      {"copy_report", CommandKind::worker},
      {"delete_call", CommandKind::worker},
      {"export_all_to_folder", CommandKind::worker},
      {"forget_person", CommandKind::worker},
      {"leave_out", CommandKind::worker},
      {"name_voice", CommandKind::worker},
      {"remove_link", CommandKind::worker},
      {"rename_person", CommandKind::worker},
      {"save_notes_edit", CommandKind::worker},
      {"send_notes", CommandKind::worker},
      {"set_agents_out", CommandKind::worker},
      {"upcoming_briefs", CommandKind::worker},
  };
  std::size_t found = 0;
  for (const auto& row : command_table) {
    const auto named = not_sync.find(std::string(row.name));
    const CommandKind expected = named == not_sync.end() ? CommandKind::sync : named->second;
    // Adds 1 for a row named in the map and 0 otherwise. Unlisted rows are expected to be sync, so
    // without this count a misspelt or removed name in the map would go unnoticed.
    found += named != not_sync.end();
    EXPECT_EQ(command_kind_text(row.kind), command_kind_text(expected)) << row.name;
  }
  EXPECT_EQ(found, not_sync.size());
}

TEST(CommandTable, WhatGoesToTheWorker) {
  struct Case {
    const char* command;
    bool to_worker;
  };
  const Case cases[] = {
      // Worker commands, and sync and thread commands over the library.
      {"calls", true},
      {"rename_person", true},
      {"general_pane", true},
      {"memory_change", true},
      {"open_settings_tab", true},
      // No file of the data home: at once, on the user-interface thread.
      {"fit", false},
      {"copy", false},
      {"open_link", false},
      {"acknowledgements", false},
      {"show_people", false},
      // Async: the runtime's task.
      {"apply_app_update", false},
      {"import_recording", false},
  };
  for (const auto& c : cases) {
    const auto row = find_command(c.command);
    ASSERT_TRUE(row) << c.command;
    EXPECT_EQ(runs_on_worker(*row), c.to_worker) << c.command;
  }
  // One past the last row is answered with false, not read as a row.
  EXPECT_FALSE(runs_on_worker(command_table.size()));
}

TEST(CommandTable, NearMissesAreUnknown) {
  for (const char* name : {"Set_sound", "set_sound ", " set_sound", "set-sound", "SET_SOUND", "set_soun", "set_sounds",
                           "", "fi", "dismiss_upgrade_banners"}) {
    EXPECT_FALSE(find_command(name)) << name;
  }
  // The explicit length of 10 keeps the zero byte after the nine letters. Passed as a plain C
  // string, the name would end before it and match the real command.
  EXPECT_FALSE(find_command(std::string_view("set_sound\0", 10)));
  EXPECT_TRUE(find_command("set_sound"));
}

}  // namespace
}  // namespace yolt::window
