#pragma once

// The pull reader over the bytes of a JSON document, whole in this header so
// that the record readers instantiated over it (typed_read.hpp) call its
// scanning directly, with no virtual call per token. byte_reader() hands
// out the same class behind the Reader interface.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "yolt/foundation/ascii_digits.hpp"
#include "yolt/foundation/json/decimal_double.hpp"
#include "yolt/foundation/json.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::json {

inline constexpr int kDepthLimit = 128;

// The bytes that stand for themselves inside a string: ASCII from the space
// up, except the quote and the backslash.
inline constexpr auto kPlainAscii = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

class ByteReader final : public Reader {
 public:
  explicit ByteReader(std::string_view bytes) : text_(bytes), document_(bytes) {}

  [[gnu::always_inline]] Result<Kind> peek() override {
    skip_space();
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    switch (text_[pos_]) {
      case 'n': return Kind::null;
      case 't':
      case 'f': return Kind::boolean;
      case '"': return Kind::string;
      case '[': return Kind::array;
      case '{': return Kind::object;
      case '-': return Kind::number;
      default:
        if (text_[pos_] >= '0' && text_[pos_] <= '9') return Kind::number;
        ++pos_;
        return fail("expected value");
    }
  }

  [[gnu::always_inline]] Result<void> read_null() override {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::null) return std::unexpected(invalid_type("null"));
    return literal("null");
  }

  [[gnu::always_inline]] Result<bool> read_bool() override {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::boolean) return std::unexpected(invalid_type("a boolean"));
    if (text_[pos_] == 't') {
      if (auto r = literal("true"); !r) return std::unexpected(r.error());
      return true;
    }
    if (auto r = literal("false"); !r) return std::unexpected(r.error());
    return false;
  }

  [[gnu::always_inline]] Result<Number> read_number() override {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::number) return std::unexpected(invalid_type("a number"));
    return number();
  }

  [[gnu::always_inline]] Result<std::string> read_string() override {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::string) return std::unexpected(invalid_type("a string"));
    // Most strings are plain ASCII: their first special byte is the end.
    if (const std::size_t close = next_special(pos_ + 1); close < text_.size() && text_[close] == '"') {
      const std::size_t begin = pos_ + 1;
      pos_ = close + 1;
      return std::string(text_.data() + begin, close - begin);
    }
    std::string out;
    if (auto r = string_into(out); !r) return std::unexpected(r.error());
    return out;
  }

  // A string without escapes is a view of the input; one with escapes is
  // decoded into a buffer that the next such string reuses.
  [[gnu::always_inline]] Result<std::string_view> read_string_view() override {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::string) return std::unexpected(invalid_type("a string"));
    const std::size_t begin = pos_;
    if (const std::size_t close = next_special(begin + 1); close < text_.size() && text_[close] == '"') {
      pos_ = close + 1;
      return part(begin + 1, close - begin - 1);
    }
    escaped_ = false;
    if (auto r = scan_string(nullptr); !r) return std::unexpected(r.error());
    if (!escaped_) return part(begin + 1, pos_ - begin - 2);
    const std::size_t end = pos_;
    pos_ = begin;
    string_buffer_.clear();
    (void)string_into(string_buffer_);  // already checked
    pos_ = end;
    return std::string_view(string_buffer_);
  }

  [[gnu::always_inline]] Result<void> begin_array() override { return open('[', Kind::array, "a sequence"); }
  [[gnu::always_inline]] Result<void> begin_object() override { return open('{', Kind::object, "a map"); }

  [[gnu::always_inline]] Result<bool> next_element() override {
    Frame& frame = frames_.back();
    skip_space();
    if (pos_ >= text_.size()) return fail("EOF while parsing a list");
    if (text_[pos_] == ']') {
      ++pos_;
      close();
      return false;
    }
    if (frame.first) {
      frame.first = false;
      return true;
    }
    if (text_[pos_] != ',') {
      ++pos_;
      return fail("expected `,` or `]`");
    }
    ++pos_;
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return fail("trailing comma");
    }
    return true;
  }

  // A key without escapes is a view of the input; one with escapes is
  // decoded into a buffer that the next key reuses.
  [[gnu::always_inline]] Result<std::optional<std::string_view>> next_key_view() override {
    Frame& frame = frames_.back();
    skip_space();
    if (pos_ >= text_.size()) return fail("EOF while parsing an object");
    if (text_[pos_] == '}') {
      ++pos_;
      close();
      return std::optional<std::string_view>();
    }
    if (!frame.first) {
      if (text_[pos_] != ',') {
        ++pos_;
        return fail("expected `,` or `}`");
      }
      ++pos_;
      skip_space();
      if (pos_ >= text_.size()) return fail("EOF while parsing a value");
      if (text_[pos_] == '}') {
        ++pos_;
        return fail("trailing comma");
      }
    }
    frame.first = false;
    if (text_[pos_] != '"') {
      ++pos_;
      return fail("key must be a string");
    }
    const std::size_t begin = pos_;
    // Keys are plain ASCII but for the odd one.
    if (const std::size_t close = next_special(begin + 1); close < text_.size() && text_[close] == '"') {
      pos_ = close + 1;
      if (auto r = colon(); !r) return std::unexpected(r.error());
      return std::optional<std::string_view>(part(begin + 1, close - begin - 1));
    }
    escaped_ = false;
    if (auto r = scan_string(nullptr); !r) return std::unexpected(r.error());
    std::string_view key = part(begin + 1, pos_ - begin - 2);
    if (escaped_) {
      const std::size_t end = pos_;
      pos_ = begin;
      key_buffer_.clear();
      (void)string_into(key_buffer_);  // already checked
      pos_ = end;
      key = key_buffer_;
    }
    if (auto r = colon(); !r) return std::unexpected(r.error());
    return std::optional<std::string_view>(key);
  }

  Result<void> skip_value() override { return scan_value(false); }

  Result<std::unique_ptr<Reader>> read_whole() override {
    auto sub = read_whole_here();
    if (!sub) return std::unexpected(std::move(sub.error()));
    return std::unique_ptr<Reader>(std::make_unique<ByteReader>(std::move(*sub)));
  }

  // As read_whole, the reader by value: no allocation on the record path.
  Result<ByteReader> read_whole_here() {
    skip_space();
    const std::size_t start = pos_;
    if (auto r = scan_value(true); !r) return std::unexpected(std::move(r.error()));
    // The sub-reader reports its places in the whole document.
    ByteReader sub(text_.substr(start, pos_ - start));
    sub.document_ = document_;
    sub.offset_ = offset_ + start;
    return sub;
  }

  // As typed::read_f64, with a plain fraction converted straight from its
  // digits: the same double number() gives.
  Result<double> read_f64() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::number) return std::unexpected(invalid_type("f64"));
    if (double value = 0; plain_fraction(value)) return value;
    auto n = number();
    if (!n) return std::unexpected(n.error());
    return n->as_double();
  }

  // As read_f64 where the value is not kept: the same refusals.
  Result<void> check_f64() {
    auto kind = peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != Kind::number) return std::unexpected(invalid_type("f64"));
    auto n = number<false>();
    if (!n) return std::unexpected(std::move(n.error()));
    return {};
  }

  // As read_whole for a value that only has to be well formed and within
  // the nesting limit: nothing is kept of it.
  Result<void> check_whole() {
    skip_space();
    return scan_value(true);
  }

  Result<Value> read_value() override;

  // Cold: only a refused document gets here.
  [[gnu::cold, gnu::noinline]] Error error(std::string message) const override;

  Error too_many_elements() const override { return error("trailing characters"); }
  bool from_bytes() const override { return true; }

  Result<void> finish_document() {
    skip_space();
    if (pos_ < text_.size()) {
      ++pos_;
      return fail("trailing characters");
    }
    return {};
  }

  // ---- Quick steps, for the record readers' usual form ----
  // Each says only whether it took what it expects, with no error built. A
  // step that says no may have moved on: the caller rewinds to its mark and
  // reads the same bytes again by the strict steps above, which give the
  // refusal or read the unusual form. So a record that a quick reader takes
  // is one the strict reader takes, with the same value and end.
  struct Mark {
    std::size_t pos;
    int depth;
    std::size_t frames;
  };
  Mark mark() const { return Mark{pos_, depth_, frames_.size()}; }
  void rewind(const Mark& mark) {
    pos_ = mark.pos;
    depth_ = mark.depth;
    frames_.resize(mark.frames);
  }

  // The bytes from a mark on.
  std::string_view text_from(const Mark& mark) const { return text_.substr(mark.pos); }

  // A few bytes of a writer's layout between tokens, padded so that they
  // are compared in two loads.
  struct Literal {
    static constexpr std::size_t kMost = 32;
    std::array<char, kMost> bytes{};
    std::size_t size = 0;
    std::uint32_t wanted = 0;  // a bit for each byte that counts
  };
  // Empty when `text` is longer than a literal holds.
  static Literal literal_of(std::string_view text) {
    Literal literal;
    if (text.size() > Literal::kMost) return literal;
    std::memcpy(literal.bytes.data(), text.data(), text.size());
    literal.size = text.size();
    literal.wanted = text.size() == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << text.size()) - 1;
    return literal;
  }

  // Exactly the bytes of `literal` here.
  [[gnu::always_inline]] bool quick_literal(const Literal& literal) {
    const char* const after = literal_at(here(), end_of_text(), literal);
    if (after == nullptr) return false;
    move_to(after);
    return true;
  }

  // White space, then `c` next (not taken).
  [[gnu::always_inline]] bool quick_at(char c) {
    skip_space();
    return pos_ < text_.size() && text_[pos_] == c;
  }

  // An array or object (`bracket`) opens here, within the nesting limit
  // (as begin_array and begin_object).
  [[gnu::always_inline]] bool quick_enter(char bracket) {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != bracket || depth_ + 1 >= kDepthLimit) return false;
    ++pos_;
    ++depth_;
    return true;
  }

  // The array or object just entered ends here at once (then left).
  [[gnu::always_inline]] bool quick_empty(char bracket) {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != bracket) return false;
    ++pos_;
    --depth_;
    return true;
  }

  // A non-negative integer of at most 19 digits, as read_u64 takes it.
  [[gnu::always_inline]] bool quick_u64(std::uint64_t& out) {
    skip_space();
    const char* const after = plain_u64_at(here(), end_of_text(), out);
    if (after == nullptr) return false;
    move_to(after);
    return true;
  }

  // After an element or a member's value: 1 for a comma, 0 for the end
  // (`bracket`, then left), -1 for anything else. A comma before the end
  // is no value or key, which the next quick step refuses.
  [[gnu::always_inline]] int quick_after(char bracket) {
    skip_space();
    if (pos_ < text_.size()) {
      if (text_[pos_] == ',') {
        ++pos_;
        return 1;
      }
      if (text_[pos_] == bracket) {
        ++pos_;
        --depth_;
        return 0;
      }
    }
    return -1;
  }

  // A key of plain ASCII (so what it reads is what it says) and its colon.
  [[gnu::always_inline]] bool quick_key(std::string_view& key) {
    skip_space();
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    if (pos_ >= size || data[pos_] != '"') return false;
    std::size_t end = pos_ + 1;
#if defined(__SSE2__) || defined(_M_X64)
    // A short key's closing quote in one step, when no other special byte
    // comes first.
    if (size - end >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + end));
      const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
      const __m128i other =
          _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\\')), _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
      const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(quote));
      const auto stops = quotes | static_cast<unsigned>(_mm_movemask_epi8(other));
      if (stops == 0) return false;  // a long key: the strict steps read it
      end += static_cast<std::size_t>(std::countr_zero(stops));
    } else {
      while (end < size && kPlainAscii[static_cast<unsigned char>(data[end])]) ++end;
    }
