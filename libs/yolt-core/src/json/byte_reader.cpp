// The pull reader over the bytes of a JSON document.

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "json_internal.hpp"
#include "yolt/core/json.hpp"

namespace yolt::json {
namespace {

// Reads a JSON document on demand from a byte view, one value at a time. One cursor, pos_, is
// shared by every step: the caller may peek at the kind, then calls the matching read, or opens a
// container and alternates next_element or next_key with one value read per turn until the
// container reports its end. scan_value walks the same grammar without producing values, for
// skipping and for slicing out a nested document. Errors take their line and column from the
// cursor, so failing branches usually step over the bad byte first.
constexpr int kDepthLimit = 128;

// These four bytes are the whole of JSON whitespace. std::isspace would also accept vertical tab
// and form feed, and depends on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class ByteReader final : public Reader {
 public:
  // Keeps only a view, so the caller's bytes must outlive this reader and any reader that
  // read_whole cuts from it.
  explicit ByteReader(std::string_view bytes) : text_(bytes) {}

  // Decides from the first byte alone and consumes nothing but leading space, so calling it twice
  // gives the same answer. A kind is therefore no proof that the value is well formed: "tru" peeks
  // as a boolean and fails later in literal().
  Result<Kind> peek() override {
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
        // Stepping over the byte makes the reported column point at it: for the one-byte text "x"
        // the error says column 1, not 0.
        ++pos_;
        return fail("expected value");
    }
  }

