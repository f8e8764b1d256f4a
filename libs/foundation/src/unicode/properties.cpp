#include <cstring>
#include <span>
#include <string>

#include "unicode/lookup.hpp"

namespace yolt::unicode {

std::string_view data_version() { return tables::data_version; }

GeneralCategory general_category(char32_t cp) {
  return static_cast<GeneralCategory>((tables::record(cp) >> tables::gc_shift) & tables::gc_mask);
}

bool is_assigned(char32_t cp) { return general_category(cp) != GeneralCategory::cn; }
bool is_white_space(char32_t cp) { return tables::record(cp) & tables::white_space_bit; }
bool is_alphabetic(char32_t cp) { return tables::record(cp) & tables::alphabetic_bit; }
bool is_numeric(char32_t cp) { return is_number(general_category(cp)); }
bool is_uppercase(char32_t cp) { return tables::record(cp) & tables::uppercase_bit; }
bool is_lowercase(char32_t cp) { return tables::record(cp) & tables::lowercase_bit; }

Chars case_fold(char32_t cp) {
  if (cp < 0x80) return detail::single(cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp);
  if (!(tables::record(cp) & tables::folds_bit)) return detail::single(cp);
  return detail::mapped(tables::case_folds, cp);
}

Chars to_lower(char32_t cp) {
  if (cp < 0x80) return detail::single(cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp);
  if (!(tables::record(cp) & tables::lowers_bit)) return detail::single(cp);
  return detail::mapped(tables::lower_cases, cp);
}

namespace {

// A-Z to a-z in ASCII bytes, eight at a time: a byte's high bit after adding
// 0x80 - 'A' says it is at least 'A', after adding 0x80 - 'Z' - 1 that it is
// past 'Z'. No byte carries into the next, since every byte is below 0x80.
void append_ascii_lower(std::string& out, const char* p, std::size_t n) {
  const std::size_t at = out.size();
  out.resize(at + n);
  char* q = out.data() + at;
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  for (; n >= 8; n -= 8, p += 8, q += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t upper = ((w + ones * (0x80 - 'A')) ^ (w + ones * (0x80 - 'Z' - 1))) & ones * 0x80;
    w |= upper >> 2;
    std::memcpy(q, &w, 8);
  }
  for (; n > 0; --n, ++p, ++q) *q = (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p + 0x20) : *p;
}

// Every character of the text through a full case mapping: ASCII runs by
// words, a character without a mapping copied as its bytes.
std::string map_case(std::string_view text, std::uint32_t maps_bit, std::span<const tables::Mapping> rows) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      const std::size_t end = detail::ascii_run_end(text, i);
      append_ascii_lower(out, text.data() + i, end - i);
      i = end;
      continue;
    }
    const Decoded d = detail::decode_inline(text, i);
    if (!d.well_formed) {
      out += "\uFFFD";
    } else if (tables::record(d.cp) & maps_bit) {
      for (char32_t c : detail::mapped(rows, d.cp)) append_utf8(out, c);
    } else {
      out.append(text.data() + i, d.length);
    }
    i += d.length;
  }
  return out;
}

}  // namespace

std::string lower_case(std::string_view text) { return map_case(text, tables::lowers_bit, tables::lower_cases); }

std::string fold_case(std::string_view text) { return map_case(text, tables::folds_bit, tables::case_folds); }

}  // namespace yolt::unicode
