// The command worker: the notes window's reading commands run on it, in
// arrival order, while the user-interface thread goes on answering; the
// commands over the library wait for what the worker has before them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_support.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/window/commands/command_worker.hpp"

namespace yolt::window {
namespace {

using json::Value;
using testing::CommandWorld;

TEST(CommandWorker, RunsJobsOneByOneInPostingOrder) {
  std::vector<int> ran;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  {
    CommandWorker worker;
    for (int i = 0; i < 50; ++i) {
      worker.post([&, i] {
        if (++inside != 1) overlapped = true;
        std::this_thread::yield();
        --inside;
        if (i % 7 == 0) throw std::runtime_error("a job that throws is dropped");
        ran.push_back(i);
      });
      if (i == 20) {
        worker.wait_idle();
        EXPECT_EQ(worker.pending(), 0u);
        EXPECT_EQ(ran.back(), 20);
      }
    }
    // Going away, the worker still runs what is queued.
  }
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) {
    if (i % 7 != 0) expected.push_back(i);
  }
  EXPECT_EQ(ran, expected);
  EXPECT_FALSE(overlapped);
}

// A library of many calls that all mention the budget, with one person in
// each, and the framework's dispatcher over a command worker. The app
// state's `index_build` is the test's, so that it can stand for a build
// that is running.
struct WorkerWorld : CommandWorld {
  std::shared_ptr<std::mutex> build = std::make_shared<std::mutex>();

  explicit WorkerWorld(int calls = 60) : CommandWorld(false) {
    env->worker = std::make_shared<CommandWorker>();
    Yolt yolt = state();
    yolt.index_build = build;
    app.handle().manage<Yolt>(std::make_shared<const Yolt>(std::move(yolt)));
    app.handle().manage<ShellServices>(shell.services());
    open("notes");
    Stored ada;
    ada.id = "P1";
    ada.name = "Ada Byron";
    EXPECT_TRUE(save_people(home.path(), {ada}));
    for (int c = 0; c < calls; ++c) {
      Meeting m;
      m.id = "17000000" + std::to_string(10000 + c) + "-0000000a";
      m.app = "Chat";
      m.started_at = DateTime{2025, 3, static_cast<std::uint8_t>(1 + c % 28), 9};
      m.status = MeetingStatus::ready;
      Voice v;
      v.label = "Speaker 1";
      v.name = "Ada Byron";
      v.person = "P1";
      m.voices = std::vector<Voice>{v};
      std::vector<Turn> turns;
      for (int t = 0; t < 40; ++t) {
        Turn turn;
        turn.speaker = t % 2 ? "Me" : "Speaker 1";
        turn.start = t * 30.0;
        turn.end = turn.start + 20;
        turn.text = "line " + std::to_string(t) + " of the budget talk in call " + std::to_string(c);
        turns.push_back(std::move(turn));
      }
      m.turns = std::move(turns);
      EXPECT_TRUE(create_meeting(home.path(), m));
    }
  }

  // The page of `label` sends the command from a thread of its own.
  std::future<webview::PageAnswer> send(std::string command, Value args, std::string label = "notes") {
    return std::async(std::launch::async,
                      [this, command = std::move(command), args = std::move(args), label = std::move(label)]() mutable {
                        return run(command, std::move(args), label);
                      });
  }

