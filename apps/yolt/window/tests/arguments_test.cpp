/*
 * Checks how Arguments reads the fields of a command's JSON object and what it answers when one is
 * missing or of the wrong kind. A table drives the typed readers through one form, a function from
 * Arguments to text, so values and error texts compare alike. Further tests feed it broken UTF-8
 * and NUL characters, and push argument_limits_broken past its limits on depth, number of values
 * and text length.
 */
#include "yolt/window/commands/arguments.hpp"

#include <gtest/gtest.h>

#include "command_support.hpp"
#include "yolt/foundation/json_write.hpp"

#include <functional>
#include <string>
#include <vector>

namespace yolt::window {
namespace {

using json::Value;

// The outcome of one reader as one text: the value written, or "error: ...".
using Read = std::function<std::string(const Arguments&)>;

// Picks the wording by type at compile time. The optional kinds need two stars, one for the
// Outcome and one for the optional inside, and an absent value prints as none. The last branch
// takes the plain count.
template <class T>
std::string shown(const Outcome<T>& got) {
  if (!got) return "error: " + got.error();
  if constexpr (std::is_same_v<T, std::string>) {
    return *got;
  } else if constexpr (std::is_same_v<T, bool>) {
    return *got ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return *got ? **got : "none";
  } else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>) {
    return *got ? std::to_string(**got) : "none";
  } else if constexpr (std::is_same_v<T, double>) {
    return json::float64_text(*got);
  } else {
    return std::to_string(*got);
  }
}

TEST(Arguments, EachKindWithItsErrors) {
  const Read text = [](const Arguments& a) { return shown(a.text("v")); };
  const Read boolean = [](const Arguments& a) { return shown(a.boolean("v")); };
  const Read number = [](const Arguments& a) { return shown(a.number("v")); };
  const Read count = [](const Arguments& a) { return shown(a.count("v")); };
  const Read optional_text = [](const Arguments& a) { return shown(a.optional_text("v")); };
  const Read optional_count = [](const Arguments& a) { return shown(a.optional_count("v")); };
  const std::string missing = "error: command `cmd`: missing argument `v`";
  const std::string e = "error: command `cmd`: invalid argument `v`: ";
  struct Case {
    const char* name;
    Read read;
    Value args;
    std::string expected;
  };
  // Null and absent differ for the required readers, a type error against a missing argument, but
  // both give none for the optional ones. An empty string is still a value. For counts, -1 is an
  // integer out of range and so an invalid value, while 1.5 is an invalid type;
  // 18446744073709551615 is the largest that 64 bits hold.
  const std::vector<Case> cases = {
      {"text", text, {{"v", "héllo"}}, "héllo"},
      {"text", text, Value::object(), missing},
      {"text", text, {{"v", nullptr}}, e + "invalid type: null, expected a string"},
      {"text", text, {{"v", 5}}, e + "invalid type: integer `5`, expected a string"},
      {"text", text, {{"V", "x"}}, missing},
      {"bool", boolean, {{"v", false}}, "false"},
      {"bool", boolean, Value::object(), missing},
      {"bool", boolean, {{"v", nullptr}}, e + "invalid type: null, expected a boolean"},
      {"bool", boolean, {{"v", "true"}}, e + "invalid type: string \"true\", expected a boolean"},
      {"number", number, {{"v", 5}}, "5.0"},
      {"number", number, {{"v", -2.5}}, "-2.5"},
      {"number", number, Value::object(), missing},
      {"number", number, {{"v", nullptr}}, e + "invalid type: null, expected f64"},
      {"number", number, {{"v", "5"}}, e + "invalid type: string \"5\", expected f64"},
      {"count", count, {{"v", 3}}, "3"},
      {"count", count, Value::object(), missing},
      {"count", count, {{"v", nullptr}}, e + "invalid type: null, expected u64"},
      {"count", count, {{"v", -1}}, e + "invalid value: integer `-1`, expected u64"},
      {"count", count, {{"v", 1.5}}, e + "invalid type: floating point `1.5`, expected u64"},
      {"count", count, {{"v", 1e300}}, e + "invalid type: floating point `1e+300`, expected u64"},
      {"count", count, {{"v", Value::array()}}, e + "invalid type: sequence, expected u64"},
      {"text?", optional_text, Value::object(), "none"},
      {"text?", optional_text, {{"v", nullptr}}, "none"},
      {"text?", optional_text, {{"v", ""}}, ""},
      {"text?", optional_text, {{"v", true}}, e + "invalid type: boolean `true`, expected a string"},
      {"count?", optional_count, Value::object(), "none"},
      {"count?", optional_count, {{"v", nullptr}}, "none"},
      {"count?", optional_count, {{"v", 18446744073709551615u}}, "18446744073709551615"},
      {"count?", optional_count, {{"v", -5}}, e + "invalid value: integer `-5`, expected u64"},
      {"count?", optional_count, {{"v", Value::object()}}, e + "invalid type: map, expected u64"},
  };
  for (const Case& c : cases) {
    const auto req = testing::request("cmd", c.args, std::make_shared<testing::Answers>());
    EXPECT_EQ(c.read(Arguments(req)), c.expected) << c.name << " " << c.args.dump();
  }
}

TEST(Arguments, BrokenTextsAndNulInNames) {
  // ED A0 80 would decode to the surrogate U+D800, which UTF-8 does not allow, and C3 opens a
  // two-byte sequence that is never finished. The length 3 is needed because a string built from
  // the bare literal would stop at the NUL.
  const Value args = {{"lone", std::string("a\xED\xA0\x80z")},  // an encoded surrogate
                      {"cut", std::string("\xC3")},
                      {"nul", std::string("a\0b", 3)}};
  const auto req = testing::request("save_share", args, std::make_shared<testing::Answers>());
  const Arguments a(req);
  EXPECT_EQ(a.text("lone").error(), "command `save_share`: invalid argument `lone`: invalid UTF-8");
  EXPECT_EQ(a.optional_text("cut").error(), "command `save_share`: invalid argument `cut`: invalid UTF-8");
  // text lets a NUL through, while name_text refuses the same value.
  EXPECT_EQ(*a.text("nul"), std::string("a\0b", 3));
  EXPECT_EQ(a.name_text("nul").error(), "command `save_share`: invalid argument `nul`: contains a NUL character");
}

TEST(Arguments, LimitsOfTheWholeObject) {
  Value deep = Value::object();
  Value* at = &deep;
  // Each round goes two levels down, an array and an object in it, so 200,000 rounds make about
  // 400,000 levels. A check that called itself once per level could run out of stack here.
  for (int i = 0; i < 200'000; ++i) at = &((*at)["x"] = Value::array()).emplace_back(Value::object());
  EXPECT_EQ(argument_limits_broken(deep), "nested too deeply");

  Value nested = Value::object();
  at = &nested;
  // Starts at 1 because the outer object is the first level. This ends at exactly
  // argument_depth_limit objects, which pass; at then points to the innermost, and one empty array
  // in it goes over.
  for (std::size_t i = 1; i < argument_depth_limit; ++i) at = &((*at)["x"] = Value::object());
  EXPECT_EQ(argument_limits_broken(nested), std::nullopt);
  (*at)["x"] = Value::array();
  EXPECT_EQ(argument_limits_broken(nested), "nested too deeply");

  Value wide = {{"v", Value::array()}};
  // The zeros alone number exactly the limit, with the array and the object around them still to
  // count.
  for (std::size_t i = 0; i < argument_value_limit; ++i) wide["v"].push_back(0);
  EXPECT_EQ(argument_limits_broken(wide), "too large");

  EXPECT_EQ(argument_limits_broken({{"v", std::string(argument_text_limit + 1, 'a')}}), "too large");
  EXPECT_EQ(argument_limits_broken({{"v", std::string(1000, 'a')}, {"n", 1}}), std::nullopt);
}

}  // namespace
}  // namespace yolt::window
