/*
 * Binds each page command's name to its kind, its area and the wrapper that answers it, and
 * decides where that wrapper runs. Dispatch looks a name up once with find_command, then uses the
 * index both to reach the row and to ask runs_on_worker whether the request goes to the command
 * worker. The row's kind is looked at first, and touches_library settles the kinds that leave it
 * open. The table is constant, so lookups need no lock and a reference to a row stays good while
 * jobs wait in the queue.
 */
#include "yolt/window/commands/command_table.hpp"

#include "engine/engine_commands.hpp"
#include "notes/call_page_commands.hpp"
#include "notes/people_commands.hpp"
#include "notes/share_commands.hpp"
#include "settings/agents_commands.hpp"
#include "settings/calendar_commands.hpp"
#include "settings/calls_commands.hpp"
#include "settings/devices_commands.hpp"
#include "settings/memory_commands.hpp"
#include "settings/notes_commands.hpp"
#include "settings/settings_general_commands.hpp"
#include "welcome/welcome_commands.hpp"

namespace yolt::window {

// The rows are in alphabetical order, though the lookup scans them and doesn't depend on it. A row
// more than command_count fails to compile, while a row fewer leaves an empty one at the end, so
// the count has to change with the table. The kind is more than a label: changing it can move the
// wrapper to another thread, through runs_on_worker.
const std::array<CommandRow, command_count> command_table = {{
    {"acknowledgements", CommandKind::sync, CommandArea::general, acknowledgements_command},
    {"agents", CommandKind::sync, CommandArea::agents, agents_command},
    {"apply_app_update", CommandKind::async, CommandArea::general, apply_app_update_command},
    {"ask_call", CommandKind::async, CommandArea::engine, ask_call_command},
    {"call", CommandKind::sync, CommandArea::call_page, call_command},
    {"call_agents_out", CommandKind::sync, CommandArea::call_page, call_agents_out_command},
    {"call_audio", CommandKind::async, CommandArea::engine, call_audio_command},
    {"calls", CommandKind::worker, CommandArea::browsing, calls_command},
    {"calls_change", CommandKind::sync, CommandArea::calls, calls_change_command},
    {"calls_pane", CommandKind::sync, CommandArea::calls, calls_pane_command},
    {"check_for_updates", CommandKind::async, CommandArea::general, check_for_updates_command},
    {"connect", CommandKind::sync, CommandArea::agents, connect_command},
    {"connect_name", CommandKind::sync, CommandArea::agents, connect_name_command},
    {"connect_sheet", CommandKind::sync, CommandArea::agents, connect_sheet_command},
    {"copy", CommandKind::sync, CommandArea::general, copy_command},
    {"copy_report", CommandKind::worker, CommandArea::general, copy_report_command},
    {"delete_call", CommandKind::worker, CommandArea::call_page, delete_call_command},
    {"delete_notes_model", CommandKind::sync, CommandArea::notes, delete_notes_model_command},
    {"devices_add_code", CommandKind::sync, CommandArea::devices, devices_add_code_command},
    {"devices_pane", CommandKind::sync, CommandArea::devices, devices_pane_command},
    {"devices_remove", CommandKind::sync, CommandArea::devices, devices_remove_command},
    {"devices_set_voices", CommandKind::sync, CommandArea::devices, devices_set_voices_command},
    {"dismiss_upgrade_banner", CommandKind::sync, CommandArea::call_page, dismiss_upgrade_banner_command},
    {"export_all_to_folder", CommandKind::worker, CommandArea::notes, export_all_to_folder_command},
    {"finish_welcome", CommandKind::sync, CommandArea::welcome, finish_welcome_command},
    {"fit", CommandKind::sync, CommandArea::general, fit_command},
    {"forget_person", CommandKind::worker, CommandArea::person, forget_person_command},
    {"general_pane", CommandKind::sync, CommandArea::general, general_pane_command},
    {"import_recording", CommandKind::async, CommandArea::engine, import_recording_command},
    {"leave_out", CommandKind::worker, CommandArea::call_page, leave_out_command},
    {"log", CommandKind::sync, CommandArea::agents, log_command},
    {"memory_change", CommandKind::sync, CommandArea::memory, memory_change_command},
    {"memory_pane", CommandKind::sync, CommandArea::memory, memory_pane_command},
    {"name_voice", CommandKind::worker, CommandArea::call_page, name_voice_command},
    {"notes_change", CommandKind::sync, CommandArea::notes, notes_change_command},
    {"notes_markdown", CommandKind::sync, CommandArea::call_page, notes_markdown_command},
    {"notes_pane", CommandKind::sync, CommandArea::notes, notes_pane_command},
    {"notes_try_again", CommandKind::sync, CommandArea::notes, notes_try_again_command},
    {"open_link", CommandKind::sync, CommandArea::person, open_link_command},
    {"open_mic_settings", CommandKind::sync, CommandArea::calls, open_mic_settings_command},
    {"open_settings", CommandKind::thread, CommandArea::welcome, open_settings_command},
    {"open_settings_tab", CommandKind::thread, CommandArea::general, open_settings_tab_command},
    {"pause", CommandKind::sync, CommandArea::agents, pause_command},
    {"people", CommandKind::worker, CommandArea::browsing, people_command},
    {"person", CommandKind::worker, CommandArea::browsing, person_command},
    {"pick_tab", CommandKind::sync, CommandArea::general, pick_tab_command},
    {"print_sheet", CommandKind::sync, CommandArea::share, print_sheet_command},
    {"remove_link", CommandKind::worker, CommandArea::person, remove_link_command},
    {"rename_person", CommandKind::worker, CommandArea::person, rename_person_command},
    {"retry_voice_models", CommandKind::thread, CommandArea::calls, retry_voice_models_command},
    {"revoke", CommandKind::sync, CommandArea::agents, revoke_command},
    {"rewrite_notes", CommandKind::async, CommandArea::engine, rewrite_notes_command},
    {"save_notes_edit", CommandKind::worker, CommandArea::call_page, save_notes_edit_command},
    {"save_pdf", CommandKind::async, CommandArea::share, save_pdf_command},
    {"save_scratchpad", CommandKind::sync, CommandArea::call_page, save_scratchpad_command},
    {"save_share", CommandKind::sync, CommandArea::share, save_share_command},
    {"search", CommandKind::worker, CommandArea::browsing, search_command},
    {"send_notes", CommandKind::worker, CommandArea::share, send_notes_command},
    {"send_share", CommandKind::sync, CommandArea::share, send_share_command},
    {"set_agents_out", CommandKind::worker, CommandArea::person, set_agents_out_command},
    {"set_calendar_ics", CommandKind::sync, CommandArea::briefs, set_calendar_ics_command},
    {"set_diagnostics", CommandKind::sync, CommandArea::general, set_diagnostics_command},
    {"set_export_folder", CommandKind::sync, CommandArea::notes, set_export_folder_command},
    {"set_login", CommandKind::sync, CommandArea::general, set_login_command},
    {"set_on", CommandKind::sync, CommandArea::agents, set_on_command},
    {"set_sound", CommandKind::sync, CommandArea::general, set_sound_command},
    {"set_updates", CommandKind::sync, CommandArea::general, set_updates_command},
    {"set_welcome_name", CommandKind::sync, CommandArea::welcome, set_welcome_name_command},
    {"share_file", CommandKind::async, CommandArea::share, share_file_command},
    {"share_text", CommandKind::sync, CommandArea::share, share_text_command},
    {"show_people", CommandKind::thread, CommandArea::browsing, show_people_command},
    {"tabs", CommandKind::sync, CommandArea::general, tabs_command},
    {"tick_step", CommandKind::sync, CommandArea::call_page, tick_step_command},
    {"try_again", CommandKind::sync, CommandArea::call_page, try_again_command},
    {"unpause", CommandKind::sync, CommandArea::agents, unpause_command},
    {"upcoming_briefs", CommandKind::worker, CommandArea::briefs, upcoming_briefs_command},
    {"welcome_status", CommandKind::sync, CommandArea::welcome, welcome_status_command},
}};

std::string_view command_kind_text(CommandKind kind) {
  switch (kind) {
    case CommandKind::async: return "async";
    case CommandKind::thread: return "thread";
    case CommandKind::worker: return "worker";
    // Leaves the switch instead of returning, so a value outside the enum also reads as sync.
    case CommandKind::sync: break;
  }
  return "sync";
}

// Gives the row's index, which touches_library and runs_on_worker take, or nothing for an unknown
// name. The match is exact in case and length, so "Copy" and "copy_" both miss the "copy" row. If
// a name stood in the table twice, the first row would win.
std::optional<std::size_t> find_command(std::string_view name) {
  // The two bounds must span the names in the table: a new row with a name outside them would be
  // present but never found.
  if (name.size() < shortest_command || name.size() > longest_command) return std::nullopt;
  for (std::size_t i = 0; i < command_table.size(); ++i) {
    const auto& row = command_table[i].name;
    if (row.size() == name.size() && row == name) return i;
  }
  return std::nullopt;
}

// A command counts as touching the library unless it is listed here, so a new sync or thread row
// goes to the worker until someone exempts it. The list holds names, not indexes, so it survives
// rows being moved, but a renamed command must be renamed here too or it loses its exemption
// without any error.
bool touches_library(std::size_t row) {
  // `show_people` only starts the thread that opens the window.
  static constexpr std::string_view kNoLibraryFiles[] = {"acknowledgements", "connect_name",      "copy",       "fit",
                                                         "open_link",        "open_mic_settings", "show_people"};
  // An index past the table is answered with false instead of being read; runs_on_worker does the
  // same.
  if (row >= command_table.size()) return false;
  for (const std::string_view name : kNoLibraryFiles) {
    if (command_table[row].name == name) return false;
  }
  return true;
}

// The kind decides first and the exemptions second. "search" is a worker row, so true without
// asking the list; "save_pdf" is async, so false. "log" is sync and not exempt, so true; "copy" is
// sync but exempt, so false; "show_people" is a thread row and exempt, so false as well.
bool runs_on_worker(std::size_t row) {
  if (row >= command_table.size()) return false;
  switch (command_table[row].kind) {
    case CommandKind::worker: return true;
    // Has to be settled before the list is asked: "ask_call" isn't exempt there, so
    // touches_library would say true and its wrapper would queue behind the worker's jobs.
    case CommandKind::async: return false;
    case CommandKind::sync:
    case CommandKind::thread: break;
  }
  // Sync and thread rows both end here. Those that touch the library share the worker with the
  // worker rows, so dispatch runs their wrappers one after another and not side by side.
  return touches_library(row);
}

}  // namespace yolt::window
