#pragma once
// For tests: an App over the headless backend, its loop on a thread of its own (the
// user-interface thread); the test acts from its own thread.

#include <memory>
#include <thread>

#include "yolt/webview/app.hpp"
#include "yolt/webview/headless.hpp"

namespace yolt::webview::testing {

class HeadlessApp {
 public:
  explicit HeadlessApp(AppConfig config, std::span<const PageFile> pages = {}) : context_(pages) {
    auto backend = std::make_unique<HeadlessBackend>();
    page_ = backend.get();
    app_ = std::make_unique<App>(std::move(backend), context_, std::move(config));
  }
  ~HeadlessApp() {
    if (loop_.joinable()) {
      app_->handle().exit(0);
      loop_.join();
    }
  }

  void start() {
    loop_ = std::thread([this] { exit_code_ = app_->run(); });
    page_->wait_running();
  }
  // Waits for the loop to end and gives its exit code.
  int join() {
    loop_.join();
    return exit_code_;
  }

  AppHandle handle() const { return app_->handle(); }
  HeadlessBackend& page() { return *page_; }

 private:
  Context context_;
  HeadlessBackend* page_ = nullptr;
  std::unique_ptr<App> app_;
  std::thread loop_;
  int exit_code_ = -1;
};

}  // namespace yolt::webview::testing
