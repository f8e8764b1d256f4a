#pragma once
// The wrappers of the notes pane's commands and of the Markdown export.

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

// The model store's home for a data home (`CommandEnv::model_store_home`;
// without one, `Depotrix` in the data home).
platform::Path model_store_home_of(const CommandEnv& env, const platform::Path& home);

void notes_pane_command(webview::InvokeRequest request, const CommandEnv& env);
void notes_change_command(webview::InvokeRequest request, const CommandEnv& env);
void notes_try_again_command(webview::InvokeRequest request, const CommandEnv& env);
void delete_notes_model_command(webview::InvokeRequest request, const CommandEnv& env);
void set_export_folder_command(webview::InvokeRequest request, const CommandEnv& env);
void export_all_to_folder_command(webview::InvokeRequest request, const CommandEnv& env);

}  // namespace yolt::window
