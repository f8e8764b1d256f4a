#include "yolt/window/commands/dispatch.hpp"

#include <cmath>
#include <utility>

#include "qev/words/clock.hpp"
#include "chimes/player.hpp"
#include "yolt/core/calendar.hpp"
#include "yolt/platform/local_time.hpp"
#include "yolt/platform/machine.hpp"

#include "notes/call_page_commands.hpp"

#include "settings/agents_commands.hpp"
#include "settings/calls_commands.hpp"
#include "settings/calendar_commands.hpp"
#include "settings/devices_commands.hpp"
#include "engine/engine_commands.hpp"
#include "settings/memory_commands.hpp"
#include "notes/people_commands.hpp"

#include "settings/notes_commands.hpp"
#include "settings/settings_general_commands.hpp"
#include "notes/share_commands.hpp"
#include "welcome/welcome_commands.hpp"
#include "yolt/window/settings/devices.hpp"
#include "yolt/window/settings/notes_models.hpp"
#include "yolt/window/startup/routing.hpp"
#include "yolt/window/commands/arguments.hpp"

namespace yolt::window {
namespace {

struct Registration {
  std::string_view name;
  CommandHandler handler;
};

// The commands whose wrappers have landed; every other name of the table is
// handed back to the framework.
constexpr Registration kRegistered[] = {
    {"acknowledgements", acknowledgements_command},
    // The calls pane.
    {"calls_change", calls_change_command},
    {"calls_pane", calls_pane_command},
    {"retry_voice_models", retry_voice_models_command},
    {"apply_app_update", apply_app_update_command},
    {"check_for_updates", check_for_updates_command},
    {"copy", copy_command},
    {"copy_report", copy_report_command},
    {"devices_add_code", devices_add_code_command},
    {"devices_pane", devices_pane_command},
    {"devices_remove", devices_remove_command},
    {"devices_set_voices", devices_set_voices_command},
    {"finish_welcome", finish_welcome_command},
    {"fit", fit_command},
    {"general_pane", general_pane_command},
    {"memory_change", memory_change_command},
    {"memory_pane", memory_pane_command},
    // the notes pane and its export
    {"delete_notes_model", delete_notes_model_command},
    {"export_all_to_folder", export_all_to_folder_command},
    {"notes_change", notes_change_command},
    {"notes_pane", notes_pane_command},
    {"notes_try_again", notes_try_again_command},
    {"set_export_folder", set_export_folder_command},
    {"open_mic_settings", open_mic_settings_command},
    {"open_settings", open_settings_command},
    {"open_settings_tab", open_settings_tab_command},
    {"pick_tab", pick_tab_command},
    {"set_diagnostics", set_diagnostics_command},
    {"set_login", set_login_command},
    {"set_sound", set_sound_command},
    {"set_updates", set_updates_command},
    {"set_welcome_name", set_welcome_name_command},
    {"tabs", tabs_command},
    {"welcome_status", welcome_status_command},
    // People, person cards, search and the calendar briefs.
    {"forget_person", forget_person_command},
    {"open_link", open_link_command},
    {"people", people_command},
    {"person", person_command},
    {"remove_link", remove_link_command},
    {"rename_person", rename_person_command},
    {"search", search_command},
    {"set_agents_out", set_agents_out_command},
    {"set_calendar_ics", set_calendar_ics_command},
    {"show_people", show_people_command},
    {"upcoming_briefs", upcoming_briefs_command},
    // The notes window's call list and call page.
    {"call", call_command},
    {"call_agents_out", call_agents_out_command},
    {"calls", calls_command},
    {"delete_call", delete_call_command},
    {"dismiss_upgrade_banner", dismiss_upgrade_banner_command},
    {"leave_out", leave_out_command},
    {"name_voice", name_voice_command},
    {"notes_markdown", notes_markdown_command},
    {"save_notes_edit", save_notes_edit_command},
    {"save_scratchpad", save_scratchpad_command},
    {"tick_step", tick_step_command},
    {"try_again", try_again_command},
    // The agents pane.
    {"agents", agents_command},
    {"connect", connect_command},
    {"connect_name", connect_name_command},
    {"connect_sheet", connect_sheet_command},
    {"log", log_command},
    {"pause", pause_command},
    {"revoke", revoke_command},
    {"set_on", set_on_command},
    {"unpause", unpause_command},
    // Sharing and printing.
    {"print_sheet", print_sheet_command},
    {"save_pdf", save_pdf_command},
    {"save_share", save_share_command},
    {"send_notes", send_notes_command},
    {"send_share", send_share_command},
    {"share_file", share_file_command},
    {"share_text", share_text_command},
    // The notes window's engine commands.
    {"ask_call", ask_call_command},
    {"call_audio", call_audio_command},
    {"import_recording", import_recording_command},
    {"rewrite_notes", rewrite_notes_command},
};

std::array<CommandHandler, command_count> build_handlers() {
  std::array<CommandHandler, command_count> handlers{};
  for (const auto& row : kRegistered) {
    // A name missing from the table is a slip caught by the handler test.
    if (const auto index = find_command(row.name)) handlers[*index] = row.handler;
  }
  return handlers;
}

}  // namespace

const std::array<CommandHandler, command_count>& command_handlers() {
  static const auto handlers = build_handlers();
  return handlers;
}

std::vector<std::string_view> registered_commands() {
  std::vector<std::string_view> names;
  const auto& handlers = command_handlers();
  for (std::size_t i = 0; i < command_count; ++i) {
    if (handlers[i]) names.push_back(command_table[i].name);
  }
  return names;
}

bool invoke_dispatch(webview::InvokeRequest request, const CommandEnv& env) {
  const auto index = find_command(request.command);
  if (!index) return false;
  const CommandHandler handler = command_handlers()[*index];
  if (!handler) return false;
  if (const auto broken = argument_limits_broken(request.args)) {
    request.resolver.reject(arguments_error(command_table[*index].name, *broken));
    return true;
  }
  const CommandKind kind = command_table[*index].kind;
  if (env.worker && kind == CommandKind::worker) {
    // The worker drops a job that throws; its request answers as it goes.
    env.worker->post([handler, request = std::move(request), &env]() mutable { handler(std::move(request), env); });
    return true;
  }
  // Commands over the library wait for the worker commands that came
  // before them, so that none of them overlaps another.
  if (env.worker && kind == CommandKind::sync && touches_library(*index)) env.worker->wait_idle();
  try {
    handler(std::move(request), env);
  } catch (...) {
    // The request went down with the handler's frame, and its resolver
    // answered the page as it went; nothing may escape to the event loop.
  }
  return true;
}

webview::InvokeHandler invoke_handler(std::shared_ptr<const CommandEnv> env) {
  return [env = std::move(env)](webview::InvokeRequest request) { return invoke_dispatch(std::move(request), *env); };
}

CommandEnv system_command_env(const platform::Environment& env) {
  CommandEnv commands;
  commands.registry = std::make_shared<const platform::FileRegistry>(platform::FileRegistry::for_user(env));
  commands.play_chime = [&env](chimes::ChimeKind kind) { chimes::play_sound(env, false, kind); };
  commands.program_path = platform::current_exe_path();
  commands.start_memory_rebuild = start_memory_rebuild_thread;
  commands.worker = std::make_shared<CommandWorker>();
  commands.device_name = [&env] { return device_name(env); };
  commands.read_calendar = [&env](std::string_view source) { return read_calendar_text(source, env); };
  commands.memory_budget = [&env] { return depotrix::probe_memory_budget(depotrix::ProbeSetup{env}); };
  commands.model_store_home = [&env](const platform::Path& home) { return model_store_home(home, env); };
  return commands;
}

namespace {

std::optional<qev::words::ClockTime> clock_time_at(double seconds) {
  if (!std::isfinite(seconds) || seconds < -9.2e18 || seconds > 9.2e18) return std::nullopt;
  const auto local = platform::local_time(static_cast<std::int64_t>(std::floor(seconds)));
  if (!local) return std::nullopt;
  return qev::words::ClockTime{local->weekday, local->day, local->month, local->hour, local->minute};
}

}  // namespace

DateText date_time_text_closure(const Yolt& app) {
  return [language = app.words.language, clock24 = app.clock24](double seconds) -> std::string {
    const auto time = clock_time_at(seconds);
    return time ? qev::words::format_date_time(language, *time, clock24) : std::string();
  };
}

DateText short_date_text_closure(const Yolt& app) {
  return [language = app.words.language](double seconds) -> std::string {
    const auto time = clock_time_at(seconds);
    if (!time) return {};
    const auto& locale = qev::words::clock_locale(language);
    std::string out;
    qev::words::format_clock_pattern(locale, locale.short_date, *time, out);
    return out;
  };
}

}  // namespace yolt::window
