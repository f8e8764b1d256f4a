#pragma once
// The wrappers of the notes window's people commands: the people list, a
// person's card, the search, opening the people tab, and the changes made
// from a person card.

#include <string_view>

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

void forget_person_command(webview::InvokeRequest request, const CommandEnv& env);
void open_link_command(webview::InvokeRequest request, const CommandEnv& env);
void people_command(webview::InvokeRequest request, const CommandEnv& env);
void person_command(webview::InvokeRequest request, const CommandEnv& env);
void remove_link_command(webview::InvokeRequest request, const CommandEnv& env);
void rename_person_command(webview::InvokeRequest request, const CommandEnv& env);
void search_command(webview::InvokeRequest request, const CommandEnv& env);
void set_agents_out_command(webview::InvokeRequest request, const CommandEnv& env);
void show_people_command(webview::InvokeRequest request, const CommandEnv& env);

// After a person's name changed: offers it for the unnamed voices of ready
// calls that sound like them. A failure leaves one activity-log line.
void apply_voice_name(const Yolt& app, std::string_view person_id);

}  // namespace yolt::window
