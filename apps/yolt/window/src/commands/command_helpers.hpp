#pragma once
// What every command wrapper starts with: the app state and the shell's
// services from the state store, and each argument read or answered.

#include <memory>
#include <utility>

#include "yolt/webview/invoke.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/commands/models_shapes.hpp"
#include "yolt/window/startup/services.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

// The app state from the state store, or (answered) the text that it is missing.
inline std::shared_ptr<const Yolt> take_app(webview::InvokeRequest& request) {
  auto state = request.app.state<Yolt>();
  if (!state) {
    request.resolver.reject(state.error().message);
    return nullptr;
  }
  return std::move(*state);
}

// True with the argument read; false once its error has been answered.
template <class T>
bool take_argument(webview::InvokeRequest& request, Outcome<T>& read) {
  if (read) return true;
  request.resolver.reject(read.error());
  return false;
}

// The shell's services, or none (no login item, no runtime) in a state store
// that holds none.
inline std::shared_ptr<const ShellServices> services_of(const webview::InvokeRequest& request) {
  return request.app.try_state<ShellServices>();
}

// The registry the microphone consent is read from: the process's, else an
// empty one (every value missing: the microphone counts as allowed).
inline const platform::Registry& consent_registry(const CommandEnv& env) {
  static const platform::MemoryRegistry none;
  return env.registry ? *env.registry : none;
}

}  // namespace yolt::window
