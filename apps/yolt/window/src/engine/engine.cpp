/*
 * Runs the engine program as a child process and turns its exit status and output into answers for
 * page commands. The task functions do the run itself and give back a value or an error text. The
 * command functions hand such a task to engine_command_task in three parts: a reader for the
 * arguments, a job that receives the data home, and a writer that makes the JSON answer. The
 * engine's command line and environment are built in one place for all of these runs.
 */
#include "yolt/foundation/text.hpp"
#include "yolt/window/engine/engine.hpp"

#include <fmt/format.h>

#include "yolt/foundation/json.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/machine.hpp"
#include "yolt/platform/utf8.hpp"
#include "yolt/webview/args.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/settings/settings_general.hpp"

#include "engine/engine_task.hpp"

namespace yolt::window {
namespace {

// A locate function in the runner wins over the search beside this program and is asked again for
// each run. Arguments stay a list, so a question with spaces or quotes needs no quoting here.
platform::Command engine_command(const Path& home, const EngineRunner& engine, std::vector<std::string> args) {
  platform::Command command;
  command.program = engine.locate ? engine.locate() : engine_exe_path();
  command.args = std::move(args);
  command.env = engine.env;
  // Also when the data home came from the default rule: the engine must use ours.
  command.env.emplace_back("YOLT_HOME", home.string());
  // With a null input, an engine that reads from it meets the end at once instead of waiting.
  command.input = platform::Stdio::null;
  command.no_window = true;
  return command;
}

// A waited run with both streams captured.
std::expected<platform::Output, std::string> run_captured(const Path& home, const EngineRunner& engine,
                                                          std::vector<std::string> args) {
  auto command = engine_command(home, engine, std::move(args));
  command.output = platform::Stdio::pipe;
  command.error = platform::Stdio::pipe;
  auto output = platform::run_process(command);
  if (!output) return std::unexpected(output.error().display());
  return std::move(*output);
}

// Engine output may hold broken UTF-8, which is made valid here because the text ends up in a JSON
// answer. Trimming drops the line break that usually ends a program's output.
std::string stream_text(std::string_view bytes) {
  return std::string(trim_white_space_keeping_zwsp(platform::lossy_utf8(bytes)));
}

}  // namespace

// Looks in the directory of this program first. When its path is unknown or no engine file is
// there, the bare file name is returned, which leaves finding it to the process start.
Path engine_beside(const std::optional<Path>& own_exe) {
  if (own_exe && own_exe->has_parent_path()) {
    Path beside = own_exe->parent_path() / std::string(engine_file_name);
    if (platform::path_exists(beside)) return beside;
  }
  return Path(std::string(engine_file_name));
}

Path engine_exe_path() { return engine_beside(platform::current_exe_path()); }

// Doubled braces are fmt's way to write single ones. Both texts pass through the JSON writer, so
// quotes in them are escaped: current "1.0" with nothing available gives
// {"current":"1.0","available":null}.
std::string update_check_json(const UpdateCheck& check) {
  return fmt::format(R"({{"current":{},"available":{}}})", json::to_compact(json::Value(check.current)),
                     check.available ? json::to_compact(json::Value(*check.available)) : "null");
}

// A run that can't start, an unsuccessful exit and output that isn't JSON are errors. Valid JSON
// with missing or wrongly typed members is not: output of {} gives this program's own version as
// current and no update.
EngineResult<UpdateCheck> check_update_task(const Path& home, const EngineRunner& engine) {
  auto output = run_captured(home, engine, {"--check-update"});
  if (!output) return std::unexpected(output.error());
  if (!output->status.success()) return std::unexpected(std::string("check failed"));
  auto value = json::parse_value(output->out);
  if (!value) return std::unexpected(value.error().message);
  UpdateCheck check{std::string(program_version), std::nullopt};
  if (value->is_object()) {
    if (auto current = value->find("current"); current != value->end() && current->is_string()) {
      check.current = current->get<std::string>();
    }
    if (auto available = value->find("available"); available != value->end() && available->is_string()) {
      check.available = available->get<std::string>();
    }
  }
  return check;
}

// Waits for the exit status without capturing output. An engine that ran and ended unsuccessfully
// gives false; an error means it couldn't be started or waited for.
EngineResult<bool> apply_update_task(const Path& home, const EngineRunner& engine) {
  auto child = platform::start_process(engine_command(home, engine, {"--apply-update"}));
  if (!child) return std::unexpected(child.error().display());
  auto status = child->wait();
  if (!status) return std::unexpected(status.error().display());
  return status->success();
}

EngineResult<std::string> ask_call_task(const Path& home, const std::string& id, const std::string& recipe,
                                        const std::string& question, const EngineRunner& engine) {
  auto output = run_captured(home, engine, {"--ask", id, recipe, question});
  if (!output) return std::unexpected(output.error());
  if (output->status.success()) return stream_text(output->out);
  std::string error = stream_text(output->err);
  // The engine's own message is preferred, and the fixed text keeps the error from being blank
  // when the engine wrote nothing.
  return std::unexpected(error.empty() ? std::string("ask failed") : std::move(error));
}

// The engine's output is ignored on success, since the caller reads the rewritten call afterwards.
EngineResult<void> rewrite_notes_task(const Path& home, const std::string& id, const std::string& template_name,
                                      const EngineRunner& engine) {
  auto output = run_captured(home, engine, {"--rewrite", id, template_name});
  if (!output) return std::unexpected(output.error());
  if (output->status.success()) return {};
  std::string error = stream_text(output->err);
  return std::unexpected(error.empty() ? std::string("rewrite failed") : std::move(error));
}

// Nothing means the id is accepted; a text is the refusal. The id goes to the engine as a
// command-line argument, where a leading dash could be taken for an option, so "-x" gives "-x is
// not a call".
std::optional<std::string> refused_call_id(std::string_view id) {
  if (is_plain_call_id(id) && !id.starts_with('-')) return std::nullopt;
  return fmt::format("{} is not a call", id);
}

// Returns without waiting for the engine, and the result of the start is discarded, so the caller
// isn't told of it.
void open_model_manager(const Path& home, const EngineRunner& engine) {
  (void)platform::start_detached(engine_command(home, engine, {"--models"}));
}

namespace {

// Lets commands without arguments use the same three-part task; reading it can't fail.
struct NoArgs {};
webview::Result<NoArgs> no_args(const webview::InvokeRequest&) { return NoArgs{}; }

}  // namespace

void check_for_updates(webview::InvokeRequest request, platform::Runtime& runtime, EngineRunner engine) {
  engine_command_task(
      std::move(request), runtime, no_args,
      [engine = std::move(engine)](const Path& home, NoArgs) { return check_update_task(home, engine); },
      update_check_json);
}

void apply_app_update(webview::InvokeRequest request, platform::Runtime& runtime, EngineRunner engine) {
  engine_command_task(
      std::move(request), runtime, no_args,
      [engine = std::move(engine)](const Path& home, NoArgs) { return apply_update_task(home, engine); },
      [](bool applied) { return std::string(applied ? "true" : "false"); });
}

// Arguments are read in the order id, recipe, question, and the first one that fails is the one
// reported.
void ask_call(webview::InvokeRequest request, platform::Runtime& runtime, EngineRunner engine) {
  struct Question {
    std::string id, recipe, question;
  };
  auto read = [](const webview::InvokeRequest& request) -> webview::Result<Question> {
    auto id = webview::arg_text(request, "id");
    if (!id) return std::unexpected(id.error());
    auto recipe = webview::arg_text(request, "recipe");
    if (!recipe) return std::unexpected(recipe.error());
    auto question = webview::arg_text(request, "question");
    if (!question) return std::unexpected(question.error());
    return Question{std::move(*id), std::move(*recipe), std::move(*question)};
  };
  engine_command_task(
      std::move(request), runtime, read,
      [engine = std::move(engine)](const Path& home, const Question& q) -> EngineResult<std::string> {
        // Stands before the task so that no process is started for a refused id.
        if (auto refused = refused_call_id(q.id)) return std::unexpected(std::move(*refused));
        return ask_call_task(home, q.id, q.recipe, q.question, engine);
      },
      [](const std::string& answer) { return json::to_compact(json::Value(answer)); });
}

void rewrite_notes(webview::InvokeRequest request, platform::Runtime& runtime, CallAnswer call_answer,
                   EngineRunner engine) {
  struct Rewrite {
    std::string id, template_name;
  };
  auto read = [](const webview::InvokeRequest& request) -> webview::Result<Rewrite> {
    auto id = webview::arg_text(request, "id");
    if (!id) return std::unexpected(id.error());
    auto template_name = webview::arg_text(request, "template");
    if (!template_name) return std::unexpected(template_name.error());
    return Rewrite{std::move(*id), std::move(*template_name)};
  };
  // The answer is the call as read after the run, so the job gives its id.
  auto app = request.app.try_state<Yolt>();
  // This call moves the request away, so the app state had to be taken from it beforehand.
  engine_command_task(
      std::move(request), runtime, read,
      [engine = std::move(engine)](const Path& home, const Rewrite& r) -> EngineResult<std::string> {
        if (auto refused = refused_call_id(r.id)) return std::unexpected(std::move(*refused));
        // A failed rewrite returns its error in place of the id, so there is no id to read the
        // call by.
        if (auto done = rewrite_notes_task(home, r.id, r.template_name, engine); !done) {
          return std::unexpected(std::move(done.error()));
        }
        return r.id;
      },
      [app = std::move(app), call_answer = std::move(call_answer)](const std::string& id) {
        return call_answer(*app, id);
      });
}

}  // namespace yolt::window
