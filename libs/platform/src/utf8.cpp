/*
 * Validates and repairs UTF-8 and measures it in UTF-16 units. utf8_step judges one multi-byte
 * sequence, and the other functions advance by the length it reports, which is at least 1, so
 * their loops end on broken input too. They handle ASCII before calling it, because it reports a
 * byte below 0x80 as invalid. A broken sequence counts as one unit, just like the U+FFFD that
 * lossy_utf8 puts in its place.
 */
#include "yolt/platform/utf8.hpp"

#include <cstdint>
#include <utility>

namespace yolt::platform {

Utf8Step utf8_step(std::string_view bytes, std::size_t at) {
  const auto b0 = static_cast<std::uint8_t>(bytes[at]);
  std::size_t len = 0;
  // These limits hold for the second byte only. Narrowing them shuts out overlong forms (E0 80),
  // surrogates (ED A0) and values above U+10FFFF (F4 90).
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t k = 1;
  while (k < len && at + k < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[at + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
    ++k;
  }
  // For a broken sequence k covers just the bytes that fitted: E2 82 61 gives {2, false}, and 61
  // is left for the next step.
  return {k, k == len};
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = utf8_step(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    // A broken sequence becomes one U+FFFD; the byte that broke it is read
    // again as the start of the next.
    const Utf8Step step = utf8_step(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      out += replacement;
    }
    i += step.length;
  }
  return out;
}

namespace {
// Length in bytes and in UTF-16 units of the character at `at`.
std::pair<std::size_t, std::size_t> character_at(std::string_view bytes, std::size_t at) {
  if (static_cast<std::uint8_t>(bytes[at]) < 0x80) return {1, 1};
  const Utf8Step step = utf8_step(bytes, at);
  return {step.length, step.valid && step.length == 4 ? 2 : 1};
}
}  // namespace

std::size_t utf16_length(std::string_view bytes) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto [length, taken] = character_at(bytes, at);
    units += taken;
    at += length;
  }
  return units;
}

std::string_view utf16_prefix(std::string_view bytes, std::size_t units) {
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto [length, taken] = character_at(bytes, at);
    // A character is taken whole or not at all: an emoji needs 2 units, so with 1 left the prefix
    // ends before it.
    if (used + taken > units) break;
    used += taken;
    at += length;
  }
  return bytes.substr(0, at);
}

}  // namespace yolt::platform
