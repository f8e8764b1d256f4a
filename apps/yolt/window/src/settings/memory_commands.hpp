#pragma once
// The wrappers of the memory pane's commands.

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

void memory_pane_command(webview::InvokeRequest request, const CommandEnv& env);
void memory_change_command(webview::InvokeRequest request, const CommandEnv& env);

}  // namespace yolt::window
