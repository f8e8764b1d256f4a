/*
 * Checks the coding of a take, which is its turns with optional labels and an optional context, to
 * bytes and back. Values go through write_take and read_take and must return equal, and written
 * again they must give the same bytes. Two further tables give raw text to both readers: read_take
 * reports an error for what it refuses, while parse_take gives no value, and they must agree on
 * each entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yolt/core/sync/meeting/take.hpp"

namespace yolt::sync {
namespace {

TEST(SyncMeetingTake, WrittenTakesReadBackEqual) {
  // An absent part and an empty one must stay distinct: no labels is not an empty list, and no
  // context is not "". The others cover escapes, a non-ASCII letter, a line break, and turns that
  // are an object with nested values.
  const std::vector<Take> takes = {
      {json::Value(), std::nullopt, std::nullopt},
      {json::Value::parse(R"([{"speaker":"A","text":"hé \"x\"","start":1.5,"end":2}])"),
       std::vector<std::string>{"A", "Bea"}, "context\nline"},
      {json::Value::array(), std::vector<std::string>{}, ""},
      {json::Value::parse(R"({"z":{"b":[1,-2,3e300],"a":null},"a":true})"), std::nullopt, "c"},
  };
  for (const Take& take : takes) {
    auto back = read_take(write_take(take));
    ASSERT_TRUE(back) << write_take(take) << ": " << back.error().display();
    EXPECT_EQ(*back, take) << write_take(take);
    // Takes are stored under the hash of their bytes, so reading and writing one again must not
    // alter a byte, or the same take would get a second hash.
    EXPECT_EQ(write_take(*back), write_take(take));
  }
}

TEST(SyncMeetingTake, ReadsEveryAcceptedForm) {
  struct Case {
    std::string bytes;
    Take take;
  };
  // Space around the value, any order of keys and unknown keys are accepted, and a null context
  // reads as none. Turns may be any JSON value, even 1. The array form goes by position: turns,
  // labels, context, with null for a part that is absent.
  const std::vector<Case> cases = {
      {R"({"turns":null})", {json::Value(), std::nullopt, std::nullopt}},
      {" \t\r\n{\"turns\":1,\"labels\":[],\"context\":null}\n",
       {json::Value(1), std::vector<std::string>{}, std::nullopt}},
      {R"({"context":"c","other":{"deep":[{"x":1}]},"turns":[]})", {json::Value::array(), std::nullopt, "c"}},
      {R"([null,["A"],"c"])", {json::Value(), std::vector<std::string>{"A"}, "c"}},
      {R"([{"k":1},null,null])", {json::Value::parse(R"({"k":1})"), std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    auto take = read_take(c.bytes);
    ASSERT_TRUE(take) << c.bytes << ": " << take.error().display();
    EXPECT_EQ(*take, c.take) << c.bytes;
    EXPECT_EQ(parse_take(c.bytes), c.take) << c.bytes;
  }
}

TEST(SyncMeetingTake, RefusesWhatIsNotATake) {
  // Turns must be present under that exact spelling. A repeated key is refused even if both values
  // are null, and an unknown key's value must still be valid JSON. The array form needs exactly
  // three elements. The last entry is well-formed but nests 200 arrays, which is too deep.
  const std::vector<std::string> refused = {
      "",
      "  \n",
      R"({"labels":["A"],"context":"c"})",
      R"({"Turns":null})",
      R"({"turns":null,"labels":[1]})",
      R"({"turns":null,"labels":[null]})",
      R"({"turns":null,"labels":"A"})",
      R"({"turns":null,"context":5})",
      R"({"turns":null,"context":["c"]})",
      R"({"turns":null,"turns":null})",
      R"({"turns":null,"labels":null,"labels":null})",
      R"({"turns":null,"context":null,"context":"c"})",
      R"({"turns":null,"other":[1,})",
      R"({"turns":null} {})",
      R"({"turns":null}x)",
      R"([null,null])",
      R"([null,null,null,null])",
      R"("turns")",
      "null",
      "5",
      R"({"turns":)" + std::string(200, '[') + std::string(200, ']') + "}",
  };
  for (const std::string& bytes : refused) {
    EXPECT_FALSE(read_take(bytes)) << bytes;
    EXPECT_EQ(parse_take(bytes), std::nullopt) << bytes;
  }
}

}  // namespace
}  // namespace yolt::sync
