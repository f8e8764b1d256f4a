#pragma once
// The wrappers of the notes window's engine commands: importing a
// recording, a call's mixed audio, asking about a call, rewriting its notes.
// Each runs on the shell's runtime and answers from a worker.

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

void ask_call_command(webview::InvokeRequest request, const CommandEnv& env);
void call_audio_command(webview::InvokeRequest request, const CommandEnv& env);
void import_recording_command(webview::InvokeRequest request, const CommandEnv& env);
void rewrite_notes_command(webview::InvokeRequest request, const CommandEnv& env);

}  // namespace yolt::window
