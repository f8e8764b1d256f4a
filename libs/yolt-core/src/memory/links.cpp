/*
 * Classifies a link by its scheme and host, derives the short handle shown for it, and converts
 * stored links to JSON. new_link fills in kind and handle together from the URL, and note_link and
 * resolve_legacy_link build on it. Lists treat two URLs as the same link when they differ only in
 * ASCII case. A separate part searches text for either of two words without regard to ASCII case,
 * sixteen positions at a time where SSE2 is available.
 */
#include "yolt/core/memory/links.hpp"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "yolt/core/constants.hpp"
#include "yolt/foundation/date_json.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/foundation/unicode.hpp"
#include "yolt/foundation/value_tree.hpp"

namespace yolt {

std::string_view link_kind_text(LinkKind kind) {
  switch (kind) {
    case LinkKind::telegram: return "telegram";
    case LinkKind::whatsapp: return "whatsapp";
    case LinkKind::email: return "email";
    case LinkKind::web: break;
  }
  return "web";
}

// The reverse of link_kind_text. Unknown text becomes `web` instead of an error, so read_link_kind
// fails only when the value is not a string.
LinkKind link_kind_from_text(std::string_view text) {
  if (text == "telegram") return LinkKind::telegram;
  if (text == "whatsapp") return LinkKind::whatsapp;
  if (text == "email") return LinkKind::email;
  return LinkKind::web;
}

json::Result<LinkKind> read_link_kind(const json::Value& value) {
  auto reader = json::value_reader(value);
  auto text = json::read_string(*reader);
  if (!text) return std::unexpected(std::move(text.error()));
  return link_kind_from_text(*text);
}

// `call` and `seen` are left out of the object when unset, not written as null.
json::Value link_to_value(const Link& link) {
  json::Value object = json::Value::object();
  put_text(object, "kind", link_kind_text(link.kind));
  put_text(object, "url", link.url);
  put_text(object, "handle", link.handle);
  if (link.call) put_text(object, "call", *link.call);
  if (link.seen) object["seen"] = date_to_value(*link.seen);
  return object;
}

namespace {

// The position of a key is the number link_field_index returns, so reordering this list changes
// the meaning of those numbers.
constexpr std::array<std::string_view, 5> kLinkKeys = {"kind", "url", "handle", "call", "seen"};

}  // namespace

std::size_t link_field_index(std::string_view key) {
  for (std::size_t i = 0; i < kLinkKeys.size(); ++i) {
    if (kLinkKeys[i] == key) return i;
  }
  // An unknown key gives the list's size, 5, which is one past the last valid index.
  return kLinkKeys.size();
}

// Replaces an existing "links" member; an empty list is written as an empty array.
void links_to_value(json::Value& object, const std::vector<Link>& links) {
  json::Value list = json::Value::array();
  for (const Link& link : links) list.push_back(link_to_value(link));
  object["links"] = std::move(list);
}

namespace {

// The host of an https link: after the scheme, up to the first "/", "?" or
// "#", after the last "@", up to the first ":".
std::string_view https_host(std::string_view link) {
  // The caller must have checked that the link begins with this scheme, since its length is cut
  // off without looking.
  constexpr std::string_view scheme = "https://";
  std::string_view rest = link.substr(scheme.size());
  // The path is cut off before the search for "@", so an "@" inside a path is not taken for the
  // end of the user part.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority.substr(0, authority.find(':'));
}

// Removes the prefix as often as it repeats: "mailto:mailto:x" becomes "x". An empty prefix
// matches everywhere and would loop forever, hence the check for it.
std::string_view without_repeated_prefix(std::string_view text, std::string_view prefix) {
  while (!prefix.empty() && text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

}  // namespace

// Scheme and host are compared exactly and with case, so a subdomain or a capital letter in the
// host gives `web`.
LinkKind link_kind(std::string_view link) {
  if (link.size() <= 6) return LinkKind::web;
  if (link.starts_with("mailto:")) return LinkKind::email;
  if (!link.starts_with("https://")) return LinkKind::web;
  const std::string_view host = https_host(link);
  if (host == telegram_host) return LinkKind::telegram;
  if (host == whatsapp_host) return LinkKind::whatsapp;
  return LinkKind::web;
}

std::string_view strip_scheme(std::string_view link) {
  if (const auto at = link.find("://"); at != std::string_view::npos) link.remove_prefix(at + 3);
  return link.substr(0, link.find_first_of("?#"));
}

// The handle is what follows the host for chat links, marked "@" for Telegram and "+" for
// WhatsApp; a WhatsApp path of 123 gives "+123". An email gives the address after "mailto:", and a
// web link gives host and path without trailing slashes.
std::string link_handle(std::string_view link) {
  switch (link_kind(link)) {
    case LinkKind::telegram:
      return "@" + std::string(without_repeated_prefix(strip_scheme(link), std::string(telegram_host) + "/"));
    case LinkKind::whatsapp:
      return "+" + std::string(without_repeated_prefix(strip_scheme(link), std::string(whatsapp_host) + "/"));
    case LinkKind::email: return std::string(without_repeated_prefix(link, "mailto:"));
    case LinkKind::web: break;
  }
  std::string_view web = strip_scheme(link);
  while (web.ends_with('/')) web.remove_suffix(1);
  return std::string(web);
}

Link new_link(std::string_view link, std::optional<std::string> call, std::optional<double> seen) {
  return Link{link_kind(link), std::string(link), link_handle(link), std::move(call), seen};
}

// A check of form only: one "@" that is not the first character, a dot somewhere after it, and no
// control character, white space or any of #&/<>?. The text is decoded as UTF-8 so that white
// space beyond ASCII is caught too.
bool is_email_address(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos) return false;
  if (text.find('.', at + 1) == std::string_view::npos) return false;
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text, i);
    i += d.length;
    const char32_t cp = d.cp;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || unicode::is_white_space(cp)) return false;
    if (cp < 0x80 && std::string_view("#&/<>?").find(static_cast<char>(cp)) != std::string_view::npos) return false;
  }
  return true;
}

