// The pretty and compact byte forms, and the number texts.
//
// Writers recurse over the value; values come from our own reader, whose
// nesting limit bounds the depth.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "yolt/foundation/json_write.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::json {
namespace {

// 2^53: below it every whole number has a double of its own, from here on some share one.
constexpr double kTwo53 = 9007199254740992.0;

void indent(unsigned depth, std::string& out) { out.append(2 * static_cast<std::size_t>(depth), ' '); }

// The whole text has to be used up and give exactly the same double. fix_tie() relies on this
// before it keeps a changed digit.
bool reads_back_as(std::string_view text, double x) {
  double back = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
  return ec == std::errc() && p == text.data() + text.size() && back == x;
}

// Appends the escape of control characters below 0x20 shared by both forms.
void append_control(unsigned char c, std::string& out) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  out += "\\u00";
  out.push_back(hex[c >> 4]);
  out.push_back(hex[c & 0xF]);
}

// Texts in memory may hold ill-formed UTF-8 (a name typed in a page, a
// field of a damaged record), which every reader of ours refuses: each
// ill-formed sequence is written as one U+FFFD, so that what is written
// always reads back.
void write_string(std::string_view text, bool escape_slash, std::string& out) {
  out.push_back('"');
  // Start of the bytes not yet copied. Plain text is appended in whole stretches, flushed just
  // before something that needs replacing and once more at the end.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const platform::Utf8Step step = platform::utf8_step(text, i);
      if (!step.valid) {
        // i still stands on the first bad byte here, so the text before it is flushed and the next
        // run starts behind the sequence.
        out.append(text.data() + run, i - run);
        out += "\xEF\xBF\xBD";
        run = i + step.length;
      }
      // The loop's own ++i takes the last byte: a three-byte sequence moves i by two here. A valid
      // one stays in the run and is copied unchanged.
      i += step.length - 1;
      continue;
    }
    // The slash is escaped in the pretty form only. 0x7F is not special and goes out as it is.
    const bool special = c < 0x20 || c == '"' || c == '\\' || (escape_slash && c == '/');
    if (!special) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '/') {
      out += "\\/";
    } else {
      append_control(c, out);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

// The unsigned test comes first because is_number_integer() is true for unsigned values as well.
double as_double(const Value& v) {
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return v.get<double>();
}

}  // namespace

// ---- Pretty form ----------------------------------------------------------

void write_pretty_string(std::string_view text, std::string& out) { write_string(text, true, out); }

namespace {

// The significant digits of |x|'s exact decimal expansion when it has at
// most 18 of them, else none. |x| = m * 2^e with m odd: for e < 0 the
// expansion is m * 5^-e shifted by -e places; for e >= 0 it is an integer.
std::optional<unsigned __int128> short_exact_digits(double x) {
  int e2 = 0;
  const double fraction = std::frexp(std::fabs(x), &e2);
  // The fraction lies in [0.5, 1) and has at most 53 bits, so scaling by 2^53 gives an exact
  // integer. For 0.375 that is 3 * 2^51 with e2 = -54; the loop below strips it to m = 3, e2 = -3,
  // and 3 * 5^3 gives the digits 375.
  auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  e2 -= 53;
  // Zero has no set bit, so the loop below would never end on it.
  if (m == 0) return std::nullopt;
  while ((m & 1) == 0) {
    m >>= 1;
    ++e2;
  }
  constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(1'000'000'000'000'000'000ULL);
  if (e2 < 0) {
    if (-e2 > 26) return std::nullopt;  // 5^27 * m has more than 18 digits
    // m is below 2^53 and 5^26 below 2^61, so the product stays under 2^114 and cannot overflow
    // 128 bits.
    unsigned __int128 p = m;
    for (int i = 0; i < -e2; ++i) p *= 5;
    if (p >= kLimit) return std::nullopt;
    return p;
  }
  // An integer m * 2^e2; drop its trailing zeros.
  if (e2 > 62) return std::nullopt;
  // At most 53 bits shifted by at most 62 also fit in 128.
  unsigned __int128 p = static_cast<unsigned __int128>(m) << e2;
  if (p == 0) return std::nullopt;
  while (p % 10 == 0) p /= 10;
  if (p >= kLimit) return std::nullopt;
  return p;
}

// Digits come out last first and are then turned round. No terminator is written; the caller uses
// the returned count.
int decimal_digits(unsigned __int128 p, char* out) {
  char tmp[40];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + static_cast<int>(p % 10));
    p /= 10;
  } while (p != 0);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

