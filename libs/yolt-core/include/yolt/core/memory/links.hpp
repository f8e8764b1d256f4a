#pragma once

// A person's contact links: chat links, "mailto:" addresses and web pages,
// as people.json keeps them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"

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
  std::string url;                  // the link as stored (a URL or a "mailto:" link)
  std::string handle;               // what is shown for it
  std::optional<std::string> call;  // the call it was last seen in
  std::optional<double> seen;       // when, seconds since 1970
  friend bool operator==(const Link&, const Link&) = default;
};

// The object people.json holds: `kind`, `url`, `handle`, then `call` and
// `seen` (date text) only when present. It can't fail: a `seen` outside the
// dates a text can hold is written as the date of 0, as people.json does.
json::Value link_to_value(const Link& link);
// The position of a `Link` key: kind 0, url 1, handle 2, call 3, seen 4;
// any other text 5 (skipped).
std::size_t link_field_index(std::string_view key);
// Puts `links` into an object under construction, one value per link.
void links_to_value(json::Value& object, const std::vector<Link>& links);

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

// Exactly one "@", something before it, a "." after it, and no white space,
// control character (C0, DEL, C1) or any of "#&/<>?" anywhere.
bool is_email_address(std::string_view text);
// An https link to the Telegram or WhatsApp host: what link_kind calls
// telegram or whatsapp.
bool is_chat_link(std::string_view link);

// Records that a person's link was seen. A link already there (same URL
// ignoring ASCII case) gets the new `seen` and `call` unless it was seen
// later than `seen`; its URL, kind and handle stay. Else a new link is
// appended.
void note_link(std::vector<Link>& links, std::string_view url, std::optional<std::string> call, double seen);

// A person's one list of links from what people.json held: the list when it
// was there (even empty), else the older single link seen at `last_heard`,
// else none.
std::vector<Link> resolve_legacy_link(std::optional<std::vector<Link>> links, std::optional<std::string> link,
                                      double last_heard);

// Removes each named member from a voice object; the texts removed under
// "link" are appended to `links`. A value that is not an object is left alone.
void take_voice_fields(json::Value& voice, std::span<const std::string_view> names, std::vector<std::string>& links);

// Whether `haystack`, with A-Z read as a-z, contains `first`, else `second`.
// The needles are compared as given, so a caller passes them in lower case.
// An empty needle finds nothing: a prefilter with nothing to look for
// passes no file.
bool contains_ignore_ascii_case(std::string_view first, std::string_view second, std::string_view haystack);

// One link as the person card shows it.
struct CardLink {
  std::optional<double> seen;
  std::optional<std::string> seen_app;  // "Telegram", "WhatsApp", else none
  std::optional<std::string> call;
  std::string seen_key;  // the English source text of its seen line
  std::string url;
  std::string handle;
  std::string copy;   // what Copy copies
  std::string label;  // "Telegram", "WhatsApp", "Email", "Link"
  bool sendable = false;
  LinkKind kind = LinkKind::web;
  friend bool operator==(const CardLink&, const CardLink&) = default;
};

// Appends a card link unless it is neither a mailto link to an acceptable
// address nor a chat link, or one with the same URL ignoring ASCII case is
// there already (the first one added stays).
void add_card_link(std::vector<CardLink>& links, CardLink link);

}  // namespace yolt