#else
    while (end < size && kPlainAscii[static_cast<unsigned char>(data[end])]) ++end;
#endif
    if (end >= size || data[end] != '"') return false;
    key = part(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    skip_space();
    if (pos_ >= size || data[pos_] != ':') return false;
    ++pos_;
    return true;
  }

  // A number, as read_f64 (with `Convert`) or check_f64 takes it.
  template <bool Convert>
  [[gnu::always_inline]] bool quick_f64(double& out) {
    skip_space();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c != '-' && static_cast<unsigned char>(c - '0') >= 10) return false;
    if constexpr (Convert) {
      if (plain_fraction(out)) return true;
    } else {
      if (plain_decimal()) return true;
    }
    auto n = number<Convert>();
    if (!n) return false;
    if constexpr (Convert) out = n->as_double();
    return true;
  }

  // A string whose text `take(first, end)` reads in place: `first` just
  // after the opening quote, `end` the text's end; it gives the closing
  // quote it stopped at, or nullptr for no (nothing taken). Only for a
  // `take` that accepts no byte a string must escape or check (quotes,
  // backslashes, controls, non-ASCII), so that what it reads is the text
  // quick_string would give.
  template <class Take>
  [[gnu::always_inline]] bool quick_plain_string(Take take) {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    const char* const quote = take(text_.data() + pos_ + 1, text_.data() + text_.size());
    if (quote == nullptr) return false;
    pos_ = static_cast<std::size_t>(quote - text_.data()) + 1;
    return true;
  }

  // A string, as read_string_view takes it.
  [[gnu::always_inline]] bool quick_string(std::string_view& out) {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    const std::size_t begin = pos_;
    // Most strings are plain ASCII: their first special byte is the end.
    if (const std::size_t close = next_special(begin + 1); close < text_.size() && text_[close] == '"') {
      out = part(begin + 1, close - begin - 1);
      pos_ = close + 1;
      return true;
    }
    escaped_ = false;
    if (!scan_string(nullptr)) return false;
    if (!escaped_) {
      out = part(begin + 1, pos_ - begin - 2);
      return true;
    }
    const std::size_t end = pos_;
    pos_ = begin;
    string_buffer_.clear();
    (void)string_into(string_buffer_);  // already checked
    pos_ = end;
    out = string_buffer_;
    return true;
  }

  // A string, as read_string_view takes it, only checked: nothing is
  // decoded, so an escape costs no copy.
  [[gnu::always_inline]] bool quick_check_string() {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    if (const std::size_t close = next_special(pos_ + 1); close < text_.size() && text_[close] == '"') {
      pos_ = close + 1;
      return true;
    }
    return static_cast<bool>(scan_string(nullptr));
  }

  // ---- Checks over raw bytes, for records laid out as learnt ----
  // Where nothing is kept, a record in its writer's layout is checked on a
  // bare pointer that stays in a register: each step takes the plainest
  // form of its token at `p` (within `end`) and answers the byte after it,
  // or null for anything else, where the caller falls back to the steps
  // above from the record's first byte. None of them reads past `end`, and
  // each takes only what the strict steps take.
  const char* here() const { return text_.data() + pos_; }
  const char* end_of_text() const { return text_.data() + text_.size(); }
  // To where a check ended: the values it passed were all closed again.
  void move_to(const char* at) { pos_ = static_cast<std::size_t>(at - text_.data()); }
  // Whether `levels` more arrays or objects would stay within the limit.
  bool room_for(int levels) const { return depth_ + levels < kDepthLimit; }

  [[gnu::always_inline]] static const char* literal_at(const char* p, const char* end, const Literal& literal) {
#if defined(__SSE2__) || defined(_M_X64)
    if (end - p >= static_cast<std::ptrdiff_t>(Literal::kMost)) {
      const __m128i low = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(literal.bytes.data())));
      const __m128i high = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(literal.bytes.data() + 16)));
      const std::uint32_t same = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
                                 static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16;
      return (same & literal.wanted) == literal.wanted ? p + literal.size : nullptr;
    }