// Applies the tie rule to the shortest text in [begin, end) in place.
void fix_tie(double x, char* begin, char* end) {
  char* mantissa_end = std::find(begin, end, 'e');
  if (mantissa_end == begin) return;
  const char c = mantissa_end[-1];
  // An even last digit already satisfies the rule. In fixed notation there is no 'e', so the
  // mantissa is the whole text.
  if (c < '0' || c > '9' || (c - '0') % 2 == 0) return;

  // n: the mantissa's digits after its leading zeros.
  std::size_t n = 0;
  bool leading = true;
  for (const char* p = begin; p < mantissa_end; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (leading && *p == '0') continue;
    leading = false;
    ++n;
  }
  if (n == 0) return;

  // A tie needs the exact expansion to have exactly n + 1 digits, the last a
  // 5; the expansion is computed exactly in integers.
  auto exact = short_exact_digits(x);
  if (!exact) return;
  char digits[40];
  const int count = decimal_digits(*exact, digits);
  if (static_cast<std::size_t>(count) != n + 1 || digits[count - 1] != '5') return;

  // The value lies exactly half way between two n-digit texts, ending in v and v + 1, and the even
  // one is wanted. 3 * 2^-24 is exactly 1.78813934326171875e-07, so a text ending in 187 has c ==
  // v == 7 and becomes 188. If c differs from v it was rounded up to an odd digit, and v is the
  // even one.
  const char v = digits[n - 1];
  char replacement;
  if (c != v) {
    replacement = v;
  } else {
    // Raising a 9 would carry into the digit before it, so the text is left alone.
    if (c == '9') return;
    replacement = static_cast<char>(c + 1);
  }
  // The even digit may belong to another double. 2^-24 has the text 5.960464477539063e-08, but
  // with a final 2 it no longer reads back, as doubles lie closer together below a power of two
  // than above it. The old digit then returns.
  const char saved = mantissa_end[-1];
  mantissa_end[-1] = replacement;
  if (!reads_back_as(std::string_view(begin, static_cast<std::size_t>(end - begin)), x)) mantissa_end[-1] = saved;
}

}  // namespace

// Whole numbers below 2^53 in magnitude are written without a point (3.0 gives 3), other values
// from 1e-4 up to there in fixed notation, and the rest in scientific notation with a signed
// exponent of at least two digits: 0.00001 gives 1e-05 and 1e20 gives 1e+20.
void write_json_number(double x, std::string& out) {
  if (x == 0) {
    out += std::signbit(x) ? "-0" : "0";
    return;
  }
  // JSON has no text for infinities or NaN.
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  const double ax = std::fabs(x);
  char buffer[64];
  if (ax >= 1e-4 && ax < kTwo53) {
    if (x == std::trunc(x)) {
      out += fmt::format_int(static_cast<std::int64_t>(x)).c_str();
      return;
    }
    // A sign, a few zeros and at most 17 digits fit easily in the buffer, so the result's error
    // code is not looked at.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    fix_tie(x, buffer, r.ptr);
    out.append(buffer, r.ptr);
    return;
  }
  auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  fix_tie(x, buffer, r.ptr);
  char* e = std::find(buffer, r.ptr, 'e');
  out.append(buffer, e);
  if (e == r.ptr) return;
  int exponent = 0;
  // from_chars accepts a minus but refuses a plus, which is therefore stepped over.
  std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out.push_back('0');
  out += fmt::format_int(magnitude).c_str();
}

// `s` has to be the shortest text of `x`. The change is made in place, as it swaps one digit and
// leaves the length alone.
std::string even_tie_digit(double x, std::string s) {
  fix_tie(x, s.data(), s.data() + s.size());
  return s;
}

std::string format_json_number(double x) {
  std::string out;
  write_json_number(x, out);
  return out;
}

