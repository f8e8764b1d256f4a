/*
 * Answers the calls pane's three commands: showing the pane, changing one setting, and opening the
 * model manager again. On success each reply holds a pane built at the end of the command, so it
 * shows the settings as they stand after the work. A change goes through read_calls_change and
 * then apply_calls_change, and an error from either one rejects the request instead of sending a
 * pane.
 */
#include "settings/calls_commands.hpp"

#include <utility>

#include "commands/command_helpers.hpp"
#include "settings/notes_commands.hpp"
#include "yolt/platform/thread.hpp"
#include "yolt/window/settings/calls_pane.hpp"
#include "yolt/window/engine/engine.hpp"
#include "yolt/window/settings/notes_models.hpp"
#include "yolt/window/commands/arguments.hpp"

namespace yolt::window {
namespace {

CallsPane fresh_pane(const Yolt& app, const CommandEnv& env) {
  const CallsPaneSources sources{consent_registry(env), platform::system_audio_endpoints(),
                                 first_run_folder_of(app.home, model_store_home_of(env, app.home))};
  return build_calls_pane(app, sources);
}

void reply_calls_pane(webview::Resolver& resolver, const CallsPane& pane) {
  reply_with(resolver, Outcome<CallsPane>(pane), write_calls_pane);
}

}  // namespace

void calls_pane_command(webview::InvokeRequest request, const CommandEnv& env) {
  const auto app = take_app(request);
  if (!app) return;
  reply_calls_pane(request.resolver, fresh_pane(*app, env));
}

void calls_change_command(webview::InvokeRequest request, const CommandEnv& env) {
  const auto app = take_app(request);
  if (!app) return;
  const Arguments args(request);
  auto value = args.value("change");
  if (!take_argument(request, value)) return;
  auto change = read_calls_change(**value);
  if (!change) {
    request.resolver.reject(args.error("change", change.error().message));
    return;
  }
  // Reached only once the whole change has been read, so a malformed request is rejected before
  // anything is applied.
  const auto applied = apply_calls_change(app->home, std::move(*change), *app->clock);
  if (!applied) {
    request.resolver.reject(applied.error().display());
    return;
  }
  // The pane as the disk now has it, not as the change left the record.
  std::string out = "[";
  write_calls_pane(fresh_pane(*app, env), out);
  // The answer is a pair: `[pane,true]` when the consent note is to be shown, `[pane,false]`
  // otherwise.
  out += applied->show_consent_note ? ",true]" : ",false]";
  request.resolver.resolve_json(std::move(out));
}

void retry_voice_models_command(webview::InvokeRequest request, const CommandEnv& env) {
  const auto app = take_app(request);
  if (!app) return;
  const auto services = services_of(request);
  // Without services the runner is a default one. The thread gets its own copies of the runner and
  // the home folder, since it may outlive this handler.
  EngineRunner engine = services ? services->engine : EngineRunner{};
  // The engine is only started, never waited for; when the system refuses
  // the thread it is started from here.
  if (!platform::start_detached_thread([home = app->home, engine] { open_model_manager(home, engine); })) {
    open_model_manager(app->home, engine);
  }
  reply_calls_pane(request.resolver, fresh_pane(*app, env));
}

}  // namespace yolt::window
