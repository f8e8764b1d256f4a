#pragma once
// The wrappers of the devices pane's commands.

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

void devices_pane_command(webview::InvokeRequest request, const CommandEnv& env);
void devices_remove_command(webview::InvokeRequest request, const CommandEnv& env);
void devices_set_voices_command(webview::InvokeRequest request, const CommandEnv& env);
void devices_add_code_command(webview::InvokeRequest request, const CommandEnv& env);

}  // namespace yolt::window
