/*
 * Declares the command handlers with one common signature, so that they can be dispatched alike,
 * plus the channel lookup that the general pane is built with. A handler returns nothing: its
 * result or error travels through the resolver inside the request.
 */
#pragma once
// The wrappers of the general pane's and the settings window's commands.

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

// The request comes by value because some handlers move it on to work that outlives the call; the
// environment is only borrowed for the call's duration.
void general_pane_command(webview::InvokeRequest request, const CommandEnv& env);
void set_sound_command(webview::InvokeRequest request, const CommandEnv& env);
void set_updates_command(webview::InvokeRequest request, const CommandEnv& env);
void set_diagnostics_command(webview::InvokeRequest request, const CommandEnv& env);
void set_login_command(webview::InvokeRequest request, const CommandEnv& env);
void tabs_command(webview::InvokeRequest request, const CommandEnv& env);
void pick_tab_command(webview::InvokeRequest request, const CommandEnv& env);
void open_settings_tab_command(webview::InvokeRequest request, const CommandEnv& env);
void fit_command(webview::InvokeRequest request, const CommandEnv& env);
void acknowledgements_command(webview::InvokeRequest request, const CommandEnv& env);
void copy_report_command(webview::InvokeRequest request, const CommandEnv& env);
void copy_command(webview::InvokeRequest request, const CommandEnv& env);
void check_for_updates_command(webview::InvokeRequest request, const CommandEnv& env);
void apply_app_update_command(webview::InvokeRequest request, const CommandEnv& env);

// The channel of the app state's application identifier.
telemetry::Channel app_channel(const Yolt& app);

}  // namespace yolt::window
