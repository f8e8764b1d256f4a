#pragma once
// A data home, an app state and fake services for running commands, and a
// resolver that keeps what it was answered.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "yolt/core/clock.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/window/windows_dispatch.hpp"

namespace yolt::window::testing {

// Every answer a resolver gave (there must be exactly one).
struct Answers {
  struct Answer {
    bool ok = false;
    std::string text;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Answer> got;

  // Waits for the first answer of an async command (the test fails on a
  // hang through CTest's time-out, never on a timer of its own).
  Answer first() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !got.empty(); });
    return got.front();
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return got.size();
  }
};

inline webview::InvokeRequest request(std::string command, json::Value args, const std::shared_ptr<Answers>& answers,
                                      std::string window = "main") {
  webview::Resolver resolver([answers](bool ok, std::string text) {
    {
      std::lock_guard lock(answers->mutex);
      answers->got.push_back({ok, std::move(text)});
    }
    answers->changed.notify_all();
  });
  return webview::InvokeRequest{std::move(command), std::move(args), std::move(window), std::move(resolver)};
}

// Windows by label that remember what was done to them.
class FakeWindows final : public PageWindows {
 public:
  struct Window {
    bool visible = false;
    std::optional<std::pair<double, double>> size;
    int focused = 0;
  };
  std::map<std::string, Window, std::less<>> windows;

  std::optional<bool> visible(std::string_view label) override {
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.visible;
  }
  void set_size(std::string_view label, double width, double height) override {
    windows.find(label)->second.size = std::pair{width, height};
  }
  void show(std::string_view label) override { windows.find(label)->second.visible = true; }
  void focus(std::string_view label) override { ++windows.find(label)->second.focused; }
};

// One data home and app state with fakes for every service.
struct CommandWorld {
  platform::TempFolder home;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'700'000'000.0, 5.0);
  Yolt app;
  platform::MemoryRegistry registry;
  platform::RecordingClipboard clipboard;
  platform::RecordingMessageWindows message_windows;
  FakeWindows windows;
  std::vector<chimes::ChimeKind> chimes;
  CommandEnv env;

  CommandWorld() {
    app.home = home.path();
    app.words = qev::words::load_strings("yolt", "en");
    app.clock = clock;
    env.app_state = [this] { return &app; };
    env.registry = &registry;
    env.clipboard = &clipboard;
    env.message_windows = &message_windows;
    env.windows = &windows;
    env.play_chime = [this](chimes::ChimeKind kind) { chimes.push_back(kind); };
  }

  // Runs a command to its answer; the answer must come exactly once.
  Answers::Answer run(std::string command, json::Value args = json::Value::object(), std::string window = "main") {
    auto answers = std::make_shared<Answers>();
    auto req = request(std::move(command), std::move(args), answers, std::move(window));
    const bool handled = invoke_dispatch(std::move(req), env);
    if (!handled) return {false, "<not handled>"};
    auto answer = answers->first();
    // Async answers come from a worker; by now the request is gone there too.
    return answer;
  }
};

}  // namespace yolt::window::testing
