#pragma once
// The 77 page commands: every name a page may send, how each runs and which
// group of commands it belongs to. Names match exactly: case, spaces and
// every byte count; there is no alias and no prefix match.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace yolt::window {

enum class CommandKind : std::uint8_t {
  sync,    // from the dispatcher to the answer on the user-interface thread
  async,   // a task on the async runtime answers, from a worker thread
  thread,  // starts a short thread for the slow part and answers at once
  worker,  // queued for the command worker, which runs them one by one in
           // arrival order and answers from there
};
// "sync", "async", "thread", "worker".
std::string_view command_kind_text(CommandKind kind);

// The group of commands a command belongs to (its pane or page).
enum class CommandArea : std::uint8_t {
  general,    // the general pane and the settings window
  calls,      // the calls pane
  notes,      // the notes pane and exports
  memory,     // the memory pane
  briefs,     // calendar briefs
  devices,    // the devices pane
  agents,     // the agents pane
  browsing,   // the notes window's lists and search
  person,     // the person card
  call_page,  // the call page
  share,      // sharing and printing
  welcome,    // the welcome window
  engine,     // the notes window's heavy commands through the engine
};

struct CommandRow {
  std::string_view name;
  CommandKind kind;
  CommandArea area;
};

inline constexpr std::size_t command_count = 77;

// In byte order of the names. `memory_change` is sync; when it asks for a
// rebuild it starts the rebuild thread and still answers at once. The
// notes window's reading commands, whose time grows with the library, run
// on the command worker.
inline constexpr std::array<CommandRow, command_count> command_table = {{
    {"acknowledgements", CommandKind::sync, CommandArea::general},
    {"agents", CommandKind::sync, CommandArea::agents},
    {"apply_app_update", CommandKind::async, CommandArea::general},
    {"ask_call", CommandKind::async, CommandArea::engine},
    {"call", CommandKind::sync, CommandArea::call_page},
    {"call_agents_out", CommandKind::sync, CommandArea::call_page},
    {"call_audio", CommandKind::async, CommandArea::engine},
    {"calls", CommandKind::worker, CommandArea::browsing},
    {"calls_change", CommandKind::sync, CommandArea::calls},
    {"calls_pane", CommandKind::sync, CommandArea::calls},
    {"check_for_updates", CommandKind::async, CommandArea::general},
    {"connect", CommandKind::sync, CommandArea::agents},
    {"connect_name", CommandKind::sync, CommandArea::agents},
    {"connect_sheet", CommandKind::sync, CommandArea::agents},
    {"copy", CommandKind::sync, CommandArea::general},
    {"copy_report", CommandKind::sync, CommandArea::general},
    {"delete_call", CommandKind::sync, CommandArea::call_page},
    {"delete_notes_model", CommandKind::sync, CommandArea::notes},
    {"devices_add_code", CommandKind::sync, CommandArea::devices},
    {"devices_pane", CommandKind::sync, CommandArea::devices},
    {"devices_remove", CommandKind::sync, CommandArea::devices},
    {"devices_set_voices", CommandKind::sync, CommandArea::devices},
    {"dismiss_upgrade_banner", CommandKind::sync, CommandArea::call_page},
    {"export_all_to_folder", CommandKind::sync, CommandArea::notes},
    {"finish_welcome", CommandKind::sync, CommandArea::welcome},
    {"fit", CommandKind::sync, CommandArea::general},
    {"forget_person", CommandKind::sync, CommandArea::person},
    {"general_pane", CommandKind::sync, CommandArea::general},
    {"import_recording", CommandKind::async, CommandArea::engine},
    {"leave_out", CommandKind::sync, CommandArea::call_page},
    {"log", CommandKind::sync, CommandArea::agents},
    {"memory_change", CommandKind::sync, CommandArea::memory},
    {"memory_pane", CommandKind::sync, CommandArea::memory},
    {"name_voice", CommandKind::sync, CommandArea::call_page},
    {"notes_change", CommandKind::sync, CommandArea::notes},
    {"notes_markdown", CommandKind::sync, CommandArea::call_page},
    {"notes_pane", CommandKind::sync, CommandArea::notes},
    {"notes_try_again", CommandKind::sync, CommandArea::notes},
    {"open_link", CommandKind::sync, CommandArea::person},
    {"open_mic_settings", CommandKind::sync, CommandArea::calls},
    {"open_settings", CommandKind::thread, CommandArea::welcome},
    {"open_settings_tab", CommandKind::thread, CommandArea::general},
    {"pause", CommandKind::sync, CommandArea::agents},
    {"people", CommandKind::worker, CommandArea::browsing},
    {"person", CommandKind::worker, CommandArea::browsing},
    {"pick_tab", CommandKind::sync, CommandArea::general},
    {"print_sheet", CommandKind::sync, CommandArea::share},
    {"remove_link", CommandKind::sync, CommandArea::person},
    {"rename_person", CommandKind::sync, CommandArea::person},
    {"retry_voice_models", CommandKind::thread, CommandArea::calls},
    {"revoke", CommandKind::sync, CommandArea::agents},
    {"rewrite_notes", CommandKind::async, CommandArea::engine},
    {"save_notes_edit", CommandKind::sync, CommandArea::call_page},
    {"save_pdf", CommandKind::async, CommandArea::share},
    {"save_scratchpad", CommandKind::sync, CommandArea::call_page},
    {"save_share", CommandKind::sync, CommandArea::share},
    {"search", CommandKind::worker, CommandArea::browsing},
    {"send_notes", CommandKind::sync, CommandArea::share},
    {"send_share", CommandKind::sync, CommandArea::share},
    {"set_agents_out", CommandKind::sync, CommandArea::person},
    {"set_calendar_ics", CommandKind::sync, CommandArea::briefs},
    {"set_diagnostics", CommandKind::sync, CommandArea::general},
    {"set_export_folder", CommandKind::sync, CommandArea::notes},
    {"set_login", CommandKind::sync, CommandArea::general},
    {"set_on", CommandKind::sync, CommandArea::agents},
    {"set_sound", CommandKind::sync, CommandArea::general},
    {"set_updates", CommandKind::sync, CommandArea::general},
    {"set_welcome_name", CommandKind::sync, CommandArea::welcome},
    {"share_file", CommandKind::async, CommandArea::share},
    {"share_text", CommandKind::sync, CommandArea::share},
    {"show_people", CommandKind::thread, CommandArea::browsing},
    {"tabs", CommandKind::sync, CommandArea::general},
    {"tick_step", CommandKind::sync, CommandArea::call_page},
    {"try_again", CommandKind::sync, CommandArea::call_page},
    {"unpause", CommandKind::sync, CommandArea::agents},
    {"upcoming_briefs", CommandKind::sync, CommandArea::briefs},
    {"welcome_status", CommandKind::sync, CommandArea::welcome},
}};

// No name is shorter or longer than these.
inline constexpr std::size_t shortest_command = 3;
inline constexpr std::size_t longest_command = 22;

// The row index of the command named exactly `name`, or none.
std::optional<std::size_t> find_command(std::string_view name);

// Whether the command reads or writes a file of the data home, and so must
// not overlap a worker command. The few that touch none (a window's size,
// the clipboard, the notice files beside the program, a link handed to the
// desktop) run at once whatever the worker does.
bool touches_library(std::size_t row);

}  // namespace yolt::window