#endif
    if (static_cast<std::size_t>(end - p) < literal.size || std::memcmp(p, literal.bytes.data(), literal.size) != 0) {
      return nullptr;
    }
    return p + literal.size;
  }

  // A number without an exponent, of at most 19 digits.
  [[gnu::always_inline]] static const char* plain_number_at(const char* p, const char* end) {
    PlainDigits digits;
    return p < end && plain_digits_at(p, end, digits) ? digits.end : nullptr;
  }

  // As plain_number_at, a number with a fraction, converted: its digits
  // and power of ten are those number() gathers, so the double is the
  // same. Null too when decimal_to_double can't tell.
  static const char* plain_fraction_at(const char* p, const char* end, double& out) {
    PlainDigits digits;
    if (p >= end || !plain_digits_at(p, end, digits) || digits.fraction == 0) return nullptr;
    const char* const point = digits.first + digits.whole;
    const std::uint64_t m = detail::digits_value(digits.first, end, digits.whole) * detail::kPow10[digits.fraction] +
                            detail::digits_value(point + 1, end, digits.fraction);
    // In integers first, with no division; both round correctly, so the
    // double is the one number() gives.
    double value = 0;
    if (!detail::decimal_to_double_exact(m, -static_cast<int>(digits.fraction), value) &&
        !decimal_to_double(m, -static_cast<int>(digits.fraction), value)) {
      return nullptr;
    }
    out = *p == '-' ? -value : value;
    return digits.end;
  }

  // A non-negative integer of at most 19 digits, as read_u64 takes it.
  [[gnu::always_inline]] static const char* plain_u64_at(const char* p, const char* end, std::uint64_t& out) {
    if (p >= end || static_cast<unsigned char>(*p - '0') >= 10) return nullptr;
    const std::size_t count = *p == '0' ? 1 : detail::digit_run(p, end);
    const char* const after = p + count;
    if (count > 19) return nullptr;
    if (after < end &&
        (*after == '.' || *after == 'e' || *after == 'E' || static_cast<unsigned char>(*after - '0') < 10)) {
      return nullptr;
    }
    out = detail::digits_value(p, end, count);
    return after;
  }

  // A string of plain ASCII: no escape, no control character.
  [[gnu::always_inline]] static const char* plain_string_at(const char* p, const char* end) {
    if (p >= end || *p != '"') return nullptr;
    const char* const close = next_special_at(p + 1, end);
    return close < end && *close == '"' ? close + 1 : nullptr;
  }

