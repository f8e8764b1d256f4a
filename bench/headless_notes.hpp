// The headless framework with the notes window open over a library, its
// loop on a thread of its own, for the benchmarks that send the page's
// commands through the bridge as a page sends them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "yolt/foundation/clock.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/headless.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/startup/services.hpp"

namespace yolt::bench {

struct HeadlessNotes {
  webview::Context context{{}};
  webview::HeadlessBackend* page = nullptr;
  std::unique_ptr<webview::App> app;
  std::thread loop;

  // `handler` answers the commands; `index_build`, when given, is the lock
  // the memory commands share while they bring the index up to date.
  HeadlessNotes(const platform::Path& home, webview::InvokeHandler handler,
                std::shared_ptr<std::mutex> index_build = nullptr) {
    webview::AppConfig config;
    config.handler = std::move(handler);
    config.exit_when_last_window_closes = false;
    auto backend = std::make_unique<webview::HeadlessBackend>();
    page = backend.get();
    app = std::make_unique<webview::App>(std::move(backend), context, std::move(config));
    window::Yolt state;
    state.home = home;
    state.words = qev::words::load_strings("yolt", "en");
    state.clock = make_system_clock();
    state.index_build = std::move(index_build);
    app->handle().manage<window::Yolt>(std::make_shared<const window::Yolt>(std::move(state)));
    app->handle().manage<window::ShellServices>(std::make_shared<window::ShellServices>());
    loop = std::thread([this] { app->run(); });
    page->wait_running();
    webview::WindowOptions options;
    options.label = "main";
    options.page = "notes.html";
    (void)app->handle().build_window(options);
  }
  HeadlessNotes(const HeadlessNotes&) = delete;
  HeadlessNotes& operator=(const HeadlessNotes&) = delete;
  ~HeadlessNotes() {
    app->handle().exit(0);
    loop.join();
  }

  // The command's answer text; a refusal ends the benchmark.
  std::string run(std::string_view command, json::Value args) {
    auto answer = page->invoke("main", command, std::move(args));
    if (!answer.ok) {
      std::fprintf(stderr, "%.*s refused: %s\n", static_cast<int>(command.size()), command.data(), answer.json.c_str());
      std::abort();
    }
    return std::move(answer.json);
  }
};

}  // namespace yolt::bench
