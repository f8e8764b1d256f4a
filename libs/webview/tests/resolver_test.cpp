/*
 * Checks that a resolver hands its sink exactly one answer, whether it is resolved, rejected,
 * dropped, overwritten, moved or raced by threads. Answers reach the sink as a success flag and
 * JSON text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "yolt/webview/invoke.hpp"

namespace yolt::webview {
namespace {

struct Answers {
  std::vector<std::pair<bool, std::string>> got;
  // The sink keeps a pointer to this object, so it must outlive the resolvers and stay in place.
  AnswerSink sink() {
    return [this](bool ok, std::string text) { got.emplace_back(ok, std::move(text)); };
  }
};

TEST(Resolver, OnlyTheFirstAnswerReachesThePage) {
  Answers answers;
  {
    Resolver resolver(answers.sink());
    resolver.resolve_json("{\"a\":1}");
    resolver.reject("late");
    resolver.resolve_json("null");
  }
  // Counted after the resolver is destroyed, so a rejection sent by its destructor would show up
  // here too.
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_TRUE(answers.got[0].first);
  EXPECT_EQ(answers.got[0].second, "{\"a\":1}");
}

TEST(Resolver, RejectionIsAJsonString) {
  Answers answers;
  Resolver(answers.sink()).reject("missing required key on for command set_sound \"x\"");
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_FALSE(answers.got[0].first);
  EXPECT_EQ(answers.got[0].second, R"("missing required key on for command set_sound \"x\"")");
}

TEST(Resolver, DroppedOrOverwrittenUnansweredRejects) {
  Answers answers;
  { Resolver dropped(answers.sink()); }
  Resolver kept(answers.sink());
  // The temporary is moved from and then destroyed, which must add no answer: one comes from the
  // drop, one from this overwrite and one from the final resolve.
  kept = Resolver(answers.sink());  // the overwritten one was never answered
  Resolver moved = std::move(kept);
  moved.resolve_json("true");
  ASSERT_EQ(answers.got.size(), 3u);
  EXPECT_EQ(answers.got[0], std::make_pair(false, std::string("\"") + std::string(dropped_answer_text) + "\""));
  EXPECT_EQ(answers.got[1], answers.got[0]);
  EXPECT_EQ(answers.got[2], std::make_pair(true, std::string("true")));
}

TEST(Resolver, RacingAnswersFromThreadsGiveOne) {
  std::atomic<int> count{0};
  // The sink may run on any of the threads, hence the atomic count.
  Resolver resolver([&](bool, std::string) { ++count; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { resolver.resolve_json("1"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count.load(), 1);
}

}  // namespace
}  // namespace yolt::webview
