/*
 * Recognises Telegram and WhatsApp chat links and holds the templates for links that carry a text.
 * parse_chat_link looks for a known prefix and accepts the rest only when it passes that row's
 * handle check. The rows live in one static object, so pointers to them stay valid after the call.
 */
#include "yolt/core/share/chat_links.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "yolt/core/constants.hpp"

namespace yolt::share {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The prefixes and templates are built from the hosts once, at first use.
struct Rows {
  // Members are initialised in the order they are declared, and the templates and links below
  // refer to these strings, so the strings must stay first. A copied Rows would still have
  // template views into the object it came from.
  std::string telegram_prefix = "https://" + std::string(telegram_host) + "/";
  std::string whatsapp_prefix = "https://" + std::string(whatsapp_host) + "/";
  std::string telegram_web = "https://" + std::string(telegram_host) + "/{id}?text={text}";
  std::string whatsapp_web = "https://" + std::string(whatsapp_host) + "/{id}?text={text}";
  std::array<std::string_view, 2> telegram_templates{"tg://resolve?domain={id}&text={text}", telegram_web};
  std::array<std::string_view, 1> whatsapp_templates{whatsapp_web};
  ChatLink telegram{telegram_prefix, is_telegram_handle, telegram_templates};
  ChatLink whatsapp{whatsapp_prefix, is_phone_digits, whatsapp_templates};
};

const Rows& rows() {
  static const Rows instance;
  return instance;
}

}  // namespace

// The size is tested first, which also keeps front() away from an empty handle.
bool is_telegram_handle(std::string_view handle) {
  if (handle.size() < 5 || handle.size() > 32 || !is_ascii_letter(handle.front())) return false;
  return std::all_of(handle.begin(), handle.end(),
                     [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

bool is_phone_digits(std::string_view handle) {
  return handle.size() >= 8 && handle.size() <= 15 && std::all_of(handle.begin(), handle.end(), is_ascii_digit);
}

const ChatLink& telegram_chat_link() { return rows().telegram; }
const ChatLink& whatsapp_chat_link() { return rows().whatsapp; }

std::optional<ChatLinkMatch> parse_chat_link(std::string_view link) {
  // The position here becomes the style index of the match, so it must agree with the first two
  // rows of the chat styles.
  const std::array<const ChatLink*, 2> styles = {&telegram_chat_link(), &whatsapp_chat_link()};
  for (std::uint8_t style = 0; style < styles.size(); ++style) {
    const ChatLink& row = *styles[style];
    if (!link.starts_with(row.prefix)) continue;
    const std::string_view handle = link.substr(row.prefix.size());
    // The check covers the whole rest of the link, so a trailing slash or a query makes it fail.
    if (row.handle_check(handle)) return ChatLinkMatch{style, &row, handle};
  }
  return std::nullopt;
}

}  // namespace yolt::share