namespace {

// Both ends count, as write_json_number() turns to scientific notation at 2^53 itself. Floats give
// false: they are doubles already and have no further digits to keep.
bool at_least_two53(const Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() >= (std::uint64_t{1} << 53);
  if (v.is_number_integer()) {
    const std::int64_t i = v.get<std::int64_t>();
    return i >= (std::int64_t{1} << 53) || i <= -(std::int64_t{1} << 53);
  }
  return false;
}

// The exact keys hold at every depth, but only for a number that is directly the member's value;
// numbers in an array under such a key are written as doubles.
void write_pretty(const Value& value, unsigned depth, std::string& out, std::span<const std::string_view> exact_keys) {
  switch (value.type()) {
    case Value::value_t::null: out += "null"; return;
    case Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: write_json_number(as_double(value), out); return;
    case Value::value_t::string: write_pretty_string(value.get_ref<const std::string&>(), out); return;
    case Value::value_t::array: {
      out += "[\n";
      // An empty container still takes three lines, with an empty one between its brackets.
      if (value.empty()) {
        out += '\n';
      } else {
        for (std::size_t i = 0; i < value.size(); ++i) {
          indent(depth + 1, out);
          write_pretty(value[i], depth + 1, out, exact_keys);
          out += i + 1 < value.size() ? ",\n" : "\n";
        }
      }
      indent(depth, out);
      out += ']';
      return;
    }
    case Value::value_t::object: {
      out += "{\n";
      if (value.empty()) {
        out += '\n';
      } else {
        // std::map orders keys by char_traits<char>, which compares as
        // unsigned bytes: the order the form needs.
        std::size_t i = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++i) {
          indent(depth + 1, out);
          write_pretty_string(it.key(), out);
          out += " : ";
          const Value& member = it.value();
          if (!exact_keys.empty() && at_least_two53(member) &&
              std::find(exact_keys.begin(), exact_keys.end(), it.key()) != exact_keys.end()) {
            // With its key listed 9007199254740993 keeps all its digits; otherwise it would come
            // out as 9.007199254740992e+15. The format_int temporaries live to the end of the
            // statement, so their text is still there when it is appended.
            out += member.is_number_unsigned() ? fmt::format_int(member.get<std::uint64_t>()).c_str()
                                               : fmt::format_int(member.get<std::int64_t>()).c_str();
          } else {
            write_pretty(member, depth + 1, out, exact_keys);
          }
          out += i + 1 < value.size() ? ",\n" : "\n";
        }
      }
      indent(depth, out);
      out += '}';
      return;
    }
    default: out += "null"; return;
  }
}

}  // namespace

// `depth` indents the lines after the first; the opening bracket goes wherever `out` ends now.
void write_json_pretty(const Value& value, unsigned depth, std::string& out) { write_pretty(value, depth, out, {}); }

std::string to_pretty(const Value& value) {
  std::string out;
  write_json_pretty(value, 0, out);
  return out;
}

std::string to_pretty_keeping_integers(const Value& value, std::span<const std::string_view> exact_keys) {
  std::string out;
  write_pretty(value, 0, out, exact_keys);
  return out;
}

// Below the limit the cast to double is exact, so both branches give plain digits. The limit
// itself belongs to the first branch, since the second would write it with an exponent.
void PrettyWriter::exact_integer(std::int64_t value) {
  constexpr std::int64_t kTwo53Int = std::int64_t{1} << 53;
  if (value >= kTwo53Int || value <= -kTwo53Int) {
    out_ += fmt::format_int(value).c_str();
  } else {
    write_json_number(static_cast<double>(value), out_);
  }
}

void PrettyWriter::exact_integer(std::uint64_t value) {
  if (value >= (std::uint64_t{1} << 53)) {
    out_ += fmt::format_int(value).c_str();
  } else {
    write_json_number(static_cast<double>(value), out_);
  }
}

// Sends each number through its pretty text and back, so it takes the value and type that text
// parses to. An infinity or NaN is written as null, which is no number, and so keeps its old
// value.
Value canonical_numbers(Value value) {
  if (value.is_number()) {
    auto back = parse_value(format_json_number(as_double(value)));
    if (back && back->is_number()) return std::move(*back);
    return value;
  }
  if (value.is_array()) {
    // Moving the elements out and back spares a deep copy at each level.
    for (auto& element : value) element = canonical_numbers(std::move(element));
    return value;
  }
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) it.value() = canonical_numbers(std::move(it.value()));
    return value;
  }
  return value;
}

