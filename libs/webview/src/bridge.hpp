#pragma once
// The page side of the invoke bridge and the messages that cross it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "yolt/foundation/json.hpp"
#include "yolt/webview/app.hpp"

namespace yolt::webview::bridge {

// The name the page posts its messages under (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view message_handler = "yolt";

// Injected at the start of every page: the fixed `window.__bridge` with
// `invoke(name, args)` (a promise of the one answer) and
// `listen(event, callback, once)` (an id for `unlisten`).
std::string_view page_script();

// One page command as the page sent it: {"id": n, "cmd": "name", "args": {...}}.
struct PageCall {
  std::uint64_t id = 0;
  std::string command;
  json::Value args;
};

// A message that is not a call. Our page script writes the id first, so
// when the rest does not read (a lone surrogate escape, nesting past the
// reader's limit) the id is still known and the page's promise is rejected
// with `message` rather than left waiting.
struct PageCallError {
  std::optional<std::uint64_t> id;
  std::string message;
};

// A call whose args are not an object is still a call (it is answered with
// an error by the command).
std::expected<PageCall, PageCallError> parse_page_call(std::string_view text);

// The script that hands a delivery to the page script. Every text goes in as
// a JSON string literal, parsed by the page, so nothing the program sends can
// become code.
std::string delivery_script(const Delivery& delivery);

}  // namespace yolt::webview::bridge
