/*
 * Checks how the window starts the engine program and turns its output, error text and exit code
 * into results. A scripted fake engine takes the place of the real one and records its arguments,
 * environment and input. Most tests call the task functions directly, which block until the engine
 * ends; the model manager is the exception and is left running. The last test goes through the
 * asynchronous page commands, which check their arguments, run the same tasks on a runtime and
 * answer through a resolver.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "yolt/foundation/json_write.hpp"
#include "yolt/platform/testing/fake_program.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/webview/testing/headless_app.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/engine/engine.hpp"

namespace yolt::window {
namespace {

using platform::FakeAnswer;
using platform::FakeProgram;
using platform::TempFolder;

// A fake engine under the engine's bare name, found through the run's PATH.
class Engine : public ::testing::Test {
 protected:
  // The runner gets a bare name and a PATH with one folder, so a real engine installed elsewhere
  // is not found. bin_ is declared before fake_ because the fake is written into it during
  // construction.
  Engine() : fake_(bin_.path(), engine_file_name) {
    runner_.locate = [] { return Path(std::string(engine_file_name)); };
    runner_.env = {{"PATH", bin_.path().string()}};
  }
  TempFolder bin_;
  TempFolder home_;
  FakeProgram fake_;
  EngineRunner runner_;
};

// Lenient about the shape of valid JSON, strict about whether it is JSON and whether the engine
// succeeded.
TEST_F(Engine, UpdateCheckReadsTheEnginesJsonLeniently) {
  struct Case {
    FakeAnswer answer;
    EngineResult<UpdateCheck> result;
  };
  const auto ok = [](std::string current, std::optional<std::string> available) -> EngineResult<UpdateCheck> {
    return UpdateCheck{std::move(current), std::move(available)};
  };
  const auto fails = [](std::string text) -> EngineResult<UpdateCheck> { return std::unexpected(std::move(text)); };
  // A missing or wrongly typed current version becomes 0.2.5, and such an available version
  // becomes none. Text that does not parse is an error with its position: {"current":"1"} fills
  // columns 1 to 15, a space is 16, so the stray x is at 17. Exit code 1 fails even with good
  // JSON, and with no error text the stock message is used.
  const Case cases[] = {
      {FakeAnswer().prints(R"( {"current":"0.2.4","available":"0.3.0"} )"), ok("0.2.4", "0.3.0")},
      {FakeAnswer().prints(R"({"current":"0.2.4","available":null})"), ok("0.2.4", std::nullopt)},
      {FakeAnswer().prints(R"([1,2])"), ok("0.2.5", std::nullopt)},
      {FakeAnswer().prints(R"({"current":3,"available":4})"), ok("0.2.5", std::nullopt)},
      {FakeAnswer(), fails("EOF while parsing a value at line 1 column 0")},
      {FakeAnswer().prints(R"({"current":"1"} x)"), fails("trailing characters at line 1 column 17")},
      {FakeAnswer().prints(R"({"current":"0.2.4"})").exits(1), fails("check failed")},
  };
  for (const auto& c : cases) {
    fake_.answer("--check-update", c.answer);
    EXPECT_EQ(check_update_task(home_.path(), runner_), c.result) << c.answer.out;
  }
  // Having no update is written as an explicit null; the key is not left out.
  EXPECT_EQ(update_check_json({"0.2.4", std::nullopt}), R"({"current":"0.2.4","available":null})");
  EXPECT_EQ(update_check_json({"0.2.4", "0.3.0"}), R"({"current":"0.2.4","available":"0.3.0"})");
}

// Scripts one outcome at a time, then checks the recorded runs by index, so adding a call here
// moves the numbers further down.
TEST_F(Engine, VerbsTheirArgumentsAndOutcomeTexts) {
  // Quotes, a line break, a variable and backticks would be split or expanded by a shell. The
  // question must arrive as one unchanged argument, which runs[0] confirms below.
  const std::string question = "What did \"Ana\" say?\nAnd 'then'? $HOME `x`";
  fake_.answer("--ask", FakeAnswer().prints("  \n\t "));
  // Nothing but white space is trimmed to an empty answer and still counts as success.
  EXPECT_EQ(ask_call_task(home_.path(), "1700000000000-0a1b2c3d", "summary", question, runner_), "");
  fake_.answer("--ask", FakeAnswer().prints("It was fine.\n"));
  EXPECT_EQ(ask_call_task(home_.path(), "c", "r", "q", runner_), "It was fine.");
  fake_.answer("--ask", FakeAnswer().complains("   no model loaded\n").exits(2));
  // The error text is trimmed at both ends; the next case prints none and gets the verb's stock
  // text.
  EXPECT_EQ(ask_call_task(home_.path(), "c", "r", "q", runner_), std::unexpected(std::string("no model loaded")));
  fake_.answer("--ask", FakeAnswer().exits(2));
  EXPECT_EQ(ask_call_task(home_.path(), "c", "r", "q", runner_), std::unexpected(std::string("ask failed")));

  fake_.answer("--rewrite", FakeAnswer().exits(1));
  EXPECT_EQ(rewrite_notes_task(home_.path(), "c", "1:1", runner_), std::unexpected(std::string("rewrite failed")));
  fake_.answer("--rewrite", FakeAnswer().prints("ignored").complains("ignored too"));
  // A rewrite's result is what the engine leaves on disk, so on success both output streams are
  // ignored.
  EXPECT_TRUE(rewrite_notes_task(home_.path(), "c", "1:1", runner_));
  fake_.answer("--rewrite", FakeAnswer().complains("bad template\n").exits(4));
  EXPECT_EQ(rewrite_notes_task(home_.path(), "c", "1:1", runner_), std::unexpected(std::string("bad template")));

  fake_.answer("--apply-update", FakeAnswer().exits(3));
  // Here a failing exit gives false and no error text.
  EXPECT_EQ(apply_update_task(home_.path(), runner_), false);
  fake_.answer("--apply-update", FakeAnswer());
  EXPECT_EQ(apply_update_task(home_.path(), runner_), true);

  const auto runs = fake_.runs();
  // Four asks (0 to 3), three rewrites (4 to 6) and two updates (7 and 8).
  ASSERT_EQ(runs.size(), 9u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--ask", "1700000000000-0a1b2c3d", "summary", question}));
  EXPECT_EQ(runs[4].args, (std::vector<std::string>{"--rewrite", "c", "1:1"}));
  EXPECT_EQ(runs[7].args, std::vector<std::string>{"--apply-update"});
  for (const auto& run : runs) {
    EXPECT_EQ(run.yolt_home, home_.path().string());
    // The engine gets empty input, so it cannot wait for something typed.
    EXPECT_EQ(run.input, "");
  }
}

// The fake still exists in bin_, but the new PATH leads to a folder without it.
TEST_F(Engine, AMissingEngineFailsWithProgramNotFound) {
  runner_.env = {{"PATH", home_.path().string()}};  // no engine on this PATH
  EXPECT_EQ(check_update_task(home_.path(), runner_), std::unexpected(std::string("program not found")));
  EXPECT_EQ(ask_call_task(home_.path(), "c", "r", "q", runner_), std::unexpected(std::string("program not found")));
  // This function returns no result, so a failed start can only be seen by the absence of runs.
  open_model_manager(home_.path(), runner_);  // nothing happens, nothing is reported
  EXPECT_TRUE(fake_.runs().empty());
}

TEST_F(Engine, TheModelManagerIsStartedAndLeftRunning) {
  // The engine runs until the test lets it go.
  fake_.answer("--models",
               FakeAnswer().does(R"(while [ -d "$YOLT_HOME" ] && [ ! -e "$YOLT_HOME/go" ]; do sleep 0.05; done)"));
  // If this waited for the engine it would never return, because the file that ends the script's
  // loop is written only at the end of the test. The loop also ends when the home folder is
  // removed, so a test that stops early leaves no process behind.
  open_model_manager(home_.path(), runner_);  // returns while the engine still runs
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The start is not waited for, so the run may be recorded a little later. Polling up to a
  // deadline makes a lost start fail the check below and not hang.
  while (!fake_.recorded(1) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto runs = fake_.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, std::vector<std::string>{"--models"});
  EXPECT_EQ(runs[0].yolt_home, home_.path().string());
  ASSERT_TRUE(platform::write_whole_file(home_.path() / "go", ""));
}

// The fixture has put a fake engine into bin_ and none into home_. Only the folder of the given
// program path matters; yolt-window itself need not exist. Without an engine beside it, or without
// a program path, the bare name is left for the PATH search.
TEST_F(Engine, TheEngineIsFoundBesideTheProgramElseByName) {
  EXPECT_EQ(engine_beside(bin_.path() / "yolt-window"), bin_.path() / std::string(engine_file_name));
  EXPECT_EQ(engine_beside(home_.path() / "yolt-window"), Path(std::string(engine_file_name)));
  EXPECT_EQ(engine_beside(std::nullopt), Path(std::string(engine_file_name)));
}

// Covers what the commands add to the tasks: argument checks before any start, JSON encoding of
// the answer, and success or failure as seen by the page.
TEST_F(Engine, AsyncCommandsAnswerFromTheRuntimeAndCheckArgumentsFirst) {
  webview::testing::HeadlessApp app({});
  auto state = std::make_shared<Yolt>();
  state->home = home_.path();
  ASSERT_TRUE(app.handle().manage(std::shared_ptr<const Yolt>(state)));
  platform::Runtime runtime;
  app.start();
  webview::WindowOptions notes;
  notes.label = "notes";
  ASSERT_TRUE(app.handle().build_window(notes));
  // Stand in for the dispatcher: hand each request to its command.
  const auto run = [&](std::string command, json::Value args) {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::pair<bool, std::string>> got;
    webview::InvokeRequest request{command, std::move(args), "notes", webview::Resolver([&](bool ok, std::string text) {
                                     std::lock_guard lock(mutex);
                                     got.emplace(ok, std::move(text));
                                     // Notified while the lock is held, so the waiting side cannot
                                     // return and destroy the condition variable during this call.
                                     done.notify_all();
                                   }),
                                   app.handle()};
    if (command == "check_for_updates") check_for_updates(std::move(request), runtime, runner_);
    if (command == "apply_app_update") apply_app_update(std::move(request), runtime, runner_);
    if (command == "ask_call") ask_call(std::move(request), runtime, runner_);
    if (command == "rewrite_notes") {
      // The call page's answer, read after the engine ran: here the file the fake engine left.
      const auto call_answer = [](const Yolt& app, const std::string& id) {
        return platform::read_whole_file(app.home / id).value_or("null");
      };
      rewrite_notes(std::move(request), runtime, call_answer, runner_);
    }
    std::unique_lock lock(mutex);
    // The predicate covers both an answer that arrives before the wait begins and a wake-up
    // without cause.
    done.wait(lock, [&] { return got.has_value(); });
    return *got;
  };

  // The keys arrive in the other order, which shows that the answer is built anew from the parsed
  // values.
  fake_.answer("--check-update", FakeAnswer().prints(R"({"available":"0.3.0","current":"0.2.4"})"));
  EXPECT_EQ(run("check_for_updates", json::Value::object()),
            std::make_pair(true, std::string(R"({"current":"0.2.4","available":"0.3.0"})")));
  fake_.answer("--apply-update", FakeAnswer().exits(1));
  // A failed update is a successful command whose answer is false.
  EXPECT_EQ(run("apply_app_update", json::Value::object()), std::make_pair(true, std::string("false")));
  fake_.answer("--ask", FakeAnswer().prints("Yes.\n"));
  // The engine's plain text becomes a JSON string, hence the inner quotes.
  EXPECT_EQ(run("ask_call", {{"id", "c"}, {"recipe", "r"}, {"question", "q \"x\""}}),
            std::make_pair(true, std::string("\"Yes.\"")));
  EXPECT_EQ(run("ask_call", {{"id", "c"}, {"recipe", "r"}}),
            std::make_pair(false, std::string("\"command `ask_call`: missing argument `question`\"")));
  EXPECT_EQ(fake_.runs().size(), 3u);  // the engine never ran for the bad request

  fake_.answer("--rewrite", FakeAnswer());  // the call can't be read afterwards
  // No file named c1 exists yet, so the callback supplies null and the command still succeeds.
  EXPECT_EQ(run("rewrite_notes", {{"id", "c1"}, {"template", "1:1"}}), std::make_pair(true, std::string("null")));
  fake_.answer("--rewrite", FakeAnswer().does(R"(printf '{"notes":1}' > "$YOLT_HOME/$2")"));
  // The script writes the file during the run, so this answer proves that the callback runs after
  // the engine.
  EXPECT_EQ(run("rewrite_notes", {{"id", "c1"}, {"template", "1:1"}}),
            std::make_pair(true, std::string(R"({"notes":1})")));
  fake_.answer("--rewrite", FakeAnswer().complains("no notes model\n").exits(3));
  // The c1 file from the run before is still there, but a failed run answers with the error and
  // not with the call.
  EXPECT_EQ(run("rewrite_notes", {{"id", "c1"}, {"template", "1:1"}}),
            std::make_pair(false, std::string(R"("no notes model")")));
  EXPECT_EQ(run("rewrite_notes", {{"id", "c1"}}),
            std::make_pair(false, std::string("\"command `rewrite_notes`: missing argument `template`\"")));
  // Ids that would name another folder or read as an option never reach the engine.
  for (const char* id : {"../c1", "--apply-update", "a/b", ""}) {
    EXPECT_EQ(run("rewrite_notes", {{"id", id}, {"template", "1:1"}}),
              std::make_pair(false, json::to_compact(json::Value(std::string(id) + " is not a call"))));
    EXPECT_EQ(run("ask_call", {{"id", id}, {"recipe", "r"}, {"question", "q"}}).first, false);
  }
  // Three runs from before plus the three rewrites with good arguments; the refused requests added
  // none.
  EXPECT_EQ(fake_.runs().size(), 6u);

  fake_.answer("--check-update", FakeAnswer().exits(1));
  EXPECT_EQ(run("check_for_updates", json::Value::object()), std::make_pair(false, std::string("\"check failed\"")));
}

}  // namespace
}  // namespace yolt::window
