// Canonical decomposition, canonical ordering and canonical composition
// (UAX #15) over the generated tables; compatibility mappings are not applied.
//
// NFC works on the UTF-8 text in segments: a segment starts at a boundary (a
// starter whose quick check is Yes, before which nothing reorders or
// composes) and runs to the next one. Stretches that pass the quick check are
// never decoded twice nor copied until a segment actually changes; only the
// segment around a character that needs work is decomposed, ordered and
// composed, in a small buffer of its own.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "unicode/lookup.hpp"

namespace yolt::unicode {
namespace {

using namespace detail;

std::uint8_t ccc(char32_t cp) { return cp < 0x300 ? 0 : ccc_of(tables::record(cp)); }

// One character of a decomposed segment with what ordering and composing ask of it.
struct Entry {
  char32_t cp;
  std::uint8_t cc;
  bool combines_back;  // quick check Maybe: may compose with what precedes
};

Entry entry(char32_t cp) {
  if (cp < 0x300) return {cp, 0, false};
  const std::uint32_t rec = tables::record(cp);
  return {cp, ccc_of(rec), qc_of(rec) == QuickCheck::maybe};
}

// A growable array that lives on the stack until a segment outgrows it, so
// that settling an ordinary text costs no allocation.
class Entries {
 public:
  Entries() = default;
  Entries(const Entries&) = delete;
  Entries& operator=(const Entries&) = delete;

