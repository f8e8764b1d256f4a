/*
 * Answers the page's requests about the call list and single calls. A command takes its arguments
 * first, and a helper that fails has already answered, so the command just returns. It then
 * changes the record on disk and, in most cases, replies with the call page built afresh from what
 * was saved. The reply is null where there was nothing to change or no page to show. Side work
 * such as the memory index follows the save and does not undo it.
 */
#include "notes/call_page_commands.hpp"

#include <optional>
#include <string>

#include "yolt/core/record/call_document.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting_edits.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/index_reindex.hpp"
#include "yolt/core/memory/person_passes.hpp"
#include "yolt/core/notes/markdown.hpp"
#include "yolt/core/notes/notes_file.hpp"
#include "yolt/core/notes/vocab.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/prefs/settings_changes.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/tray_host.hpp"
#include "yolt/window/notes/call_page_view.hpp"
#include "yolt/window/notes/people_views.hpp"
#include "yolt/window/commands/arguments.hpp"

#include "commands/command_helpers.hpp"
#include "notes/people_commands.hpp"

namespace yolt::window {

namespace {

// Reads the call again from disk, so the page shows the saved state. A call that can't be loaded
// is answered with null.
void reply_call(webview::InvokeRequest& request, const Yolt& app, std::string_view id) {
  reply_with(request.resolver,
             Outcome<std::optional<CallPage>>(build_call_view(app, id, request.app.offers_share_sheet())), write_call);
}

void reply_no_call(webview::InvokeRequest& request) { request.resolver.resolve_json("null"); }

// The changed call into the index, when memory is on; failures are dropped.
void reindex_when_memory_on(const Yolt& app, const Prefs& prefs, std::string_view id) {
  if (!memory_is_on(prefs)) return;
  auto index = ensure_memory_index(app.home, default_call_labels());
  if (index) (void)reindex_meeting(*index, id, app.clock->now());
}

// For the id "abc" the text is "abc: not found".
std::string not_found(std::string_view id) {
  std::string text(id);
  text += ": not found";
  return text;
}

// The app state and the call id, or false once the failure is answered.
struct CallRequest {
  std::shared_ptr<const Yolt> app;
  std::string id;
};
// None means the request has been answered, so callers return at once. The app state is checked
// before the id.
std::optional<CallRequest> take_call(webview::InvokeRequest& request, const Arguments& args) {
  auto app = take_app(request);
  if (!app) return std::nullopt;
  auto id = args.name_text("id");
  if (!take_argument(request, id)) return std::nullopt;
  return CallRequest{std::move(app), std::move(*id)};
}

// One body for two flags: true sets whether the call is left out of memory, false whether it is
// kept from agents. Only the memory flag touches the index.
void set_flag_command(webview::InvokeRequest request, bool memory_flag) {
  const Arguments args(request);
  const auto call = take_call(request, args);
  if (!call) return;
  // Read before anything is saved, so a bad argument leaves the call as it was.
  auto out = args.boolean("out");
  if (!take_argument(request, out)) return;
  const Yolt& app = *call->app;
  const auto saved =
      memory_flag ? set_call_left_out(app.home, call->id, *out) : set_call_agents_out(app.home, call->id, *out);
  if (!saved) return reply_no_call(request);
  if (memory_flag) reindex_when_memory_on(app, load_prefs(app.home), call->id);
  reply_call(request, app, call->id);
}

Outcome<void> save_scratchpad(const Yolt& app, std::string_view id, const std::string& text) {
  std::optional<Meeting> call = load_meeting(app.home, id);
  if (!call) return std::unexpected(not_found(id));
  // Trimming only decides whether there is any text. Blank text removes the scratchpad, while " hi
  // " is stored with its spaces.
  if (trim_white_space_keeping_zwsp(text).empty()) {
    call->scratchpad.reset();
  } else {
    call->scratchpad = text;
  }
  if (auto saved = save_meeting(app.home, *call); !saved) return std::unexpected(saved.error().display());
  return {};
}

// The user's edit of the notes, saved first; the words it taught, the notes
// file and the index follow, and their failures lose only themselves.
Outcome<void> save_notes_edit(const Yolt& app, std::string_view id, std::string_view markdown) {
  std::optional<Meeting> call = load_meeting(app.home, id);
  if (!call) return std::unexpected(not_found(id));
  // The notes the edit is measured against. A call without notes gets empty ones that carry just
  // its title.
  Notes previous;
  if (call->notes) {
    previous = *call->notes;
  } else {
    previous.title = call_title_plain(*call);
  }
  // Taken from the notes as they were, since the words to learn are found by comparing this text
  // with the edited one.
  const std::string started_from = notes::notes_to_markdown(previous);
  std::optional<Notes> edited = notes::notes_from_markdown(markdown, previous);
  // Stops before the save, so text that yields no notes can't replace the ones on disk.
  if (!edited) return std::unexpected(std::string("empty notes"));
  // Names are not taken from the edited text: they carry over from the old notes, or stay unset
  // when there were none.
  edited->names = call->notes ? previous.names : std::nullopt;
  call->notes = std::move(*edited);
  if (auto saved = save_meeting(app.home, *call); !saved) return std::unexpected(saved.error().display());

  // Read once, before the loop adds words, so the export folder and the memory setting below come
  // from this same reading.
  const Prefs prefs = load_prefs(app.home);
  for (std::string& word : notes::learn_words_from_edit(started_from, markdown, prefs.words))
    (void)apply_notes_change(app.home, NotesChange{NotesChange::AddWord{std::move(word)}}, *app.clock);
  if (prefs.export_folder) {
    // A folder setting of blanks only counts as no export.
    const std::string_view folder = trim_whitespace(*prefs.export_folder);
    if (!folder.empty()) (void)write_notes_file(Path(std::string(folder)), *call);
  }
  reindex_when_memory_on(app, prefs, id);
  return {};
}

}  // namespace

void calls_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  // Lives until the command returns, so the records that build_calls_list puts in it are still
  // held while the reply is written.
  AfterReply after;
  reply_with(request.resolver, Outcome<CallsList>(build_calls_list(*app, &after)), write_calls_list);
}

