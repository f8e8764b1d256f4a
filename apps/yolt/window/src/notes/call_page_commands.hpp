/*
 * Each command takes over its request and returns nothing: the outcome goes to the page through
 * the request's resolver.
 */
#pragma once
// The wrappers of the notes window's call list and call page commands.

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

void call_command(webview::InvokeRequest request, const CommandEnv& env);
void call_agents_out_command(webview::InvokeRequest request, const CommandEnv& env);
void calls_command(webview::InvokeRequest request, const CommandEnv& env);
// Rejects when the memory index can't be opened, and then deletes nothing.
void delete_call_command(webview::InvokeRequest request, const CommandEnv& env);
void dismiss_upgrade_banner_command(webview::InvokeRequest request, const CommandEnv& env);
// Changes the memory flag and refreshes the index; call_agents_out_command shares its code but
// leaves the index alone.
void leave_out_command(webview::InvokeRequest request, const CommandEnv& env);
void name_voice_command(webview::InvokeRequest request, const CommandEnv& env);
void notes_markdown_command(webview::InvokeRequest request, const CommandEnv& env);
void save_notes_edit_command(webview::InvokeRequest request, const CommandEnv& env);
void save_scratchpad_command(webview::InvokeRequest request, const CommandEnv& env);
void tick_step_command(webview::InvokeRequest request, const CommandEnv& env);
// Answers null when the call can't be retried, otherwise the rebuilt page.
void try_again_command(webview::InvokeRequest request, const CommandEnv& env);

}  // namespace yolt::window