  // False when the worker still has fewer jobs after ten seconds (a
  // command that did not reach it), so that a test fails instead of waiting
  // forever.
  bool wait_until_queued(std::size_t jobs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (env->worker->pending() < jobs) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  static bool answered(const std::future<webview::PageAnswer>& answer) {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
};

struct Reading {
  const char* command;
  Value args;
};

std::vector<Reading> readings() {
  return {{"search", {{"text", "budget"}}}, {"people", Value::object()}, {"person", {{"id", "P1"}}}};
}

// A reading command while the library's index is being built (the index is
// missing and the build is held running): `fit` from the settings window is
// answered while it waits, and once the build ends the reading command
// answers as it does on a library whose index is up to date.
TEST(CommandWorker, WhileAReadingCommandWaitsForTheIndexFitIsAnsweredAtOnce) {
  for (const auto& reading : readings()) {
    WorkerWorld world;
    std::unique_lock building(*world.build);
    auto read = world.send(reading.command, reading.args);
    // Sent from a thread of its own, so that a dispatcher that answered it
    // only after the reading command fails here instead of waiting forever.
    auto fit = world.send("fit", {{"height", 400}}, "main");
    const bool fitted = fit.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(fitted) << reading.command;
    if (fitted) {
      EXPECT_TRUE(fit.get().ok);
    }
    EXPECT_FALSE(WorkerWorld::answered(read)) << reading.command;
    building.unlock();
    const auto first = read.get();
    ASSERT_TRUE(first.ok) << first.json;
    const auto again = world.run(reading.command, reading.args);
    EXPECT_EQ(first.json, again.json) << reading.command;
  }
}

// A command over the library sent after a reading command waits for it, and
// the page gets the answers in the order it asked.
TEST(CommandWorker, ACommandOverTheLibraryWaitsForTheReadingCommandsBeforeIt) {
  WorkerWorld world(5);
  std::unique_lock building(*world.build);
  // Each page request is sent once the one before has reached the worker,
  // so that they arrive in this order.
  auto search = world.send("search", {{"text", "budget"}}, "main");
  world.wait_until_queued(1);
  auto people = world.send("people", Value::object(), "main");
  world.wait_until_queued(2);
  auto fit = world.send("fit", {{"height", 300}}, "main");
  EXPECT_EQ(fit.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto pane = world.send("memory_pane", Value::object(), "main");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(WorkerWorld::answered(search));
  EXPECT_FALSE(WorkerWorld::answered(pane));
  building.unlock();
  EXPECT_TRUE(search.get().ok);
  EXPECT_TRUE(people.get().ok);
  EXPECT_TRUE(pane.get().ok);
  const auto window = world.page().open_window("main");
  ASSERT_TRUE(window);
  std::vector<std::string> order;
  for (const auto& delivery : window->deliveries) {
    if (delivery.kind != webview::Delivery::Kind::answer) continue;
    if (delivery.json.starts_with(R"({"found")")) order.push_back("search");
    if (delivery.json.starts_with(R"({"empty")")) order.push_back("people");
    if (delivery.json.starts_with(R"({"lang")")) order.push_back("memory_pane");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"search", "people", "memory_pane"}));
}

// A job of the test's that holds the worker until released, standing for a
// worker command in flight; it reads settings.json as it ends, so that a
// command run meanwhile would show there.
struct HeldJob {
  std::promise<void> release;
  std::string settings_at_end;

  void post(WorkerWorld& world) {
    auto gate = release.get_future().share();
    // Posted from the user-interface thread, as the dispatcher posts.
    ASSERT_TRUE(world.app.handle().call_on_ui_thread([&world, gate, this] {
      world.env->worker->post([&world, gate, this] {
        gate.wait();
        settings_at_end = platform::read_whole_file(world.home.path() / "settings.json").value_or("");
      });
    }));
    EXPECT_TRUE(world.wait_until_queued(1));
  }
};

// Sync commands over the library that arrive while the worker has work are
// queued behind it: the user-interface thread goes on answering (`fit`),
// none of them runs while the job runs, and they answer in arrival order.
TEST(CommandWorker, SyncCommandsOverTheLibraryQueueBehindAJobInFlight) {
  WorkerWorld world(2);
  const std::string before = platform::read_whole_file(world.home.path() / "settings.json").value_or("");
  HeldJob job;
  job.post(world);
  auto sound = world.send("set_sound", {{"on", false}}, "main");
  EXPECT_TRUE(world.wait_until_queued(2));
  auto tab = world.send("pick_tab", {{"key", "memory"}}, "main");
  EXPECT_TRUE(world.wait_until_queued(3));
  auto pane = world.send("general_pane", Value::object(), "main");
  EXPECT_TRUE(world.wait_until_queued(4));
  auto fit = world.send("fit", {{"height", 300}}, "main");
  const bool fitted = fit.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(fitted);
  EXPECT_FALSE(WorkerWorld::answered(sound));
  EXPECT_FALSE(WorkerWorld::answered(pane));
  job.release.set_value();
  EXPECT_TRUE(sound.get().ok);
  EXPECT_EQ(tab.get().json, "null");
  const auto general = pane.get();
  ASSERT_TRUE(general.ok) << general.json;
  // The job ended before the first queued command wrote the settings.
  EXPECT_EQ(job.settings_at_end, before);
  EXPECT_NE(platform::read_whole_file(world.home.path() / "settings.json").value_or(""), before);
  // fit first, then set_sound, pick_tab and general_pane as they were sent.
  const auto window = world.page().open_window("main");
  ASSERT_TRUE(window);
  std::vector<std::string> answers;
  for (const auto& delivery : window->deliveries) {
    if (delivery.kind == webview::Delivery::Kind::answer) answers.push_back(delivery.json);
  }
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], "null");
  EXPECT_TRUE(answers[1].starts_with("{")) << answers[1];
  EXPECT_EQ(answers[2], "null");
  EXPECT_EQ(answers[3], general.json);
  // The pane read the settings after the changes sent before it.
  EXPECT_EQ(general.json, world.run("general_pane").json);
}

