#pragma once
// What one open request asks for, its text form (the request file between
// two starts of the program), and the window each request builds.

#include <optional>
#include <string>
#include <string_view>

#include "yolt/webview/app.hpp"
#include "yolt/window/startup/app_state.hpp"

namespace yolt::window {

struct WindowRequest {
  enum class Kind { welcome, settings, notes, people };
  Kind kind = Kind::settings;
  std::optional<std::string> call;  // notes: the call to select, carried unchanged

  static WindowRequest welcome() { return {Kind::welcome, std::nullopt}; }
  static WindowRequest settings() { return {Kind::settings, std::nullopt}; }
  static WindowRequest notes(std::optional<std::string> call = std::nullopt) { return {Kind::notes, std::move(call)}; }
  static WindowRequest people() { return {Kind::people, std::nullopt}; }
  friend bool operator==(const WindowRequest&, const WindowRequest&) = default;
};

// "welcome", "settings", "notes", "notes <call id>", "people".
std::string request_text(const WindowRequest& request);
// Words split at runs of Unicode white space: "people", "welcome", "notes"
// (the second word its call); any other first word, or none, is settings.
WindowRequest request_from_text(std::string_view text);

// The window's label: "welcome", "main" (settings) or "notes" (notes and people).
std::string_view window_label(const WindowRequest& request);

// "theme=light", "theme=dark", or nothing for the system's.
std::string_view theme_query(Theme theme);

// Percent-encodes every byte but the unreserved ones (letters, digits, "-",
// ".", "_", "~"), so that a text put into an address query can add no key
// and end nothing.
std::string percent_encode(std::string_view text);

// The page address: "settings.html?theme=dark", "notes.html?call=<id>&", ...
std::string window_page(const WindowRequest& request, Theme theme);

// The whole window: label, page, sizes, switches, title "Yolt", theme and
// browser arguments; built hidden.
webview::WindowOptions window_options(const WindowRequest& request, Theme theme);

}  // namespace yolt::window
