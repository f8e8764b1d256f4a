/*
 * Sends commands to the dispatcher, directly through invoke_dispatch with a collector for the
 * answers or from a page of CommandWorld, and checks what comes back when a handler succeeds,
 * fails, throws or never gets to run. Faults are put in by replacing hooks of the command
 * environment, such as play_chime, before the command is sent. Further tests cover what run events
 * post to the tray host and how date texts follow the language and clock setting of the app state.
 */
#include "yolt/window/commands/dispatch.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <thread>
#include <stdexcept>

#include "command_support.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/platform/testing/fake_tray_host.hpp"
#include "yolt/platform/testing/time_zone.hpp"
#include "yolt/window/startup/run_event.hpp"

namespace yolt::window {
namespace {

using json::Value;
using testing::CommandWorld;

// Errors reach the page as JSON strings, so expected texts are encoded the same way, quotes and
// escapes included.
std::string json_text(std::string_view text) { return json::to_compact(Value(std::string(text))); }

TEST(Dispatch, UnknownNamesAreLeftToTheFramework) {
  CommandEnv env;
  for (std::string name : {"set-sound", "Set_sound", "set_sound ", "nothing"}) {
    auto answers = std::make_shared<testing::Answers>();
    // False means the dispatcher did not take the request. The empty environment is enough because
    // no handler is reached.
    EXPECT_FALSE(invoke_dispatch(testing::request(name, {{"on", true}}, answers), env)) << name;
  }
  CommandWorld world;
  const auto unknown = world.run("set_sound ", {{"on", true}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.json, json_text("command `set_sound ` not found"));
}

TEST(Dispatch, ThroughTheBridgeEveryRequestIsAnsweredOnce) {
  CommandWorld world;
  // A sync command, a failing one, a handler that throws, an async one.
  EXPECT_TRUE(world.run("general_pane").ok);
  EXPECT_FALSE(world.run("set_sound").ok);
  world.env->play_chime = [](chimes::ChimeKind) { throw std::runtime_error("no sound"); };
  const auto thrown = world.run("set_sound", {{"on", true}});
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.json, json_text(webview::dropped_answer_text));
  // The fake engine's answer has to be in place before the command is sent.
  world.shell.engine.answer("--apply-update", platform::FakeAnswer());
  EXPECT_EQ(world.run("apply_app_update").json, "true");

  std::size_t answers = 0;
  const auto main_window = world.page().open_window("main");
  for (const auto& delivery : main_window->deliveries) {
    answers += delivery.kind == webview::Delivery::Kind::answer;
  }
  // One answer for each of the four commands run above: general_pane, set_sound twice and
  // apply_app_update. A request answered twice would make it five.
  EXPECT_EQ(answers, 4u);
}

TEST(Dispatch, AWrapperThatThrowsIsAnsweredAndLogged) {
  struct Case {
    std::function<void()> fail;
    std::string line;
  };
  // The second case throws an int, which is no std::exception and so has no text of its own to
  // log. The page gets the same answer in both cases, and only the log tells them apart.
  const Case cases[] = {
      {[] { throw std::runtime_error("no sound"); }, " command failed command=set_sound error=no sound\n"},
      {[] { throw 7; }, " command failed command=set_sound error=unknown exception\n"},
  };
  for (const auto& c : cases) {
    CommandWorld world;
    world.env->play_chime = [&c](chimes::ChimeKind) { c.fail(); };
    const auto thrown = world.run("set_sound", {{"on", true}});
    EXPECT_FALSE(thrown.ok);
    EXPECT_EQ(thrown.json, json_text(webview::dropped_answer_text));
    const auto log = platform::read_whole_file(world.home.path() / "yolt.log").value_or("");
    EXPECT_TRUE(log.ends_with(c.line)) << log;
  }
}

TEST(Dispatch, ArgumentsBeyondTheLimitsAreRefusedBeforeTheHandler) {
  // The bridge's own reader stops at its nesting limit; a request made in
  // code (the invoke tool) reaches the dispatcher with whatever it holds.
  Value deep = Value::array();
  // Points at the innermost array. Each round appends an empty array there and steps into it,
  // which gives 1000 levels below the outermost one.
  Value* at = &deep;
  for (int i = 0; i < 1000; ++i) at = &at->emplace_back(Value::array());
  CommandEnv env;
  std::vector<chimes::ChimeKind> chimes;
  env.play_chime = [&](chimes::ChimeKind kind) { chimes.push_back(kind); };
  auto answers = std::make_shared<testing::Answers>();
  // True although the arguments are refused: the name is known, so the dispatcher takes the
  // request and answers it itself. The argument `on` is valid, which leaves the depth as the only
  // reason to refuse.
  EXPECT_TRUE(invoke_dispatch(testing::request("set_sound", {{"on", true}, {"extra", deep}}, answers), env));
  ASSERT_EQ(answers->got.size(), 1u);
  EXPECT_FALSE(answers->got[0].first);
  EXPECT_EQ(answers->got[0].second, json_text("command `set_sound`: the arguments are nested too deeply"));
  EXPECT_TRUE(chimes.empty());
}

TEST(Dispatch, TaskDroppedByTheRuntimeStillAnswers) {
  auto runtime = std::make_unique<platform::Runtime>(platform::Runtime::Limits{1, 1, std::chrono::seconds(10)});
  // Shares the pointer without owning the runtime, since the owner given is empty. Copies held by
  // the world therefore can't keep it alive, and the reset below really destroys it.
  CommandWorld world(true, std::shared_ptr<platform::Runtime>(std::shared_ptr<void>(), runtime.get()));
  // The runtime's one task thread is busy, so the command's task waits in
  // its queue; the page's next command proves the first was dispatched.
  std::promise<void> release;
  (void)runtime->spawn([gate = release.get_future()] { gate.wait(); });
  // Sent without waiting, because no answer can come while the task is queued. The id 900 picks
  // its answer out from those of the other commands.
  world.page().page_sends("main", R"({"id":900,"cmd":"apply_app_update","args":{}})");
  ASSERT_TRUE(world.run("tabs").ok);
  // Stopping the runtime drops the queued task, and with it the request.
  std::thread stopper([&] { runtime.reset(); });
  auto answer_of_900 = [&]() -> std::optional<webview::Delivery> {
    const auto main_window = world.page().open_window("main");
    for (const auto& d : main_window->deliveries) {
      if (d.kind == webview::Delivery::Kind::answer && d.call == 900) return d;
    }
    return std::nullopt;
  };
  while (!answer_of_900()) std::this_thread::yield();
  release.set_value();
  stopper.join();
  EXPECT_FALSE(answer_of_900()->ok);
  EXPECT_EQ(answer_of_900()->json, json_text(webview::dropped_answer_text));
  // The engine was never run, so the request was answered without its task having started.
  EXPECT_TRUE(world.shell.engine.runs().empty());
}

TEST(Dispatch, MissingAppState) {
  // With false the world starts without an app state, and the command fails with an error the page
  // can read.
  CommandWorld world(false);
  const auto answer = world.run("general_pane");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, json_text("the state store holds no value of that type"));
}

TEST(RunEvent, ExitTellsTheTrayHostWhenThereIsNoUsageWorker) {
  platform::TempFolder session;
  auto services = std::make_shared<ShellServices>();
  services->tray = std::make_shared<platform::SessionMessageWindows>(session.path());
  webview::testing::HeadlessApp app({});
  app.handle().manage<Yolt>(std::make_shared<const Yolt>());
  app.handle().manage<ShellServices>(services);
  // No engine running: nothing is posted, nothing fails.
  on_run_event(app.handle(), webview::RunEvent::exit);

  // The fake host uses the same session folder as the tray service above, which is how the posted
  // message reaches it.
  platform::FakeTrayHost engine(session.path());
  on_run_event(app.handle(), webview::RunEvent::ready);
  EXPECT_TRUE(engine.take_messages().empty());
  on_run_event(app.handle(), webview::RunEvent::exit);
  EXPECT_EQ(engine.take_messages(), (std::vector<platform::WindowMessage>{{platform::wm_app + 7, 0, 0}}));
}

TEST(DateTexts, InTheAppStatesLanguageAndClock) {
  // Fixes the zone to UTC, so the expected hours don't depend on the machine's own.
  const platform::ScopedTimeZone utc("UTC0");
  CommandWorld world;
  Yolt app = world.state();
  // 2024-03-05T14:07:30Z, a Tuesday.
  app.clock24 = false;
  // Each expectation builds its closure anew from app, after the clock or language was set. The
  // blank before PM is a narrow no-break space, U+202F.
  EXPECT_EQ(date_time_text_closure(app)(1709647650.9), "Tue, Mar 5 at 2:07\u202FPM");
  app.clock24 = true;
  EXPECT_EQ(date_time_text_closure(app)(1709647650.9), "Tue, Mar 5 at 14:07");
  EXPECT_EQ(short_date_text_closure(app)(1709647650), "Mar 5");
  // A time too large for a calendar date, or one that is not a number, gives an empty text.
  EXPECT_EQ(date_time_text_closure(app)(1e300), "");
  EXPECT_EQ(short_date_text_closure(app)(std::numeric_limits<double>::quiet_NaN()), "");
  app.words = qev::words::load_strings("yolt", "de");
  EXPECT_EQ(short_date_text_closure(app)(1709647650), "5. März");
}

}  // namespace
}  // namespace yolt::window
