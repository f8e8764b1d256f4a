#pragma once

// Chat person links: a Telegram or WhatsApp short link to one person, which
// the share menu can turn into links that open the app on a message to them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace yolt::share {

// How the person links of one chat app are recognised and sent to.
struct ChatLink {
  std::string_view prefix;  // "https://", the app's short-link host, "/"
  bool (*handle_check)(std::string_view handle);
  // With the placeholders {id} (the handle) and {text} (the message).
  std::span<const std::string_view> templates;
};

// 5 to 32 bytes, an ASCII letter first, then ASCII letters, digits or "_".
bool is_telegram_handle(std::string_view handle);
// 8 to 15 ASCII digits.
bool is_phone_digits(std::string_view handle);

// The rows of the chat styles that have person links: Telegram (style 0)
// and WhatsApp (style 1).
const ChatLink& telegram_chat_link();
const ChatLink& whatsapp_chat_link();

struct ChatLinkMatch {
  std::uint8_t style = 0;  // 0 Telegram, 1 WhatsApp
  const ChatLink* link = nullptr;
  std::string_view handle;  // borrowed from the link text
};

// The whole text decides: the app's prefix, then a handle its check takes.
// Nothing is trimmed, lower-cased or decoded, so a trailing "/", a query,
// plain http or another host is no chat link.
std::optional<ChatLinkMatch> parse_chat_link(std::string_view link);

}  // namespace yolt::share
