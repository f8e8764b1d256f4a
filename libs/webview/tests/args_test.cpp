/*
 * Reads one hand-built request through the typed argument readers and checks both the values and
 * the exact error texts. Each reader takes the request and a key and gives either the value or an
 * error naming the command and that key. The optional readers turn a missing key into an empty
 * optional instead of an error.
 */
#include <gtest/gtest.h>

#include "yolt/webview/args.hpp"

namespace yolt::webview {
namespace {

InvokeRequest request_with(json::Value args) {
  return InvokeRequest{"upcoming_briefs", std::move(args), "main", Resolver(nullptr), {}};
}

TEST(Args, EachKindReadsItsJsonAndNamesCommandAndKeyWhenItCannot) {
  const auto request = request_with({{"text", "hi"},
                                     {"on", true},
                                     {"height", 412.5},
                                     {"whole", 412},
                                     {"index", 3},
                                     {"negative", -1},
                                     {"fraction", 1.5},
                                     {"nothing", nullptr},
                                     {"change", {{"change", "start"}}}});
  EXPECT_EQ(*arg_text(request, "text"), "hi");
  EXPECT_EQ(*arg_bool(request, "on"), true);
  EXPECT_EQ(*arg_number(request, "height"), 412.5);
  // A whole JSON number also reads as a double, while the count reader refuses 1.5 rather than
  // rounding it.
  EXPECT_EQ(*arg_number(request, "whole"), 412.0);
  EXPECT_EQ(*arg_count(request, "index"), 3u);
  // Null and a missing key both read as none here; the required bool reader below reports null as
  // a wrong type.
  EXPECT_EQ(*arg_optional_text(request, "nothing"), std::nullopt);
  EXPECT_EQ(*arg_optional_text(request, "absent"), std::nullopt);
  EXPECT_EQ(*arg_optional_text(request, "text"), "hi");
  EXPECT_EQ(*arg_optional_count(request, "index"), 3u);
  EXPECT_EQ(**arg_value(request, "change"), (json::Value{{"change", "start"}}));

  struct Case {
    Result<void> got;
    std::string text;
  };
  // Drops the value type so that results of different readers fit one table; the error passes
  // through unchanged.
  const auto fails = [](auto result) -> Result<void> {
    if (result) return {};
    return std::unexpected(result.error());
  };
  // -1 is an invalid value, being an integer below the range of u64, while 1.5 is already an
  // invalid type.
  const Case cases[] = {
      {fails(arg_text(request, "absent")), "command `upcoming_briefs`: missing argument `absent`"},
      {fails(arg_bool(request, "nothing")),
       "command `upcoming_briefs`: invalid argument `nothing`: invalid type: null, expected a boolean"},
      {fails(arg_text(request, "whole")),
       "command `upcoming_briefs`: invalid argument `whole`: invalid type: integer `412`, expected a string"},
      {fails(arg_number(request, "text")),
       "command `upcoming_briefs`: invalid argument `text`: invalid type: string \"hi\", expected f64"},
      {fails(arg_optional_count(request, "negative")),
       "command `upcoming_briefs`: invalid argument `negative`: invalid value: integer `-1`, expected u64"},
      {fails(arg_count(request, "fraction")),
       "command `upcoming_briefs`: invalid argument `fraction`: invalid type: floating point `1.5`, expected u64"},
      {fails(arg_value(request, "absent")), "command `upcoming_briefs`: missing argument `absent`"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.text;
    EXPECT_EQ(c.got.error().message, c.text);
  }
}

// An optional key in another spelling reads as absent, so the caller gets none and no error.
TEST(Args, KeysMatchExactly) {
  const auto request = request_with({{"horizon_minutes", 5}});
  EXPECT_EQ(*arg_optional_count(request, "horizonMinutes"), std::nullopt);
}

}  // namespace
}  // namespace yolt::webview
