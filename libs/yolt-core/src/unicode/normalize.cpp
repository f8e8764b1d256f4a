// Canonical decomposition, canonical ordering and canonical composition
// (UAX #15) over the generated tables; compatibility mappings are not applied.

#include <array>
#include <cstring>
#include <cstddef>
#include <memory_resource>
#include <string>

#include "unicode/lookup.hpp"

namespace yolt::unicode {
namespace {

using Buffer = std::pmr::u32string;
using namespace detail;

std::uint8_t ccc(char32_t cp) { return cp < 0x300 ? 0 : ccc_of(tables::record(cp)); }

void decompose_into(char32_t cp, Buffer& out) {
  if (cp < 0xC0) {
    out.push_back(cp);
  } else if (is_hangul_syllable(cp)) {
    const char32_t s = cp - s_base;
    out.push_back(l_base + s / n_count);
    out.push_back(v_base + (s % n_count) / t_count);
    if (s % t_count != 0) out.push_back(t_base + s % t_count);
  } else if (tables::record(cp) & tables::decomposes_bit) {
    for (char32_t c : mapped(tables::decompositions, cp)) out.push_back(c);
  } else {
    out.push_back(cp);
  }
}

// Decodes text into out, fully decomposed (ill-formed bytes as U+FFFD).
void decompose_text(std::string_view text, Buffer& out) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    decompose_into(d.cp, out);
    i += d.length;
  }
}

// Stable sort of every run of non-starters by combining class.
void reorder(Buffer& b) {
  for (std::size_t i = 1; i < b.size(); ++i) {
    const char32_t c = b[i];
    const std::uint8_t cc = ccc(c);
    if (cc == 0) continue;
    std::size_t j = i;
    while (j > 0 && ccc(b[j - 1]) > cc) {
      b[j] = b[j - 1];
      --j;
    }
    b[j] = c;
  }
}

// Canonical composition in place, of a decomposed and ordered buffer.
void compose(Buffer& b) {
  if (b.empty()) return;
  std::size_t starter = 0;
  std::size_t out = 1;
  // 256: the text begins with a non-starter, which nothing composes onto.
  unsigned last_cc = ccc(b[0]) == 0 ? 0 : 256;
  for (std::size_t i = 1; i < b.size(); ++i) {
    const char32_t c = b[i];
    const std::uint32_t rec = c < 0x300 ? 0 : tables::record(c);
    const unsigned cc = ccc_of(rec);
    // Only characters whose quick check is Maybe ever compose with what precedes.
    if (qc_of(rec) == QuickCheck::maybe && (last_cc < cc || last_cc == 0)) {
      if (const auto composite = compose_pair(b[starter], c)) {
        b[starter] = *composite;
        continue;
      }
    }
    if (cc == 0) starter = out;
    last_cc = cc;
    b[out++] = c;
  }
  b.resize(out);
}

void encode(const Buffer& b, std::string& out) {
  for (char32_t c : b) append_utf8(out, c);
}

void nfc_append(std::string_view text, std::string& out) {
  Buffer b;
  b.reserve(text.size() + 8);
  decompose_text(text, b);
  reorder(b);
  compose(b);
  encode(b, out);
}

// A boundary falls before a character that is a starter with quick check Yes:
// nothing before it reorders past it or composes with it.
bool is_boundary(std::uint32_t rec) { return ccc_of(rec) == 0 && qc_of(rec) == QuickCheck::yes; }

std::size_t segment_end(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    if (static_cast<unsigned char>(text[from]) < 0x80) return from;
    const Decoded d = decode(text, from);
    if (!d.well_formed || is_boundary(tables::record(d.cp))) return from;
    from += d.length;
  }
  return from;
}

// Whether a stretch between two boundaries is already in NFC, worked out on
// the stack for any stretch of ordinary length.
bool segment_is_nfc(std::string_view segment) {
  std::array<std::byte, 1024> stack;
  std::pmr::monotonic_buffer_resource arena(stack.data(), stack.size());
  Buffer original(&arena), normal(&arena);
  original.reserve(48);
  normal.reserve(48);
  for (std::size_t i = 0; i < segment.size();) {
    const Decoded d = decode(segment, i);
    original.push_back(d.cp);
    decompose_into(d.cp, normal);
    i += d.length;
  }
  reorder(normal);
  compose(normal);
  return original == normal;
}

