#pragma once
// The wrappers of the welcome window's commands, and of `open_mic_settings`
// (which the welcome page and the calls pane both send).

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

void welcome_status_command(webview::InvokeRequest request, const CommandEnv& env);
void set_welcome_name_command(webview::InvokeRequest request, const CommandEnv& env);
void finish_welcome_command(webview::InvokeRequest request, const CommandEnv& env);
void open_settings_command(webview::InvokeRequest request, const CommandEnv& env);
void open_mic_settings_command(webview::InvokeRequest request, const CommandEnv& env);

}  // namespace yolt::window