  Result<void> read_null() override {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::null) return std::unexpected(invalid_type("null"));
    return literal("null");
  }

  Result<bool> read_bool() override {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::boolean) return std::unexpected(invalid_type("a boolean"));
    // peek() has skipped the space and left pos_ on the first letter, which is enough to choose
    // the word to match.
    if (text_[pos_] == 't') {
      if (auto r = literal("true"); !r) return std::unexpected(r.error());
      return true;
    }
    if (auto r = literal("false"); !r) return std::unexpected(r.error());
    return false;
  }

  Result<Number> read_number() override {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::number) return std::unexpected(invalid_type("a number"));
    return number();
  }

  Result<std::string> read_string() override {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::string) return std::unexpected(invalid_type("a string"));
    std::string out;
    if (auto r = string_into(out); !r) return std::unexpected(r.error());
    return out;
  }

  Result<void> begin_array() override { return open('[', Kind::array, "a sequence"); }
  Result<void> begin_object() override { return open('{', Kind::object, "a map"); }

  // Returns true when the cursor stands before an element, which the caller must then read or skip
  // before calling again; false means the bracket was consumed and the level closed. Needs an open
  // array, since it takes the innermost frame without checking that there is one.
  Result<bool> next_element() override {
    Frame& frame = frames_.back();
    skip_space();
    if (pos_ >= text_.size()) return fail("EOF while parsing a list");
    if (text_[pos_] == ']') {
      ++pos_;
      close();
      return false;
    }
    // No comma is due before the first element. The closing bracket was tested above, so an empty
    // array never gets here.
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
    // A bracket straight after a comma has to be caught here, because returning true would promise
    // an element. If the text ends after the comma, the call still returns true and the value read
    // that follows reports the EOF.
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return fail("trailing comma");
    }
    return true;
  }

  // Works like next_element, but also consumes the key and its colon, so the cursor is left before
  // the member's value. An empty optional means the object has ended; an empty key "" is still a
  // present optional. Duplicate keys are handed out as they come.
  Result<std::optional<std::string>> next_key() override {
    Frame& frame = frames_.back();
    skip_space();
    if (pos_ >= text_.size()) return fail("EOF while parsing an object");
    if (text_[pos_] == '}') {
      ++pos_;
      close();
      return std::optional<std::string>();
    }
    if (!frame.first) {
      if (text_[pos_] != ',') {
        ++pos_;
        return fail("expected `,` or `}`");
      }
      ++pos_;
      skip_space();
      // This check is needed before the byte is indexed below, both for the closing brace and for
      // the key's opening quote.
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
    std::string key;
    if (auto r = string_into(key); !r) return std::unexpected(r.error());
    skip_space();
    if (pos_ >= text_.size()) return fail("EOF while parsing an object");
    if (text_[pos_] != ':') {
      ++pos_;
      return fail("expected `:`");
    }
    ++pos_;
    return std::optional<std::string>(std::move(key));
  }

  // The depth limit is not applied here: skipping uses no call recursion, so a value nested deeper
  // than the limit can still be passed over.
  Result<void> skip_value() override { return scan_value(false); }

  // Checks one value and returns a second reader over just its bytes, while this reader moves on
  // past it. The slice begins after leading space, and the new reader counts lines, columns and
  // depth from its own start. That is why the scan is limited: nesting is measured here against
  // the outer depth, which the new reader does not know.
  Result<std::unique_ptr<Reader>> read_whole() override {
    skip_space();
    const std::size_t start = pos_;
    if (auto r = scan_value(true); !r) return std::unexpected(r.error());
    return std::unique_ptr<Reader>(new ByteReader(text_.substr(start, pos_ - start)));
  }

  Result<Value> read_value() override;

  Error error(std::string message) const override {
    std::size_t line = 1, line_start = 0;
    const std::size_t end = std::min(pos_, text_.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return Error{fmt::format("{} at line {} column {}", message, line, end - line_start)};
  }

  Error too_many_elements() const override { return error("trailing characters"); }
  bool from_bytes() const override { return true; }

  // Allows only whitespace after the top-level value, so "1 2" fails here even though reading the
  // 1 succeeded. Call it once that value has been read completely.
  Result<void> finish_document() {
    skip_space();
    if (pos_ < text_.size()) {
      ++pos_;
      return fail("trailing characters");
    }
    return {};
  }

 private:
  // One entry per open container. The flag tells whether a comma is due before the next element or
  // key.
  struct Frame {
    bool first = true;
  };

  std::unexpected<Error> fail(std::string message) const { return std::unexpected(error(std::move(message))); }

  Error invalid_type(std::string_view expected) { return Reader::invalid_type(expected); }

  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  // Matches the word byte by byte and does not look at what follows it. In "nullx" the word
  // succeeds, and the x is rejected by whichever step reads next.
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

  Result<void> open(char bracket, Kind kind, std::string_view expected) {
    auto found = peek();
    if (!found) return std::unexpected(found.error());
    if (*found != kind) return std::unexpected(invalid_type(expected));
    // The level being opened is counted before the test, so 127 nested containers are accepted and
    // the 128th fails. Callers that recurse once per level get their stack use bounded by this.
    if (++depth_ >= kDepthLimit) {
      ++pos_;
      return fail("recursion limit exceeded");
    }
    (void)bracket;
    ++pos_;
    frames_.push_back(Frame{});
    return {};
  }

  // Undoes one successful open(): the frame and the depth count must go together, or later limit
  // checks would drift from the real nesting.
  void close() {
    frames_.pop_back();
    --depth_;
  }

  // The number at pos_; the grammar of JSON numbers, checked strictly.
  Result<Number> number() {
    // Remembered because the grammar is checked first and the whole text is converted afterwards
    // in one go.
    const std::size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (text_[pos_] == '0') {
      ++pos_;
      // A leading zero must stand alone in the integer part: "0.5" and "0" pass, "01" does not.
      // from_chars would accept "01", so the check has to be made here.
      if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
        ++pos_;
        return fail("invalid number");
      }
    } else if (text_[pos_] >= '1' && text_[pos_] <= '9') {
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    } else {
      ++pos_;
      return fail("invalid number");
    }
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      is_float = true;
      ++pos_;
      const std::size_t digits = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      // At least one digit must follow the point. Running out of text, as in "1.", is reported as
      // EOF; another byte, as in "1.x", as an invalid number.
      if (pos_ == digits) {
        if (pos_ >= text_.size()) return fail("EOF while parsing a value");
        ++pos_;
        return fail("invalid number");
      }
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      const std::size_t digits = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      if (pos_ == digits) {
        if (pos_ >= text_.size()) return fail("EOF while parsing a value");
        ++pos_;
        return fail("invalid number");
      }
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // Integers are tried first to keep all 64 bits. Non-negative texts go to unsigned, so
    // 18446744073709551615 stays exact. One that does not fit, such as 18446744073709551616 or a
    // negative below the signed range, falls through and becomes a double.
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(first, last, v);
        if (ec == std::errc() && p == last) return Number::of_signed(v);
      } else {
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(first, last, v);
        if (ec == std::errc() && p == last) return Number::of_unsigned(v);
      }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
      // from_chars refuses both overflow and underflow; only overflow is an
      // error, an underflowing text is zero.
      if (is_huge(first, last)) return fail("number out of range");
      return Number::of_float(negative ? -0.0 : 0.0);
    }
    // The text already satisfies the JSON grammar, so this guards against a conversion that stops
    // early.
    if (ec != std::errc() || p != last) return fail("invalid number");
    return Number::of_float(d);
  }

  static bool is_huge(const char* first, const char* last) {
    // Overflow when the value's magnitude is at least 1; underflow otherwise.
    if (*first == '-') ++first;
    std::int64_t exponent = 0;
    const char* e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
    if (e != last) {
      // from_chars takes a minus but no leading plus, so a plus is stepped over. e[1] exists
      // because number() has required a digit after the exponent mark.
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
      // Zeros after the point lower the magnitude: 0.001 has two of them, giving -2, which matches
      // 0.1 times ten to the -2.
      magnitude = -zeros;
    }
    // With m as this sum, a nonzero value lies from 10^(m-1) up to but not including 10^m, so m
    // above 0 means at least 1. "1e400" gives 1 + 400, an overflow; "0.001e-400" gives -2 - 400,
    // an underflow.
    return magnitude + exponent > 0;
  }

  // Returns -1 for a byte that is no hex digit, which hex4 tests before shifting the digit in.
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

  // Picks the shortest encoding by range and spreads the bits six to a continuation byte: 0x20AC
  // becomes E2 82 AC. Surrogates are not tested here, so the caller must have joined pairs first.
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

  // Length of the valid UTF-8 sequence starting at i (a non-ASCII lead
  // byte), or 0.
  std::size_t utf8_sequence(std::size_t i) const {
    const auto b0 = static_cast<unsigned char>(text_[i]);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      // Only the second byte needs narrower bounds. After E0 or F0 a low second byte would be an
      // overlong form, after ED a high one would encode a surrogate, and after F4 a high one would
      // pass U+10FFFF.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return 0;
    }
    if (i + len > text_.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text_[i + k]);
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    }
    return len;
  }

  // The string at pos_ (an opening quote), decoded into `out`; with a null
  // `out` it is only checked.
  Result<void> string_into(std::string& out) { return scan_string(&out); }

  // Shared by reading and scanning so both accept exactly the same strings. It expects pos_ on the
  // opening quote and leaves it after the closing one. When it fails, out may already hold the
  // part decoded so far.
  Result<void> scan_string(std::string* out) {
    ++pos_;  // the opening quote
    for (;;) {
      // Copy the run of plain characters at once.
      std::size_t run = pos_;
      while (run < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[run]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++run;
          continue;
        }
        const std::size_t len = utf8_sequence(run);
        if (len == 0) {
          // The cursor still stands at the start of the run, so it is moved just past the
          // offending lead byte for the error position.
          pos_ = run + 1;
          return fail("invalid unicode code point");
        }
        run += len;
      }
      if (out != nullptr) out->append(text_.data() + pos_, run - pos_);
      pos_ = run;
      if (pos_ >= text_.size()) return fail("EOF while parsing a string");
      const char c = text_[pos_++];
      if (c == '"') return {};
      // The run stops only at a quote, a backslash or a byte below 0x20, so after the first two
      // are ruled out this must be a raw control character.
      if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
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
          // A low surrogate may only follow a high one, and that case is consumed below, so
          // meeting one here is an error.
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
          // The code point has been appended already; going on to the push_back below would add a
          // stray zero byte.
          continue;
        }
        default:
          return fail("invalid escape");
      }
      if (out != nullptr) out->push_back(plain);
    }
  }

  // Consumes one whole value without recursion. With `limited`, nesting
  // counts against the depth limit as if the value were read.
  Result<void> scan_value(bool limited) {
    // This heap stack takes the place of the call stack. In [1,{"a":2}] it holds ] and then ]}
    // while the 2 is read, and the scan ends once it is empty again.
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
          if (auto r = number(); !r) return std::unexpected(r.error());
          break;
        case Kind::string:
          if (auto r = scan_string(nullptr); !r) return r;
          break;
        case Kind::array:
        case Kind::object: {
          const bool is_array = *kind == Kind::array;
          // Uses the same arithmetic as open(): levels already entered, plus those open in this
          // scan, plus the new one. Empty containers are counted too, since the test comes before
          // the closing bracket is looked for.
          if (limited && depth_ + static_cast<int>(open.size()) + 1 >= kDepthLimit) {
            ++pos_;
            return fail("recursion limit exceeded");
          }
          ++pos_;
          skip_space();
          if (pos_ < text_.size() && text_[pos_] == (is_array ? ']' : '}')) {
            ++pos_;
            // Leaves only the switch: an empty container is a complete value, so it goes on to the
            // closing loop without ever being pushed.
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
        // Leaves the inner loop so that the outer one reads the next value. The cursor is past the
        // comma and, in an object, past the key and colon as well.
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
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::vector<Frame> frames_;
};

Result<Value> ByteReader::read_value() { return build_value(*this); }

}  // namespace

std::unique_ptr<Reader> byte_reader(std::string_view bytes) { return std::make_unique<ByteReader>(bytes); }

Result<void> finish(Reader& reader) {
  if (!reader.from_bytes()) return {};
  // The cast is valid only because from_bytes() is true for a ByteReader; another Reader returning
  // true would break it. Readers that are not over bytes have no trailing text to check.
  return static_cast<ByteReader&>(reader).finish_document();
}

// Succeeds only if the bytes hold exactly one value, with nothing but space around it. A fault
// inside the value is reported before any trailing text is looked at.
Result<Value> parse_value(std::string_view bytes) {
  ByteReader reader(bytes);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto r = reader.finish_document(); !r) return std::unexpected(r.error());
  return value;
}

}  // namespace yolt::json
