/*
 * Turns a window request into the forms the rest of the program needs: a short text for the
 * request file, a window label, a page address with its query, and a window's full options.
 * request_text and request_from_text are the two ends of one hand-over between processes, so a new
 * kind has to be added to both. window_options draws on window_label and window_page, and
 * window_page on theme_query. Notes and people share a label but open different pages.
 */
#include "yolt/window/startup/window_request.hpp"

#include <fmt/format.h>

#include <vector>

#include "yolt/foundation/unicode.hpp"

namespace yolt::window {
namespace {

// The text's words, split at runs of Unicode white space.
std::vector<std::string_view> words_of(std::string_view text) {
  // The views point into the given text, which must outlive them.
  std::vector<std::string_view> words;
  // npos means that no word is open; otherwise this is the byte offset where the current one
  // began. In "notes 42" the blank at byte 5 closes the first word, and the last word is added
  // after the loop.
  std::size_t start = std::string_view::npos;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = unicode::decode(text, at);
    const bool blank = unicode::is_white_space(decoded.cp);
    if (blank && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = at;
    }
    at += decoded.length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

constexpr std::string_view browser_args =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required "
    "--enable-features=msEdgeFluentOverlayScrollbar";

}  // namespace

std::string request_text(const WindowRequest& request) {
  switch (request.kind) {
    case WindowRequest::Kind::welcome: return "welcome";
    case WindowRequest::Kind::settings: return "settings";
    case WindowRequest::Kind::people: return "people";
    case WindowRequest::Kind::notes: return request.call ? fmt::format("notes {}", *request.call) : "notes";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new kind is not handled.
  return "settings";
}

// Does not fail: empty or blank text and an unknown first word all mean settings. Surplus words
// are ignored, so "notes 42 x" asks for call 42.
WindowRequest request_from_text(std::string_view text) {
  const auto words = words_of(text);
  if (words.empty()) return WindowRequest::settings();
  if (words[0] == "people") return WindowRequest::people();
  if (words[0] == "welcome") return WindowRequest::welcome();
  if (words[0] == "notes") {
    if (words.size() > 1) return WindowRequest::notes(std::string(words[1]));
    return WindowRequest::notes();
  }
  return WindowRequest::settings();
}

std::string_view window_label(const WindowRequest& request) {
  switch (request.kind) {
    case WindowRequest::Kind::welcome: return "welcome";
    case WindowRequest::Kind::settings: return "main";
    case WindowRequest::Kind::notes:
    case WindowRequest::Kind::people: return "notes";
  }
  return "main";
}

// The system theme adds nothing to the query, which leaves the choice to the page.
std::string_view theme_query(Theme theme) {
  switch (theme) {
    case Theme::light: return "theme=light";
    case Theme::dark: return "theme=dark";
    case Theme::system: return "";
  }
  return "";
}

// Works on bytes, not characters, so one UTF-8 character can become several escapes: "é 1" gives
// "%C3%A9%201".
std::string percent_encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // A plain char may be signed; without the cast, bytes from 0x80 up could be negative and
    // format wrongly.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

// The theme comes last because it may be empty, which leaves a bare "?" or a trailing "&". Call 42
// in the dark theme gives "notes.html?call=42&theme=dark".
std::string window_page(const WindowRequest& request, Theme theme) {
  const std::string_view query = theme_query(theme);
  switch (request.kind) {
    case WindowRequest::Kind::welcome: return fmt::format("welcome.html?{}", query);
    case WindowRequest::Kind::settings: return fmt::format("settings.html?{}", query);
    case WindowRequest::Kind::people: return fmt::format("notes.html?tab=people&{}", query);
    case WindowRequest::Kind::notes:
      if (request.call) return fmt::format("notes.html?call={}&{}", percent_encode(*request.call), query);
      return fmt::format("notes.html?{}", query);
  }
  return fmt::format("settings.html?{}", query);
}

webview::WindowOptions window_options(const WindowRequest& request, Theme theme) {
  webview::WindowOptions options;
  options.label = std::string(window_label(request));
  options.page = window_page(request, theme);
  options.title = "Yolt";
  // The window starts hidden and has to be shown explicitly after it is made.
  options.visible = false;
  options.browser_args = std::string(browser_args);
  options.theme = theme == Theme::light  ? webview::WindowTheme::light
                  : theme == Theme::dark ? webview::WindowTheme::dark
                                         : webview::WindowTheme::system;
  switch (request.kind) {
    case WindowRequest::Kind::welcome:
      options.inner_size = {500, 560};
      options.resizable = options.maximizable = false;
      break;
    case WindowRequest::Kind::settings:
      options.inner_size = {560, 420};
      options.resizable = options.maximizable = false;
      break;
    case WindowRequest::Kind::notes:
    case WindowRequest::Kind::people:
      options.inner_size = {1100, 720};
      // Only this window can be resized, so only it needs a lower bound.
      options.min_inner_size = webview::WindowSize{760, 480};
      options.resizable = options.maximizable = true;
      break;
  }
  return options;
}

}  // namespace yolt::window
