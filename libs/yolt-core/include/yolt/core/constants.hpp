#pragma once

// Fixed values of the program that several parts read. Each is chosen once
// here, so that the parts that share one can't drift apart.

#include <string_view>

namespace yolt {

// Telegram's and WhatsApp's public short-link hosts, in lower case and
// without a port, as the apps publish their person links. The link kinds of
// people.json and the chat links of sharing both read them.
inline constexpr std::string_view telegram_host = "t.me";
inline constexpr std::string_view whatsapp_host = "wa.me";

}  // namespace yolt
