/*
 * Entry points for the requests that show the agents pane, connect or revoke an agent, switch
 * reading on or off, pause it and open the access log. Each takes its request by value and answers
 * through the resolver inside it.
 */
#pragma once
// The wrappers of the agents pane's commands.

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

void agents_command(webview::InvokeRequest request, const CommandEnv& env);
void connect_command(webview::InvokeRequest request, const CommandEnv& env);
void connect_name_command(webview::InvokeRequest request, const CommandEnv& env);
void connect_sheet_command(webview::InvokeRequest request, const CommandEnv& env);
void log_command(webview::InvokeRequest request, const CommandEnv& env);
void pause_command(webview::InvokeRequest request, const CommandEnv& env);
void revoke_command(webview::InvokeRequest request, const CommandEnv& env);
void set_on_command(webview::InvokeRequest request, const CommandEnv& env);
void unpause_command(webview::InvokeRequest request, const CommandEnv& env);

}  // namespace yolt::window