void call_command(webview::InvokeRequest request, const CommandEnv&) {
  const Arguments args(request);
  const auto call = take_call(request, args);
  if (!call) return;
  reply_call(request, *call->app, call->id);
}

void try_again_command(webview::InvokeRequest request, const CommandEnv&) {
  const Arguments args(request);
  const auto call = take_call(request, args);
  if (!call) return;
  // No retry means no message to the engine either; the page gets null.
  if (!retry_failed_meeting(call->app->home, call->id)) return reply_no_call(request);
  // The engine writes the notes again once it hears of it; a missing tray
  // host window is an engine that is not running, which sees it at start.
  if (const auto services = services_of(request); services && services->tray)
    (void)services->tray->post(platform::tray_host_class, {platform::wm_app + 5, 0, 0});
  reply_call(request, *call->app, call->id);
}

void name_voice_command(webview::InvokeRequest request, const CommandEnv&) {
  const Arguments args(request);
  const auto call = take_call(request, args);
  if (!call) return;
  auto label = args.text("label");
  // Both texts are taken before the call is changed, so a missing name can't leave half an edit.
  if (!take_argument(request, label)) return;
  auto name = args.text("name");
  if (!take_argument(request, name)) return;
  const Yolt& app = *call->app;
  const auto saved = name_voice_in_call(app.home, call->id, *label, *name, app.clock->now());
  if (!saved) return reply_no_call(request);
  // Looks for the first voice that has this label and a name, and stops there. The name is applied
  // beyond this call only if that voice is tied to a person.
  if (saved->voices)
    for (const Voice& voice : *saved->voices) {
      if (voice.label != *label || !voice.name) continue;
      if (voice.person) apply_voice_name(app, *voice.person);
      break;
    }
  reply_call(request, app, call->id);
}

void tick_step_command(webview::InvokeRequest request, const CommandEnv&) {
  const Arguments args(request);
  const auto call = take_call(request, args);
  if (!call) return;
  auto index = args.count("index");
  if (!take_argument(request, index)) return;
  // Null tells the page that no step changed; otherwise it gets the whole page again.
  if (toggle_action_done(call->app->home, call->id, *index) == TickResult::unchanged) return reply_no_call(request);
  reply_call(request, *call->app, call->id);
}

void leave_out_command(webview::InvokeRequest request, const CommandEnv&) {
  set_flag_command(std::move(request), true);
}

void call_agents_out_command(webview::InvokeRequest request, const CommandEnv&) {
  set_flag_command(std::move(request), false);
}

void delete_call_command(webview::InvokeRequest request, const CommandEnv&) {
  const Arguments args(request);
  const auto call = take_call(request, args);
  if (!call) return;
  // The index is opened first, and a failure to open it stops the deletion, so the call isn't
  // removed with its index entries left unhandled. Having no index is fine: a null pointer is
  // passed on.
  auto index = memory_index_if_any(*call->app);
  if (!index) return request.resolver.reject(index.error());
  if (auto deleted = delete_meeting(call->app->home, call->id, index_or_null(*index)); !deleted)
    return request.resolver.reject(index_error_text(deleted.error()));
  request.resolver.resolve_json("null");
}

// It is the file's existence that counts: build_call_view looks only for the path and doesn't read
// the "1".
void dismiss_upgrade_banner_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  // The banner staying is all a failure costs, so none is reported.
  if (create_folders(app->home)) (void)platform::write_whole_file(app->home / upgrade_dismissed_file_name, "1\n");
  request.resolver.resolve_json("null");
}

void save_scratchpad_command(webview::InvokeRequest request, const CommandEnv&) {
  const Arguments args(request);
  const auto call = take_call(request, args);
  if (!call) return;
  auto text = args.text("text");
  if (!take_argument(request, text)) return;
  reply_null(request.resolver, save_scratchpad(*call->app, call->id, *text));
}

void notes_markdown_command(webview::InvokeRequest request, const CommandEnv&) {
  const Arguments args(request);
  const auto call = take_call(request, args);
  if (!call) return;
  // A missing call and a call without notes look the same to the page: no text in either case.
  const std::optional<Meeting> meeting = load_meeting_with_asides(call->app->home, call->id);
  std::optional<std::string> markdown;
  if (meeting && meeting->notes) markdown = notes::notes_to_markdown(*meeting->notes);
  reply_optional_text(request.resolver, markdown);
}

void save_notes_edit_command(webview::InvokeRequest request, const CommandEnv&) {
  const Arguments args(request);
  const auto call = take_call(request, args);
  if (!call) return;
  auto markdown = args.text("markdown");
  if (!take_argument(request, markdown)) return;
  // The error text reaches the page as it is, "empty notes" for one. The page is built only after
  // a successful save.
  if (auto saved = save_notes_edit(*call->app, call->id, *markdown); !saved)
    return request.resolver.reject(saved.error());
  reply_call(request, *call->app, call->id);
}

}  // namespace yolt::window
