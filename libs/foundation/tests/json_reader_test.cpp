/*
 * Checks JSON reading along two paths: parse_value, which builds a whole Value, and the readers,
 * from which read_probe fills a Probe either straight from bytes or from an already parsed Value.
 * Error texts are compared whole, place included, so a changed word or column fails here.
 * read_both sends one text down both paths, because their answers differ: only the byte path names
 * a line and column, and only it sees a repeated key. Two of the tests step a byte reader by hand
 * and take one member's value out with read_whole.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "yolt/foundation/json.hpp"

namespace yolt::json {
namespace {

// Success comes back as the text ok, so a table can compare its cases as plain strings.
std::string error_of(std::string_view text) {
  auto r = parse_value(text);
  return r ? std::string("ok") : r.error().message;
}

TEST(ParseValue, SyntaxErrorsWithPlace) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns start at 1: in [1,] the closing bracket is refused at column 4. When the text runs
  // out, the column is that of the last byte, so the empty text gives 0. A newline starts the
  // count afresh: on the second line of the tru case, tru fills columns 8 to 10 and the blank that
  // breaks it off is column 11.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\x01\":1}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"{\"a\":1,\"b", "EOF while parsing a string at line 1 column 9"},
      {"{\"\xFF\":1}", "invalid unicode code point at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\n  \"a\": tru }", "expected ident at line 2 column 11"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(ParseValue, NumbersStringsAndDuplicates) {
  // u is the largest unsigned 64-bit number and i the smallest signed one; big is one more than u,
  // fits neither type and becomes a float. 1e2 is a whole number, yet its exponent makes it a
  // float too. tiny underflows to 0.0 without an error, while a number too large, like 1e999
  // above, is refused.
  auto v = parse_value(R"({"u":18446744073709551615,"i":-9223372036854775808,"big":18446744073709551616,
                          "f":1.5,"e":1e2,"tiny":1e-400,"s":"\u00e9\ud83d\ude00\/","k":1,"k":2,"\u006b\u00e9":3})");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_TRUE((*v)["u"].is_number_unsigned());
  EXPECT_EQ((*v)["i"].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE((*v)["big"].is_number_float());
  EXPECT_TRUE((*v)["e"].is_number_float());
  EXPECT_EQ((*v)["tiny"].get<double>(), 0.0);
  EXPECT_EQ((*v)["s"].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80/");
  EXPECT_EQ((*v)["k"].get<int>(), 2);  // the later value stays
  // This key was written with escapes and is found under its decoded bytes, apart from the plain
  // k.
  EXPECT_EQ((*v)["k\xC3\xA9"].get<int>(), 3);
}

// Puts inner between the given number of brackets: nested(2, "1") gives [[1]]. Without inner the
// innermost array is empty.
std::string nested(int levels, const char* inner = "") {
  return std::string(static_cast<std::size_t>(levels), '[') + inner +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(ParseValue, NestingLimit) {
  EXPECT_EQ(error_of(nested(127)), "ok");
  // The 128th opening bracket is the one refused, and it stands in column 128.
  EXPECT_EQ(error_of(nested(128)), "recursion limit exceeded at line 1 column 128");
}

// A small record with the usual mix of required, optional and skipped keys.
struct Probe {
  std::string name;
  // Stays empty both when the key is absent and when its value is null.
  std::optional<std::int64_t> count;
  std::optional<bool> flag;
  // Index into kKinds, so 2 means large.
  std::size_t kind = 0;
};

// The index of a key here is the position the callback in read_probe switches on, and its place in
// the array form. Reordering the keys means renumbering the cases there.
constexpr std::array<std::string_view, 4> kProbeKeys = {"count", "flag", "kind", "name"};
constexpr std::array<std::string_view, 2> kProbeRequired = {"kind", "name"};
constexpr std::array<std::string_view, 3> kKinds = {"small", "medium", "large"};
// In the mask, bit 1 stands for position 1, flag: an array may leave that element out. The
// optional count has no such bit, so an empty array is refused at length 0.
const RecordShape kProbe{"Probe", kProbeKeys, kProbeRequired, 0b0010};

// read_record works out which key comes next and hands its position to the callback, which reads
// the value from the same reader into p. An error from either ends the read, and the half-filled
// Probe is dropped.
Result<Probe> read_probe(Reader& reader) {
  Probe p;
  auto r = read_record(reader, kProbe, [&](std::size_t position, Reader& in) -> Result<void> {
    switch (position) {
      case 0: {
        auto v = read_optional<std::int64_t>(in, read_i64);
        if (!v) return std::unexpected(v.error());
        p.count = *v;
        return {};
      }
      case 1: {
        auto v = read_optional<bool>(in, read_bool);
        if (!v) return std::unexpected(v.error());
        p.flag = *v;
        return {};
      }
      case 2: {
        // Gives the index of the name within kKinds. The map form {"large":null} is taken as well
        // as the plain string.
        auto v = read_variant(in, "Kind", kKinds);
        if (!v) return std::unexpected(v.error());
        p.kind = *v;
        return {};
      }
      // Position 3, name. Being the default, it also gives the lambda a return on every path.
      default: {
        auto v = read_string(in);
        if (!v) return std::unexpected(v.error());
        p.name = *v;
        return {};
      }
    }
  });
  if (!r) return std::unexpected(r.error());
  // A complete record may still be followed by other text; this refuses it, as with the x after
  // the closing brace in the table below.
  if (auto f = finish(reader); !f) return std::unexpected(f.error());
  return p;
}

// Reads from bytes and, when the text parses, from the value too.
struct Both {
  std::string bytes, value;
};
// The value path needs a text that parse_value accepts, so a syntax error shows there as unparsed.
// By the time read_probe sees the Value, only the last of any repeated keys is left.
Both read_both(std::string_view text) {
  Both out;
  auto br = byte_reader(text);
  auto b = read_probe(*br);
  out.bytes = b ? "ok" : b.error().message;
  auto parsed = parse_value(text);
  if (parsed) {
    auto vr = value_reader(*parsed);
    auto v = read_probe(*vr);
    out.value = v ? "ok" : v.error().message;
  } else {
    out.value = "unparsed";
  }
  return out;
}

TEST(Records, RefusalsOnBothPaths) {
  struct Case {
    const char* text;
    const char* bytes;
    const char* value;
  };
  // In the repeated flag case the second key fills columns 40 to 45 and the error is placed at the
  // colon, 46; the value path has one flag left and says ok. A key that Probe does not know is
  // skipped, but its value must still be valid JSON, hence the error for [1,}].
  const Case cases[] = {
      {R"({"name":"a","kind":"small"})", "ok", "ok"},
      {R"({})", "missing field `kind` at line 1 column 2", "missing field `kind`"},
      {R"({"kind":"small"})", "missing field `name` at line 1 column 16", "missing field `name`"},
      {R"({"name":"a","kind":"small","flag":null,"flag":true})", "duplicate field `flag` at line 1 column 46", "ok"},
      {R"({"name":5,"kind":"small"})", "invalid type: integer `5`, expected a string at line 1 column 9",
       "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","kind":"Small"})",
       "unknown variant `Small`, expected one of `small`, `medium`, `large` at line 1 column 26",
       "unknown variant `Small`, expected one of `small`, `medium`, `large`"},
      {R"({"name":"a","kind":{"large":null}})", "ok", "ok"},
      {R"({"name":"a","kind":{}})", "invalid value: map, expected map with a single key at line 1 column 21",
       "invalid value: map, expected map with a single key"},
      {R"({"name":"a","kind":3})", "invalid type: integer `3`, expected enum Kind at line 1 column 20",
       "invalid type: integer `3`, expected string or map"},
      {R"({"name":"a","kind":"small","count":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 38",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"name":"a","kind":"small","count":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 54",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"name":"a","kind":"small","other":[[{"x":[]}]]})", "ok", "ok"},
      {R"({"name":"a","kind":"small","other":[1,}]})", "expected value at line 1 column 39", "unparsed"},
      {R"("probe")", "invalid type: string \"probe\", expected struct Probe at line 1 column 7",
       "invalid type: string \"probe\", expected struct Probe"},
      {R"({"name":"a","kind":"small"} x)", "trailing characters at line 1 column 29", "unparsed"},
      // Array form: position 1 may be missing, position 0 may not.
      {R"([])", "invalid length 0, expected struct Probe with 4 elements at line 1 column 2",
       "invalid length 0, expected struct Probe with 4 elements"},
      {R"([1])", "invalid length 2, expected struct Probe with 4 elements at line 1 column 3",
       "invalid length 2, expected struct Probe with 4 elements"},
      {R"([1,true,"medium","n"])", "ok", "ok"},
      {R"([1,true,"medium","n",0])", "trailing characters at line 1 column 21",
       "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    const Both got = read_both(c.text);
    EXPECT_EQ(got.bytes, c.bytes) << c.text;
    EXPECT_EQ(got.value, c.value) << c.text;
  }
}

TEST(Records, SkipsDeepUnknownValuesWithoutLimit) {
  // Far beyond the 127 levels that parse_value takes, so only the byte path is tried. A skip that
  // used a stack frame for each level would be at risk of running out of stack here.
  const std::string deep = nested(100000, "{\"a\":[1,{\"b\":null}]}");
  const std::string text = R"({"name":"a","other":)" + deep + R"(,"kind":"large"})";
  auto reader = byte_reader(text);
  auto p = read_probe(*reader);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->kind, 2u);
  EXPECT_EQ(p->name, "a");
}

TEST(Records, ReadWholeGivesAReaderOverTheValue) {
  const std::string text = "{\"x\":\n  {\"name\":\"a\",\"kind\":\"small\",\"name\":\"b\"}, \"y\": 1}";
  auto reader = byte_reader(text);
  ASSERT_TRUE(reader->begin_object());
  auto key = reader->next_key();
  // The first check is that reading did not fail, the second that a key was found rather than the
  // object's end.
  ASSERT_TRUE(key && *key);
  auto whole = reader->read_whole();
  ASSERT_TRUE(whole);
  // The inner reader still sees the repeated key the value form would hide.
  auto p = read_probe(**whole);
  ASSERT_FALSE(p);
  // ... at its place in the whole document, not in the value alone.
  EXPECT_EQ(p.error().message, "duplicate field `name` at line 2 column 36");
  // read_whole has taken all of x's value, so the outer reader goes on to y although the inner one
  // stopped halfway.
  auto next = reader->next_key();
  ASSERT_TRUE(next && *next);
  EXPECT_EQ(**next, "y");
}

TEST(Records, ReadWholeCountsNesting) {
  // 126 levels inside the outer object's value reach the limit.
  const std::string ok = "{\"x\":" + nested(126) + "}";
  // The outer object counts as a level too: 1 + 126 makes 127, which passes as in NestingLimit,
  // while 1 + 127 makes 128, which does not.
  const std::string too_deep = "{\"x\":" + nested(127) + "}";
  for (const auto& [text, good] : {std::pair{ok, true}, std::pair{too_deep, false}}) {
    auto reader = byte_reader(text);
    ASSERT_TRUE(reader->begin_object());
    // Moves the reader onto the value of x, which read_whole then takes.
    ASSERT_TRUE(reader->next_key());
    EXPECT_EQ(reader->read_whole().has_value(), good);
  }
}

}  // namespace
}  // namespace yolt::json