#if defined(__SSE2__) || defined(_M_X64)
  // ---- Steps that put their answer off ----
  // For a run of tokens checked with bytes to spare: each step gives where
  // its token would end and ORs into `bad` whether it is not the token the
  // matching `*_at` step takes; the place it gives counts only while `bad`
  // stays 0. With no branch on each token's answer, the next step starts at
  // once. A step reads at most kStepReach bytes past its place and moves on
  // no further than that, but for a string longer than that, which goes on
  // only while kSpare bytes are left past its next block (else it is bad
  // and gives its own place back): a caller that starts with kSpare bytes
  // left for up to 16 steps never reads past the end.
  static constexpr std::ptrdiff_t kStepReach = 80;
  static constexpr std::ptrdiff_t kSpare = 2048;
  static_assert(16 * kStepReach + kStepReach <= kSpare);

  // As literal_at.
  [[gnu::always_inline]] static const char* literal_step(const char* p, const Literal& literal, std::uint32_t& bad) {
    const __m128i low = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(literal.bytes.data())));
    const __m128i high = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(literal.bytes.data() + 16)));
    const std::uint32_t same =
        static_cast<std::uint32_t>(_mm_movemask_epi8(low)) | static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16;
    bad |= (same & literal.wanted) ^ literal.wanted;
    return p + literal.size;
  }

  // The steps in two forms, chosen by a tag: SSE2's 16 bytes to an
  // instruction, which every x86-64 has, or AVX2's 32, where the processor
  // has it. Each AVX2 step gives exactly what its SSE2 form gives. They are
  // built for AVX2 and not forced inline: a caller that has checked for it
  // (`__builtin_cpu_supports("avx2")`) runs them inside a function of its
  // own built for AVX2 (`gnu::target("avx2")`) that `gnu::flatten` inlines
  // them into.
  struct Sse2 {};
  struct Avx2 {};

  [[gnu::always_inline]] static const char* literal_step(Sse2, const char* p, const Literal& literal,
                                                         std::uint32_t& bad) {
    return literal_step(p, literal, bad);
  }
  [[gnu::target("avx2")]] static const char* literal_step(Avx2, const char* p, const Literal& literal,
                                                          std::uint32_t& bad) {
    const __m256i same = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(literal.bytes.data())));
    bad |= (static_cast<std::uint32_t>(_mm256_movemask_epi8(same)) & literal.wanted) ^ literal.wanted;
    return p + literal.size;
  }

  // As plain_number_at: the same grammar read off one mask of 32 bytes.
  [[gnu::always_inline]] static const char* number_step(const char* p, std::uint32_t& bad) {
    return number_step(Sse2{}, p, bad);
  }
  template <class Steps>
  [[gnu::always_inline]] static const char* number_step(Steps steps, const char* p, std::uint32_t& bad) {
    const char* const q = p + (*p == '-');
    const std::uint32_t others = not_digits_32(steps, q);
    const auto whole = static_cast<unsigned>(std::countr_zero(others));  // 32 with no other byte
    const bool point = q[whole] == '.';
    const auto beyond = static_cast<std::uint32_t>(others & ~((std::uint64_t{2} << whole) - 1));
    const auto after_point = static_cast<unsigned>(std::countr_zero(beyond));
    const unsigned after = point ? after_point : whole;
    const char next = q[after];
    bad |=
        static_cast<std::uint32_t>((whole == 0) | (whole > 19) | ((*q == '0') & (whole > 1)) |
                                   (point & (after_point == whole + 1)) | (after > 20) | (next == 'e') | (next == 'E'));
    return q + after;
  }

  // As plain_string_at, the first `First` bytes of the text (16 or 64)
  // tested before any loop.
  template <std::size_t First>
  [[gnu::always_inline]] static const char* string_step(const char* p, const char* end, std::uint32_t& bad) {
    return string_step<First>(Sse2{}, p, end, bad);
  }
  template <std::size_t First, class Steps>
  [[gnu::always_inline]] static const char* string_step(Steps steps, const char* p, const char* end,
                                                        std::uint32_t& bad) {
    static_assert(First == 16 || First == 64);
    bad |= static_cast<std::uint32_t>(*p != '"');
    const char* at = p + 1;
    std::uint64_t mask = First == 16 ? special_mask_16(at) : special_mask_64(steps, at);
    if (mask == 0) [[unlikely]] {
      at += First;
      for (;;) {
        if (end - at < kSpare) {
          bad |= 1;
          return p;
        }
        mask = special_mask_64(steps, at);
        if (mask != 0) break;
        at += 64;
      }
    }
    const char* const close = at + std::countr_zero(mask);
    bad |= static_cast<std::uint32_t>(*close != '"');
    return close + 1;
  }
