#pragma once

// Send links that open a chat app on a message to one person, and the share
// targets of a call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/record/call_document.hpp"
#include "yolt/core/record/meeting.hpp"

namespace yolt::share {

struct SendDraft {
  std::string name;
  std::vector<std::string> links;  // one per template, in template order
  std::uint8_t style = 0;          // 0 Telegram, 1 WhatsApp
  friend bool operator==(const SendDraft&, const SendDraft&) = default;
};

struct ShareTargets {
  std::vector<std::pair<std::uint8_t, std::string>> targets;
  std::vector<SendDraft> drafts;
  bool has_notes = false;
  bool has_transcript = false;
  std::uint8_t app_style = 4;
};

// Every byte but ASCII letters, digits and "-._~" as %XX (upper case).
std::string percent_encode(std::string_view text);

std::optional<SendDraft> send_links(const CallDocument& document, const qev::words::Words& words,
                                    std::string_view person, std::string_view link);
// One draft per distinct recognised link, in the order of the people.
std::vector<SendDraft> send_drafts(const CallDocument& document, const qev::words::Words& words);
// The first style whose keyword is in the lower-cased name; 4 when none.
std::uint8_t chat_style_for_app(std::string_view app);
ShareTargets share_targets(const Meeting& meeting, const CallDocument& document, const qev::words::Words& words);

}  // namespace yolt::share
