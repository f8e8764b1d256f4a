/*
 * Plays the windowing layer for tests, with no real windows: one thread runs the loop while test
 * threads queue page messages and user actions, and each window is a record of what was asked of
 * it and delivered to it. The loop takes queued input under the mutex, runs it with the mutex
 * released and calls the host, whose calls come back here to change the records. The loop,
 * wait_running and invoke sleep on one shared condition variable, so changes they look for are
 * followed by a notify. Readers get copies made under the lock, which do not follow later changes.
 */
#include "yolt/webview/headless.hpp"

#include <fmt/format.h>

#include <future>

#include "yolt/foundation/json_write.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::webview {

std::vector<Delivery> HeadlessWindow::events() const {
  std::vector<Delivery> out;
  for (const auto& delivery : deliveries) {
    if (delivery.kind == Delivery::Kind::event) out.push_back(delivery);
  }
  return out;
}

// Text that does not parse gives a default-constructed Value, not an error. Compare the raw json
// where that difference matters.
json::Value PageAnswer::value() const {
  auto parsed = json::parse_value(json);
  return parsed ? *parsed : json::Value();
}

// ---- The test's side ---------------------------------------------------------

std::vector<HeadlessWindow> HeadlessBackend::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

// Closed windows stay in windows_, so several records may carry one label; the open flag picks the
// current one. The copy does not grow with later deliveries: ask again to see them.
std::optional<HeadlessWindow> HeadlessBackend::open_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_) {
    if (window.open && window.options.label == label) return window;
  }
  return std::nullopt;
}

void HeadlessBackend::wait_running() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return running_; });
}

// Takes no lock itself: the callers already hold mutex_.
std::optional<std::uint64_t> HeadlessBackend::open_id(std::string_view label) const {
  for (const auto& window : windows_) {
    if (window.open && window.options.label == label) return window.id;
  }
  return std::nullopt;
}

// Events run one at a time on the loop's thread, in the order they were queued. One queued before
// the loop starts waits for it; those left when the loop ends are discarded.
void HeadlessBackend::input(std::move_only_function<void()> event) {
  {
    std::lock_guard lock(mutex_);
    inputs_.push_back(std::move(event));
  }
  changed_.notify_all();
}

void HeadlessBackend::page_sends(std::string_view label, std::string text) {
  std::optional<std::uint64_t> id;
  {
    std::lock_guard lock(mutex_);
    id = open_id(label);
  }
  if (!id) return;
  // The label was turned into an id when the message was sent. If the window closes before the
  // loop gets here, the message still carries the old id and cannot reach a new window under the
  // same label.
  input([this, id = *id, text = std::move(text)] { host_->page_message(id, text); });
}

// Makes a page call and blocks until its answer is among the window's deliveries. The loop thread
// must not call this: it would wait for an input that only it can run.
PageAnswer HeadlessBackend::invoke(std::string_view label, std::string_view command, json::Value args) {
  std::uint64_t call = 0;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    call = next_call_++;
    // Zero stands for no open window, so a real window must not have that id.
    id = open_id(label).value_or(0);
  }
  if (id == 0) return {false, json::to_compact(json::Value(fmt::format("no open window `{}`", label)))};
  json::Value message = {{"id", call}, {"cmd", std::string(command)}, {"args", std::move(args)}};
  input([this, id, text = json::to_compact(message)] { host_->page_message(id, text); });

  std::unique_lock lock(mutex_);
  for (;;) {
    // Each wake-up scans again from the start, since a notify does not say what changed. Closed
    // windows are searched too, and deliveries come before the open flag, so an answer that
    // arrived just before the close is still returned.
    for (const auto& window : windows_) {
      if (window.id != id) continue;
      for (const auto& delivery : window.deliveries) {
        if (delivery.kind == Delivery::Kind::answer && delivery.call == call) return {delivery.ok, delivery.json};
      }
      if (!window.open) return {false, json::to_compact(json::Value("the window closed"))};
    }
    // Before the loop starts running_ is false as well; together with stopping_ it means the loop
    // is over and no answer will come.
    if (!running_ && stopping_) return {false, json::to_compact(json::Value("the event loop ended"))};
    changed_.wait(lock);
  }
}