// A command queued behind the worker answers exactly as it does when it
// runs at once.
TEST(CommandWorker, AQueuedCommandAnswersAsItDoesAtOnce) {
  WorkerWorld world(3);
  const std::string call = "1700000010001-0000000a";
  const std::vector<Reading> commands = {
      {"general_pane", Value::object()},
      {"calls_pane", Value::object()},
      {"memory_pane", Value::object()},
      {"notes_pane", Value::object()},
      {"tabs", Value::object()},
      {"agents", Value::object()},
      {"call", {{"id", call}}},
      {"notes_markdown", {{"id", call}}},
      {"print_sheet", {{"id", call}, {"transcript", true}}},
      {"welcome_status", Value::object()},
      {"call", {{"id", "no-such-call"}}},
  };
  for (const auto& command : commands) {
    const auto at_once = world.run(command.command, command.args);
    HeldJob job;
    job.post(world);
    auto queued = world.send(command.command, command.args);
    EXPECT_TRUE(world.wait_until_queued(2));
    job.release.set_value();
    const auto answer = queued.get();
    EXPECT_EQ(answer.ok, at_once.ok) << command.command;
    EXPECT_EQ(answer.json, at_once.json) << command.command;
  }
}

// While `people` waits for a build of the index, the windows keep
// answering: a sync command over the library is queued behind it and
// answered once the build ends, `fit` at once.
TEST(CommandWorker, WhilePeopleRunsASyncCommandOverTheLibraryDoesNotHoldTheWindows) {
  WorkerWorld world;
  std::unique_lock building(*world.build);
  auto people = world.send("people", Value::object());
  EXPECT_TRUE(world.wait_until_queued(1));
  auto pane = world.send("memory_pane", Value::object(), "main");
  EXPECT_TRUE(world.wait_until_queued(2));
  auto fit = world.send("fit", {{"height", 400}}, "main");
  const bool fitted = fit.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(fitted);
  EXPECT_FALSE(WorkerWorld::answered(pane));
  building.unlock();
  EXPECT_TRUE(people.get().ok);
  const auto queued = pane.get();
  ASSERT_TRUE(queued.ok) << queued.json;
  EXPECT_EQ(queued.json, world.run("memory_pane").json);
}

// The commands that bring the index up to date and save it wait for a
// build that runs off the user-interface thread: `fit` is answered
// meanwhile, and once the build ends each answers as it does after it.
TEST(CommandWorker, CommandsThatSaveTheIndexWaitForABuildOffTheWindowsThread) {
  const std::vector<Reading> commands = {
      {"rename_person", {{"id", "P1"}, {"name", "Ada Lovelace"}}},
      {"set_agents_out", {{"id", "P1"}, {"out", true}}},
      {"remove_link", {{"id", "P1"}, {"url", "mailto:ada@example.com"}}},
      {"send_notes", {{"id", "P1"}, {"url", "mailto:ada@example.com"}}},
      {"forget_person", {{"id", "P2"}}},
  };
  for (const auto& command : commands) {
    WorkerWorld world(5);
    std::unique_lock building(*world.build);
    auto sent = world.send(command.command, command.args);
    auto fit = world.send("fit", {{"height", 400}}, "main");
    const bool fitted = fit.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(fitted) << command.command;
    building.unlock();
    const auto first = sent.get();
    ASSERT_TRUE(first.ok) << command.command << first.json;
    EXPECT_EQ(first.json, world.run(command.command, command.args).json) << command.command;
  }
}

}  // namespace
}  // namespace yolt::window
