/*
 * Runs a headless application to its exit and checks what on_run_event posts to the tray's window.
 * The recording message windows stand in for the engine: it counts as running when a window of the
 * tray host class has been added. Services and state are managed before the start.
 */
#include <gtest/gtest.h>

#include "yolt/webview/testing/headless_app.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/startup/run_event.hpp"
#include "yolt/window/startup/services.hpp"

namespace yolt::window {
namespace {

TEST(RunEvent, OnExitWithoutAnUploaderTheEngineIsToldOnlyWhenItRuns) {
  for (const bool engine_runs : {true, false}) {
    auto tray = std::make_shared<platform::RecordingMessageWindows>();
    if (engine_runs) tray->add_window(std::string(platform::tray_host_class));
    webview::AppConfig config;
    config.on_run_event = on_run_event;
    webview::testing::HeadlessApp app(std::move(config));
    auto services = std::make_shared<ShellServices>();
    services->tray = tray;
    ASSERT_TRUE(app.handle().manage(std::shared_ptr<const ShellServices>(services)));
    ASSERT_TRUE(app.handle().manage(std::make_shared<const Yolt>()));
    app.start();
    EXPECT_TRUE(tray->posted().empty());  // nothing before the exit
    app.handle().exit(0);
    EXPECT_EQ(app.join(), 0);
    // Read after join has returned the exit code, so everything posted during the exit is in the
    // list.
    const auto posted = tray->posted();
    if (engine_runs) {
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0].window_class, "YoltTrayHost");
      EXPECT_EQ(posted[0].message, (platform::WindowMessage{0x8007, 0, 0}));
    } else {
      EXPECT_TRUE(posted.empty());
    }
  }
}

}  // namespace
}  // namespace yolt::window
