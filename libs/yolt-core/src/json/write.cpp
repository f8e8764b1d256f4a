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

#include "yolt/core/json_write.hpp"

namespace yolt::json {
namespace {

// Turns a Value into text in two forms, each appended to a string the caller supplies. The pretty
// form indents by two spaces, escapes slashes and passes every number through double and
// format_json_number. The compact form adds no space, keeps integers exact and lays out floats
// with write_float. Both walk the tree recursively and share write_string for escaping.
// canonical_numbers links this to the parser by replacing each number with what its pretty text
// reads back as.
constexpr double kTwo53 = 9007199254740992.0;

void indent(unsigned depth, std::string& out) { out.append(2 * static_cast<std::size_t>(depth), ' '); }

// Without a precision, to_chars gives the fewest digits that read back as x. The view points into
// the caller's buffer and is valid only as long as that is. A fixed text of 1e300 would not fit in
// 64 characters, so fixed is asked for only below kTwo53.
std::string_view shortest(double x, std::chars_format format, char (&buffer)[64]) {
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x, format);
  return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
}

// The whole text must be consumed and the result must equal x, so a partial parse does not count.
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

// Copies stretches of ordinary bytes whole and breaks them only at a byte that needs an escape.
// UTF-8 sequences and 0x7F pass through unchanged; the text is not validated.
void write_string(std::string_view text, bool escape_slash, std::string& out) {
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, the bytes of UTF-8 sequences would be negative and look like control
    // characters without this cast.
    const auto c = static_cast<unsigned char>(text[i]);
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
  // Flushes what follows the last escape, or the whole text if there was none.
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

double as_double(const Value& v) {
  // Unsigned must be tested first, because is_number_integer() is true for unsigned values as well
  // and the signed read would turn large ones negative.
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return v.get<double>();
}

}  // namespace

// ---- Pretty form ----------------------------------------------------------

void write_pretty_string(std::string_view text, std::string& out) { write_string(text, true, out); }

// Settles ties in the last digit towards even. When x lies exactly halfway between two decimals of
// the length of s, both may read back as x. For 1125899906842624.75 these end in .7 and .8; a text
// ending in .7 is changed to .8. In every other case s is returned as it came.
std::string even_tie_digit(double x, std::string s) {
  const std::size_t e_pos = s.find('e');
  const std::size_t mantissa_end = e_pos == std::string::npos ? s.size() : e_pos;
  if (mantissa_end == 0) return s;
  const char c = s[mantissa_end - 1];
  // An even last digit already meets the rule, so the costly work below is needed only for odd
  // ones.
  if (c < '0' || c > '9' || (c - '0') % 2 == 0) return s;

  // n: the mantissa's digits after its leading zeros.
  std::size_t n = 0;
  bool leading = true;
  for (std::size_t i = 0; i < mantissa_end; ++i) {
    const char d = s[i];
    if (d < '0' || d > '9') continue;
    if (leading && d == '0') continue;
    leading = false;
    ++n;
  }
  if (n == 0) return s;

  // A tie needs the exact expansion of |x| to have exactly n + 1 significant
  // digits, the last a 5. Rounding to n + 1 digits and then to n + 11 digits
  // rules out almost every number before the exact expansion is made.
  const double ax = std::fabs(x);
  char quick[96];
  // Precision counts the digits after the point, so n gives n + 1 significant digits. In a tie the
  // last of these is 5.
  auto r1 = std::to_chars(quick, quick + sizeof quick, ax, std::chars_format::scientific, static_cast<int>(n));
  const char* q_e = std::find(quick, r1.ptr, 'e');
  if (q_e == quick || q_e[-1] != '5') return s;
  auto r2 = std::to_chars(quick, quick + sizeof quick, ax, std::chars_format::scientific, static_cast<int>(n + 10));
  {
    const char* e2 = std::find(quick, r2.ptr, 'e');
    // Digits after the (n+1)-th significant digit must all be zero.
    std::size_t sig = 0;
    for (const char* p = quick; p < e2; ++p) {
      if (*p < '0' || *p > '9') continue;
      ++sig;
      if (sig > n + 1 && *p != '0') return s;
    }
  }

  // The exact expansion: 1100 digits after the point hold every double.
  std::string exact(1200, '\0');
  auto r3 = std::to_chars(exact.data(), exact.data() + exact.size(), ax, std::chars_format::scientific, 1100);
  exact.resize(static_cast<std::size_t>(std::find(exact.data(), r3.ptr, 'e') - exact.data()));
  std::string digits;
  for (char d : exact) {
    if (d >= '0' && d <= '9') digits.push_back(d);
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return s;
  digits.erase(0, first);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // This is the decisive test; the two roundings above only filter. In the .75 example n is 17 and
  // the expansion has 18 digits ending in 5.
  if (digits.size() != n + 1 || digits.back() != '5') return s;

  // The last digit of x cut to n digits. If c differs, s was rounded up and the lower neighbour is
  // the even one; if c equals it, s was rounded down and c + 1 is even.
  const char v = digits[n - 1];
  char replacement;
  if (c != v) {
    replacement = v;
  } else {
    // Raising a 9 would carry into the digits before it, so the text is left alone.
    if (c == '9') return s;
    replacement = static_cast<char>(c + 1);
  }
  std::string candidate = s;
  candidate[mantissa_end - 1] = replacement;
  // Both neighbours are equally far from x, but near a power of two the nearest double may differ,
  // so the swap is kept only if it still reads back exactly.
  if (reads_back_as(candidate, x)) return candidate;
  return s;
}

std::string format_json_number(double x) {
  // Catches both zeros, since -0.0 == 0; signbit is what tells them apart.
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  const double ax = std::fabs(x);
  char buffer[64];
  if (ax >= 1e-4 && ax < kTwo53) {
    // Below 2^53 the conversion to a 64-bit integer is exact and cannot overflow, so 3.0 is
    // written as 3 with no point.
    if (x == std::trunc(x)) return fmt::format("{}", static_cast<std::int64_t>(x));
    return even_tie_digit(x, std::string(shortest(x, std::chars_format::fixed, buffer)));
  }
  // NaN fails both comparisons above and infinity fails the second, so both arrive here. JSON has
  // no text for them.
  if (!std::isfinite(x)) return "null";
  const std::string s = even_tie_digit(x, std::string(shortest(x, std::chars_format::scientific, buffer)));
  const std::size_t e = s.find('e');
  if (e == std::string::npos) return s;
  int exponent = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exponent);
  // The exponent gets a sign and at least two digits: 1e+20, 1e-05, 1e+300.
  return fmt::format("{}e{}{:02}", std::string_view(s).substr(0, e), exponent < 0 ? '-' : '+',
                     exponent < 0 ? -exponent : exponent);
}

// The first line is not indented here, since the caller has already placed it after its own
// indentation or a key. depth applies to the nested lines and the closing bracket.
void write_json_pretty(const Value& value, unsigned depth, std::string& out) {
  switch (value.type()) {
    case Value::value_t::null: out += "null"; return;
    case Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    // Integers go through double too, so those beyond 2^53 can lose digits: 9007199254740993 comes
    // out as 9.007199254740992e+15.
    case Value::value_t::number_float: out += format_json_number(as_double(value)); return;
    case Value::value_t::string: write_pretty_string(value.get_ref<const std::string&>(), out); return;
    case Value::value_t::array: {
      out += "[\n";
      if (value.empty()) {
        // An empty container still spans lines: the opening bracket, a blank line, then the
        // indented closing bracket.
        out += '\n';
      } else {
        for (std::size_t i = 0; i < value.size(); ++i) {
          indent(depth + 1, out);
          write_json_pretty(value[i], depth + 1, out);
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
          write_json_pretty(it.value(), depth + 1, out);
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

std::string to_pretty(const Value& value) {
  std::string out;
  write_json_pretty(value, 0, out);
  return out;
}

// Makes a number equal to what a reader of the pretty text would get: 3.0 is written as 3 and so
// returns as an integer. Containers are rebuilt in place by moving each child out and assigning
// the result back; keys and other values stay as they are.
Value canonical_numbers(Value value) {
  if (value.is_number()) {
    auto back = parse_value(format_json_number(as_double(value)));
    // NaN and infinity are written as null, which parses but is no number, so the original value
    // is kept.
    if (back && back->is_number()) return std::move(*back);
    return value;
  }
  if (value.is_array()) {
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

void write_integer(std::int64_t value, std::string& out) { out += fmt::format_int(value).str(); }
void write_integer(std::uint64_t value, std::string& out) { out += fmt::format_int(value).str(); }

namespace {

// The compact float layout from the shortest scientific text "d.ddde±x".
template <class F>
void write_float(F value, int min_fixed, int max_fixed, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The sign is written first and the rest works on the magnitude. signbit also sees the sign of
  // negative zero, which gives -0.0.
  if (std::signbit(value)) out.push_back('-');
  const F magnitude = std::fabs(value);
  if (magnitude == 0) {
    out += "0.0";
    return;
  }
  char buffer[64];
  // The overload for F matters: the shortest text is found in the value's own precision, so 0.1f
  // gives 1e-01 and not the longer digits of its double value.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e_pos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_pos)) {
    // Dropping the point leaves digits that stand for d.ddd times ten to the e, from which each
    // layout below is built.
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int e = 0;
  std::string_view exp_text = text.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), e);
  const int n = static_cast<int>(digits.size());

  if (e >= min_fixed && e <= max_fixed) {
    if (e < 0) {
      out += "0.";
      // The text "0." covers one place already: 1.5e-05 has e = -5, so four zeros and then 15 give
      // 0.000015.
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out += digits;
    } else if (e <= n - 2) {
      // At least one digit is left for the fraction: 12.5 has digits 125 and e = 1, so the point
      // goes after two digits.
      out.append(digits, 0, static_cast<std::size_t>(e + 1));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(e + 1));
    } else {
      out += digits;
      // Fills up to the units place: 1500 has digits 15 and e = 3, so two zeros follow. The ending
      // .0 keeps the text recognisable as a float.
      out.append(static_cast<std::size_t>(e - n + 1), '0');
      out += ".0";
    }
    return;
  }
  // Outside the window the exponent has a sign but no padding, and a single digit has no point:
  // 1e-7, 1.5e+300.
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(e < 0 ? '-' : '+');
  out += fmt::format_int(e < 0 ? -e : e).str();
}

}  // namespace

// Both bounds are inclusive powers of ten: 1e15 is written as 1000000000000000.0 and 1e16 as
// 1e+16.
void write_float64(double value, std::string& out) { write_float(value, -5, 15, out); }
void write_float32(float value, std::string& out) { write_float(value, -6, 12, out); }

std::string float64_text(double value) {
  std::string out;
  write_float64(value, out);
  return out;
}

std::string float32_text(float value) {
  std::string out;
  write_float32(value, out);
  return out;
}

// Unlike the pretty form, each number kind has its own writer, so 64-bit integers keep all their
// digits and a float with a whole value stays a float, as in 3.0.
void write_compact(const Value& value, std::string& out) {
  switch (value.type()) {
    case Value::value_t::null: out += "null"; return;
    case Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_integer: write_integer(value.get<std::int64_t>(), out); return;
    case Value::value_t::number_unsigned: write_integer(value.get<std::uint64_t>(), out); return;
    case Value::value_t::number_float: write_float64(value.get<double>(), out); return;
    case Value::value_t::string: write_compact_string(value.get_ref<const std::string&>(), out); return;
    case Value::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        write_compact(element, out);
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
        write_compact(it.value(), out);
      }
      out.push_back('}');
      return;
    }
    default: out += "null"; return;
  }
}

std::string to_compact(const Value& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

}  // namespace yolt::json