void HeadlessBackend::user_closes(std::string_view label) {
  std::optional<std::uint64_t> id;
  bool running = false;
  {
    std::lock_guard lock(mutex_);
    id = open_id(label);
    running = running_;
  }
  if (!id) return;
  // The close has taken effect before the caller goes on, as a click has:
  // work queued for the UI thread afterwards sees the window gone. A loop
  // that stops first drops the input, which breaks the promise.
  auto done = std::make_shared<std::promise<void>>();
  auto closed = done->get_future();
  input([this, id = *id, done] {
    close_window(id);
    done->set_value();
  });
  // Before the loop runs there is nobody to carry out the close, so it is left queued and the
  // caller goes on.
  if (running) closed.wait();
}

// Changes the record directly, without the loop. Only requests made by the program are logged
// here, so none is added, and visible stays as it was: a minimized window still counts as visible.
void HeadlessBackend::user_minimizes(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& window : windows_) {
    if (window.open && window.options.label == label) {
      window.minimized = true;
      window.focused = false;
    }
  }
}

std::vector<std::string> HeadlessBackend::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

// Answers are used up in order, one per dialog. An empty answer cancels its dialog, and so does
// having none queued.
void HeadlessBackend::answer_save_dialog(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(path));
}

std::vector<HeadlessBackend::SaveDialog> HeadlessBackend::save_dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

void HeadlessBackend::answer_open_dialog(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  open_answers_.push_back(std::move(path));
}

std::vector<HeadlessBackend::OpenDialog> HeadlessBackend::open_dialogs() const {
  std::lock_guard lock(mutex_);
  return open_dialogs_;
}

void HeadlessBackend::fail_prints(bool fail) {
  std::lock_guard lock(mutex_);
  fail_prints_ = fail;
}

std::vector<HeadlessBackend::Print> HeadlessBackend::prints() const {
  std::lock_guard lock(mutex_);
  return prints_;
}

void HeadlessBackend::show_share_sheets(bool show) {
  std::lock_guard lock(mutex_);
  show_share_sheets_ = show;
}

std::vector<HeadlessBackend::ShareSheet> HeadlessBackend::share_sheets() const {
  std::lock_guard lock(mutex_);
  return share_sheets_;
}

// ---- The loop ----------------------------------------------------------------

void HeadlessBackend::wake() {
  {
    std::lock_guard lock(mutex_);
    // A flag, not a count: several wakes before the loop looks lead to one run_queued, which
    // therefore has to take all the work waiting by then.
    woken_ = true;
  }
  changed_.notify_all();
}

// Runs ready on the calling thread before running_ is set, so whoever waits for the loop finds the
// set-up done. Input goes ahead of queued host work, and stopping_ is looked at again after each
// event.
void HeadlessBackend::run_loop(std::move_only_function<void()> ready) {
  ready();
  std::unique_lock lock(mutex_);
  running_ = true;  // the set-up hook has run
  changed_.notify_all();
  while (!stopping_) {
    if (!inputs_.empty()) {
      auto event = std::move(inputs_.front());
      inputs_.pop_front();
      // The event calls the host, which calls back into methods that lock mutex_; holding it here
      // would deadlock.
      lock.unlock();
      event();
      lock.lock();
      continue;
    }
    if (woken_) {
      // Cleared before the call, so that a wake arriving during run_queued sets it again and gets
      // another round.
      woken_ = false;
      lock.unlock();
      host_->run_queued();
      lock.lock();
      continue;
    }
    changed_.wait(lock);
  }
  running_ = false;
  inputs_.clear();
  lock.unlock();
  changed_.notify_all();
}

void HeadlessBackend::stop_loop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

// ---- Windows -----------------------------------------------------------------

HeadlessWindow* HeadlessBackend::find(std::uint64_t id) {
  for (auto& window : windows_) {
    if (window.id == id && window.open) return &window;
  }
  return nullptr;
}

Result<void> HeadlessBackend::create_window(std::uint64_t id, const WindowOptions& options) {
  {
    std::lock_guard lock(mutex_);
    HeadlessWindow window;
    window.id = id;
    window.options = options;
    window.visible = options.visible;
    window.size = options.inner_size;
    windows_.push_back(std::move(window));
  }
  changed_.notify_all();
  return {};
}

// Both the program's close and the user's end here. A second close finds no open window and
// returns, so the host hears of each window once. It is told after the lock is released, because
// it may call back in.
void HeadlessBackend::close_window(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    HeadlessWindow* window = find(id);
    if (window == nullptr) return;
    window->requests.push_back("close");
    window->open = false;
    window->visible = false;
  }
  changed_.notify_all();
  host_->window_closed(id);
}

