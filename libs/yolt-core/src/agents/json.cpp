/*
 * Turns JSON text into a tree of JsonValue nodes and back, and reads typed fields out of that
 * tree. parse_agent_json strips a byte order mark, checks the UTF-8 and hands the bytes to Reader,
 * a recursive descent parser in which a failure at any depth makes the whole document fail.
 * Numbers stay as their source text in the tree; json_float and json_integer convert them on
 * request, both through number_float or from_chars. The writer walks the same tree recursively and
 * sorts object members by key, so member order in the source does not affect the layout.
 */
#include "yolt/core/agents/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "yolt/core/agents/date.hpp"
#include "yolt/foundation/unicode.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::agents {

JsonValue JsonValue::boolean(bool value) {
  JsonValue v;
  v.kind = Kind::boolean;
  v.flag = value;
  return v;
}
// The text is stored unchecked and write_value later copies it out without quotes, so a caller
// must pass a valid JSON number. Reader does so by checking the grammar first.
JsonValue JsonValue::number(std::string text) {
  JsonValue v;
  v.kind = Kind::number;
  v.text = std::move(text);
  return v;
}
JsonValue JsonValue::string(std::string text) {
  JsonValue v;
  v.kind = Kind::string;
  v.text = std::move(text);
  return v;
}
JsonValue JsonValue::array(std::vector<JsonValue> items) {
  JsonValue v;
  v.kind = Kind::array;
  v.items = std::move(items);
  return v;
}
JsonValue JsonValue::object(std::vector<JsonMember> members) {
  JsonValue v;
  v.kind = Kind::object;
  v.members = std::move(members);
  return v;
}

namespace {

// Counts open arrays and objects, not values: the outermost container is depth 1, so 512 nested
// brackets are read and the 513th is refused. The limit bounds the recursion, and with it the
// stack that a hostile or damaged text can use.
constexpr int kMaxDepth = 512;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The parts of a number's text that the float and integer rules need.
struct NumberParts {
  // Kept apart from the digits because a sign on zero or on a tiny value still matters to the
  // caller.
  bool negative = false;
  std::string_view integer;
  std::string_view fraction;
  std::int64_t exponent = 0;  // magnitude capped at 2^61 - 1
};

// Expects text that already follows the JSON number grammar and reports no errors. For "-12.50e3"
// it gives negative, integer "12", fraction "50" and exponent 3; a part that is absent stays empty
// or zero. The views point into the text, which must outlive the result.
NumberParts split_number(std::string_view text) {
  NumberParts parts;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    parts.negative = true;
    ++i;
  }
  std::size_t start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  parts.integer = text.substr(start, i - start);
  if (i < text.size() && text[i] == '.') {
    start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    parts.fraction = text.substr(start, i - start);
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    // Capped before it grows: a digit more past the cap would overflow.
    constexpr std::int64_t cap = (std::int64_t{1} << 61) - 1;
    std::int64_t e = 0;
    for (; i < text.size(); ++i) {
      const std::int64_t digit = text[i] - '0';
      // Once e reaches the cap it stays there, since the cap is itself larger than (cap - digit) /
      // 10. The cap lies well below the int64 limit, which leaves room for significant() to add
      // the digit counts without overflow.
      e = e > (cap - digit) / 10 ? cap : e * 10 + digit;
    }
    parts.exponent = minus ? -e : e;
  }
  return parts;
}

// The significant digits and where the decimal point stands after them.
struct Digits {
  std::string digits;
  std::int64_t point = 0;
};

// Rewrites a number as 0.DIGITS times ten to the power of point, with leading zeros removed.
// "12.5e1" gives digits "125" and point 1 + 2 - 0 = 3, which is 125. "0.0012" joins to "00012",
// drops three zeros and gives "12" with point 0 + 1 - 3 = -2.
Digits significant(const NumberParts& parts) {
  std::string joined;
  joined.append(parts.integer).append(parts.fraction);
  // With nothing but zeros the search returns npos; the min turns that into the full length, so
  // digits becomes empty, which is how callers recognise zero.
  const std::size_t zeros = std::min(joined.find_first_not_of('0'), joined.size());
  Digits d;
  d.digits = joined.substr(zeros);
  d.point = parts.exponent + static_cast<std::int64_t>(parts.integer.size()) - static_cast<std::int64_t>(zeros);
  return d;
}

