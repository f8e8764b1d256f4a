#pragma once
// The wrappers of the calls pane's commands.

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

void calls_pane_command(webview::InvokeRequest request, const CommandEnv& env);
void calls_change_command(webview::InvokeRequest request, const CommandEnv& env);
void retry_voice_models_command(webview::InvokeRequest request, const CommandEnv& env);

}  // namespace yolt::window
