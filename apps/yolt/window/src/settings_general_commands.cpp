/*
 * Answers the settings commands using only what the command environment offers: state lookup,
 * registry, clipboard, windows, runtime and update functions. Most handlers run straight through:
 * take the state, read the argument, act, reply. The two update commands instead move the request
 * into a runtime task that looks the state up again and replies from there. Parts of the
 * environment may be empty, and each handler decides whether that means a rejection, a plain false
 * or a skipped step.
 */
#include "settings_general_commands.hpp"

#include <thread>
#include <utility>

#include "yolt/window/windows_args.hpp"

namespace yolt::window {
namespace {

// The app state, or the answer that it is missing.
const Yolt* take_app(webview::InvokeRequest& request, const CommandEnv& env) {
  // Both an empty lookup function and a lookup that finds nothing end as null. The rejection is
  // sent here, so callers just return and must not answer again.
  const Yolt* app = env.app_state ? env.app_state() : nullptr;
  if (!app) request.resolver.reject(missing_state_text);
  return app;
}

// Passes a good argument through and turns a bad one into the command's rejection, so a false
// return means the request is already answered.
template <class T>
bool take_argument(webview::InvokeRequest& request, Outcome<T>& read) {
  if (read) return true;
  request.resolver.reject(read.error());
  return false;
}

void reply_general_pane(webview::Resolver& resolver, const Outcome<GeneralPane>& pane) {
  reply_with(resolver, pane, write_general_pane);
}

GeneralPane general_pane_of(const Yolt& app, const CommandEnv& env) {
  static const platform::MemoryRegistry no_registry;
  // The cast gives both branches the same const base type, so the result refers to an existing
  // registry and not to a temporary copy. The static empty one serves when the environment has
  // none.
  const platform::Registry& registry = env.registry ? static_cast<const platform::Registry&>(*env.registry) : no_registry;
  return build_general_pane(app.home, app.words, app_channel(app), registry);
}

// The pattern of the switches that are one preference each.
void general_switch(webview::InvokeRequest request, const CommandEnv& env, GeneralSwitch which) {
  const Yolt* app = take_app(request, env);
  if (!app) return;
  auto on = Arguments(request.command, request.args).boolean("on");
  if (!take_argument(request, on)) return;
  // Nothing after this line runs when the save fails: the page gets the error, and no chime
  // suggests that the switch took effect.
  if (auto saved = save_general_switch(app->home, which, *on, *app->clock); !saved) {
    request.resolver.reject(saved.error());
    return;
  }
  if (which == GeneralSwitch::sound && *on && env.play_chime) {
    env.play_chime(chimes::ChimeKind{chimes::ChimeTag::Switch, true});
  }
  // The pane is built again after the save, so the reply shows what is stored now.
  reply_general_pane(request.resolver, general_pane_of(*app, env));
}

// Moves the request into a task on the async runtime, which takes the app
// state and answers from its worker.
template <class Body>
void spawn_task(webview::InvokeRequest request, const CommandEnv& env, Body body) {
  // Checked while the request is still here, since once it is moved into the task only the task
  // can answer it.
  if (!env.runtime) {
    request.resolver.reject("the async runtime is not available");
    return;
  }
  (void)env.runtime->spawn([request = std::move(request), state = env.app_state, body = std::move(body)]() mutable {
    // Looked up inside the task and not handed over as a pointer, so the state is the one present
    // when the work starts. The lookup function is copied into the task because env is only a
    // reference.
    const Yolt* app = state ? state() : nullptr;
    if (!app) {
      request.resolver.reject(missing_state_text);
      return;
    }
    // The request lives in the task's closure, so the body may use the reference until it returns
    // but must not keep it.
    body(request, *app);
  });
}

}  // namespace

telemetry::Channel app_channel(const Yolt&) {
  // The desktop program's identifiers, the developer form included, are
  // all of the release channel.
  return telemetry::Channel::release;
}

void general_pane_command(webview::InvokeRequest request, const CommandEnv& env) {
  const Yolt* app = take_app(request, env);
  if (!app) return;
  reply_general_pane(request.resolver, general_pane_of(*app, env));
}

void set_sound_command(webview::InvokeRequest request, const CommandEnv& env) {
  general_switch(std::move(request), env, GeneralSwitch::sound);
}

void set_updates_command(webview::InvokeRequest request, const CommandEnv& env) {
  general_switch(std::move(request), env, GeneralSwitch::updates);
}

void set_login_command(webview::InvokeRequest request, const CommandEnv& env) {
  const Yolt* app = take_app(request, env);
  if (!app) return;
  auto on = Arguments(request.command, request.args).boolean("on");
  if (!take_argument(request, on)) return;
  // Without a registry the switch does nothing and the reply still carries the pane, which then
  // shows the unchanged setting.
  if (env.registry) set_login_item(*env.registry, *on, app->clock->now(), env.program_path);
  reply_general_pane(request.resolver, general_pane_of(*app, env));
}

void tabs_command(webview::InvokeRequest request, const CommandEnv& env) {
  const Yolt* app = take_app(request, env);
  if (!app) return;
  const SettingsTabs tabs = build_settings_tabs(app->words, load_prefs(app->home));
  reply_with(request.resolver, Outcome<SettingsTabs>(tabs), write_settings_tabs);
}

void pick_tab_command(webview::InvokeRequest request, const CommandEnv& env) {
  const Yolt* app = take_app(request, env);
  if (!app) return;
  auto key = Arguments(request.command, request.args).text("key");
  if (!take_argument(request, key)) return;
  remember_settings_tab(app->home, *key, *app->clock);
  reply_null(request.resolver, {});
}

void open_settings_tab_command(webview::InvokeRequest request, const CommandEnv& env) {
  const Yolt* app = take_app(request, env);
  if (!app) return;
  // Tested before the tab is read and stored, so a rejected call leaves the remembered tab as it
  // was.
  if (!env.open_settings_window) {
    request.resolver.reject("the app handle is not available");
    return;
  }
  auto tab = Arguments(request.command, request.args).text("tab");
  if (!take_argument(request, tab)) return;
  // Must precede the thread, which may open the window at once and would otherwise find the older
  // tab.
  remember_settings_tab(app->home, *tab, *app->clock);
  // Also for a name that was not a tab: the window opens on the tab stored
  // before. A thread the system refuses just leaves the window closed.
  try {
    // The thread gets its own copy of the function, so it does not depend on env after this call.
    // The reply below does not wait for the window.
    std::thread(env.open_settings_window).detach();
  } catch (const std::system_error&) {
  }
  reply_null(request.resolver, {});
}

void fit_command(webview::InvokeRequest request, const CommandEnv& env) {
  if (!take_app(request, env)) return;
  auto height = Arguments(request.command, request.args).number("height");
  if (!take_argument(request, height)) return;
  // With no window list, no label can be found, so the rejection names the window that asked.
  if (!env.windows) {
    request.resolver.reject("no window labelled `" + request.window + "`");
    return;
  }
  reply_null(request.resolver, fit_window(*env.windows, request.window, *height));
}

void acknowledgements_command(webview::InvokeRequest request, const CommandEnv& env) {
  const Yolt* app = take_app(request, env);
  if (!app) return;
  reply_with(request.resolver, Outcome<Acknowledgements>(build_acknowledgements(program_folder(env.program_path), app->words)),
             write_acknowledgements);
}

void copy_command(webview::InvokeRequest request, const CommandEnv& env) {
  if (!take_app(request, env)) return;
  auto text = Arguments(request.command, request.args).text("text");
  if (!take_argument(request, text)) return;
  // A missing clipboard gives false without a call, the same answer as a copy that failed.
  reply_bool(request.resolver, env.clipboard && env.clipboard->set_text(*text));
}

void check_for_updates_command(webview::InvokeRequest request, const CommandEnv& env) {
  // The update function is copied into the closure, because the task may run after env's reference
  // has ended.
  spawn_task(std::move(request), env, [check = env.check_update](webview::InvokeRequest& req, const Yolt& app) {
    if (!check) {
      req.resolver.reject("the engine is not available");
      return;
    }
    reply_with(req.resolver, check(app.home), write_update_check);
  });
}

void apply_app_update_command(webview::InvokeRequest request, const CommandEnv& env) {
  spawn_task(std::move(request), env, [apply = env.apply_update](webview::InvokeRequest& req, const Yolt& app) {
    // A missing update function is answered with false here, whereas the check command rejects,
    // since its reply has no such plain negative.
    reply_bool(req.resolver, apply && apply(app.home));
  });
}

}  // namespace yolt::window
