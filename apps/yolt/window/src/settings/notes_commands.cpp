/*
 * Answers the notes pane's commands: choosing and deleting models, setting the export folder and
 * exporting notes to it. Pane commands end by building the pane again from the stored preferences,
 * so a choice that was not accepted shows up as the old one. When the model changes or a retry is
 * asked for, nudge_engine posts a message to the tray host. Optional hooks in CommandEnv supply
 * the memory budget and the model store's home, with defaults where they are unset.
 */
#include "settings/notes_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "depotrix/entry_points.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/notes/notes_file.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/tray_host.hpp"
#include "yolt/window/settings/notes_models.hpp"
#include "yolt/window/settings/notes_pane.hpp"
#include "yolt/window/startup/startup.hpp"
#include "yolt/window/commands/arguments.hpp"

#include "commands/command_helpers.hpp"

namespace yolt::window {
namespace {

// WM_APP + 6: the notes model or its settings changed, or its download is to
// be tried again.
constexpr std::uint32_t kNotesModelMessage = 6;

// Without a hook the budget is a default one; notes_change_command tests known() before it lets a
// budget block a model.
depotrix::MemoryBudget budget_of(const CommandEnv& env) {
  return env.memory_budget ? env.memory_budget() : depotrix::MemoryBudget{};
}

void reply_pane(webview::Resolver& resolver, const Yolt& app, const CommandEnv& env) {
  const NotesModelPlaces places{model_store_home_of(env, app.home), budget_of(env)};
  reply_with(resolver, Outcome<NotesPane>(build_notes_pane(app, places)), write_notes_pane);
}

// Does nothing when there are no services or no tray; the command that calls it goes on to its
// reply either way.
void nudge_engine(const webview::InvokeRequest& request) {
  if (const auto services = services_of(request); services && services->tray) {
    platform::post_to_tray_host(*services->tray, kNotesModelMessage);
  }
}

// Matches the id against the text of the known choices. An unknown id gives none, which
// notes_change_command leaves to apply_notes_change, while the delete command takes it as nothing
// to delete.
std::optional<ModelChoice> model_named(std::string_view id) {
  for (const auto& row : notes_model_rows) {
    if (enum_text(row.choice) == id) return row.choice;
  }
  return std::nullopt;
}

}  // namespace

platform::Path model_store_home_of(const CommandEnv& env, const platform::Path& home) {
  return env.model_store_home ? env.model_store_home(home) : home / "Depotrix";
}

void notes_pane_command(webview::InvokeRequest request, const CommandEnv& env) {
  const auto app = take_app(request);
  if (!app) return;
  reply_pane(request.resolver, *app, env);
}

void notes_change_command(webview::InvokeRequest request, const CommandEnv& env) {
  const auto app = take_app(request);
  if (!app) return;
  const Arguments args(request);
  auto value = args.value("change");
  if (!take_argument(request, value)) return;
  auto change = read_notes_change(**value);
  if (!change) {
    request.resolver.reject(args.error("change", change.error().message));
    return;
  }
  // A model this computer cannot run is not chosen; the page shows the old
  // choice again. Nothing measured lets any model through.
  if (const auto* model = std::get_if<NotesChange::Model>(&change->change)) {
    // Just a switch to a different, known model is held to the memory limit. Sending the current
    // choice again passes, even if it would not fit.
    if (const auto named = model_named(model->id); named && *named != load_prefs(app->home).notes_model) {
      const depotrix::MemoryBudget budget = budget_of(env);
      if (budget.known() && !fits_memory(*named, budget)) return reply_pane(request.resolver, *app, env);
    }
  }
  // The change is moved from here, so `model`, which points into it, must not be used beyond the
  // block above.
  const auto applied = apply_notes_change(app->home, std::move(*change), *app->clock);
  if (!applied) {
    request.resolver.reject(applied.error().display());
    return;
  }
  // Comes after the new settings are saved, so that whoever gets the message can already read
  // them.
  if (applied->model_changed) nudge_engine(request);
  reply_pane(request.resolver, *app, env);
}

void notes_try_again_command(webview::InvokeRequest request, const CommandEnv& env) {
  const auto app = take_app(request);
  if (!app) return;
  nudge_engine(request);
  reply_pane(request.resolver, *app, env);
}

void delete_notes_model_command(webview::InvokeRequest request, const CommandEnv& env) {
  const auto app = take_app(request);
  if (!app) return;
  auto id = Arguments(request).text("id");
  if (!take_argument(request, id)) return;
  const auto named = model_named(*id);
  // The model in use is not deleted. That case and an unknown id are answered with the present
  // pane, not with an error.
  if (!named || *named == load_prefs(app->home).notes_model) return reply_pane(request.resolver, *app, env);

  // Names the object behind the row's pointer, not a local. The lambda below captures it by
  // reference and may run after this function has returned.
  const depotrix::ModelDescriptor& descriptor = *notes_model_row(*named).descriptor;
  (void)platform::remove_folder_tree(depotrix::model_folder(descriptor, app->home / "Models"));

  // The store may wait on another program's maintenance lock, so the release
  // and the answer run on the blocking pool when there is one.
  const auto services = services_of(request);
  // Services are fetched before this line because the request moves into the lambda. What is
  // needed from `env` is worked out now and kept by value, since `env` is just a reference that
  // may be gone by the time the lambda runs; the copied `app` pointer keeps the app alive.
  auto release = [request = std::move(request), app, &descriptor, store_home = model_store_home_of(env, app->home),
                  budget = budget_of(env)]() mutable {
    (void)depotrix::delete_store_model(store_home, descriptor, application_identifier, *app->clock);
    reply_with(request.resolver, Outcome<NotesPane>(build_notes_pane(*app, {store_home, budget})), write_notes_pane);
  };
  // Without a runtime the work runs on this thread, and the reply waits for the store.
  if (services && services->runtime) {
    (void)services->runtime->spawn_blocking(std::move(release));
  } else {
    release();
  }
}

void set_export_folder_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  auto folder = Arguments(request).name_text("folder");
  if (!take_argument(request, folder)) return;
  const std::string_view trimmed = trim_white_space_keeping_zwsp(*folder);
  std::optional<std::string> saved;
  // A blank folder leaves this unset, which clears the stored folder. The text is copied because
  // `trimmed` is merely a view into the argument.
  if (!trimmed.empty()) saved = std::string(trimmed);
  Prefs prefs = load_prefs(app->home);
  prefs.export_folder = saved;
  if (auto written = save_prefs(app->home, prefs, *app->clock); !written) {
    request.resolver.reject(written.error().display());
    return;
  }
  reply_optional_text(request.resolver, Outcome<std::optional<std::string>>(std::move(saved)));
}

void export_all_to_folder_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  const Prefs prefs = load_prefs(app->home);
  const std::string saved = prefs.export_folder.value_or("");
  // A view into `saved`, which therefore has to stay alive through the loop. A stored value that
  // is blank after trimming counts as no folder: nothing is listed and the count is 0.
  const std::string_view folder = trim_white_space_keeping_zwsp(saved);
  std::uint64_t written = 0;
  if (!folder.empty()) {
    // A notes file holds no turn, so the turns are only checked, as the
    // full read checks them: the same calls are written, without building
    // every call's transcript.
    for (const Meeting& meeting : list_meetings_without_turns(app->home)) {
      // Calls without notes are neither written nor counted: five calls, two of them without
      // notes, give 3.
      if (!meeting.notes) continue;
      // The first file that fails ends the export with an error and no count; files written before
      // it stay in the folder.
      if (auto file = write_notes_file(platform::Path(std::string(folder)), meeting); !file) {
        request.resolver.reject(file.error().display());
        return;
      }
      ++written;
    }
  }
  reply_count(request.resolver, Outcome<std::uint64_t>(written));
}

}  // namespace yolt::window
