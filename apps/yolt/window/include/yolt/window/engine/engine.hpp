#pragma once
// The engine executable and its verbs. Every run gets YOLT_HOME set to the
// data home, the null device as input and each argument as one item; the
// waited runs block their thread (a job on the blocking pool) until the
// engine exits.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "yolt/core/constants.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/process.hpp"
#include "yolt/platform/runtime.hpp"
#include "yolt/webview/invoke.hpp"

namespace yolt::window {

using platform::Path;

// The engine's file name: "Yolt.exe" on Windows, "Yolt" here.
inline constexpr std::string_view engine_file_name = kEngineFileBesideWindow;

// The engine beside `own_exe` when something is there, else the bare name
// (found on PATH when it is started).
Path engine_beside(const std::optional<Path>& own_exe);
// engine_beside this program's own executable, found anew on every call.
Path engine_exe_path();

// How the engine is started: where it is found (for every run anew) and
// changes to the environment besides YOLT_HOME (tests give a PATH).
struct EngineRunner {
  std::function<Path()> locate = engine_exe_path;
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

struct UpdateCheck {
  std::string current;
  std::optional<std::string> available;
  friend bool operator==(const UpdateCheck&, const UpdateCheck&) = default;
};
// {"current":"0.2.5","available":null}: keys in this order.
std::string update_check_json(const UpdateCheck& check);

// The error of a waited run is a plain text the page shows as it is.
template <class T>
using EngineResult = std::expected<T, std::string>;

EngineResult<UpdateCheck> check_update_task(const Path& home, const EngineRunner& engine = {});
// True when the engine exited with 0.
EngineResult<bool> apply_update_task(const Path& home, const EngineRunner& engine = {});
EngineResult<std::string> ask_call_task(const Path& home, const std::string& id, const std::string& recipe,
                                        const std::string& question, const EngineRunner& engine = {});
EngineResult<void> rewrite_notes_task(const Path& home, const std::string& id, const std::string& template_name,
                                      const EngineRunner& engine = {});
// A call id from a page goes to the engine as the folder it works in: none
// when it is one plain name that can't be read as an option, else the
// refusal's text ("<id> is not a call").
std::optional<std::string> refused_call_id(std::string_view id);

// Starts the model manager and leaves it running; a failure to start is dropped.
void open_model_manager(const Path& home, const EngineRunner& engine = {});

// The asynchronous page commands over the engine: each moves the request into
// a task on `runtime`, which takes the app state, reads the arguments, runs
// the engine as a job on the blocking pool and answers from there.
// check_for_updates: UpdateCheck; apply_app_update: a boolean; ask_call
// (`id`, `recipe`, `question`): the answer text (an id refused by
// refused_call_id fails without running the engine).
void check_for_updates(webview::InvokeRequest request, platform::Runtime& runtime, EngineRunner engine = {});
void apply_app_update(webview::InvokeRequest request, platform::Runtime& runtime, EngineRunner engine = {});
void ask_call(webview::InvokeRequest request, platform::Runtime& runtime, EngineRunner engine = {});

struct Yolt;
// The call page's answer for a call after a change: its `Call` view model
// as JSON, or "null" when the call can't be read.
using CallAnswer = std::function<std::string(const Yolt& app, const std::string& id)>;

// rewrite_notes (`id`, `template`): the engine rewrites the call's notes;
// then `call_answer` reads the call again, on the worker, as the engine
// left it. An id refused by refused_call_id fails without an engine run.
void rewrite_notes(webview::InvokeRequest request, platform::Runtime& runtime, CallAnswer call_answer,
                   EngineRunner engine = {});

}  // namespace yolt::window