#endif

  // White space, then `c`.
  [[gnu::always_inline]] static const char* space_then_at(const char* p, const char* end, char c) {
    p = skip_space_at(p, end);
    return p < end && *p == c ? p + 1 : nullptr;
  }

  // White space here is mostly a line break and a run of indentation: the
  // run is taken sixteen or eight bytes at a time, straight to its first
  // other byte.
  [[gnu::always_inline]] static const char* skip_space_at(const char* p, const char* end) {
    if (p<end&& static_cast<unsigned char>(*p)> ' ') return p;
#if defined(__SSE2__) || defined(_M_X64)
    // A line break and its indentation in one step, sixteen bytes at a time.
    while (end - p >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i space =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                       _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'))));
      const auto other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFFu;
      if (other != 0) {
        return p + std::countr_zero(other);
      }
      p += 16;
    }
#endif
    while (p < end) {
      const char c = *p;
      if (static_cast<unsigned char>(c) > ' ') break;
      if (c == ' ') {
        if constexpr (std::endian::native == std::endian::little) {
          if (end - p >= 8) {
            std::uint64_t x = 0;
            std::memcpy(&x, p, 8);
            const std::uint64_t other = x ^ 0x2020202020202020ULL;
            p += other == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(other)) / 8;
            continue;
          }
        }
        ++p;
      } else if (c == '\n' || c == '\r' || c == '\t') {
        ++p;
      } else {
        break;
      }
    }
    return p;
  }

  // Consumes the next value and names it (out of line: a refused record).
  [[gnu::cold, gnu::noinline]] Error invalid_type(std::string_view expected) { return Reader::invalid_type(expected); }

 private:
  struct Frame {
    bool first = true;
  };

  // The bytes [from, from + size), which the caller knows to be there: a
  // view with no range check (substr's is a call per string).
  [[gnu::always_inline]] std::string_view part(std::size_t from, std::size_t size) const {
    return std::string_view(text_.data() + from, size);
  }

  [[gnu::cold, gnu::noinline]] std::unexpected<Error> fail(const char* message) const {
    return std::unexpected(error(message));
  }

  [[gnu::always_inline]] void skip_space() {
    const char* const data = text_.data();
    pos_ = static_cast<std::size_t>(skip_space_at(data + pos_, data + text_.size()) - data);
  }

  Result<void> literal(std::string_view word) {
    for (char c : word) {
      if (pos_ >= text_.size()) return fail("EOF while parsing a value");
      if (text_[pos_] != c) {
        ++pos_;
        return fail("expected ident");
      }
      ++pos_;
    }
    return {};
  }

  [[gnu::always_inline]] Result<void> open(char bracket, Kind kind, std::string_view expected) {
    auto found = peek();
    if (!found) return std::unexpected(found.error());
    if (*found != kind) return std::unexpected(invalid_type(expected));
    if (++depth_ >= kDepthLimit) {
      ++pos_;
      return fail("recursion limit exceeded");
    }
    (void)bracket;
    ++pos_;
    frames_.push_back(Frame{});
    return {};
  }

  [[gnu::always_inline]] void close() {
    frames_.pop_back();
    --depth_;
  }

  // The number at pos_; the grammar of JSON numbers, checked strictly. Its
  // significant digits are gathered on the way, so that the usual numbers
  // need no second pass through from_chars (see decimal_to_double).
  //
  // Without `Convert` only the grammar is checked, and the range where an
  // overflow is possible ("number out of range"): what is returned is then
  // no number.
  template <bool Convert = true>
  Result<Number> number() {
    const char* const data = text_.data();
    const char* const end = data + text_.size();
    const char* p = data + pos_;
    const char* const first = p;
    auto stop = [&](const char* at, const char* message) {
      pos_ = static_cast<std::size_t>(at - data);
      return fail(message);
    };
    auto digit = [&](const char* at) { return at < end && static_cast<unsigned char>(*at - '0') < 10; };

    std::uint64_t m = 0;     // the significant digits gathered so far
    int significant = 0;     // how many
    bool truncated = false;  // a significant digit did not fit
    int exponent = 0;        // the value is m * 10^exponent
    // Takes the digits [from, to) into m, as many as fit in 19.
    auto gather = [&](const char* from, const char* to) {
      const std::ptrdiff_t room = 19 - significant;
      const std::ptrdiff_t count = std::min<std::ptrdiff_t>(to - from, room);
      truncated = truncated || to - from > room;
      // Unconverted, only how many digits there are counts.
      if constexpr (Convert)
        m = m * detail::kPow10[count] + detail::digits_value(from, end, static_cast<std::size_t>(count));
      significant += static_cast<int>(count);
      return static_cast<int>(count);
    };

    const bool negative = *p == '-';
    if (negative) ++p;
    if (p >= end) return stop(p, "EOF while parsing a value");
    if (*p == '0') {
      ++p;
      if (digit(p)) return stop(p + 1, "invalid number");
    } else if (*p >= '1' && *p <= '9') {
      const char* const digits = p;
      p += detail::digit_run(p, end);
      gather(digits, p);
    } else {
      return stop(p + 1, "invalid number");
    }
    bool is_float = false;
    if (p < end && *p == '.') {
      is_float = true;
      const char* const digits = ++p;
      p += detail::digit_run(p, end);
      if (p == digits) return p >= end ? stop(p, "EOF while parsing a value") : stop(p + 1, "invalid number");
      const char* from = digits;
      if (significant == 0) {
        while (from < p && *from == '0') ++from;  // leading zeros
      }
      exponent -= static_cast<int>(from - digits);
      exponent -= gather(from, p);
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      is_float = true;
      ++p;
      bool minus = false;
      if (p < end && (*p == '+' || *p == '-')) minus = *p++ == '-';
      const char* const digits = p;
      int e = 0;
      for (; digit(p); ++p) {
        if (e < 100000) e = e * 10 + (*p - '0');
      }
      if (p == digits) return p >= end ? stop(p, "EOF while parsing a value") : stop(p + 1, "invalid number");
      exponent += minus ? -e : e;
    }
    pos_ = static_cast<std::size_t>(p - data);

    if constexpr (!Convert) {
      // Below 10^308 nothing overflows.
      if (!truncated && (!is_float || significant + exponent <= 308)) return Number{};
    }
    // Unconverted, m was not gathered: the range is from_chars's to tell.
    if (Convert && !truncated) {
      if (!is_float) {
        if (!negative) return Number::of_unsigned(m);
        // "-0" is the float -0.0, as other devices read it, so that the
        // negative zero our writers write comes back with its sign.
        if (m == 0) return Number::of_float(-0.0);
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (m < kMinMagnitude) return Number::of_signed(-static_cast<std::int64_t>(m));
        if (m == kMinMagnitude) return Number::of_signed(std::numeric_limits<std::int64_t>::min());
      } else if (double value = 0; decimal_to_double(m, exponent, value)) {
        return Number::of_float(negative ? -value : value);
      }
    }

    const char* const last = p;
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        auto [q, ec] = std::from_chars(first, last, v);
        if (ec == std::errc() && q == last) return Number::of_signed(v);
      } else {
        std::uint64_t v = 0;
        auto [q, ec] = std::from_chars(first, last, v);
        if (ec == std::errc() && q == last) return Number::of_unsigned(v);
      }
    }
    double d = 0;
    auto [q, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
      // from_chars refuses both overflow and underflow; only overflow is an
      // error, an underflowing text is zero.
      if (is_huge(first, last)) return fail("number out of range");
      return Number::of_float(negative ? -0.0 : 0.0);
    }
    if (ec != std::errc() || q != last) return fail("invalid number");
    return Number::of_float(d);
  }

  // Where a number without an exponent, of at most 19 digits, lays out its
  // digits: `whole` before the point, `fraction` after it (0 without one).
  struct PlainDigits {
    const char* first;  // after the sign
    std::size_t whole;
    std::size_t fraction;
    const char* end;  // after the number
  };

  // Such a number at pos_ when the grammar holds; else false, with nothing
  // taken, for number() to tell.
  [[gnu::always_inline]] bool plain_digits(PlainDigits& out) const {
    return plain_digits_at(text_.data() + pos_, text_.data() + text_.size(), out);
  }

  // As plain_digits, at `p` (before `end`).
  [[gnu::always_inline]] static bool plain_digits_at(const char* p, const char* end, PlainDigits& out) {
    if (*p == '-') ++p;
#if defined(__SSE2__) || defined(_M_X64)
    // The digit runs' ends from one mask of 32 bytes, with no loop whose
    // length is the number's.
    if (end - p >= 32) {
      auto not_digits = [](const char* at) {
        const __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi8('0'));
        // Digits are 0..9 after the subtraction; unsigned x > 9 is max(x, 9) != 9.
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(9)), _mm_set1_epi8(9))) ^ 0xFFFF);
      };
      const std::uint32_t others = not_digits(p) | not_digits(p + 16) << 16;
      if (others == 0) return false;
      const auto whole = static_cast<unsigned>(std::countr_zero(others));
      if (whole == 0 || (*p == '0' && whole > 1)) return false;
      std::size_t fraction = 0;
      const char* q = p + whole;
      if (*q == '.') {
        const std::uint32_t rest = others & ~((std::uint32_t{2} << whole) - 1);
        if (rest == 0) return false;
        const auto after = static_cast<unsigned>(std::countr_zero(rest));
        if (after == whole + 1) return false;  // no digit after the point
        fraction = after - whole - 1;
        q = p + after;
      }
      if (whole + fraction > 19 || *q == 'e' || *q == 'E') return false;
      out = PlainDigits{p, whole, fraction, q};
      return true;
    }
