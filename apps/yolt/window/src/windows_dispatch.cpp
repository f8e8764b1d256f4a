#include "yolt/window/windows_dispatch.hpp"

#include <utility>

#include "settings_general_commands.hpp"
#include "yolt/window/windows_args.hpp"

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
    {"apply_app_update", apply_app_update_command},
    {"check_for_updates", check_for_updates_command},
    {"copy", copy_command},
    {"fit", fit_command},
    {"general_pane", general_pane_command},
    {"open_settings_tab", open_settings_tab_command},
    {"pick_tab", pick_tab_command},
    {"set_login", set_login_command},
    {"set_sound", set_sound_command},
    {"set_updates", set_updates_command},
    {"tabs", tabs_command},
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

bool invoke_dispatch(webview::InvokeRequest&& request, const CommandEnv& env) {
  const auto index = find_command(request.command);
  if (!index) return false;
  const CommandHandler handler = command_handlers()[*index];
  if (!handler) return false;
  webview::InvokeRequest owned = std::move(request);
  if (const auto broken = argument_limits_broken(owned.args)) {
    owned.resolver.reject(arguments_error(command_table[*index].name, *broken));
    return true;
  }
  try {
    handler(std::move(owned), env);
  } catch (...) {
    // The request went down with the handler's frame, and its resolver
    // answered the page as it went; nothing may escape to the event loop.
  }
  return true;
}

}  // namespace yolt::window
