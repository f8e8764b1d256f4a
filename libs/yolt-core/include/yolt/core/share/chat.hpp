#pragma once

// A call's notes as one chat message, in the formatting and length budget
// of each share target.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/record/call_document.hpp"
#include "yolt/core/share/chat_links.hpp"

namespace yolt::share {

struct ChatStyle {
  std::optional<std::uint64_t> hard_limit;  // the app's own; not used when cutting
  std::string_view name;
  std::span<const std::string_view> keywords;
  std::string_view bullet;
  std::string_view escaped;  // a set of characters
  std::optional<std::string_view> bold;
  std::optional<std::string_view> italic;
  std::optional<std::string_view> quote;  // kept with the style, unused
  std::uint64_t budget = 4000;            // UTF-16 units
  const ChatLink* link = nullptr;
  std::uint8_t index = 4;
};

// Telegram, WhatsApp, Slack, Discord, plain text; an index above 3 is row 4.
const ChatStyle& chat_style(std::uint8_t index);

struct ChatLimits {
  std::optional<std::uint64_t> item_graphemes;
  std::optional<std::uint64_t> items;
};

std::string cut_graphemes(std::string_view text, std::optional<std::uint64_t> limit);
std::string escape_chat_text(std::string_view escaped, std::string_view text);
std::string emphasize_chat_text(std::string_view escaped, std::optional<std::string_view> marker,
                                std::string_view text);
void add_chat_block(std::vector<std::string>& lines, const ChatStyle& style, const qev::words::Words& words,
                    std::string_view emoji, std::string_view heading, const std::vector<std::string>& items);

std::string chat_text(const CallDocument& document, const qev::words::Words& words, const ChatStyle& style,
                      const ChatLimits& limits);
// Cuts long items, then drops items, until the message fits the budget.
std::string chat_text_for_style(const CallDocument& document, const qev::words::Words& words, std::uint8_t index);

std::uint64_t utf16_length(std::string_view text);

}  // namespace yolt::share
