/*
 * Checks how a request for a window becomes a new window, or an event to one already open, against
 * a headless application that records what each window was asked to do. Most tests call start once
 * and then route, which collects the windows handed to the show fallback in fallbacks_ so that a
 * test can run that fallback itself. The last routing test drives the same path from a request
 * file and a named event. A separate test at the end runs the memory index rebuild on its own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "yolt/core/memory/index.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/testing/refused_threads.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/webview/testing/headless_app.hpp"
#include "yolt/window/startup/routing.hpp"
#include "yolt/window/startup/startup.hpp"

namespace yolt::window {
namespace {

using webview::testing::HeadlessApp;

// A running headless application holding an app state of the given theme.
class Routing : public ::testing::Test {
 protected:
  // The state is filled in before it is handed over, because the application only holds it as
  // const. A failed ASSERT leaves just this helper, so the test body would carry on with an
  // application that never started.
  void start(Theme theme) {
    webview::AppConfig config;
    // Tests close windows and then go on using the application, and the listener test closes them
    // all between rounds.
    config.exit_when_last_window_closes = false;
    app_ = std::make_unique<HeadlessApp>(std::move(config));
    auto state = std::make_shared<Yolt>();
    state->theme = theme;
    ASSERT_TRUE(app_->handle().manage(std::shared_ptr<const Yolt>(state)));
    app_->start();
  }
  // The callback stores the window where a show timer would otherwise begin, so nothing is shown
  // late behind a test's back.
  void route(const WindowRequest& request) {
    ASSERT_TRUE(route_window_request(app_->handle(), request,
                                     [&](webview::WindowHandle window) { fallbacks_.push_back(std::move(window)); }));
  }
  webview::HeadlessBackend& page() { return app_->page(); }

  // Members are destroyed in reverse order, so the handles in fallbacks_ go before the application
  // they came from.
  std::unique_ptr<HeadlessApp> app_;
  std::vector<webview::WindowHandle> fallbacks_;
};

TEST_F(Routing, SetUpReportsARefusedThreadAndOpensNothing) {
  start(Theme::light);
  {
    // Threads are refused only inside this block. The error must be the system's own EAGAIN, and
    // the check after the block shows that no window was left behind by the failed set-up.
    const platform::RefusedThreads refused;
    const auto set_up = setup_app(app_->handle(), SetupInputs{platform::Path(), nullptr, WindowRequest::settings()});
    ASSERT_FALSE(set_up);
    EXPECT_EQ(set_up.error().code, EAGAIN);
  }
  EXPECT_FALSE(app_->handle().window("main"));
}

TEST_F(Routing, ASecondRequestBringsTheWindowForwardAndSendsTheEventInsteadOfBuilding) {
  start(Theme::system);
  route(WindowRequest::notes("1700000000000-0a1b2c3d"));
  route(WindowRequest::notes("1700000000001-0a1b2c3e"));
  route(WindowRequest::people());
  route(WindowRequest::notes());

  const auto windows = page().windows();
  ASSERT_EQ(windows.size(), 1u);  // built once, never reloaded
  // With the system theme the query ends in a bare "&", where a light or dark theme would add
  // "theme=light" or "theme=dark".
  EXPECT_EQ(windows[0].options.page, "notes.html?call=1700000000000-0a1b2c3d&");
  // Four requests give one window and two events: the first builds it, the second sends "pick",
  // the third "people", and the last names no call, so it only brings the window forward. That
  // makes three rounds of unminimize, show and focus.
  const auto events = windows[0].events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "pick");
  EXPECT_EQ(events[0].json, "\"1700000000001-0a1b2c3e\"");
  EXPECT_EQ(events[1].event, "people");
  EXPECT_EQ(events[1].json, "null");
  EXPECT_EQ(windows[0].requests, (std::vector<std::string>{"unminimize", "show", "focus", "unminimize", "show", "focus",
                                                           "unminimize", "show", "focus"}));
  EXPECT_EQ(fallbacks_.size(), 1u);  // only the new window gets a show fallback
}

TEST_F(Routing, PeopleWhileOnlySettingsIsOpenBuildsTheNotesWindow) {
  start(Theme::dark);
  route(WindowRequest::settings());
  route(WindowRequest::people());
  const auto windows = page().windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].options.page, "settings.html?theme=dark");
  EXPECT_EQ(windows[1].options.label, "notes");
  // A new window gets the tab in its address, so no event is sent to it.
  EXPECT_EQ(windows[1].options.page, "notes.html?tab=people&theme=dark");
  EXPECT_TRUE(windows[1].events().empty());
  EXPECT_FALSE(windows[1].visible);
}

TEST_F(Routing, AMinimisedSettingsWindowIsRestoredShownAndFocused) {
  start(Theme::system);
  route(WindowRequest::settings());
  page().user_minimizes("main");
  route(WindowRequest::settings());
  const auto window = page().open_window("main");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->options.page, "settings.html?");
  EXPECT_FALSE(window->minimized);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
}

TEST_F(Routing, TheShowFallbackShowsOnlyAWindowStillHiddenAndStillOpen) {
  start(Theme::system);
  route(WindowRequest::settings());
  route(WindowRequest::welcome());
  route(WindowRequest::notes());
  ASSERT_EQ(fallbacks_.size(), 3u);
  std::vector<std::chrono::milliseconds> slept;
  // Records each delay and returns at once, so the three fallbacks of 3 seconds cost no real time.
  const Sleeper sleep = [&](std::chrono::milliseconds delay) { slept.push_back(delay); };

  ASSERT_TRUE(fallbacks_[1].show());  // the welcome page asked to be shown itself
  page().user_closes("notes");        // closed before its 3 seconds were up
  ASSERT_TRUE(app_->handle().call_on_ui_thread([] {}));
  // The fallbacks are in the order of the requests: settings, welcome, notes. Each one sleeps,
  // even for the closed window, and what it then does depends on the window's state after the
  // sleep.
  for (const auto& window : fallbacks_) show_window_fallback(window, sleep);

  EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(3000)));
  // Closed windows stay in this list, so index 2 is still the notes window and its lone "close"
  // proves the fallback did not touch it.
  const auto windows = page().windows();
  EXPECT_EQ(windows[0].requests, std::vector<std::string>{"show"});  // hidden: shown, not focused
  EXPECT_TRUE(windows[0].visible);
  EXPECT_EQ(windows[1].requests, std::vector<std::string>{"show"});  // only its own show
  EXPECT_EQ(windows[2].requests, std::vector<std::string>{"close"});
  EXPECT_FALSE(windows[2].visible);
}

TEST_F(Routing, RequestsRacingForOneLabelMakeOneWindow) {
  start(Theme::system);
  std::vector<std::thread> openers;
  for (int i = 0; i < 8; ++i) {
    // The callback does nothing because fallbacks_ has no lock and these calls run on eight
    // threads.
    openers.emplace_back([&] { (void)route_window_request(app_->handle(), WindowRequest::people(), [](auto) {}); });
  }
  for (auto& opener : openers) opener.join();
  EXPECT_EQ(page().windows().size(), 1u);
}

TEST_F(Routing, TheListenerReadsDeletesAndRoutesTheRequestFile) {
  start(Theme::light);
  platform::TempFolder session;
  const platform::NamedObjects objects(session.path());
  auto event = objects.create_event("Local\\app.yolt.desktop.open");
  ASSERT_TRUE(event);
  const Path file = session.path() / "window-asked";

  struct Case {
    std::optional<std::string> content;  // none: no file
    const char* label;
  };
  // "welcome" is 7 bytes, and 4089 spaces bring it to 4096. "people" is 6, and 4091 spaces make
  // 4097, one over the limit. Trailing spaces or a newline do not spoil a request, and unreadable
  // content ends at settings, whose label is "main".
  const Case cases[] = {
      {"notes 1700000000000-0a1b2c3d\n", "notes"},
      {std::nullopt, "main"},                               // a wake with no file opens settings
      {"welcome" + std::string(4096 - 7, ' '), "welcome"},  // 4 KiB exactly is read
      {"people" + std::string(4096 - 5, ' '), "main"},      // one byte more reads as empty
      {"people\xff", "main"},                               // not UTF-8
  };
  for (const auto& c : cases) {
    // Closing what the last round opened lets the label list below show this round's window alone.
    for (const auto& label : app_->handle().window_labels()) ASSERT_TRUE(app_->handle().window(label)->close());
    if (c.content) {
      ASSERT_TRUE(platform::write_whole_file(file, *c.content));
    }
    // Set before the call, since both run on this thread and nothing else here could signal the
    // event later. It is opened by name, as a second handle to the event created above.
    ASSERT_TRUE(objects.open_event("Local\\app.yolt.desktop.open")->set());
    ASSERT_TRUE(serve_open_request(app_->handle(), file, *event));
    EXPECT_FALSE(platform::path_exists(file));
    EXPECT_EQ(app_->handle().window_labels(), std::vector<std::string>{c.label});
  }
  // The first round's window is closed by now but still listed first.
  EXPECT_EQ(page().windows()[0].options.page, "notes.html?call=1700000000000-0a1b2c3d&theme=light");
}

}  // namespace
}  // namespace yolt::window

namespace yolt::window {
namespace {

// Calls the thread's body directly, so the index file must exist as soon as it returns.
TEST(MemoryRebuild, TheThreadBodyBringsTheIndexUpToDate) {
  platform::TempFolder home;
  rebuild_memory_in_background(home.path(), std::make_shared<FakeClock>(1'700'000'000.0, 1.0));
  EXPECT_TRUE(std::filesystem::exists(memory_index_path(home.path())));
}

}  // namespace
}  // namespace yolt::window