#endif
    const char* const digits = p;
    if (p >= end) return false;
    if (*p == '0') {
      ++p;
    } else {
      p += detail::digit_run(p, end);
    }
    const auto whole = static_cast<std::size_t>(p - digits);
    if (whole == 0 || (p < end && static_cast<unsigned char>(*p - '0') < 10)) return false;
    std::size_t fraction = 0;
    if (p < end && *p == '.') {
      fraction = detail::digit_run(p + 1, end);
      if (fraction == 0) return false;
      p += 1 + fraction;
    }
    if (whole + fraction > 19 || (p < end && (*p == 'e' || *p == 'E'))) return false;
    out = PlainDigits{digits, whole, fraction, p};
    return true;
  }

  // A plain number (plain_digits) taken: it can't be out of range.
  [[gnu::always_inline]] bool plain_decimal() {
    PlainDigits digits;
    if (!plain_digits(digits)) return false;
    pos_ = static_cast<std::size_t>(digits.end - text_.data());
    return true;
  }

  // A plain number with a fraction, converted: its digits and power of ten
  // are those number() gathers, so the double is the same. Else, or when
  // decimal_to_double can't tell, false with nothing taken.
  bool plain_fraction(double& out) {
    const char* const after = plain_fraction_at(here(), end_of_text(), out);
    if (after == nullptr) return false;
    move_to(after);
    return true;
  }

  // m * 10^exponent correctly rounded, when that can be had without
  // from_chars: with m <= 2^53 and |exponent| <= 22, m and 10^|exponent| are
  // exact doubles and one IEEE multiplication or division rounds correctly;
  // else the integer path of decimal_double.hpp, which knows when it can't
  // tell.
  static bool decimal_to_double(std::uint64_t m, int exponent, double& out) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (m <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
      const auto value = static_cast<double>(m);
      out = exponent < 0 ? value / kPow10[-exponent] : value * kPow10[exponent];
      return true;
    }
    return detail::decimal_to_double_exact(m, exponent, out);
  }

  static bool is_huge(const char* first, const char* last) {
    // Overflow when the value's magnitude is at least 1; underflow otherwise.
    if (*first == '-') ++first;
    std::int64_t exponent = 0;
    const char* e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
    if (e != last) {
      std::from_chars(e + 1 + (e[1] == '+'), last, exponent);
      if (exponent > 100000) exponent = 100000;
      if (exponent < -100000) exponent = -100000;
    }
    // Count leading integer digits, or leading zeros of the fraction.
    std::int64_t magnitude = 0;
    const char* p = first;
    while (p < e && *p == '0') ++p;
    if (p < e && *p != '.') {
      while (p < e && *p >= '0' && *p <= '9') ++p, ++magnitude;
    } else if (p < e && *p == '.') {
      ++p;
      std::int64_t zeros = 0;
      while (p < e && *p == '0') ++p, ++zeros;
      magnitude = -zeros;
    }
    return magnitude + exponent > 0;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  Result<std::uint32_t> hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= text_.size()) return fail("EOF while parsing a string");
      const int d = hex_digit(text_[pos_++]);
      if (d < 0) return fail("invalid escape");
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
  }

  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // The first byte at or after `at` that is a quote, a backslash, a
  // control character or not ASCII (the end when there is none), sixteen
  // or eight bytes at a time. Of the 8-byte flags only the lowest is
  // exact, which is the one taken.
  [[gnu::always_inline]] std::size_t next_special(std::size_t at) const {
    return static_cast<std::size_t>(next_special_at(text_.data() + at, text_.data() + text_.size()) - text_.data());
  }