  Entry* begin() { return data_; }
  Entry* end() { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Entry& operator[](std::size_t i) { return data_[i]; }
  void clear() { size_ = 0; }
  void shrink_to(std::size_t n) { size_ = n; }
  void push_back(Entry e) {
    if (size_ == capacity_) grow();
    data_[size_++] = e;
  }

 private:
  void grow() {
    const bool local = heap_.empty();
    heap_.resize(capacity_ * 2);
    if (local) std::copy_n(local_.data(), size_, heap_.data());
    data_ = heap_.data();
    capacity_ = heap_.size();
  }

  std::array<Entry, 128> local_;
  std::vector<Entry> heap_;
  Entry* data_ = local_.data();
  std::size_t size_ = 0;
  std::size_t capacity_ = local_.size();
};

void decompose_into(char32_t cp, Entries& out) {
  if (cp < 0xC0) {
    out.push_back({cp, 0, false});
    return;
  }
  if (is_hangul_syllable(cp)) {
    const char32_t s = cp - s_base;
    out.push_back({l_base + s / n_count, 0, false});
    out.push_back(entry(v_base + (s % n_count) / t_count));
    if (s % t_count != 0) out.push_back(entry(t_base + s % t_count));
    return;
  }
  if (cp >= 0x300) {
    const std::uint32_t rec = tables::record(cp);
    if (!(rec & tables::decomposes_bit)) {
      out.push_back({cp, ccc_of(rec), qc_of(rec) == QuickCheck::maybe});
      return;
    }
  } else if (!(tables::record(cp) & tables::decomposes_bit)) {
    out.push_back({cp, 0, false});
    return;
  }
  for (char32_t c : mapped(tables::decompositions, cp)) out.push_back(entry(c));
}

// Stable sort of every run of non-starters by combining class: insertion for
// the short runs of real text, a merge sort for long ones.
void order(Entry* first, Entry* last) {
  const auto by_class = [](const Entry& a, const Entry& b) { return a.cc < b.cc; };
  for (Entry* run = first; run != last;) {
    if (run->cc == 0) {
      ++run;
      continue;
    }
    Entry* run_end = run + 1;
    while (run_end != last && run_end->cc != 0) ++run_end;
    if (run_end - run > 32) {
      std::stable_sort(run, run_end, by_class);
    } else {
      for (Entry* i = run + 1; i != run_end; ++i) {
        const Entry e = *i;
        Entry* j = i;
        for (; j != run && (j - 1)->cc > e.cc; --j) *j = *(j - 1);
        *j = e;
      }
    }
    run = run_end;
  }
}

// Canonical composition in place, of a decomposed and ordered buffer.
void compose(Entries& b) {
  if (b.empty()) return;
  std::size_t starter = 0;
  std::size_t out = 1;
  // 256: the buffer begins with a non-starter, which nothing composes onto.
  unsigned last_cc = b[0].cc == 0 ? 0 : 256;
  for (std::size_t i = 1; i < b.size(); ++i) {
    const Entry e = b[i];
    if (e.combines_back && (last_cc < e.cc || last_cc == 0)) {
      if (const auto composite = compose_pair(b[starter].cp, e.cp)) {
        b[starter] = entry(*composite);
        continue;
      }
    }
    if (e.cc == 0) starter = out;
    last_cc = e.cc;
    b[out++] = e;
  }
  b.shrink_to(out);
}

// UTF-8 of a scalar value into four bytes; returns the length.
std::size_t encode_one(char32_t cp, char* p) {
  if (cp < 0x80) {
    p[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    p[0] = static_cast<char>(0xC0 | (cp >> 6));
    p[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    p[0] = static_cast<char>(0xE0 | (cp >> 12));
    p[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    p[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  p[0] = static_cast<char>(0xF0 | (cp >> 18));
  p[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  p[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  p[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void encode(Entry* first, Entry* last, std::string& out) {
  std::size_t at = out.size();
  out.resize(at + 4 * static_cast<std::size_t>(last - first));
  for (; first != last; ++first) at += encode_one(first->cp, out.data() + at);
  out.resize(at);
}

// A boundary falls before a character that is a starter with quick check Yes:
// nothing before it reorders past it or composes with it.
bool is_boundary(std::uint32_t rec) { return ccc_of(rec) == 0 && qc_of(rec) == QuickCheck::yes; }

// The next boundary (or ill-formed sequence, itself a boundary) from `from`.
std::size_t segment_end(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    if (static_cast<unsigned char>(text[from]) < 0x80) return from;
    const Decoded d = decode_inline(text, from);
    if (!d.well_formed || d.cp < 0x300 || is_boundary(tables::record(d.cp))) return from;
    from += d.length;
  }
  return from;
}

// The NFC of a well-formed segment into b; true when it differs from the segment.
bool segment_nfc(std::string_view segment, Entries& b) {
  b.clear();
  for (std::size_t i = 0; i < segment.size();) {
    const Decoded d = decode_inline(segment, i);
    decompose_into(d.cp, b);
    i += d.length;
  }
  order(b.begin(), b.end());
  compose(b);
  std::size_t k = 0;
  for (std::size_t i = 0; i < segment.size(); ++k) {
    const Decoded d = decode_inline(segment, i);
    if (k == b.size() || b[k].cp != d.cp) return true;
    i += d.length;
  }
  return k != b.size();
}

// Builds the NFC form only once a segment turns out to change.
class NfcWriter {
 public:
  explicit NfcWriter(std::string_view text) : text_(text) {}

  // Replaces text[from, to) with the given characters.
  void replace(std::size_t from, std::size_t to, Entry* first, Entry* last) {
    keep_until(from);
    encode(first, last, out_);
    copied_ = to;
  }
  void replace_ill_formed(std::size_t from, std::size_t to) {
    keep_until(from);
    out_ += "\uFFFD";
    copied_ = to;
  }

  std::optional<std::string> finish() && {
    if (!started_) return std::nullopt;
    keep_until(text_.size());
    return std::move(out_);
  }

 private:
  void keep_until(std::size_t at) {
    if (!started_) {
      out_.reserve(text_.size() + text_.size() / 8 + 8);
      started_ = true;
    }
    out_.append(text_.data() + copied_, at - copied_);
    copied_ = at;
  }

  std::string_view text_;
  std::string out_;
  std::size_t copied_ = 0;
  bool started_ = false;
};

}  // namespace

std::uint8_t canonical_combining_class(char32_t cp) { return ccc(cp); }

QuickCheck nfc_quick_check(char32_t cp) { return cp < 0x300 ? QuickCheck::yes : qc_of(tables::record(cp)); }

QuickCheck nfc_quick_check(std::string_view text) {
  QuickCheck result = QuickCheck::yes;
  std::uint8_t last_cc = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      i = ascii_run_end(text, i);
      last_cc = 0;
      continue;
    }
    const Decoded d = decode_inline(text, i);
    if (!d.well_formed) return QuickCheck::no;
    i += d.length;
    if (d.cp < 0x300) {
      last_cc = 0;
      continue;
    }
    const std::uint32_t rec = tables::record(d.cp);
    const std::uint8_t cc = ccc_of(rec);
    if (cc != 0 && last_cc > cc) return QuickCheck::no;
    const QuickCheck qc = qc_of(rec);
    if (qc == QuickCheck::no) return QuickCheck::no;
    if (qc == QuickCheck::maybe) result = QuickCheck::maybe;
    last_cc = cc;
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
  if (is_hangul_syllable(first) && (first - s_base) % t_count == 0 && second > t_base && second < t_base + t_count) {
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
  std::string out;
  out.reserve(text.size() + text.size() / 4 + 8);
  // The non-starters since the last starter, waiting to be ordered.
  Entries marks, one;
  const auto flush = [&] {
    order(marks.begin(), marks.end());
    encode(marks.begin(), marks.end(), out);
    marks.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      if (!marks.empty()) flush();
      const std::size_t end = ascii_run_end(text, i);
      out.append(text.data() + i, end - i);
      i = end;
      continue;
    }
    const Decoded d = decode_inline(text, i);
    i += d.length;
    one.clear();
    decompose_into(d.cp, one);
    for (const Entry& e : one) {
      if (e.cc != 0) {
        marks.push_back(e);
        continue;
      }
      if (!marks.empty()) flush();
      char bytes[4];
      out.append(bytes, encode_one(e.cp, bytes));
    }
  }
  if (!marks.empty()) flush();
  return out;
}

std::optional<std::string> nfc_if_changed(std::string_view text) {
  if (is_ascii(text)) return std::nullopt;
  NfcWriter writer(text);
  Entries buffer;
  std::size_t boundary = 0;  // where the segment holding i starts
  std::uint8_t last_cc = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      i = ascii_run_end(text, i);
      boundary = i - 1;
      last_cc = 0;
      continue;
    }
    const Decoded d = decode_inline(text, i);
    if (!d.well_formed) {
      writer.replace_ill_formed(i, i + d.length);
      i += d.length;
      boundary = i;
      last_cc = 0;
      continue;
    }
    if (d.cp < 0x300) {  // Latin-1 and Latin Extended: starters, quick check Yes
      boundary = i;
      last_cc = 0;
      i += d.length;
      continue;
    }
    const std::uint32_t rec = tables::record(d.cp);
    const std::uint8_t cc = ccc_of(rec);
    const QuickCheck qc = qc_of(rec);
    if (qc == QuickCheck::yes && (cc == 0 || last_cc <= cc)) {
      if (cc == 0) boundary = i;
      last_cc = cc;
      i += d.length;
      continue;
    }
    // Out of order, No or Maybe: settle the whole segment.
    const std::size_t end = segment_end(text, i + d.length);
    if (segment_nfc(text.substr(boundary, end - boundary), buffer)) {
      writer.replace(boundary, end, buffer.begin(), buffer.end());
    }
    i = end;
    boundary = end;
    last_cc = 0;
  }
  return std::move(writer).finish();
}

std::string to_nfc(std::string_view text) {
  if (auto changed = nfc_if_changed(text)) return std::move(*changed);
  return std::string(text);
}

}  // namespace yolt::unicode
