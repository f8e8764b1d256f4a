#include "yolt/core/memory/names.hpp"

#include <algorithm>

#include "yolt/foundation/unicode.hpp"

namespace yolt {
namespace {

bool is_mark(char32_t cp) { return cp >= 0x0300 && cp <= 0x036F; }

// Full case folding, except that Cherokee folds to its small letters (the
// reverse of CaseFolding.txt), as names were first normalised that way.
unicode::Chars fold_for_name(char32_t cp) {
  unicode::Chars c;
  c.size = 1;
  if (cp >= 0x13A0 && cp <= 0x13EF) {
    c.cps[0] = cp + 0x97D0;
  } else if (cp >= 0x13F0 && cp <= 0x13F5) {
    c.cps[0] = cp + 8;
  } else if ((cp >= 0x13F8 && cp <= 0x13FD) || (cp >= 0xAB70 && cp <= 0xABBF)) {
    c.cps[0] = cp;
  } else {
    return unicode::case_fold(cp);
  }
  return c;
}

}  // namespace

void push_without_marks(char32_t cp, std::string& out) {
  if (is_mark(cp)) return;
  const unicode::Chars decomposed = unicode::canonical_decomposition(cp);
  if (std::none_of(decomposed.begin(), decomposed.end(), is_mark)) {
    unicode::append_utf8(out, cp);
    return;
  }
  for (char32_t d : decomposed) {
    if (!is_mark(d)) unicode::append_utf8(out, d);
  }
}

std::string normalize_name(std::string_view name) {
  // Step 1, per character: drop marks, fold, drop marks again.
  std::string folded;
  folded.reserve(name.size());
  std::string scratch;
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {  // ASCII has no decomposition and folds to its lower case
      folded.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 0x20 : b));
      ++i;
      continue;
    }
    const unicode::Decoded d = unicode::decode(name, i);
    i += d.length;
    scratch.clear();
    push_without_marks(d.cp, scratch);
    for (std::size_t j = 0; j < scratch.size();) {
      const unicode::Decoded s = unicode::decode(scratch, j);
      j += s.length;
      for (char32_t f : fold_for_name(s.cp)) push_without_marks(f, folded);
    }
  }

  // Step 2: split at White_Space, join the pieces with one space.
  std::string out;
  out.reserve(folded.size());
  bool gap = false;
  for (std::size_t i = 0; i < folded.size();) {
    const unicode::Decoded d = unicode::decode(folded, i);
    if (unicode::is_white_space(d.cp)) {
      gap = !out.empty();
    } else {
      if (gap) out.push_back(' ');
      gap = false;
      out.append(folded, i, d.length);
    }
    i += d.length;
  }
  return out;
}

}  // namespace yolt
