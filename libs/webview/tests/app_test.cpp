/*
 * Exercises calls, windows, shared state and services through a HeadlessApp whose loop runs apart
 * from the test thread. The usual path is to fill in a config, start the app, build windows
 * through its handle, act as page or user through page(), then read the recorded windows back.
 * Since the loop handles input in order, a later round trip shows that earlier messages have been
 * dealt with.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "yolt/webview/testing/headless_app.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/webview/args.hpp"
#include "yolt/webview/invoke.hpp"

namespace yolt::webview {
namespace {

using testing::HeadlessApp;

// Visibility is left at its default, which the window test below relies on: windows come up hidden
// until shown.
WindowOptions window_options(std::string label) {
  WindowOptions options;
  options.label = std::move(label);
  options.page = "settings.html?";
  options.title = "Yolt";
  options.inner_size = {560, 420};
  return options;
}

// Gives the string as JSON, quotes and escapes included, to compare with the raw text of an
// answer.
std::string json_text(std::string_view text) { return json::to_compact(json::Value(std::string(text))); }

TEST(Invoke, AnswersReachThePageOnceWhateverTheHandlerDoes) {
  std::vector<std::thread> workers;
  AppConfig config;
  config.handler = [&](InvokeRequest request) {
    if (request.command == "echo") {
      request.resolver.resolve_json(json::to_compact(request.args));
      return true;
    }
    if (request.command == "later") {  // answered from another thread, after the handler returned
      // The whole request moves into the thread and its resolver with it. Left behind, the
      // resolver would be destroyed when the handler returns and reject the call.
      workers.emplace_back([request = std::move(request)]() mutable { request.resolver.resolve_json("\"done\""); });
      return true;
    }
    if (request.command == "drop") return true;  // accepted, then dropped unanswered
    if (request.command == "who") {
      request.resolver.resolve_json(json_text(request.window));
      return true;
    }
    request.resolver.resolve_json("\"ignored\"");  // declined: not-found wins over this
    return false;
  };
  HeadlessApp app(std::move(config));
  app.start();
  ASSERT_TRUE(app.handle().build_window(window_options("main")));
  auto& page = app.page();

  const auto echo = page.invoke("main", "echo", {{"on", true}, {"text", "a\"b"}});
  EXPECT_TRUE(echo.ok);
  EXPECT_EQ(echo.value(), (json::Value{{"on", true}, {"text", "a\"b"}}));
  EXPECT_EQ(page.invoke("main", "later").json, "\"done\"");
  EXPECT_EQ(page.invoke("main", "who").json, "\"main\"");

  const auto dropped = page.invoke("main", "drop");
  EXPECT_FALSE(dropped.ok);
  EXPECT_EQ(dropped.json, json_text(dropped_answer_text));

  const auto unknown = page.invoke("main", "set_sound ");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.json, json_text("command `set_sound ` not found"));

  // The echo branch would send any arguments back, so this rejection has to come before the
  // handler is asked.
  const auto bad_args = page.invoke("main", "echo", json::Value::array({1}));
  EXPECT_FALSE(bad_args.ok);
  EXPECT_EQ(bad_args.json, json_text("command `echo`: the arguments must be a JSON object"));

  // Nothing was delivered twice.
  std::size_t answers = 0;
  const auto main_window = page.open_window("main");
  for (const auto& delivery : main_window->deliveries) answers += delivery.kind == Delivery::Kind::answer;
  // One for each of the six invokes above. The declined call had two candidates, "ignored" and
  // not-found, and must still add just one.
  EXPECT_EQ(answers, 6u);
  // Destroying a thread that is still joinable would end the process.
  for (auto& worker : workers) worker.join();
}

TEST(Invoke, MessagesThatAreNoCallAreIgnoredAndNoHandlerMeansNotFound) {
  HeadlessApp app({});
  app.start();
  ASSERT_TRUE(app.handle().build_window(window_options("main")));
  auto& page = app.page();
  // Each text lacks a usable id or a command that is a string, or is no JSON object at all, so
  // there is no call to answer.
  for (const char* text : {"", "[]", "{\"cmd\":\"x\"}", "{\"id\":-1,\"cmd\":\"x\"}", "{\"id\":1,\"cmd\":2}", "nope"}) {
    page.page_sends("main", text);
  }
  // Also serves as a barrier: the messages above were queued first, so once this answer is here
  // they have been handled.
  EXPECT_EQ(page.invoke("main", "anything").json, json_text("command `anything` not found"));
  // The one delivery is the answer to the invoke; the six ignored texts left nothing.
  EXPECT_EQ(page.open_window("main")->deliveries.size(), 1u);
}

TEST(Invoke, AMessageWhoseRestDoesNotReadIsStillAnswered) {
  // JSON.stringify writes a lone surrogate as an escape our reader refuses,
  // and a page may nest deeper than it reads: the promise must not hang.
  HeadlessApp app({});
  app.start();
  ASSERT_TRUE(app.handle().build_window(window_options("main")));
  auto& page = app.page();
  page.page_sends("main", R"({"id":41,"cmd":"copy","args":{"text":"\ud800"}})");
  // Arrays nested 200 deep, with brackets that match, so depth is the only thing wrong with it.
  page.page_sends("main", R"({"id":42,"cmd":"copy","args":)" + std::string(200, '[') + std::string(200, ']') + "}");
  EXPECT_EQ(page.invoke("main", "anything").json, json_text("command `anything` not found"));
  const auto window = page.open_window("main");
  ASSERT_TRUE(window);
  const auto& deliveries = window->deliveries;
  // Two failed messages and the invoke that followed them.
  ASSERT_EQ(deliveries.size(), 3u);
  for (std::uint64_t id : {41u, 42u}) {
    // Answers come in sending order: 41 is at index 0 and 42 at index 1.
    const auto& answer = deliveries[id - 41];
    EXPECT_EQ(answer.call, id);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.json.starts_with("\"the page's message does not read: ")) << answer.json;
  }
}

TEST(Invoke, AnAnswerForAClosedWindowIsDropped) {
  std::optional<Resolver> kept;
  std::atomic<bool> have{false};
  AppConfig config;
  // Otherwise closing the only window would end the loop, and the second build_window would fail.
  config.exit_when_last_window_closes = false;
  config.handler = [&](InvokeRequest request) {
    // Keeping the resolver beyond the handler leaves the call open until the test answers it.
    kept.emplace(std::move(request.resolver));
    have = true;
    return true;
  };
  HeadlessApp app(std::move(config));
  app.start();
  ASSERT_TRUE(app.handle().build_window(window_options("notes")));
  // Sent without waiting: invoke would block here, since the answer is held back until after the
  // close.
  app.page().page_sends("notes", R"({"id":7,"cmd":"ask_call","args":{}})");
  while (!have) std::this_thread::yield();
  app.page().user_closes("notes");
  ASSERT_TRUE(app.handle().build_window(window_options("notes")));  // a new window under the label
  kept->resolve_json("\"late\"");
  // The answer passes through the loop; one more round trip makes sure it has.
  ASSERT_TRUE(app.handle().call_on_ui_thread([] {}));
  // Looks at both windows, the closed one and its successor; the late answer must be in neither.
  for (const auto& window : app.page().windows()) EXPECT_TRUE(window.deliveries.empty()) << window.id;
}

TEST(Windows, OneOpenWindowPerLabelAndHandlesDieWithTheirWindow) {
  AppConfig config;
  // The test closes its only window and then builds another, so the loop has to outlive the first.
  config.exit_when_last_window_closes = false;
  HeadlessApp app(std::move(config));
  app.start();
  const AppHandle handle = app.handle();

  auto options = window_options("notes");
  options.min_inner_size = WindowSize{760, 480};
  auto first = handle.build_window(options);
  ASSERT_TRUE(first);
  // The label is taken while its window is open. It becomes free again at the close further down.
  EXPECT_FALSE(handle.build_window(options));
  const auto built = app.page().open_window("notes");
  ASSERT_TRUE(built);
  EXPECT_FALSE(built->visible);  // built hidden
  EXPECT_EQ(built->options.min_inner_size, (WindowSize{760, 480}));
  // Queries return a result that may be an error, so the star opens it and the comparison is with
  // the value inside.
  EXPECT_EQ(*first->is_visible(), false);

  ASSERT_TRUE(first->set_inner_size({560, 220}));
  EXPECT_EQ(*first->inner_size(), (WindowSize{560, 220}));
  ASSERT_TRUE(first->show());
  EXPECT_TRUE(*first->is_visible());
  // The payload is JSON text, hence the inner quotes around a plain string.
  ASSERT_TRUE(first->emit("pick", "\"1700000000000-0a1b2c3d\""));

  ASSERT_TRUE(first->close());
  EXPECT_EQ(handle.window_labels(), std::vector<std::string>{});
  auto second = handle.build_window(options);
  ASSERT_TRUE(second);
  // The old handle reaches neither the closed window nor its successor.
  EXPECT_EQ(first->show().error().message, "window `notes` is closed");
  EXPECT_FALSE(first->emit("people", "null"));
  EXPECT_EQ(handle.window("notes")->id(), second->id());

  const auto windows = app.page().windows();
  ASSERT_EQ(windows.size(), 2u);
  // Records stay in creation order, so index 0 is the closed window. The show tried after the
  // close is missing from its list, and the successor's list is empty.
  EXPECT_EQ(windows[0].requests, (std::vector<std::string>{"resize 560x220", "show", "close"}));
  ASSERT_EQ(windows[0].events().size(), 1u);
  EXPECT_EQ(windows[0].events()[0].event, "pick");
  EXPECT_TRUE(windows[1].requests.empty());
}

TEST(Windows, TheLastWindowClosingEndsTheLoopAndRunEventsFollow) {
  std::vector<RunEvent> events;
  // Atomic because the set-up hook writes it on the loop's thread and the test reads it on its
  // own.
  std::atomic<bool> set_up{false};
  AppConfig config;
  config.setup = [&](const AppHandle& handle) {
    set_up = handle.is_ui_thread();
    (void)handle.build_window(window_options("main"));
    (void)handle.build_window(window_options("welcome"));
  };
  config.on_run_event = [&](const AppHandle&, RunEvent event) { events.push_back(event); };
  HeadlessApp app(std::move(config));
  app.start();
  EXPECT_TRUE(set_up);
  app.page().user_closes("main");
  // Succeeds only if the loop is still running, which it must be with "welcome" open.
  ASSERT_TRUE(app.handle().call_on_ui_thread([] {}));
  EXPECT_EQ(app.handle().window_labels(), std::vector<std::string>{"welcome"});
  app.page().user_closes("welcome");
  EXPECT_EQ(app.join(), 0);
  // Read only after join: the vector has no lock, and the callback adds to it while the app runs.
  EXPECT_EQ(events, (std::vector<RunEvent>{RunEvent::ready, RunEvent::exit}));
  // With the loop gone, requests fail rather than wait.
  EXPECT_FALSE(app.handle().build_window(window_options("main")));
  EXPECT_FALSE(app.handle().call_on_ui_thread([] { return 1; }));
}

TEST(Windows, ExitGivesItsCode) {
  HeadlessApp app({});
  app.start();
  // Asks for the exit from a thread other than the loop's; the code must still come out of join.
  std::thread([handle = app.handle()] { handle.exit(3); }).join();
  EXPECT_EQ(app.join(), 3);
}

// The app is never started, so storing and reading state must not depend on the loop.
TEST(StateStore, OneValuePerTypeReadFromAnyThread) {
  HeadlessApp app({});
  const AppHandle handle = app.handle();
  EXPECT_FALSE(handle.state<int>());
  EXPECT_TRUE(handle.manage(std::make_shared<const int>(5)));
  // A second value of the same type is refused and the first one stays, which is why 5 is read
  // below and not 6.
  EXPECT_FALSE(handle.manage(std::make_shared<const int>(6)));
  EXPECT_TRUE(handle.manage(std::make_shared<const std::string>("x")));
  int seen = 0;
  std::thread([&] { seen = **handle.state<int>(); }).join();
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(**handle.state<std::string>(), "x");
}

TEST(Services, ClipboardAndSaveDialogRunOnTheUiThread) {
  HeadlessApp app({});
  app.start();
  auto window = app.handle().build_window(window_options("notes"));
  ASSERT_TRUE(window);
  EXPECT_TRUE(app.handle().set_clipboard_text("report"));
  EXPECT_EQ(app.page().clipboard(), std::vector<std::string>{"report"});

  // A single answer for the first dialog; the second finds none queued and counts as cancelled.
  app.page().answer_save_dialog("/tmp/call.md");
  EXPECT_EQ(app.handle().save_file_dialog(*window, "Call.md", "Markdown", "md"), "/tmp/call.md");
  EXPECT_EQ(app.handle().save_file_dialog(*window, "Call.md", "Markdown", "md"), std::nullopt);  // cancelled
  // The suggested name is cut to the 1023 UTF-16 units the dialog's buffer holds.
  std::string long_name;
  for (int i = 0; i < 1000; ++i) long_name += "\xF0\x9F\x98\x80";  // two units each
  (void)app.handle().save_file_dialog(*window, long_name, "PDF", "pdf");
  const auto dialogs = app.page().save_dialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].owner, "notes");
  EXPECT_EQ(dialogs[0].filter_name, "Markdown");
  // The name has 1000 characters of two units each. The limit of 1023 has room for 511 whole
  // pairs, 1022 units, and the odd unit is not filled with half a pair. Each character takes 4
  // bytes in UTF-8, so 2044 bytes remain.
  EXPECT_EQ(dialogs[2].suggested_name.size(), 511u * 4);
}

TEST(Services, OpenDialogNeedsItsOwnerOpen) {
  HeadlessApp app({});
  const std::vector<FileFilter> filters = {{"Audio (*.wav)", "*.wav"}, {"All files (*.*)", "*.*"}};
  EXPECT_FALSE(app.handle().open_file_dialog(WindowHandle(), "Open", filters));  // the loop is not running
  app.start();
  auto window = app.handle().build_window(window_options("notes"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(app.handle().build_window(window_options("main")));  // keeps the loop running
  // Two layers come back: the outer says whether the call went through, the inner whether a file
  // was chosen. A cancelled dialog is a success with nothing inside, so the outer one is expected
  // to hold each time.
  const auto open = [&] {
    auto chosen = app.handle().open_file_dialog(*window, "Open", filters);
    EXPECT_TRUE(chosen);
    return chosen.value_or(std::nullopt);
  };
  app.page().answer_open_dialog("/tmp/talk.wav");
  EXPECT_EQ(open(), std::optional<std::string>("/tmp/talk.wav"));
  EXPECT_EQ(open(), std::nullopt);  // cancelled
  app.page().user_closes("notes");
  // Queued so that a dialog wrongly shown would return this path; the empty result then proves
  // that none was.
  app.page().answer_open_dialog("/tmp/never.wav");
  EXPECT_EQ(open(), std::nullopt);
  const auto dialogs = app.page().open_dialogs();
  // The call before start and the one after the close are not among them.
  ASSERT_EQ(dialogs.size(), 2u);  // none was shown without its owner
  EXPECT_EQ(dialogs[0].owner, "notes");
  EXPECT_EQ(dialogs[0].title, "Open");
  EXPECT_EQ(dialogs[0].filters, filters);
}

}  // namespace
}  // namespace yolt::webview