// The end of the run of ASCII bytes that starts at i, a word at a time.
std::size_t ascii_run_end(std::string_view text, std::size_t i) {
  while (i + 8 <= text.size()) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (w & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// The quick check, with each Maybe settled on its stretch: npos when the text
// is in NFC, else the last boundary before the first character that is not.
std::size_t rebuild_from(std::string_view text) {
  std::size_t boundary = 0;
  std::size_t verified = 0;  // Maybe stretches up to here are known to be normal
  std::uint8_t last_cc = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      i = ascii_run_end(text, i);
      boundary = i - 1;
      last_cc = 0;
      continue;
    }
    const Decoded d = decode(text, i);
    if (!d.well_formed) return boundary;
    if (d.cp < 0x300) {  // Latin-1 and Latin Extended: starters, quick check Yes
      boundary = i;
      last_cc = 0;
      i += d.length;
      continue;
    }
    const std::uint32_t rec = tables::record(d.cp);
    const std::uint8_t cc = ccc_of(rec);
    const QuickCheck qc = qc_of(rec);
    if ((cc != 0 && last_cc > cc) || qc == QuickCheck::no) return boundary;
    if (qc == QuickCheck::maybe && i >= verified) {
      const std::size_t end = segment_end(text, i + d.length);
      if (!segment_is_nfc(text.substr(boundary, end - boundary))) return boundary;
      verified = end;
    }
    if (is_boundary(rec)) boundary = i;
    last_cc = cc;
    i += d.length;
  }
  return std::string_view::npos;
}

}  // namespace

std::uint8_t canonical_combining_class(char32_t cp) { return ccc(cp); }

QuickCheck nfc_quick_check(char32_t cp) { return cp < 0x300 ? QuickCheck::yes : qc_of(tables::record(cp)); }

QuickCheck nfc_quick_check(std::string_view text) {
  QuickCheck result = QuickCheck::yes;
  std::uint8_t last_cc = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      last_cc = 0;
      ++i;
      continue;
    }
    const Decoded d = decode(text, i);
    if (!d.well_formed) return QuickCheck::no;
    const std::uint32_t rec = tables::record(d.cp);
    const std::uint8_t cc = ccc_of(rec);
    if (cc != 0 && last_cc > cc) return QuickCheck::no;
    const QuickCheck qc = qc_of(rec);
    if (qc == QuickCheck::no) return QuickCheck::no;
    if (qc == QuickCheck::maybe) result = QuickCheck::maybe;
    last_cc = cc;
    i += d.length;
  }
  return result;
}

Chars canonical_decomposition(char32_t cp) {
  if (is_hangul_syllable(cp)) {
    const char32_t s = cp - s_base;
    Chars c;
    c.cps[0] = l_base + s / n_count;
    c.cps[1] = v_base + (s % n_count) / t_count;
    c.size = 2;
    if (s % t_count != 0) c.cps[c.size++] = t_base + s % t_count;
    return c;
  }
  if (cp < 0xC0 || !(tables::record(cp) & tables::decomposes_bit)) return single(cp);
  return mapped(tables::decompositions, cp);
}

std::optional<char32_t> compose_pair(char32_t first, char32_t second) {
  if (first >= l_base && first < l_base + l_count && second >= v_base && second < v_base + v_count) {
    return s_base + ((first - l_base) * v_count + (second - v_base)) * t_count;
  }
  if (is_hangul_syllable(first) && (first - s_base) % t_count == 0 && second > t_base &&
      second < t_base + t_count) {
    return first + (second - t_base);
  }
  const auto rows = tables::compositions;
  auto it = std::lower_bound(rows.begin(), rows.end(), std::pair{first, second},
                             [](const tables::Composition& c, const std::pair<char32_t, char32_t>& key) {
                               return c.first != key.first ? c.first < key.first : c.second < key.second;
                             });
  if (it == rows.end() || it->first != first || it->second != second) return std::nullopt;
  return it->composite;
}

std::string to_nfd(std::string_view text) {
  Buffer b;
  b.reserve(text.size() + 8);
  decompose_text(text, b);
  reorder(b);
  std::string out;
  out.reserve(text.size() + 8);
  encode(b, out);
  return out;
}

std::optional<std::string> nfc_if_changed(std::string_view text) {
  if (is_ascii(text)) return std::nullopt;
  const std::size_t from = rebuild_from(text);
  if (from == std::string_view::npos) return std::nullopt;
  // The text before that boundary is normal as it stands.
  std::string out;
  out.reserve(text.size() + 8);
  out.append(text.substr(0, from));
  nfc_append(text.substr(from), out);
  return out;
}

std::string to_nfc(std::string_view text) {
  if (auto changed = nfc_if_changed(text)) return std::move(*changed);
  return std::string(text);
}

}  // namespace yolt::unicode
