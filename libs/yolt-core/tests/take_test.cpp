/*
 * Compares write_take's output with exact JSON text: missing parts are written as null, empty ones
 * as empty lists.
 */
#include <gtest/gtest.h>

#include "yolt/foundation/json.hpp"
#include "yolt/core/record/take.hpp"

namespace yolt {
namespace {

TEST(Take, Bytes) {
  EXPECT_EQ(write_take(Take{}), R"({"turns":null,"labels":null,"context":null})");

  auto turns = json::parse_value(R"([{"text":"a/b","start":12,"speaker":"Me","end":12.5}])");
  ASSERT_TRUE(turns);
  const Take take{*turns, std::vector<std::string>{"Me", "Speaker 1"}, std::string("{\"links\":[]}\n\"q\" /")};
  const std::string bytes = write_take(take);
  // Keys within a turn come out sorted, while the outer three keep their fixed order. The context
  // is a string, so the JSON inside it is escaped, but slashes are not.
  EXPECT_EQ(bytes, R"({"turns":[{"end":12.5,"speaker":"Me","start":12,"text":"a/b"}],)"
                   R"("labels":["Me","Speaker 1"],"context":"{\"links\":[]}\n\"q\" /"})");
  EXPECT_EQ(write_take(take), bytes);

  EXPECT_EQ(write_take(Take{json::Value::array(), std::vector<std::string>{}, std::nullopt}),
            R"({"turns":[],"labels":[],"context":null})");
}

}  // namespace
}  // namespace yolt