#if defined(__SSE2__) || defined(_M_X64)
  // A bit for each of the 16 or 64 bytes at `at` that next_special_at
  // stops at: a quote, a backslash, a control character or not ASCII.
  [[gnu::always_inline]] static std::uint64_t special_mask_16(const char* at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
                     _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
    return static_cast<unsigned>(_mm_movemask_epi8(special));
  }
  [[gnu::always_inline]] static std::uint64_t special_mask_64(const char* at) {
    return special_mask_16(at) | special_mask_16(at + 16) << 16 | special_mask_16(at + 32) << 32 |
           special_mask_16(at + 48) << 48;
  }
  [[gnu::always_inline]] static std::uint64_t special_mask_64(Sse2, const char* at) { return special_mask_64(at); }
  [[gnu::target("avx2")]] static std::uint64_t special_mask_32(Avx2, const char* at) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    // A signed compare below 0x20, as special_mask_16's.
    const __m256i special = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\'))),
        _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), x));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(special));
  }
  [[gnu::target("avx2")]] static std::uint64_t special_mask_64(Avx2 steps, const char* at) {
    return special_mask_32(steps, at) | special_mask_32(steps, at + 32) << 32;
  }

  // A bit for each of the 32 bytes at `at` that is not a digit.
  [[gnu::always_inline]] static std::uint32_t not_digits_32(const char* at) {
    auto not_digits = [](const char* from) {
      const __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), _mm_set1_epi8('0'));
      // Digits are 0..9 after the subtraction; unsigned x > 9 is max(x, 9) != 9.
      return static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(9)), _mm_set1_epi8(9))) ^ 0xFFFF);
    };
    return not_digits(at) | not_digits(at + 16) << 16;
  }
  [[gnu::always_inline]] static std::uint32_t not_digits_32(Sse2, const char* at) { return not_digits_32(at); }
  [[gnu::target("avx2")]] static std::uint32_t not_digits_32(Avx2, const char* at) {
    const __m256i x = _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), _mm256_set1_epi8('0'));
    const __m256i digits = _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(9)), _mm256_set1_epi8(9));
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(digits));
  }
