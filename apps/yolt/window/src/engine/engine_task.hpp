#pragma once
// The shape of the asynchronous page commands: the app state and the
// arguments read in a task on the runtime, the work run as a job on the
// blocking pool, one answer from there.

#include <utility>

#include "yolt/platform/runtime.hpp"
#include "yolt/webview/invoke.hpp"
#include "yolt/window/startup/app_state.hpp"

namespace yolt::window {

// `read_args(request)` gives the arguments or the framework's error;
// `run(home, args)` an EngineResult; `answer(value)` the reply's JSON text.
template <class ReadArgs, class Run, class Answer>
void engine_command_task(webview::InvokeRequest request, platform::Runtime& runtime, ReadArgs read_args, Run run,
                         Answer answer) {
  (void)runtime.spawn([request = std::move(request), &runtime, read_args = std::move(read_args), run = std::move(run),
                       answer = std::move(answer)]() mutable {
    auto state = request.app.state<Yolt>();
    if (!state) return request.resolver.reject(state.error().message);
    auto args = read_args(request);
    if (!args) return request.resolver.reject(args.error().message);
    auto job = runtime.spawn_blocking(
        [home = (*state)->home, args = std::move(*args), run = std::move(run)] { return run(home, args); });
    auto done = job.join();
    if (!done) return request.resolver.reject(done.error().display());
    if (!*done) return request.resolver.reject(done->error());
    request.resolver.resolve_json(answer(**done));
  });
}

}  // namespace yolt::window
