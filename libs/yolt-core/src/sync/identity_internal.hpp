#pragma once

// The sealing scheme's parts that the tests check on their own.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "yolt/core/sync/identity.hpp"

namespace yolt::sync::detail {

// HKDF-SHA256 (RFC 5869): extract with `salt`, expand `info` to `length`
// bytes (at most 255 blocks of 32).
std::vector<std::uint8_t> hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                                      std::span<const std::uint8_t> info, std::size_t length);

enum class SealFailure { too_long, low_order_key, no_randomness };

// `seal_box` with the reason it gave none.
std::expected<std::vector<std::uint8_t>, SealFailure> seal_box_checked(const Key32& recipient,
                                                                       std::span<const std::uint8_t> plaintext,
                                                                       std::span<const std::uint8_t> associated_data);

// `open_sealed_box` with the own public key already derived, for callers
// that open many boxes with one secret.
std::optional<std::vector<std::uint8_t>> open_sealed_box_as(const Key32& own_secret, const Key32& own_public,
                                                            std::span<const std::uint8_t> box,
                                                            std::span<const std::uint8_t> associated_data);

}  // namespace yolt::sync::detail
