#include "yolt/window/windows_dispatch.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "command_support.hpp"

namespace yolt::window {
namespace {

using json::Value;
using testing::Answers;
using testing::CommandWorld;

TEST(Dispatch, UnknownAndUnhandledNamesStayWithTheCaller) {
  CommandWorld world;
  for (const char* name : {"set-sound", "Set_sound", "set_sound ", "calls_pane", "nothing"}) {
    auto answers = std::make_shared<Answers>();
    auto req = testing::request(name, {{"on", true}}, answers);
    // std::move is only a cast here: the checks below read req again, which holds as long as a
    // refused request isn't moved from.
    EXPECT_FALSE(invoke_dispatch(std::move(req), world.env)) << name;
    // Not moved from and not answered: the framework answers it.
    EXPECT_EQ(req.command, name);
    EXPECT_FALSE(req.resolver.answered());
    EXPECT_EQ(answers->count(), 0u);
  }
}

TEST(Dispatch, EveryFailureIsOneAnswer) {
  CommandWorld world;
  // No app state in the store.
  CommandWorld stateless;
  stateless.env.app_state = [] { return static_cast<const Yolt*>(nullptr); };
  auto missing = stateless.run("general_pane");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, R"("the app state is not available")");

  // A handler that throws still answers, once.
  class Throwing final : public platform::Clipboard {
   public:
    bool set_text(std::string_view) override { throw std::runtime_error("clipboard gone"); }
  } throwing;
  world.env.clipboard = &throwing;
  auto thrown = world.run("copy", {{"text", "x"}});
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.text, R"("the command ended without an answer")");

  // A task that fails answers from the runtime the same way.
  platform::Runtime runtime;
  world.env.runtime = &runtime;
  world.env.check_update = [](const platform::Path&) -> Outcome<UpdateCheck> { throw std::runtime_error("boom"); };
  auto failed = world.run("check_for_updates");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, R"("the command ended without an answer")");

  // An arguments object beyond the limits is refused before the handler.
  Value deep = Value::array();
  Value* at = &deep;
  // Each step goes down into the array just added, so the result is a chain nested 1,000 deep and
  // not one wide array.
  for (int i = 0; i < 1000; ++i) at = &at->emplace_back(Value::array());
  auto refused = world.run("set_sound", {{"on", true}, {"extra", deep}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, R"("invalid arguments of command `set_sound`: nested too deeply")");
  EXPECT_FALSE(load_prefs(world.home.path()).muted);
  EXPECT_TRUE(world.chimes.empty());
}

TEST(Dispatch, AsyncCommandWithoutARuntimeAnswersAtOnce) {
  CommandWorld world;
  bool ran = false;
  // The assignment is also the return value, so `ran` records whether the update was started at
  // all.
  world.env.apply_update = [&](const platform::Path&) { return ran = true; };
  EXPECT_EQ(world.run("apply_app_update").text, R"("the async runtime is not available")");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace yolt::window
