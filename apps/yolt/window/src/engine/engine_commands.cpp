/*
 * Four page commands, each with the same first step: runtime_services finds the shell's services
 * or rejects the request, and the command then only returns. After that the request is moved away
 * and the reply is made wherever it went. Import has its own task here, made of two jobs on the
 * blocking pool, while the audio mix goes through engine_command_task. Asking and rewriting pass
 * the request on with the runtime and the engine.
 */
#include "engine/engine_commands.hpp"

#include <utility>

#include "qev/words/words.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/webview/args.hpp"
#include "yolt/window/notes/call_page_view.hpp"
#include "yolt/window/engine/engine_import.hpp"

#include "commands/command_helpers.hpp"
#include "engine/engine_task.hpp"

namespace yolt::window {
namespace {

using Services = std::shared_ptr<const ShellServices>;

// The shell's services with their runtime, or (answered) none.
Services runtime_services(webview::InvokeRequest& request) {
  // The reject happens here, so a null result means the request already has its answer and the
  // caller must not send another.
  auto services = services_of(request);
  if (!services || !services->runtime) {
    request.resolver.reject("the async runtime is not available");
    return nullptr;
  }
  return services;
}

// Going through a JSON value adds the quotes and escapes: the text a"b comes out as "a\"b".
std::string json_text(const std::string& text) { return json::to_compact(json::Value(text)); }

// Import: the Open dialog on the user-interface thread (waited for on the
// blocking pool), then the import job; a call id nudges the engine.
void import_recording(webview::InvokeRequest request, Services services) {
  // Taken before services is moved into the task: after the move the local pointer is null and
  // could not be read.
  platform::Runtime& runtime = *services->runtime;
  (void)runtime.spawn([request = std::move(request), services = std::move(services), &runtime]() mutable {
    const auto app = take_app(request);
    if (!app) return;
    const std::string title = qev::words::localize(app->words, import_dialog_title);
    // The job borrows request and title by reference, which holds only because join() waits here
    // before either of them goes away.
    auto chosen = runtime
                      .spawn_blocking([&request, &title]() -> webview::Result<std::optional<std::string>> {
                        const auto owner = request.app.window(request.window);
                        if (!owner) return std::optional<std::string>();
                        return request.app.open_file_dialog(*owner, title, import_dialog_filters());
                      })
                      .join();
    // Three layers, outermost first: the job itself failed, the dialog failed, or there is no
    // path. The last (a window that is gone, or no file chosen) is no error and answers null.
    if (!chosen) return request.resolver.reject(chosen.error().display());
    if (!*chosen) return request.resolver.reject(chosen->error().message);
    if (!**chosen) return request.resolver.resolve_json("null");

    auto imported =
        runtime
            .spawn_blocking([home = app->home, file = Path(***chosen), now = app->clock->now(),
                             tools = services->tools] { return import_recording_task(home, file, now, tools); })
            .join();
    if (!imported) return request.resolver.reject(imported.error().display());
    if (!*imported) return request.resolver.reject(imported->error());
    // Posted only after the import has succeeded, which includes a file that was imported before.
    // The result is dropped, so the page gets its id even when the post fails.
    if (services->tray) (void)platform::post_to_tray_host(*services->tray, 5);
    request.resolver.resolve_json(json_text(**imported));
  });
}

}  // namespace

void ask_call_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto services = runtime_services(request);
  if (!services) return;
  ask_call(std::move(request), *services->runtime, services->engine);
}

void call_audio_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto services = runtime_services(request);
  if (!services) return;
  // No URL, meaning no call record or two empty tracks, answers null and not an error.
  engine_command_task(
      std::move(request), *services->runtime,
      [](const webview::InvokeRequest& request) { return webview::arg_text(request, "id"); },
      [](const Path& home, const std::string& id) { return mix_call_audio(home, id); },
      [](const std::optional<std::string>& url) { return url ? json_text(*url) : std::string("null"); });
}

void import_recording_command(webview::InvokeRequest request, const CommandEnv&) {
  auto services = runtime_services(request);
  if (!services) return;
  import_recording(std::move(request), std::move(services));
}

void rewrite_notes_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto services = runtime_services(request);
  if (!services) return;
  // The share sheet flag is read now because request is moved away below, while the lambda runs
  // later.
  const auto call_answer = [share_sheet = request.app.offers_share_sheet()](const Yolt& app, const std::string& id) {
    std::string out;
    write_call(build_call_view(app, id, share_sheet), out);
    return out;
  };
  rewrite_notes(std::move(request), *services->runtime, call_answer, services->engine);
}

}  // namespace yolt::window
