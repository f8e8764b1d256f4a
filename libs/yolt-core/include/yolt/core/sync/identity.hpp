#pragma once

// The device's long-term identity (an Ed25519 seed whose public key is the
// device id, and an X25519 secret that others seal to) and sealed boxes:
// a short secret sealed to one device's X25519 key by an anonymous sender,
// bound to associated data.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "yolt/core/sync/row.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::sync {

using Key32 = std::array<std::uint8_t, 32>;

// Overwrites with zeros in a way the compiler keeps.
void wipe(std::span<std::uint8_t> bytes);

// The secrets are wiped when an identity goes.
struct Identity {
  Key32 signing_seed{};
  DeviceId device{};  // the Ed25519 public key of the seed
  Key32 sealing_secret{};

  Identity() = default;
  Identity(const Identity&) = default;
  Identity& operator=(const Identity&) = default;
  ~Identity();
};

// `identity.key`: the seed, then the sealing secret.
inline constexpr std::size_t kIdentityFileSize = 64;

// None unless exactly 64 bytes.
std::optional<Identity> identity_from_bytes(std::span<const std::uint8_t> bytes);
// Fresh secrets from the OS random source; a refusal of that source ends the
// process (nothing is safe without it).
Identity new_identity();
// The 64 bytes of `identity.key`; the caller wipes them.
std::array<std::uint8_t, kIdentityFileSize> identity_bytes(const Identity& identity);
// X25519 of the sealing secret with the base point: the device's `noise`.
Key32 sealing_public_key(const Identity& identity);

// A sealed box is this much longer than its plaintext.
inline constexpr std::size_t kSealOverhead = 72;

// None when the plaintext is 2^38 - 64 bytes or longer, when the recipient's
// key is of low order (it would give an all-zero shared secret, a key anyone
// can compute) or when the OS gives no randomness.
std::optional<std::vector<std::uint8_t>> seal_box(const Key32& recipient, std::span<const std::uint8_t> plaintext,
                                                  std::span<const std::uint8_t> associated_data);
// None for a short box, altered bytes, other associated data, another
// recipient's box or a low-order ephemeral key; no cause is told apart.
std::optional<std::vector<std::uint8_t>> open_sealed_box(const Key32& own_secret, std::span<const std::uint8_t> box,
                                                         std::span<const std::uint8_t> associated_data);

// The identity of `identity.key` in the data home's `sync` folder (created
// when missing). A new identity replaces the file only when there is none,
// or when it has the wrong length; that one is first kept beside as
// `identity.key.bad`. Any other failure to read it is returned, so that a
// passing error never costs the device its keys. The file is written through
// an owner-only temporary file, flushed and renamed.
std::expected<Identity, platform::SysError> load_identity(const platform::Path& data_home);

}  // namespace yolt::sync
