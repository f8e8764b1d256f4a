/*
 * Shows the memory pane and applies one change to it. A change is parsed, then stored, then
 * followed by a rebuild if one is due, and the pane is built last so that it reflects the new
 * preferences.
 */
#include "settings/memory_commands.hpp"

#include "yolt/window/settings/memory_pane.hpp"
#include "yolt/window/commands/arguments.hpp"

#include "commands/command_helpers.hpp"

namespace yolt::window {

void memory_pane_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  reply_with(request.resolver, Outcome<MemoryPane>(build_memory_pane(*app)), write_memory_pane);
}

void memory_change_command(webview::InvokeRequest request, const CommandEnv& env) {
  const auto app = take_app(request);
  if (!app) return;
  const Arguments args(request);
  auto value = args.value("change");
  if (!take_argument(request, value)) return;
  const auto change = read_memory_change(**value);
  if (!change) {
    request.resolver.reject(args.error("change", change.error().message));
    return;
  }
  const auto applied = apply_memory_change(app->home, *change, *app->clock);
  if (!applied) {
    request.resolver.reject(applied.error());
    return;
  }
  // The flag is true when memory was turned on or a rebuild was asked for while it is on; without
  // a starter the change still stands.
  if (*applied && env.start_memory_rebuild) env.start_memory_rebuild(app->home, app->clock, app->index_build);
  reply_with(request.resolver, Outcome<MemoryPane>(build_memory_pane(*app)), write_memory_pane);
}

}  // namespace yolt::window
