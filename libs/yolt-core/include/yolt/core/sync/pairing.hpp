#pragma once

// A one-time pairing offer, its link (drawn as a QR code by the page) and
// the link read back, the device-link listener's port, and the six-digit
// confirmation code as shown. The listener and the handshake are the
// engine's.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "yolt/core/sync/identity.hpp"
#include "yolt/core/sync/store.hpp"

namespace yolt::sync {

using PairingSecret = std::array<std::uint8_t, 16>;

struct PairingCode {
  std::string host;
  PairingSecret secret{};
  double created = 0;  // seconds since 1970
  std::uint16_t port = 0;
  bool tried = false;
};

struct PairingLink {
  std::string host;           // h
  Key32 key{};                // k: the X25519 key to expect
  PairingSecret secret{};     // s
  std::uint32_t version = 1;  // v
  std::uint16_t port = 0;     // p
  friend bool operator==(const PairingLink&, const PairingLink&) = default;
};

// A fresh secret from the OS random source; a refusal of it ends the process.
PairingCode new_pairing_code(double now, std::string_view host, std::uint16_t port);
PairingLink pairing_link_payload(const PairingCode& code, const Identity& identity);
// The web prefix, then v, k, s, h and p in that order. Holds the secret:
// never logged.
std::string format_pairing_link(const PairingLink& link);
// None for anything but a well-formed link of version 1 under the web
// prefix or the `yolt://pair?` scheme; nothing is percent-decoded.
std::optional<PairingLink> parse_pairing_link(std::string_view text);

// "123456" as "123 456"; any other text as it is.
std::string format_six_digit_code(std::string_view text);

// Meta `listener_port`: none when absent or not a port.
StoreResult<std::optional<std::uint16_t>> read_listener_port(SyncStore& store);

// This computer's name as a host label: ASCII letters, digits, "-" and "."
// only, ".local" added when it has no dot, the fallback label when nothing
// is left.
std::string pairing_host_label(std::string_view computer_name);

}  // namespace yolt::sync
