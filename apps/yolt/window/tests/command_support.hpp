#pragma once
// A data home, an app state and fake services, with the framework running on
// its headless backend: a test acts as the page and sends commands through
// the bridge exactly as a page does.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/testing/failing_files.hpp"
#include "yolt/platform/testing/fake_program.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/webview/testing/headless_app.hpp"
#include "yolt/window/engine/engine.hpp"
#include "yolt/window/startup/services.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window::testing {

// A file of `bytes` apparent bytes; sparse, so model-sized files cost nothing.
inline void sized_file(const platform::Path& path, std::uint64_t bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, bytes);
}

inline webview::WindowOptions hidden_window(std::string label) {
  webview::WindowOptions options;
  options.label = std::move(label);
  options.page = "settings.html?";
  options.title = "Yolt";
  return options;
}

// The shell's services over temporary folders, the engine a fake program
// found by its bare name.
struct FakeShell {
  platform::TempFolder folder;
  platform::FakeProgram engine{folder.path(), engine_file_name};
  std::shared_ptr<platform::Runtime> runtime = std::make_shared<platform::Runtime>();
  std::shared_ptr<platform::RecordingMessageWindows> tray = std::make_shared<platform::RecordingMessageWindows>();
  // Passes every step until a test makes one fail.
  std::shared_ptr<platform::FailingFiles> files = std::make_shared<platform::FailingFiles>();

  std::shared_ptr<const ShellServices> services() const {
    auto services = std::make_shared<ShellServices>();
    // The world owns the runtime: a task still finishing when the test ends
    // must not drop the last reference and destroy its pool from inside it.
    services->runtime = std::shared_ptr<platform::Runtime>(std::shared_ptr<void>(), runtime.get());
    services->tray = tray;
    services->engine.locate = [] { return platform::Path(std::string(engine_file_name)); };
    services->engine.env = {{"PATH", folder.path().string()}};
    services->login_item = folder.path() / "config" / "autostart" / "Yolt.desktop";
    services->tools = {{"PATH", folder.path().string()}};  // a tool is there once a test installs its fake
    services->files = files;
    return services;
  }
};

struct CommandWorld {
  platform::TempFolder home;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'700'000'000.0, 5.0);
  std::shared_ptr<platform::MemoryRegistry> registry = std::make_shared<platform::MemoryRegistry>();
  FakeShell shell;
  std::vector<chimes::ChimeKind> chimes;
  std::shared_ptr<CommandEnv> env = std::make_shared<CommandEnv>();
  webview::testing::HeadlessApp app;

  // `with_state` false: the state store holds neither the app state nor
  // the shell's services.
  // `runtime`: the shell's runtime in place of a fresh one.
  explicit CommandWorld(bool with_state = true, std::shared_ptr<platform::Runtime> runtime = {}) : app(config(env)) {
    if (runtime) shell.runtime = std::move(runtime);
    env->registry = registry;
    env->play_chime = [this](chimes::ChimeKind kind) { chimes.push_back(kind); };
    if (with_state) {
      app.handle().manage<Yolt>(std::make_shared<const Yolt>(state()));
      app.handle().manage<ShellServices>(shell.services());
    }
    app.start();
    open("main");
  }

  Yolt state() const {
    Yolt yolt;
    yolt.home = home.path();
    yolt.words = qev::words::load_strings("yolt", "en");
    yolt.clock = clock;
    return yolt;
  }

  static webview::AppConfig config(const std::shared_ptr<CommandEnv>& env) {
    webview::AppConfig config;
    config.handler = invoke_handler(env);
    config.exit_when_last_window_closes = false;
    return config;
  }

  void open(const std::string& label) {
    if (!app.page().open_window(label)) {
      ASSERT_TRUE(app.handle().build_window(hidden_window(label)));
    }
  }

  webview::HeadlessBackend& page() { return app.page(); }

  // The page of window `label` sends the command and waits for its answer.
  webview::PageAnswer run(std::string_view command, json::Value args = json::Value::object(),
                          std::string_view label = "main") {
    return app.page().invoke(label, command, std::move(args));
  }
};

// A resolver-backed request made in code, for the dispatcher alone.
struct Answers {
  std::vector<std::pair<bool, std::string>> got;
};
inline webview::InvokeRequest request(std::string command, json::Value args, const std::shared_ptr<Answers>& answers) {
  webview::Resolver resolver([answers](bool ok, std::string text) { answers->got.emplace_back(ok, std::move(text)); });
  return webview::InvokeRequest{std::move(command), std::move(args), "main", std::move(resolver), {}};
}

}  // namespace yolt::window::testing
