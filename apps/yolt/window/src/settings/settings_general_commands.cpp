/*
 * Answers the page's settings commands: each handler fetches the app state, reads its argument
 * where it has one, does the work and replies through the request's resolver. The three preference
 * switches share general_switch, and a switch that succeeds is answered with a freshly built
 * general pane, not with the value that was sent. Services are looked up per request and may be
 * absent, which each user of them handles. The two update commands need no app state here; they
 * hand the whole request to the engine on the shell's runtime.
 */
#include "settings/settings_general_commands.hpp"

#include <utility>

#include "commands/command_helpers.hpp"
#include "yolt/core/telemetry/report.hpp"
#include "yolt/core/telemetry/telemetry.hpp"
#include "yolt/platform/thread.hpp"
#include "yolt/window/engine/engine.hpp"
#include "yolt/window/startup/login_item.hpp"
#include "yolt/window/startup/routing.hpp"
#include "yolt/window/startup/services.hpp"
#include "yolt/window/commands/arguments.hpp"

namespace yolt::window {
namespace {

using State = std::shared_ptr<const Yolt>;

// Without services the login item reads as off, because login_on is asked only when there is a
// login item to ask about.
GeneralPane general_pane_of(const Yolt& app, const webview::InvokeRequest& request) {
  const auto services = services_of(request);
  return build_general_pane(app.home, app.words, app_channel(app), services && login_on(services->login_item));
}

void reply_general_pane(webview::Resolver& resolver, const Yolt& app, const webview::InvokeRequest& request) {
  reply_with(resolver, Outcome<GeneralPane>(general_pane_of(app, request)), write_general_pane);
}

// The pattern of the switches that are one preference each.
void general_switch(webview::InvokeRequest request, const CommandEnv& env, GeneralSwitch which) {
  const State app = take_app(request);
  if (!app) return;
  auto on = Arguments(request).boolean("on");
  if (!take_argument(request, on)) return;
  const auto services = services_of(request);
  // The save comes first and a failure ends the command, so neither the chime nor the telemetry
  // step runs for a choice that was not stored. Null services are passed on as a null pointer.
  if (auto saved = save_general_switch(app->home, which, *on, *app->clock, files_of(services.get())); !saved) {
    request.resolver.reject(saved.error());
    return;
  }
  // Only turning sound on is heard; turning it off stays silent.
  if (which == GeneralSwitch::sound && *on && env.play_chime) {
    env.play_chime(chimes::ChimeKind{chimes::ChimeTag::Switch, true});
  }
  // Runs for on and off alike. The call is not given the new value, just the telemetry object, so
  // keep it behind the save.
  if (which == GeneralSwitch::diagnostics && app->diagnostics) telemetry::apply_diagnostics_choice(*app->diagnostics);
  reply_general_pane(request.resolver, *app, request);
}

// The engine's update commands run on the shell's runtime with its engine.
template <class Command>
void engine_command(webview::InvokeRequest request, Command command) {
  // Fetched before the request is moved below; after the move this function can no longer read the
  // request or reject it.
  const auto services = services_of(request);
  if (!services || !services->runtime) {
    request.resolver.reject("the async runtime is not available");
    return;
  }
  command(std::move(request), *services->runtime, services->engine);
}

}  // namespace

telemetry::Channel app_channel(const Yolt& app) {
  // A state without diagnostics has no identifier to judge, so it counts as release.
  if (!app.diagnostics) return telemetry::Channel::release;
  return telemetry::channel_of_app_id(app.diagnostics->identity.app_id, false).channel;
}

void general_pane_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  reply_general_pane(request.resolver, *app, request);
}

void set_sound_command(webview::InvokeRequest request, const CommandEnv& env) {
  general_switch(std::move(request), env, GeneralSwitch::sound);
}

void set_updates_command(webview::InvokeRequest request, const CommandEnv& env) {
  general_switch(std::move(request), env, GeneralSwitch::updates);
}

void set_diagnostics_command(webview::InvokeRequest request, const CommandEnv& env) {
  general_switch(std::move(request), env, GeneralSwitch::diagnostics);
}

void set_login_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  auto on = Arguments(request).boolean("on");
  if (!take_argument(request, on)) return;
  // Without services nothing is switched and no error is sent; the pane in the reply then shows
  // login as off, whatever was asked for.
  if (const auto services = services_of(request)) {
    switch_login_item(services->login_item, *on, services->engine.locate());
  }
  reply_general_pane(request.resolver, *app, request);
}

void tabs_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  reply_with(request.resolver, Outcome<SettingsTabs>(build_settings_tabs(app->words, load_prefs(app->home))),
             write_settings_tabs);
}

void pick_tab_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  auto key = Arguments(request).text("key");
  if (!take_argument(request, key)) return;
  // The key is passed on as it came and the outcome is not looked at, so the page gets null for an
  // unknown key too.
  remember_settings_tab(app->home, *key, *app->clock);
  reply_null(request.resolver, {});
}

void open_settings_tab_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  auto tab = Arguments(request).text("tab");
  if (!take_argument(request, tab)) return;
  // Stored before the thread starts, so that the window being opened can already find the new tab.
  remember_settings_tab(app->home, *tab, *app->clock);
  // Also for a name that was no tab: the window opens on the tab stored
  // before. A thread the system refuses leaves the window as it was.
  (void)platform::start_detached_thread([app = request.app] { open_settings_window(app); });
  reply_null(request.resolver, {});
}

void fit_command(webview::InvokeRequest request, const CommandEnv&) {
  // The state is needed only as a gate here; the height goes to the window that sent the request.
  if (!take_app(request)) return;
  auto height = Arguments(request).number("height");
  if (!take_argument(request, height)) return;
  reply_null(request.resolver, fit_window(request.app, request.window, *height));
}

void acknowledgements_command(webview::InvokeRequest request, const CommandEnv& env) {
  const State app = take_app(request);
  if (!app) return;
  reply_with(request.resolver,
             Outcome<Acknowledgements>(build_acknowledgements(program_folder(env.program_path), app->words)),
             write_acknowledgements);
}

void copy_command(webview::InvokeRequest request, const CommandEnv&) {
  if (!take_app(request)) return;
  auto text = Arguments(request).text("text");
  if (!take_argument(request, text)) return;
  reply_bool(request.resolver, request.app.set_clipboard_text(*text));
}

void copy_report_command(webview::InvokeRequest request, const CommandEnv& env) {
  const State app = take_app(request);
  if (!app) return;
  // Stands in when the environment has no registry. It is static so that the reference bound below
  // stays valid, and it stays empty because it is const.
  static const platform::MemoryRegistry no_registry;
  const platform::Registry& registry = env.registry ? *env.registry : no_registry;
  const std::string report =
      report_for_clipboard(app->home, app->clock->now(), telemetry::windows_version_text(registry));
  // The page receives the clipboard's own success flag, so a refused copy is an answer of false
  // and not a rejection.
  reply_bool(request.resolver, request.app.set_clipboard_text(report));
}

void check_for_updates_command(webview::InvokeRequest request, const CommandEnv&) {
  engine_command(std::move(request), check_for_updates);
}

void apply_app_update_command(webview::InvokeRequest request, const CommandEnv&) {
  engine_command(std::move(request), apply_app_update);
}

}  // namespace yolt::window
