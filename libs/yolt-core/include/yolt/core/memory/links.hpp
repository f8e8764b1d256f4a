#pragma once

// A person's contact links: chat links, "mailto:" addresses and web pages,
// as people.json keeps them.

#include <optional>
#include <string>
#include <string_view>

#include "yolt/core/json.hpp"

namespace yolt {

enum class LinkKind { telegram, whatsapp, email, web };

// "telegram", "whatsapp", "email", "web".
std::string_view link_kind_text(LinkKind kind);
// "telegram", "whatsapp" and "email", byte for byte, give those kinds; every
// other text is web.
LinkKind link_kind_from_text(std::string_view text);
// The kind rule on a value; a value that is not a text is an error.
json::Result<LinkKind> read_link_kind(const json::Value& value);

struct Link {
  LinkKind kind = LinkKind::web;
  std::string url;     // the link as stored (a URL or a "mailto:" link)
  std::string handle;  // what is shown for it
  std::optional<std::string> call;  // the call it was last seen in
  std::optional<double> seen;       // when, seconds since 1970
  friend bool operator==(const Link&, const Link&) = default;
};

// The object people.json holds: `kind`, `url`, `handle`, then `call` and
// `seen` (date text) only when present. It can't fail: a `seen` outside the
// dates a text can hold is written as the date of 0, as people.json does.
json::Value link_to_value(const Link& link);

// Telegram's and WhatsApp's public short-link hosts, in lower case.
inline constexpr std::string_view telegram_host = "t.me";
inline constexpr std::string_view whatsapp_host = "wa.me";

// The kind of a link text, from its bytes (every comparison exact): email for
// "mailto:...", telegram or whatsapp for an https link to their host (a user
// part and a port allowed), web for everything else.
LinkKind link_kind(std::string_view link);
// The text after the first "://" (the whole text when there is none), cut at
// the first "?" or "#".
std::string_view strip_scheme(std::string_view link);
// What is shown for a link: "@name", "+number", the address of a mailto
// link, or a web link without its scheme and trailing slashes.
std::string link_handle(std::string_view link);
// A link with its kind and handle derived from the text.
Link new_link(std::string_view link, std::optional<std::string> call, std::optional<double> seen);

}  // namespace yolt