bool is_chat_link(std::string_view link) {
  if (link.size() <= 7 || !link.starts_with("https://")) return false;
  const std::string_view host = https_host(link);
  return host == telegram_host || host == whatsapp_host;
}

// Adds a link or refreshes the one already listed. With 100 stored, a sighting at 90 changes
// nothing, while 100 or later replaces both `seen` and `call`, even when the new call is empty.
// The URL keeps the spelling it was first stored with.
void note_link(std::vector<Link>& links, std::string_view url, std::optional<std::string> call, double seen) {
  const auto found =
      std::find_if(links.begin(), links.end(), [&](const Link& link) { return equal_ascii_case(link.url, url); });
  if (found == links.end()) {
    links.push_back(new_link(url, std::move(call), seen));
    return;
  }
  // A NaN on either side is "not later", so it refreshes, as the rule reads.
  if (found->seen && !(seen >= *found->seen)) return;
  found->seen = seen;
  found->call = std::move(call);
}

// A `links` list wins even when it is empty, so the single old link is used only where no list was
// stored. That link has no call and takes `last_heard` as the time it was seen.
std::vector<Link> resolve_legacy_link(std::optional<std::vector<Link>> links, std::optional<std::string> link,
                                      double last_heard) {
  if (links) return std::move(*links);
  if (!link) return {};
  return {new_link(*link, std::nullopt, last_heard)};
}

// Erases the named members and collects the text of "link" into `links`, which happens only if
// "link" is among the names. A "link" that is not a string is erased without being collected.
void take_voice_fields(json::Value& voice, std::span<const std::string_view> names, std::vector<std::string>& links) {
  if (!voice.is_object()) return;
  for (std::string_view name : names) {
    const auto member = voice.find(std::string(name));
    if (member == voice.end()) continue;
    if (name == "link" && member->is_string()) links.push_back(member->get<std::string>());
    voice.erase(member);
  }
}

namespace {

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

// Whether the haystack, A-Z read as a-z, holds the needle at `at`.
bool folded_match(std::string_view haystack, std::size_t at, std::string_view needle) {
  // Only the haystack is folded, so the needle must already be in lower case. The caller also
  // makes sure that `at` plus the needle's length stays inside the haystack.
  for (std::size_t k = 0; k < needle.size(); ++k) {
    if (fold_ascii(haystack[at + k]) != needle[k]) return false;
  }
  return true;
}

#if defined(__SSE2__)
__m128i fold16(__m128i bytes) {
  // Signed compares: bytes from 0x80 up are negative, so never A-Z.
  const __m128i upper =
      _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
  return _mm_add_epi8(bytes, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

bool contains_folded(std::string_view haystack, std::string_view needle) {
  const std::size_t n = needle.size();
  // An empty needle counts as not found, unlike with std::string_view::find.
  if (n == 0 || n > haystack.size()) return false;
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen places at a time: those whose first and last bytes, folded,
  // are the needle's, are then compared in full.
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  // The second load starts n - 1 bytes later and reads 16, so the bound keeps it inside the
  // haystack. For a needle of 5 at position 0 it covers bytes 4 to 19, which takes a haystack of
  // at least 20.
  for (; at + n - 1 + 16 <= haystack.size(); at += 16) {
    const auto* p = reinterpret_cast<const __m128i*>(haystack.data() + at);
    const auto* q = reinterpret_cast<const __m128i*>(haystack.data() + at + n - 1);
    const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(fold16(_mm_loadu_si128(p)), first),
                                       _mm_cmpeq_epi8(fold16(_mm_loadu_si128(q)), last));
    // Each set bit is a position to compare in full. The count of trailing zeros gives the lowest
    // one, and `mask & (mask - 1)` clears it for the next round.
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
      if (folded_match(haystack, at + static_cast<std::size_t>(__builtin_ctz(mask)), needle)) return true;
    }
  }
#endif
  // Checks the positions left after the last full block, or all of them without SSE2.
  for (; at + n <= haystack.size(); ++at) {
    if (folded_match(haystack, at, needle)) return true;
  }
  return false;
}

}  // namespace

// Both words must be given in lower case, because only the haystack is folded; an empty word never
// matches.
bool contains_ignore_ascii_case(std::string_view first, std::string_view second, std::string_view haystack) {
  return contains_folded(haystack, first) || contains_folded(haystack, second);
}

// Takes only well-formed mailto links and Telegram or WhatsApp links; others are dropped without
// notice. Of links that differ only in ASCII case the first one added stays.
void add_card_link(std::vector<CardLink>& links, CardLink link) {
  constexpr std::string_view mailto = "mailto:";
  const bool shown = link.url.starts_with(mailto) ? is_email_address(std::string_view(link.url).substr(mailto.size()))
                                                  : is_chat_link(link.url);
  if (!shown) return;
  if (std::any_of(links.begin(), links.end(), [&](const CardLink& l) { return equal_ascii_case(l.url, link.url); })) {
    return;
  }
  links.push_back(std::move(link));
}

}  // namespace yolt