// Expects `id` in scope and lets `change` use `window`. A request to a closed window leaves no
// trace. `change` may hold several statements, but a comma outside parentheses would split it into
// another argument.
#define YOLT_HEADLESS_REQUEST(name, change)  \
  {                                          \
    std::lock_guard lock(mutex_);            \
    if (HeadlessWindow* window = find(id)) { \
      window->requests.push_back(name);      \
      change;                                \
    }                                        \
  }                                          \
  changed_.notify_all()

void HeadlessBackend::show(std::uint64_t id) { YOLT_HEADLESS_REQUEST("show", window->visible = true); }
void HeadlessBackend::hide(std::uint64_t id) {
  YOLT_HEADLESS_REQUEST("hide", window->visible = false; window->focused = false);
}
void HeadlessBackend::unminimize(std::uint64_t id) { YOLT_HEADLESS_REQUEST("unminimize", window->minimized = false); }
void HeadlessBackend::focus(std::uint64_t id) {
  // Focus is taken from all windows first, the target included, then given to the target; the
  // other order would leave none focused.
  YOLT_HEADLESS_REQUEST("focus", for (auto& other : windows_) other.focused = false; window->focused = true);
}
void HeadlessBackend::set_inner_size(std::uint64_t id, WindowSize size) {
  // A size of 560 by 220 is logged as "resize 560x220".
  YOLT_HEADLESS_REQUEST(fmt::format("resize {}x{}", size.width, size.height), window->size = size);
}

#undef YOLT_HEADLESS_REQUEST

void HeadlessBackend::deliver(std::uint64_t id, const Delivery& delivery) {
  {
    std::lock_guard lock(mutex_);
    // A delivery to a closed window is dropped. One that is stored may be the answer invoke is
    // waiting for, hence the notify below.
    if (HeadlessWindow* window = find(id)) window->deliveries.push_back(delivery);
  }
  changed_.notify_all();
}

bool HeadlessBackend::is_visible(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  HeadlessWindow* window = find(id);
  return window != nullptr && window->visible;
}

WindowSize HeadlessBackend::inner_size(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  HeadlessWindow* window = find(id);
  return window != nullptr ? window->size : WindowSize{};
}

bool HeadlessBackend::set_clipboard_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  clipboard_.emplace_back(text);
  return true;
}

std::optional<std::string> HeadlessBackend::save_file_dialog(std::uint64_t owner, std::string_view suggested_name,
                                                             std::string_view filter_name, std::string_view extension) {
  std::lock_guard lock(mutex_);
  HeadlessWindow* window = find(owner);
  // Logged before an answer is looked for, so cancelled dialogs show up as well. An owner that is
  // not open is logged with an empty label.
  dialogs_.push_back({window != nullptr ? window->options.label : std::string(), std::string(suggested_name),
                      std::string(filter_name), std::string(extension)});
  if (dialog_answers_.empty()) return std::nullopt;
  auto answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

std::optional<std::string> HeadlessBackend::open_file_dialog(std::uint64_t owner, std::string_view title,
                                                             const std::vector<FileFilter>& filters) {
  std::lock_guard lock(mutex_);
  HeadlessWindow* window = find(owner);
  open_dialogs_.push_back({window != nullptr ? window->options.label : std::string(), std::string(title), filters});
  if (open_answers_.empty()) return std::nullopt;
  auto answer = std::move(open_answers_.front());
  open_answers_.pop_front();
  return answer;
}

// Calls done before returning, on the caller's thread and with the lock released. A failure set by
// fail_prints writes no file; otherwise done reports whether the write worked.
void HeadlessBackend::print_to_pdf(std::uint64_t id, const PdfPrint& print, std::move_only_function<void(bool)> done) {
  bool fail = false;
  {
    std::lock_guard lock(mutex_);
    HeadlessWindow* window = find(id);
    prints_.push_back({window != nullptr ? window->options.label : std::string(), print});
    fail = fail_prints_;
  }
  if (fail) return done(false);
  const std::string bytes = fmt::format("%PDF-1.4 {}x{}\n", print.width, print.height);
  done(platform::write_whole_file(print.path, bytes).has_value());
}

bool HeadlessBackend::show_share_sheet(std::uint64_t id, std::string_view path, std::string_view title) {
  std::lock_guard lock(mutex_);
  HeadlessWindow* window = find(id);
  // Logged even when the sheet is then reported as not shown.
  share_sheets_.push_back(
      {window != nullptr ? window->options.label : std::string(), std::string(path), std::string(title)});
  return show_share_sheets_;
}

}  // namespace yolt::webview
