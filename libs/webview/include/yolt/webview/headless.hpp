#pragma once
// The headless backend: no windows on a screen, the same framework above it.
// It records every window that was built, every request made of a window and
// everything delivered to its page, and lets a test act as the page (send a
// command and wait for its answer) and as the user (close, minimise).
//
// Give the App a `std::make_unique<HeadlessBackend>()` and keep a reference
// to it; run the App on a thread of its own (that thread is then the
// user-interface thread) and act from the test's thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/webview/app.hpp"

namespace yolt::webview {

struct HeadlessWindow {
  std::uint64_t id = 0;
  WindowOptions options;  // as built
  bool open = true;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  WindowSize size;
  // The requests made of the window, in order: "show", "hide", "unminimize",
  // "focus", "resize 560x220", "close".
  std::vector<std::string> requests;
  std::vector<Delivery> deliveries;  // answers and events, in order

  std::vector<Delivery> events() const;
};

// What the page got back for one command.
struct PageAnswer {
  bool ok = false;
  std::string json;  // the value, or the error as a JSON string
  // The error text (ok false) or the value parsed.
  json::Value value() const;
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend() = default;

  // ---- The test's side (any thread) ----------------------------------------

  // Every window built so far, closed ones included, in build order.
  std::vector<HeadlessWindow> windows() const;
  // The open window with that label.
  std::optional<HeadlessWindow> open_window(std::string_view label) const;
  // Waits until the loop runs (the set-up hook has run).
  void wait_running() const;

  // The page of the open window `label` sends a raw bridge message.
  void page_sends(std::string_view label, std::string text);
  // The page sends a command and waits for its answer.
  PageAnswer invoke(std::string_view label, std::string_view command, json::Value args = json::Value::object());
  // The user closes or minimises the window; a close made while the loop
  // runs has happened when the call returns.
  void user_closes(std::string_view label);
  void user_minimizes(std::string_view label);

  // The texts put on the clipboard.
  std::vector<std::string> clipboard() const;
  // The next Save dialog answers this (none: cancelled); unanswered dialogs cancel.
  void answer_save_dialog(std::optional<std::string> path);
  struct SaveDialog {
    std::string owner;  // the owner window's label, empty for none
    std::string suggested_name, filter_name, extension;
  };
  std::vector<SaveDialog> save_dialogs() const;
  // The next Open dialog answers this (none: cancelled); unanswered dialogs cancel.
  void answer_open_dialog(std::optional<std::string> path);
  struct OpenDialog {
    std::string owner;  // the owner window's label
    std::string title;
    std::vector<FileFilter> filters;
  };
  std::vector<OpenDialog> open_dialogs() const;
  // Prints write a small stand-in file ("%PDF-" and the page size) and
  // answer true when it was written; after `fail_prints(true)` they write
  // nothing and answer false.
  void fail_prints(bool fail);
  struct Print {
    std::string window;  // the label
    PdfPrint print;
  };
  std::vector<Print> prints() const;
  // Whether share sheets show (they do not until told); each one asked for
  // is recorded.
  void show_share_sheets(bool show);
  // Whether the backend says it has a share sheet at all (it does until told).
  void offer_share_sheets(bool offer) { offers_share_sheets_ = offer; }
  struct ShareSheet {
    std::string window, path, title;
  };
  std::vector<ShareSheet> share_sheets() const;

  // ---- Backend -------------------------------------------------------------

  void attach(BackendHost& host) override { host_ = &host; }
  void wake() override;
  void run_loop(std::move_only_function<void()> ready) override;
  void stop_loop() override;
  Result<void> create_window(std::uint64_t id, const WindowOptions& options) override;
  void close_window(std::uint64_t id) override;
  void show(std::uint64_t id) override;
  void hide(std::uint64_t id) override;
  void unminimize(std::uint64_t id) override;
  void focus(std::uint64_t id) override;
  bool is_visible(std::uint64_t id) override;
  WindowSize inner_size(std::uint64_t id) override;
  void set_inner_size(std::uint64_t id, WindowSize size) override;
  void deliver(std::uint64_t id, const Delivery& delivery) override;
  bool set_clipboard_text(std::string_view text) override;
  std::optional<std::string> save_file_dialog(std::uint64_t owner, std::string_view suggested_name,
                                              std::string_view filter_name, std::string_view extension) override;
  std::optional<std::string> open_file_dialog(std::uint64_t owner, std::string_view title,
                                              const std::vector<FileFilter>& filters) override;
  void print_to_pdf(std::uint64_t id, const PdfPrint& print, std::move_only_function<void(bool)> done) override;
  bool show_share_sheet(std::uint64_t id, std::string_view path, std::string_view title) override;
  bool offers_share_sheet() const override { return offers_share_sheets_; }

 private:
  HeadlessWindow* find(std::uint64_t id);                              // lock held
  std::optional<std::uint64_t> open_id(std::string_view label) const;  // lock held
  void input(std::move_only_function<void()> event);

  BackendHost* host_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool running_ = false;
  bool woken_ = false;
  bool stopping_ = false;
  std::deque<std::move_only_function<void()>> inputs_;  // what the page and the user do, run on the loop
  std::vector<HeadlessWindow> windows_;
  std::uint64_t next_call_ = 1;
  std::vector<std::string> clipboard_;
  std::deque<std::optional<std::string>> dialog_answers_;
  std::vector<SaveDialog> dialogs_;
  std::deque<std::optional<std::string>> open_answers_;
  std::vector<OpenDialog> open_dialogs_;
  bool fail_prints_ = false;
  std::vector<Print> prints_;
  bool show_share_sheets_ = false;
  std::atomic<bool> offers_share_sheets_ = true;
  std::vector<ShareSheet> share_sheets_;
};

}  // namespace yolt::webview