// ---- Compact form ---------------------------------------------------------

void write_compact_string(std::string_view text, std::string& out) { write_string(text, false, out); }

void write_integer(std::int64_t value, std::string& out) { out += fmt::format_int(value).c_str(); }
void write_integer(std::uint64_t value, std::string& out) { out += fmt::format_int(value).c_str(); }

namespace {

// The compact float layout from the shortest scientific text "d.ddde±x".
template <class F>
void write_float(F value, int min_fixed, int max_fixed, ExponentSign sign, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The sign goes first and the rest works on the magnitude, so negative zero gives -0.0.
  if (std::signbit(value)) out.push_back('-');
  const F magnitude = std::fabs(value);
  if (magnitude == 0) {
    out += "0.0";
    return;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  char* e_pos = std::find(buffer, result.ptr, 'e');
  char digits[32];
  int n = 0;
  // Gathers the bare digits and leaves out the point; e then tells where it belongs: 12.5 gives
  // digits 125 and e = 1.
  for (char* p = buffer; p < e_pos; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  int e = 0;
  const char* exp_text = e_pos + 1;
  if (exp_text < result.ptr && *exp_text == '+') ++exp_text;
  std::from_chars(exp_text, result.ptr, e);

  if (e >= min_fixed && e <= max_fixed) {
    // 0.00012 has digits 12 and e = -4, so three zeros follow "0.".
    if (e < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    } else if (e <= n - 2) {
      // The point falls inside the digits: 125 with e = 1 gives 12.5.
      out.append(digits, static_cast<std::size_t>(e + 1));
      out.push_back('.');
      out.append(digits + e + 1, static_cast<std::size_t>(n - e - 1));
    } else {
      // No fraction is left: 1200 has digits 12 and e = 3, so two zeros are added, and ".0" keeps
      // it recognisable as a float.
      out.append(digits, static_cast<std::size_t>(n));
      out.append(static_cast<std::size_t>(e - n + 1), '0');
      out += ".0";
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  out.push_back('e');
  // A minus is written in any case, a plus only if asked for: 1e16 or 1e+16.
  if (e < 0) {
    out.push_back('-');
  } else if (sign == ExponentSign::always) {
    out.push_back('+');
  }
  out += fmt::format_int(e < 0 ? -e : e).c_str();
}

}  // namespace

// The limits are decimal exponents: 0.00001 stays fixed while 0.000001 becomes 1e-6, and 1e15
// stays fixed while 1e16 does not.
void write_float64(double value, std::string& out, ExponentSign sign) { write_float(value, -5, 15, sign, out); }
// Stays in float all the way, so 0.1f gives 0.1 and not the longer digits of its double.
void write_float32(float value, std::string& out, ExponentSign sign) { write_float(value, -6, 12, sign, out); }

std::string float64_text(double value, ExponentSign sign) {
  std::string out;
  write_float64(value, out, sign);
  return out;
}

std::string float32_text(float value, ExponentSign sign) {
  std::string out;
  write_float32(value, out, sign);
  return out;
}

// Integers keep all their digits here, unlike in the pretty form. `sign` is passed down and
// affects floats alone.
void write_compact(const Value& value, std::string& out, ExponentSign sign) {
  switch (value.type()) {
    case Value::value_t::null: out += "null"; return;
    case Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_integer: write_integer(value.get<std::int64_t>(), out); return;
    case Value::value_t::number_unsigned: write_integer(value.get<std::uint64_t>(), out); return;
    case Value::value_t::number_float: write_float64(value.get<double>(), out, sign); return;
    case Value::value_t::string: write_compact_string(value.get_ref<const std::string&>(), out); return;
    case Value::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        write_compact(element, out, sign);
      }
      out.push_back(']');
      return;
    }
    case Value::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        write_compact_string(it.key(), out);
        out.push_back(':');
        write_compact(it.value(), out, sign);
      }
      out.push_back('}');
      return;
    }
    default: out += "null"; return;
  }
}

std::string to_compact(const Value& value, ExponentSign sign) {
  std::string out;
  write_compact(value, out, sign);
  return out;
}

}  // namespace yolt::json
