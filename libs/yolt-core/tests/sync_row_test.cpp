/*
 * Pins down how a sync row is written as text, hashed, compared and merged. The tests build rows
 * in memory, without a store, and run tables of cases through the free functions of the row
 * module. The operation text and its digest come first, then the type each field gets and the rule
 * for which of two versions wins, and last the stamp text and its parser. The expected texts are
 * exact, down to key order, number form and escapes, because the digest chain is only comparable
 * between devices that write a row alike.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sync_support.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/row.hpp"

namespace yolt::sync {
namespace {

using testing::device_of;

// Numbers read from text are stored as unsigned when they are not negative, while a C++ literal
// such as 5 becomes signed. SameValue needs both forms.
json::Value parsed(std::string_view text) { return json::parse_value(text).value(); }

// The key is fixed to person, p1, x with no set key, and seq and prev keep their defaults. Tests
// that depend on them set them afterwards.
SyncRow row_at(std::uint64_t ms, std::uint32_t counter, std::uint8_t device, ValueType ty, json::Value value) {
  SyncRow row;
  row.key = row_key("person", "p1", "x");
  row.ms = ms;
  row.counter = counter;
  row.device = device_of(device);
  row.ty = ty;
  row.value = std::move(value);
  return row;
}

// The text is an array of key, type name, value, stamp and sequence number. The members of the key
// stand in the fixed order kind, object, field, which is not alphabetical.
TEST(SyncOperation, TheExampleRowGivesItsTextAndDigest) {
  SyncRow row = row_at(1700000000000, 0, 0x11, ValueType::register_, "Ann");
  row.key = row_key("person", "p1", "name");
  row.seq = 1;
  row.prev = RowStamp{1, 2, device_of(0x22)};  // never part of the text
  EXPECT_EQ(sync_op_text(row),
            R"([{"kind":"person","object":"p1","field":"name"},"register","Ann",{"ms":1700000000000,"counter":0,)"
            R"("device":"1111111111111111111111111111111111111111111111111111111111111111"},1])");
  EXPECT_EQ(hex_encode(encode_sync_op(Digest{}, row)), "392ae192be65dad42f864d18b668efa3");

  // The chain: the next digest hashes the previous one.
  const Digest first = encode_sync_op(Digest{}, row);
  row.seq = 2;
  // The row is the same on both sides and only the digest before it differs, so a difference here
  // can come from nothing but the chain.
  EXPECT_NE(encode_sync_op(first, row), encode_sync_op(Digest{}, row));
}

// Shows which parts of the key and value change the text. An empty set key is left out altogether,
// and 5 and 5.0 stay distinct.
TEST(SyncOperation, KeyTypeNamesAndValues) {
  struct Case {
    std::string key;
    ValueType ty;
    json::Value value;
    const char* text;
  };
  json::Value built = json::Value::object();
  // Inserted as b, then a, but expected as a, then b: members of a value are written in sorted
  // order, so insertion order cannot change the digest.
  built["b"] = 1;
  built["a"] = json::Value::array({true, nullptr, -3});
  // In the last case the quote, the tab and the byte 0x01 are escaped, while the slash, the two
  // UTF-8 bytes and 0x7f pass through as they are.
  const Case cases[] = {
      {"x", ValueType::set, nullptr, R"([{"kind":"person","object":"p1","field":"x","key":"x"},"set",null,)"},
      {"", ValueType::max, 5, R"([{"kind":"person","object":"p1","field":"x"},"max",5,)"},
      {"", ValueType::max, 5.0, R"([{"kind":"person","object":"p1","field":"x"},"max",5.0,)"},
      {"", ValueType::blob, "ab", R"([{"kind":"person","object":"p1","field":"x"},"blob","ab",)"},
      {"", ValueType::tombstone, true, R"([{"kind":"person","object":"p1","field":"x"},"tombstone",true,)"},
      {"", ValueType::register_, built,
       R"([{"kind":"person","object":"p1","field":"x"},"register",{"a":[true,null,-3],"b":1},)"},
      {"a/\"\t\x01", ValueType::set, "\xC3\xA9\x7f",
       "[{\"kind\":\"person\",\"object\":\"p1\",\"field\":\"x\",\"key\":\"a/\\\"\\t\\u0001\"},\"set\",\"\xC3\xA9\x7f\","},
  };
  for (const auto& c : cases) {
    SyncRow row = row_at(7, 3, 0xab, c.ty, c.value);
    row.key.key = c.key;
    row.seq = 9;
    const std::string text = sync_op_text(row);
    // Cuts the text just before the stamp and keeps the comma, which is why each expected text
    // ends in one. Were the stamp missing, npos + 1 would wrap to 0 and the empty cut would fail
    // the check.
    EXPECT_EQ(text.substr(0, text.find(",{\"ms\"") + 1), c.text);
    EXPECT_TRUE(text.ends_with(R"({"ms":7,"counter":3,"device":")" + hex_encode(device_of(0xab)) + "\"},9]")) << text;
  }
}

// Covers the number form at its switching points. The exponent carries no plus sign, and a float
// without a fraction keeps ".0" unless it is written with an exponent, so it cannot be taken for
// an integer.
TEST(SyncOperation, ValueTextsWriteExponentsWithoutPlus) {
  struct Case {
    json::Value value;
    const char* text;
  };
  // At the large end 1e15 is still written out and 1e16 is not. At the small end 0.00001 is
  // written out, while the next double below it becomes 9.999999999999999e-6. The last case shows
  // the same form inside arrays and objects.
  const Case cases[] = {
      {1e16, "1e16"},
      {-1.5e16, "-1.5e16"},
      {1e15, "1000000000000000.0"},
      {1734567890123.0, "1734567890123.0"},
      {0.00001, "0.00001"},
      {std::nextafter(0.00001, 0.0), "9.999999999999999e-6"},
      {1.5e-7, "1.5e-7"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5, "5"},
      {json::Value::array({1e300, json::Value::object({{"b", 2e17}, {"a", 1.0}})}), R"([1e300,{"a":1.0,"b":2e17}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_text(c.value), c.text) << c.text;

  SyncRow row = row_at(1, 0, 1, ValueType::max, 1e16);
  EXPECT_NE(sync_op_text(row).find(R"("max",1e16,)"), std::string::npos);
}

// The type follows from kind and field together: lastHeard is a max for a person but a register
// for a meeting, and links is a set only for a person. The field deleted is a tombstone even for
// the kind device, and pairs without a rule of their own fall back to register.
TEST(RowSchema, FieldValueTypes) {
  struct Case {
    const char* kind;
    const char* field;
    ValueType ty;
  };
  const Case cases[] = {
      {"person", "deleted", ValueType::tombstone},
      {"meeting", "deleted", ValueType::tombstone},
      {"device", "deleted", ValueType::tombstone},
      {"person", "name", ValueType::register_},
      {"person", "links", ValueType::set},
      {"person", "prints", ValueType::set},
      {"person", "lastHeard", ValueType::max},
      {"meeting", "lastHeard", ValueType::register_},
      {"meeting", "take", ValueType::blob},
      {"meeting", "voice_prints", ValueType::blob},
      {"meeting", "notes/versions", ValueType::set},
      {"meeting", "notes/conflicts", ValueType::set},
      {"meeting", "notes/pin", ValueType::register_},
      {"library", "same_as", ValueType::set},
      {"library", "dictionary", ValueType::set},
      {"library", "forgotten", ValueType::set},
      {"library", "me", ValueType::register_},
      {"epoch", "links", ValueType::register_},
      {"library", "links", ValueType::register_},
  };
  for (const auto& c : cases) EXPECT_EQ(field_value_type(c.kind, c.field), c.ty) << c.kind << " " << c.field;
}

// Here b is the version that arrives and a the one it meets. Equal stamps never replace. A
// tombstone beats any other type whatever its age, and only a newer tombstone beats a tombstone.
// Two max values compare by number first and by stamp on a tie. All other pairs go by ms, then
// counter, then device.
TEST(RowSchema, WhichVersionSupersedes) {
  using enum ValueType;
  struct Case {
    SyncRow a, b;
    bool b_supersedes;
    const char* why;
  };
  // Two cases need care. 1 << 63 is about 9.22e18, so it loses to 1e19 only if both are compared
  // as floats. Device byte 0x80 must rank above 0x7f, which a signed char comparison would turn
  // round.
  const Case cases[] = {
      {row_at(10, 0, 1, register_, 1), row_at(10, 0, 1, tombstone, true), false, "equal stamps, even a tombstone"},
      {row_at(10, 0, 1, register_, 1), row_at(10, 0, 1, register_, 2), false, "equal stamps"},
      {row_at(10, 0, 1, tombstone, true), row_at(11, 0, 1, register_, 1), false, "register after a tombstone"},
      {row_at(10, 0, 1, tombstone, true), row_at(11, 0, 1, tombstone, true), true, "newer tombstone"},
      {row_at(10, 0, 1, tombstone, true), row_at(9, 0, 1, tombstone, true), false, "older tombstone"},
      {row_at(10, 0, 1, register_, 1), row_at(9, 0, 1, tombstone, true), true, "older tombstone over a register"},
      {row_at(10, 0, 1, max, 5), row_at(11, 0, 1, max, 3), false, "smaller max, newer stamp"},
      {row_at(11, 0, 1, max, 3), row_at(10, 0, 1, max, 5), true, "larger max, older stamp"},
      {row_at(10, 0, 1, max, 5), row_at(11, 0, 1, max, 5.0), true, "5 and 5.0: the stamps decide"},
      {row_at(11, 0, 1, max, 5), row_at(10, 0, 1, max, 5.0), false, "5 and 5.0, older"},
      {row_at(10, 0, 1, max, -1), row_at(9, 0, 1, max, "7"), false, "a text is minus infinity"},
      {row_at(10, 0, 1, max, "7"), row_at(9, 0, 1, max, -1e300), true, "anything beats a text"},
      {row_at(10, 0, 1, max, 0.0), row_at(9, 0, 1, max, -0.0), false, "-0 below 0"},
      {row_at(10, 0, 1, max, std::uint64_t{1} << 63), row_at(9, 0, 1, max, 1e19), true, "integers as floats"},
      {row_at(10, 0, 1, register_, 9), row_at(9, 0, 1, max, 1), false, "mixed types: stamps"},
      {row_at(10, 0, 1, register_, 1), row_at(10, 1, 1, register_, 1), true, "counter"},
      {row_at(10, 5, 1, register_, 1), row_at(10, 4, 1, register_, 1), false, "counter, older"},
      {row_at(10, 0, 0x7f, register_, 1), row_at(10, 0, 0x80, register_, 1), true, "device bytes unsigned"},
      {row_at(10, 0, 0x80, register_, 1), row_at(10, 0, 0x7f, register_, 1), false, "device bytes, smaller"},
  };
  for (const auto& c : cases) EXPECT_EQ(version_precedes(c.a, c.b), c.b_supersedes) << c.why;
}

// The built-in comparison cannot give this order: it treats -0.0 and 0.0 as equal and leaves NaN
// unordered. Here a NaN has a place at either end, depending on its sign.
TEST(RowSchema, TotalOrderOfFloats) {
  const double inf = std::numeric_limits<double>::infinity();
  const double ordered[] = {-std::nan(""), -inf,   -1e308, -1.0,  -5e-324, -0.0,
                            0.0,           5e-324, 1.0,    1e308, inf,     std::nan("")};
  // Stops one short of the end because each step also reads i + 1; the twelve values give eleven
  // neighbouring pairs, tested in both directions.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(total_order(ordered[i], ordered[i + 1]) < 0) << i;
    EXPECT_TRUE(total_order(ordered[i + 1], ordered[i]) > 0) << i;
    EXPECT_TRUE(total_order(ordered[i], ordered[i]) == 0) << i;
  }
}

// Equality is stricter than in plain number comparison: 5 differs from 5.0 and 0.0 from -0.0, also
// deep inside a value. Signed and unsigned storage of one integer are the same, yet
// 18446744073709551615 is not -1, although the 64 bits agree. Member order in objects does not
// count.
TEST(RowSchema, SameValue) {
  struct Case {
    json::Value a, b;
    bool same;
  };
  const Case cases[] = {
      {5, 5.0, false},
      {parsed("5"), 5, true},  // unsigned as read, signed as built
      {parsed("-5"), -5, true},
      {parsed("18446744073709551615"), -1, false},
      {0.0, -0.0, false},
      {1.5, 1.5, true},
      {parsed(R"({"a":[1,2.0],"b":null})"), parsed(R"({"b":null,"a":[1,2.0]})"), true},
      {parsed(R"({"a":[1,2]})"), parsed(R"({"a":[1,2.0]})"), false},
      {parsed(R"({"a":1})"), parsed(R"({"b":1})"), false},
      {parsed("[1]"), parsed("[1,1]"), false},
      {"1", 1, false},
      {nullptr, false, false},
      {true, true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_value(c.a, c.b), c.same) << c.a.dump() << " " << c.b.dump();
}

// A row can name a blob in two places: a blob row in its value, a prints row in its set key. A
// null value means that nothing is referenced in either case, and the set key of links is no blob
// name.
TEST(RowSchema, BlobReferences) {
  EXPECT_EQ(blob_reference(row_key("meeting", "m", "take"), ValueType::blob, "ab"), "ab");
  EXPECT_EQ(blob_reference(row_key("meeting", "m", "take"), ValueType::blob, nullptr), std::nullopt);
  EXPECT_EQ(blob_reference(row_key("person", "p", "prints", "cd"), ValueType::set, true), "cd");
  EXPECT_EQ(blob_reference(row_key("person", "p", "prints", "cd"), ValueType::set, nullptr), std::nullopt);
  EXPECT_EQ(blob_reference(row_key("person", "p", "links", "cd"), ValueType::set, true), std::nullopt);
  EXPECT_EQ(blob_reference(row_key("person", "p", "name"), ValueType::register_, "ab"), std::nullopt);
}

// A stamp is written as ms, counter and device in hex, joined by dots, and must come back
// unchanged from the parser.
TEST(RowStampText, FormAndParse) {
  const RowStamp stamp{1, 2, device_of(0xfe)};
  EXPECT_EQ(stamp_text(stamp), "1.2." + hex_encode(device_of(0xfe)));
  EXPECT_EQ(parse_prev_stamp(stamp_text(stamp)), stamp);
  const std::string hex64(64, 'a');
  struct Case {
    std::string text;
    bool reads;
  };
  // One leading plus is accepted per number, two are not. 4294967296 is one too many for the
  // 32-bit counter and 18446744073709551616 one too many for the 64-bit ms; both are refused, not
  // wrapped. A device of 62 hex digits is a byte short.
  const Case cases[] = {
      {"1.2." + hex64, true},
      {"+1.+2." + hex64, true},
      {"1.2", false},
      {"1.2." + hex64.substr(2), false},
      {".2." + hex64, false},
      {"1.." + hex64, false},
      {"1.4294967296." + hex64, false},
      {"18446744073709551616.0." + hex64, false},
      {"-1.2." + hex64, false},
      {"1.2.." + hex64, false},
      {"++1.2." + hex64, false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_prev_stamp(c.text).has_value(), c.reads) << c.text;
  EXPECT_EQ(parse_prev_stamp("1.2." + hex64)->device, device_of(0xaa));
}

}  // namespace
}  // namespace yolt::sync
