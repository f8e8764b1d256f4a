/*
 * Creates pairing codes and turns them into links and back. A new code gets a random secret,
 * pairing_link_payload joins it with the identity's public sealing key, and format_pairing_link
 * writes the result as text. parse_pairing_link reverses that, accepting two prefixes and
 * returning nothing as soon as one required field is missing or malformed. Smaller helpers group a
 * six-digit code for display, read the stored listener port and reduce a computer name to a host
 * label.
 */
#include "yolt/core/sync/pairing.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>

#include "yolt/core/constants.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::sync {
namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Decimal digits with an optional leading "+", within `limit`.
std::optional<std::uint64_t> read_decimal(std::string_view text, std::uint64_t limit) {
  // from_chars accepts no plus sign, so it is removed first; a lone "+" is then empty and fails
  // the next check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters such as "80x", and the limit lets callers narrow the
  // result to a smaller type without loss.
  if (error != std::errc() || end != text.data() + text.size() || value > limit) return std::nullopt;
  return value;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> hex_of_size(std::string_view text) {
  const auto bytes = hex_decode(text);
  // The size must match before the memcpy, which reads exactly N bytes.
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

// The allowed characters leave out "&" and "=", so a host that passes can stand unescaped in a
// link and be read back whole.
bool is_host_label(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != ':') return false;
  }
  return true;
}

}  // namespace

PairingCode new_pairing_code(double now, std::string_view host, std::uint16_t port) {
  PairingCode code;
  code.host = std::string(host);
  // A code without a random secret must not exist, so a failed fill ends the process instead of
  // returning an error.
  if (!platform::fill_random(code.secret)) std::abort();
  code.created = now;
  code.port = port;
  return code;
}

PairingLink pairing_link_payload(const PairingCode& code, const Identity& identity) {
  return PairingLink{code.host, sealing_public_key(identity), code.secret, kPairingLinkVersion, code.port};
}

// Hex and decimal fields need no escaping. The host is written as it stands, so the link only
// reads back if the host passes is_host_label.
std::string format_pairing_link(const PairingLink& link) {
  std::string text(kPairingWebPrefix);
  text += "v=" + std::to_string(link.version);
  text += "&k=" + hex_encode(link.key);
  text += "&s=" + hex_encode(link.secret);
  text += "&h=" + link.host;
  text += "&p=" + std::to_string(link.port);
  return text;
}

std::optional<PairingLink> parse_pairing_link(std::string_view text) {
  std::string_view rest;
  if (text.starts_with(kPairingWebPrefix)) {
    rest = text.substr(kPairingWebPrefix.size());
  } else if (text.starts_with(kPairingSchemePrefix)) {
    rest = text.substr(kPairingSchemePrefix.size());
  } else {
    return std::nullopt;
  }
  // The views point into `text`, so nothing is copied until the final PairingLink is built.
  std::map<std::string_view, std::string_view> pairs;
  while (true) {
    const std::size_t amp = rest.find('&');
    // With no "&" left, amp is npos and substr takes all that remains.
    const std::string_view piece = rest.substr(0, amp);
    const std::size_t eq = piece.find('=');
    // A piece without "=" fails the whole link, including the empty piece left by a trailing "&".
    if (eq == std::string_view::npos) return std::nullopt;
    pairs[piece.substr(0, eq)] = piece.substr(eq + 1);  // the last of a key stays
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  auto value = [&](std::string_view key) -> std::optional<std::string_view> {
    const auto found = pairs.find(key);
    if (found == pairs.end()) return std::nullopt;
    return found->second;
  };
  const auto v = value("v"), k = value("k"), s = value("s"), h = value("h"), p = value("p");
  // All five keys are required, while unknown keys are ignored.
  if (!v || !k || !s || !h || !p) return std::nullopt;
  const auto version = read_decimal(*v, UINT32_MAX);
  if (!version || *version != kPairingLinkVersion) return std::nullopt;
  const auto key = hex_of_size<32>(*k);
  const auto secret = hex_of_size<16>(*s);
  const auto port = read_decimal(*p, UINT16_MAX);
  if (!key || !secret || !port || !is_host_label(*h)) return std::nullopt;
  return PairingLink{std::string(*h), *key, *secret, kPairingLinkVersion, static_cast<std::uint16_t>(*port)};
}

// "123456" becomes "123 456"; text of another length or with a non-digit comes back unchanged.
std::string format_six_digit_code(std::string_view text) {
  const bool six_digits = text.size() == 6 && text.find_first_not_of("0123456789") == std::string_view::npos;
  if (!six_digits) return std::string(text);
  return std::string(text.substr(0, 3)) + " " + std::string(text.substr(3));
}

StoreResult<std::optional<std::uint16_t>> read_listener_port(SyncStore& store) {
  auto text = meta_get(store, "listener_port");
  if (!text) return std::unexpected(text.error());
  // A missing entry and an unreadable number both give an empty success; only a failed store read
  // is an error.
  if (!*text) return std::optional<std::uint16_t>();
  const auto port = read_decimal(**text, UINT16_MAX);
  if (!port) return std::optional<std::uint16_t>();
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(*port));
}

// Drops characters outside the label set, so "My Mac 2" becomes "MyMac2.local", while "box.lan"
// already has a dot and stays as it is.
std::string pairing_host_label(std::string_view computer_name) {
  std::string label;
  for (char c : computer_name) {
    if (is_ascii_alnum(c) || c == '-' || c == '.') label.push_back(c);
  }
  if (label.empty()) return std::string(kFallbackHostLabel);
  if (label.find('.') == std::string::npos) label += ".local";
  return label;
}

}  // namespace yolt::sync
