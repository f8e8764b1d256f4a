#pragma once
// The wrappers of the share and print commands: the print sheet, the texts
// copied and sent, the Markdown and PDF files saved, and the file handed to
// the share sheet.

#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

void print_sheet_command(webview::InvokeRequest request, const CommandEnv& env);
void save_pdf_command(webview::InvokeRequest request, const CommandEnv& env);
void save_share_command(webview::InvokeRequest request, const CommandEnv& env);
void send_notes_command(webview::InvokeRequest request, const CommandEnv& env);
void send_share_command(webview::InvokeRequest request, const CommandEnv& env);
void share_file_command(webview::InvokeRequest request, const CommandEnv& env);
void share_text_command(webview::InvokeRequest request, const CommandEnv& env);

}  // namespace yolt::window