#endif

  [[gnu::always_inline]] static const char* next_special_at(const char* at, const char* end) {
#if defined(__SSE2__) || defined(_M_X64)
    // Sixteen bytes at a time: a signed compare below 0x20 also catches every
    // byte from 0x80 up.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    auto special_in = [&](const char* from) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                          _mm_cmplt_epi8(x, space));
    };
    // Most strings are short: their end is in the first block.
    if (end - at >= 16) {
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special_in(at)));
      if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
      at += 16;
    }
    // Long plain runs (texts, word timings) four blocks at a time, with one
    // test for all four.
    for (; end - at >= 64; at += 64) {
      const __m128i a = special_in(at), b = special_in(at + 16), c = special_in(at + 32), d = special_in(at + 48);
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
      const std::uint64_t mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
                                 static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
                                 static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
                                 static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
      return at + static_cast<std::size_t>(std::countr_zero(mask));
    }
    for (; end - at >= 16; at += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)), _mm_cmplt_epi8(x, space));
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
      constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
      auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
      for (; end - at >= 8; at += 8) {
        std::uint64_t x = 0;
        std::memcpy(&x, at, 8);
        const std::uint64_t special = has_zero(x ^ (kOnes * '"')) | has_zero(x ^ (kOnes * '\\')) |
                                      ((x - kOnes * 0x20) & ~x & kHigh) | (x & kHigh);
        if (special != 0) return at + static_cast<std::size_t>(std::countr_zero(special)) / 8;
      }
    }
    while (at < end && kPlainAscii[static_cast<unsigned char>(*at)]) ++at;
    return at;
  }

  // The string at pos_ (an opening quote), decoded into `out`; with a null
  // `out` it is only checked.
  Result<void> string_into(std::string& out) { return scan_string(&out); }

  Result<void> scan_string(std::string* out) {
    ++pos_;  // the opening quote
    for (;;) {
      // Copy the run of plain characters at once, skipping eight plain
      // ASCII bytes at a time where it can.
      std::size_t run = pos_;
      while (run < text_.size()) {
        run = next_special(run);
        if (run >= text_.size()) break;
        const auto c = static_cast<unsigned char>(text_[run]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        const platform::Utf8Step step = platform::utf8_step(text_, run);
        if (!step.valid) {
          pos_ = run + 1;
          return fail("invalid unicode code point");
        }
        run += step.length;
      }
      if (out != nullptr) out->append(text_.data() + pos_, run - pos_);
      pos_ = run;
      if (pos_ >= text_.size()) return fail("EOF while parsing a string");
      const char c = text_[pos_++];
      if (c == '"') return {};
      if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
      escaped_ = true;
      if (pos_ >= text_.size()) return fail("EOF while parsing a string");
      const char escape = text_[pos_++];
      char plain = 0;
      switch (escape) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return std::unexpected(unit.error());
          std::uint32_t cp = *unit;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 2 > text_.size()) return fail("EOF while parsing a string");
            if (text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              return fail("unexpected end of hex escape");
            }
            pos_ += 2;
            auto low = hex4();
            if (!low) return std::unexpected(low.error());
            if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          if (out != nullptr) append_utf8(*out, cp);
          continue;
        }
        default: return fail("invalid escape");
      }
      if (out != nullptr) out->push_back(plain);
    }
  }

  // Consumes one whole value without recursion. With `limited`, nesting
  // counts against the depth limit as if the value were read.
  Result<void> scan_value(bool limited) {
    std::vector<char> open;  // the closing bracket of each open level
    for (;;) {
      auto kind = peek();
      if (!kind) return std::unexpected(kind.error());
      switch (*kind) {
        case Kind::null:
          if (auto r = literal("null"); !r) return r;
          break;
        case Kind::boolean:
          if (auto r = literal(text_[pos_] == 't' ? "true" : "false"); !r) return r;
          break;
        case Kind::number:
          if (plain_decimal()) break;
          if (auto r = number<false>(); !r) return std::unexpected(r.error());
          break;
        case Kind::string:
          if (auto r = scan_string(nullptr); !r) return r;
          break;
        case Kind::array:
        case Kind::object: {
          const bool is_array = *kind == Kind::array;
          if (limited && depth_ + static_cast<int>(open.size()) + 1 >= kDepthLimit) {
            ++pos_;
            return fail("recursion limit exceeded");
          }
          ++pos_;
          skip_space();
          if (pos_ < text_.size() && text_[pos_] == (is_array ? ']' : '}')) {
            ++pos_;
            break;
          }
          open.push_back(is_array ? ']' : '}');
          if (!is_array) {
            if (auto r = key(); !r) return r;
          }
          continue;  // the first element or member value
        }
      }
      // A value is complete: close levels that end here, or move to the next
      // element or member.
      for (;;) {
        if (open.empty()) return {};
        skip_space();
        if (pos_ >= text_.size()) {
          return fail(open.back() == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
        }
        const char c = text_[pos_];
        if (c == open.back()) {
          ++pos_;
          open.pop_back();
          continue;
        }
        if (c != ',') {
          ++pos_;
          return fail(open.back() == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
        }
        ++pos_;
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == open.back()) {
          ++pos_;
          return fail("trailing comma");
        }
        if (open.back() == '}') {
          if (auto r = key(); !r) return r;
        }
        break;
      }
    }
  }

  // A member's key and its colon, inside an object being scanned.
  Result<void> key() {
    skip_space();
    if (pos_ >= text_.size()) return fail("EOF while parsing an object");
    if (text_[pos_] != '"') {
      ++pos_;
      return fail("key must be a string");
    }
    if (auto r = scan_string(nullptr); !r) return r;
    return colon();
  }

  // The colon after a member's key.
  [[gnu::always_inline]] Result<void> colon() {
    skip_space();
    if (pos_ >= text_.size()) return fail("EOF while parsing an object");
    if (text_[pos_] != ':') {
      ++pos_;
      return fail("expected `:`");
    }
    ++pos_;
    return {};
  }

  std::string_view text_;
  std::string_view document_;  // the whole document, of which text_ is a part
  std::size_t offset_ = 0;     // where text_ starts in it
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::vector<Frame> frames_;
  bool escaped_ = false;       // the last string scanned held an escape
  std::string key_buffer_;     // the last key, when it held escapes
  std::string string_buffer_;  // the last string view, when it held escapes
};

}  // namespace yolt::json