// Converts a whole number text to a double, or gives nothing if the text is malformed or its
// magnitude is too large. from_chars reports one and the same error for overflow and underflow, so
// the decimal digits decide which of the two it was.
std::optional<double> number_float(std::string_view text) {
  double x = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [end, ec] = std::from_chars(first, last, x);
  if (ec == std::errc::result_out_of_range) {
    // Too small is zero; too large has no double.
    const Digits d = significant(split_number(text));
    // A point of zero or less means a magnitude below 1, so the range error can only be an
    // underflow. "1e-400" has point -399 and becomes 0, with the sign kept for "-1e-400"; "1e400"
    // has point 401 and is refused.
    if (d.digits.empty() || d.point <= 0) return text.starts_with('-') ? -0.0 : 0.0;
    return std::nullopt;
  }
  // from_chars stops quietly at the first character it can't use and also accepts words such as
  // "inf" and "nan", hence the checks on the end position and on finiteness.
  if (ec != std::errc{} || end != last || !std::isfinite(x)) return std::nullopt;
  return x;
}

// Holds one position that moves forward only. Each read_ method starts with pos_ on the first
// character of its item and, on success, leaves it just past the last one. After a failure pos_
// may stand anywhere, which does no harm because the failure ends the whole read. The text is
// viewed, not copied, so it must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Accepts exactly one value with blanks around it; anything after that, such as the second
  // number in "1 2", makes the read fail. Meant to be called once, since pos_ is not reset.
  std::optional<JsonValue> document() {
    skip_blanks();
    auto value = read_value(0);
    if (!value) return std::nullopt;
    skip_blanks();
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Has no bounds check, so at_end() must be ruled out first.
  char peek() const { return text_[pos_]; }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  // Does not look at the character after the word. In "nullx" the word is taken and the x then
  // fails in the caller, which expects a comma, a closing bracket or the end of the text.
  bool take_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Picks the reader by the first character alone, which is enough in JSON. Scalars ignore the
  // depth; only arrays and objects add one to it. Callers skip blanks beforehand, because a blank
  // here matches no case and is refused.
  std::optional<JsonValue> read_value(int depth) {
    if (at_end()) return std::nullopt;
    switch (peek()) {
      case 'n':
        if (take_word("null")) return JsonValue::null_value();
        return std::nullopt;
      case 't':
        if (take_word("true")) return JsonValue::boolean(true);
        return std::nullopt;
      case 'f':
        if (take_word("false")) return JsonValue::boolean(false);
        return std::nullopt;
      case '"': {
        auto text = read_string();
        if (!text) return std::nullopt;
        return JsonValue::string(std::move(*text));
      }
      case '[': return read_array(depth + 1);
      case '{': return read_object(depth + 1);
      default:
        if (peek() == '-' || is_digit(peek())) return read_number();
        return std::nullopt;
    }
  }

  // Starts on the opening bracket. The depth test comes before any further recursion, so a text of
  // nothing but "[" stops at the limit.
  std::optional<JsonValue> read_array(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    ++pos_;
    JsonValue array = JsonValue::array();
    skip_blanks();
    if (!at_end() && peek() == ']') {
      ++pos_;
      return array;
    }
    while (true) {
      auto item = read_value(depth);
      if (!item) return std::nullopt;
      array.items.push_back(std::move(*item));
      skip_blanks();
      if (at_end()) return std::nullopt;
      if (peek() == ']') {
        ++pos_;
        return array;
      }
      if (peek() != ',') return std::nullopt;
      ++pos_;
      skip_blanks();
      // More lenient than standard JSON: "[1,]" equals "[1]". "[,]" and "[1,,]" still fail,
      // because read_value is then handed a comma.
      if (!at_end() && peek() == ']') {  // one trailing comma
        ++pos_;
        return array;
      }
    }
  }

  std::optional<JsonValue> read_object(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    ++pos_;
    JsonValue object = JsonValue::object();
    skip_blanks();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return object;
    }
    while (true) {
      // Guards the first key as well as each key after a comma, where the text may have run out or
      // hold an unquoted name.
      if (at_end() || peek() != '"') return std::nullopt;
      auto key = read_string();
      if (!key) return std::nullopt;
      skip_blanks();
      if (at_end() || peek() != ':') return std::nullopt;
      ++pos_;
      skip_blanks();
      auto value = read_value(depth);
      if (!value) return std::nullopt;
      // Duplicate keys are all kept, in source order. json_lookup then finds the first of them,
      // and the writer puts out every one.
      object.members.push_back({std::move(*key), std::move(*value)});
      skip_blanks();
      if (at_end()) return std::nullopt;
      if (peek() == '}') {
        ++pos_;
        return object;
      }
      if (peek() != ',') return std::nullopt;
      ++pos_;
      skip_blanks();
      if (!at_end() && peek() == '}') {  // one trailing comma
        ++pos_;
        return object;
      }
    }
  }

  // Checks the grammar by hand, since from_chars is looser than JSON: it would take "01" or "1.",
  // which are refused here. The text is kept as written, so "1.0" and "1e0" remain distinct when
  // written back.
  std::optional<JsonValue> read_number() {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (at_end() || !is_digit(peek())) return std::nullopt;
    // A leading zero must stand alone: "0", "0.5" and "0e1" pass, "01" does not.
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && is_digit(peek())) return std::nullopt;
    } else {
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (at_end() || !is_digit(peek())) return std::nullopt;
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end() || !is_digit(peek())) return std::nullopt;
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    std::string text(text_.substr(start, pos_ - start));
    // The converted value is thrown away; the call is there to refuse a number with no finite
    // double. One "1e400" therefore fails the whole document, while "1e-400" passes as zero.
    if (!number_float(text)) return std::nullopt;
    return JsonValue::number(std::move(text));
  }

  // Reads exactly four hex digits of either case, each shifting the value left by four bits.
  // "00e9" ends as 0xE9. The subtraction in the length test can't wrap, because pos_ does not go
  // beyond the size.
  std::optional<unsigned> read_hex4() {
    if (text_.size() - pos_ < 4) return std::nullopt;
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    return value;
  }

  // Decodes a string into UTF-8 and consumes both quotes. Bytes outside escapes are copied one at
  // a time; multi-byte characters survive this because parse_agent_json has checked the encoding
  // of the whole text.
  std::optional<std::string> read_string() {
    ++pos_;  // the opening quote
    std::string out;
    while (true) {
      if (at_end()) return std::nullopt;
      const char c = text_[pos_++];
      if (c == '"') return out;
      // Control characters must be escaped in JSON. The cast matters where char is signed: without
      // it, bytes from 0x80 up would count as negative and be refused too.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_end()) return std::nullopt;
      switch (text_[pos_++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto unit = read_hex4();
          if (!unit) return std::nullopt;
          char32_t cp = *unit;
          // A low surrogate may only follow a high one, and a high one must be followed by a low
          // one. A lone half has no UTF-8 form, so it is refused rather than passed to
          // append_utf8.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") return std::nullopt;
            pos_ += 2;
            auto low = read_hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            cp = 0x10000 + (cp - 0xD800) * 0x400 + (*low - 0xDC00);
          }
          unicode::append_utf8(out, cp);
          break;
        }
        default: return std::nullopt;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Appends one value in an indented layout, two spaces per level and " : " between key and value.
// The caller has already written the indent for the value's first line, so depth only serves the
// lines after it and the closing bracket.
void write_value(std::string& out, const JsonValue& value, int depth, bool escape_slash) {
  const auto indent = [&](int d) { out.append(static_cast<std::size_t>(2 * d), ' '); };
  switch (value.kind) {
    case JsonValue::Kind::null: out += "null"; return;
    case JsonValue::Kind::boolean: out += value.flag ? "true" : "false"; return;
    case JsonValue::Kind::number: out += value.text; return;
    case JsonValue::Kind::string: write_json_string(out, value.text, escape_slash); return;
    case JsonValue::Kind::array:
      out += "[\n";
      // An empty container takes an opening bracket, an empty line and then the closing bracket;
      // objects below follow the same rule.
      if (value.items.empty()) out += '\n';
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        indent(depth + 1);
        write_value(out, value.items[i], depth + 1, escape_slash);
        out += i + 1 < value.items.size() ? ",\n" : "\n";
      }
      indent(depth);
      out += ']';
      return;
    case JsonValue::Kind::object: {
      // Sorts pointers so that the tree is neither copied nor changed. The stable sort keeps
      // duplicate keys in source order, so equal trees give equal text.
      std::vector<const JsonMember*> sorted;
      for (const auto& m : value.members) sorted.push_back(&m);
      // std::string compares as unsigned bytes through char_traits<char>.
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const JsonMember* a, const JsonMember* b) { return a->key < b->key; });
      out += "{\n";
      if (sorted.empty()) out += '\n';
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        indent(depth + 1);
        write_json_string(out, sorted[i]->key, escape_slash);
        out += " : ";
        write_value(out, sorted[i]->value, depth + 1, escape_slash);
        out += i + 1 < sorted.size() ? ",\n" : "\n";
      }
      indent(depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

// The byte order mark has to go first, since Reader doesn't count it as a blank. Only one is
// removed. Ill-formed UTF-8 anywhere refuses the whole text, even outside strings.
std::optional<JsonValue> parse_agent_json(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (!platform::is_valid_utf8(bytes)) return std::nullopt;
  return Reader(bytes).document();
}

// Returns a pointer into the given value, so it must not outlive that value or a change to its
// members. A member set to null gives a non-null pointer to a null value, which differs from a
// missing member; a value that isn't an object behaves like one without the key.
const JsonValue* json_lookup(const JsonValue& value, std::string_view key) {
  if (value.kind != JsonValue::Kind::object) return nullptr;
  for (const auto& m : value.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

std::optional<double> json_float(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::number) return std::nullopt;
  return number_float(value.text);
}

// Accepts any spelling of a whole number: "15", "15.0" and "1.5e1" all give 15, while "1.5" gives
// nothing. Plain digits go straight through from_chars, which also refuses overflow. Other
// spellings are rebuilt from their decimal digits, because a double would round large values:
// "9007199254740993.0" keeps its last digit this way.
std::optional<std::int64_t> json_integer(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::number) return std::nullopt;
  const std::string_view text = value.text;
  if (text.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
  }
  const auto x = number_float(text);
  // The constant is 2^63, one more than the largest int64 and exactly representable as a double.
  if (!x || std::fabs(*x) >= 9223372036854775808.0) return std::nullopt;
  const NumberParts parts = split_number(text);
  const Digits d = significant(parts);
  __int128 n = 0;
  // Values of up to 38 decimal digits stay below 10^38, which fits in 128 bits, so the loop below
  // can't overflow.
  if (d.point > 38) return std::nullopt;
  // Builds the part before the decimal point, adding zeros where the digits run out: "1e3" has
  // digits "1" and point 4, which gives 1000. With point at zero or less there is no whole part
  // and n stays 0.
  if (d.point >= 1 && !d.digits.empty()) {
    for (std::int64_t i = 0; i < d.point; ++i)
      n = n * 10 + (i < static_cast<std::int64_t>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] - '0' : 0);
    if (parts.negative) n = -n;
  }
  // A fraction shows up here as a difference: "1.5" gives n = 1 against 1.5, and "0.5" gives 0
  // against 0.5. "0.0" passes as 0.
  if (static_cast<double>(n) != *x) return std::nullopt;
  if (n > std::numeric_limits<std::int64_t>::max() || n < std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return static_cast<std::int64_t>(n);
}

// A text in memory may hold ill-formed UTF-8 (a name sent by a page, a
// field of a damaged file), which the reader refuses: each ill-formed
// sequence is written as one U+FFFD, so what is written always reads back.
void write_json_string(std::string& out, std::string_view text, bool escape_slash) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const platform::Utf8Step step = platform::utf8_step(text, i);
      if (step.valid) out.append(text.substr(i, step.length));
      else out += "\xEF\xBF\xBD";
      // The loop adds one more, so together they move past the whole sequence.
      i += step.length - 1;
      continue;
    }
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // Both spellings read back as the same slash, so the choice affects the text but not its
      // meaning.
      case '/': out += escape_slash ? "\\/" : "/"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += hex[(c >> 4) & 0xF];
          out += hex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string write_json_sorted(const JsonValue& value, bool escape_slash) {
  std::string out;
  write_value(out, value, 0, escape_slash);
  return out;
}

// Keeps "not given" apart from "given wrongly": a missing or null member yields the default
// result, while a member of another kind yields no value and sets the flag.
FieldRead<std::string> optional_text(const JsonValue* member) {
  if (!member || member->kind == JsonValue::Kind::null) return {};
  if (member->kind == JsonValue::Kind::string) return {member->text, false};
  return {std::nullopt, true};
}

// Like optional_text, with one more way to fail: a string that parse_iso_time can't read also sets
// the flag.
FieldRead<double> optional_date(const JsonValue* member) {
  if (!member || member->kind == JsonValue::Kind::null) return {};
  if (member->kind == JsonValue::Kind::string)
    if (auto t = parse_iso_time(member->text)) return {*t, false};
  return {std::nullopt, true};
}

// Stricter than the two readers above: null counts as a wrong kind here, and a single item that
// isn't a string rejects the whole list. An empty array is valid and gives an empty list, which is
// not the same as no list.
FieldRead<std::vector<std::string>> text_list(const JsonValue* member) {
  if (!member) return {};
  if (member->kind != JsonValue::Kind::array) return {std::nullopt, true};
  std::vector<std::string> texts;
  for (const auto& item : member->items) {
    if (item.kind != JsonValue::Kind::string) return {std::nullopt, true};
    texts.push_back(item.text);
  }
  return {std::move(texts), false};
}

}  // namespace yolt::agents
