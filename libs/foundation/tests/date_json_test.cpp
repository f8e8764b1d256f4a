/*
 * Tests reading dates from JSON, both from a byte reader and from a parsed value, and writing them
 * back. The two reading paths are given matching inputs, and their results are compared as text so
 * that an error, a null and a date can each be told apart.
 */
#include <gtest/gtest.h>

#include "yolt/foundation/date_json.hpp"

namespace yolt {
namespace {

// The outer result tells success from error, the inner optional a date from null.
std::string outcome_opt(const json::Result<std::optional<DateTime>>& r) {
  if (!r) return r.error().message;
  return *r ? date_text(**r) : "none";
}

TEST(DateJson, ReadersOfBothPaths) {
  auto r1 = json::byte_reader("null");
  EXPECT_EQ(outcome_opt(read_opt_datetime(*r1)), "none");
  auto r2 = json::byte_reader("\"soon\"");
  // Column 6 is the closing quote of "soon"; the value path below gives the same message without a
  // position.
  EXPECT_EQ(outcome_opt(read_opt_datetime(*r2)), "not a date: soon at line 1 column 6");
  auto r3 = json::byte_reader("\"2024-05-01T10:30:00+02:00\"");
  EXPECT_EQ(outcome_opt(read_opt_datetime(*r3)), "2024-05-01T08:30:00Z");
  auto r4 = json::byte_reader("null");
  EXPECT_FALSE(read_datetime(*r4));

  EXPECT_EQ(outcome_opt(opt_datetime_from_value(json::Value("soon"))), "not a date: soon");
  EXPECT_EQ(outcome_opt(opt_datetime_from_value(json::Value(5))), "invalid type: integer `5`, expected a string");
  EXPECT_FALSE(datetime_from_value(json::Value(nullptr)));

  auto r5 = json::byte_reader("\"soon\"");
  auto soft = date_from_content(*r5);
  // Unparsable text is no error here: the read succeeds and holds an empty optional.
  ASSERT_TRUE(soft);
  EXPECT_FALSE(*soft);
  auto r6 = json::byte_reader("\"1970-01-01T00:01:00Z\"");
  EXPECT_EQ(read_date_f64(*r6).value(), 60.0);
  EXPECT_FALSE(date_from_value(json::Value(true)));
}

TEST(DateJson, Writers) {
  EXPECT_EQ(date_to_value(0).get<std::string>(), "1970-01-01T00:00:00Z");
  EXPECT_EQ(date_to_value(59.9).get<std::string>(), "1970-01-01T00:00:59Z");
  // Rounding goes down, not toward zero, so half a second before the epoch lands in 1969.
  EXPECT_EQ(date_to_value(-0.5).get<std::string>(), "1969-12-31T23:59:59Z");
  std::string out;
  write_date_text(-1, out);
  EXPECT_EQ(out, "\"1969-12-31T23:59:59Z\"");
}

}  // namespace
}  // namespace yolt
