#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yolt {

// Two lower-case digits per byte, most significant first: {0x00, 0xAB} is "00ab".
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);

// Digits in either case; an odd length or any other character gives none.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// `count` bytes from the operating system's secure random source, as hex.
// A refusal of that source ends the process: nothing is safe without it.
std::string random_hex_id(std::size_t count);

}  // namespace yolt
