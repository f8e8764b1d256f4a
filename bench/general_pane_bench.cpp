// The general pane is the settings window's most asked answer (every switch
// answers it again): one answer through the headless framework's bridge,
// beside the settings read it starts with.

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include "yolt/foundation/clock.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/headless.hpp"
#include "yolt/window/startup/login_item.hpp"
#include "yolt/window/startup/services.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace {

using namespace yolt;

// Times one settings answer at three depths: the general_pane command sent through the headless
// page, the same command handed straight to the dispatcher, and a bare load_prefs on the same kind
// of home folder. Each benchmark builds its own World ahead of its timed loop, so setup stays out
// of the figures. World runs the app's loop on a second thread, and its constructor asks for the
// window only after that loop is running. On destruction the app is told to exit before the thread
// is joined.
struct World {
  platform::TempFolder home;
  std::shared_ptr<window::CommandEnv> env = std::make_shared<window::CommandEnv>();
  webview::Context context{{}};
  webview::HeadlessBackend* page = nullptr;
  std::unique_ptr<webview::App> app;
  std::thread loop;

  World() {
    Prefs prefs;
    prefs.share_diagnostics = true;
    for (int i = 0; i < 200; ++i) prefs.words.push_back("Word" + std::to_string(i));
    const auto clock = make_system_clock();
    (void)save_prefs(home.path(), prefs, *clock);
    auto services = std::make_shared<window::ShellServices>();
    services->login_item = home.path() / "Yolt.desktop";
    window::add_login_item(*services->login_item, "\"Yolt\" --background");

    webview::AppConfig config;
    config.handler = window::invoke_handler(env);
    config.exit_when_last_window_closes = false;
    auto backend = std::make_unique<webview::HeadlessBackend>();
    // The app takes ownership of the backend below, so the raw pointer is taken before the move
    // and is good only while the app lives.
    page = backend.get();
    app = std::make_unique<webview::App>(std::move(backend), context, std::move(config));
    window::Yolt state;
    state.home = home.path();
    state.words = qev::words::load_strings("yolt", "en");
    state.clock = clock;
    app->handle().manage<window::Yolt>(std::make_shared<const window::Yolt>(std::move(state)));
    app->handle().manage<window::ShellServices>(services);
    // Both managed values are in place before this thread starts, so the loop never runs without
    // them.
    loop = std::thread([this] { app->run(); });
    page->wait_running();
    webview::WindowOptions options;
    options.label = "main";
    options.page = "settings.html";
    (void)app->handle().build_window(options);
  }
  ~World() {
    app->handle().exit(0);
    // Destroying a thread that is still joinable ends the program, and the loop uses the app
    // through this, so it must finish before the members go.
    loop.join();
  }
};

void BM_GeneralPaneAnswer(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    auto answer = world.page->invoke("main", "general_pane");
    if (!answer.ok) state.SkipWithError(answer.json.c_str());
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
}
// Wall time counts here, since CPU time of the calling thread would miss work done on the loop's
// thread.
BENCHMARK(BM_GeneralPaneAnswer)->UseRealTime();

// The dispatcher and the builder alone: no bridge, no thread hand-over.
void BM_GeneralPaneDispatch(benchmark::State& state) {
  World world;
  std::string answer;
  for (auto _ : state) {
    // The resolver writes through a reference, so the string is declared outside the loop and
    // outlives each request.
    webview::Resolver resolver([&](bool, std::string text) { answer = std::move(text); });
    webview::InvokeRequest request{"general_pane", json::Value::object(), "main", std::move(resolver),
                                   world.app->handle()};
    window::invoke_dispatch(std::move(request), *world.env);
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneralPaneDispatch)->UseRealTime();

void BM_LoadPrefsAlone(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    auto prefs = load_prefs(world.home.path());
    benchmark::DoNotOptimize(prefs);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadPrefsAlone)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
