/*
 * Runs the application behind the handles: windows, page commands, shared state and the event
 * loop. Work from other threads enters a queue, the backend is woken, and it calls run_queued on
 * the user-interface thread; callers that need a result block until their task has run or been
 * dropped. A page message is parsed, given to the configured handler, and answered through the
 * same queue. The handles at the end of the code are thin wrappers that check for a core and
 * forward to it.
 */
#include <fmt/format.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "bridge.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/platform/utf8.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/invoke.hpp"

namespace yolt::webview {

std::string not_found_text(std::string_view command) { return fmt::format("command `{}` not found", command); }

namespace {
WebviewError not_running() { return {"the event loop is not running"}; }
WebviewError closed_window(std::string_view label) { return {fmt::format("window `{}` is closed", label)}; }
}  // namespace

// Handles share ownership of this object, so it can outlive the App; by then the backend is gone
// and posting fails. The mutex is not recursive: tasks, the handler and run events are called
// without it, since they may come back into methods that lock.
class Core final : public BackendHost, public std::enable_shared_from_this<Core> {
 public:
  Core(std::unique_ptr<Backend> backend, const Context& context, AppConfig config)
      : backend_(std::move(backend)), context_(context), config_(std::move(config)) {
    // No shared_ptr owns this object yet, so shared_from_this does not work here: attach may keep
    // the reference but must not call back for a handle.
    backend_->attach(*this);
  }

  bool offers_share_sheet() const {
    std::lock_guard lock(mutex_);
    return backend_ && backend_->offers_share_sheet();
  }

  // The backend is moved out under the lock but destroyed after it is released, because its
  // teardown may call back into methods that take the same mutex.
  void destroy_backend() {
    std::unique_ptr<Backend> gone;
    {
      std::lock_guard lock(mutex_);
      gone = std::move(backend_);
    }
  }

  // ---- The user-interface queue --------------------------------------------

  Result<void> post(std::move_only_function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      // Before run() and after the loop ends there is no one to run a task, so it is refused
      // instead of left in the queue with a caller waiting on it.
      if (!running_ || !backend_) return std::unexpected(not_running());
      queue_.push_back(std::move(task));
      // Under the lock, so that the backend cannot go meanwhile; `wake`
      // never calls back.
      backend_->wake();
    }
    return {};
  }

  bool is_ui_thread() const {
    std::lock_guard lock(mutex_);
    return running_ && ui_thread_ == std::this_thread::get_id();
  }

  // Runs `fn` on the user-interface thread (at once when already there) and
  // gives its result; fails when the loop is not running or ends first.
  template <class T, class F>
  Result<T> on_ui(F fn) {
    // Queueing and then waiting on this thread would block the very thread that has to run the
    // task.
    if (is_ui_thread()) return fn();
    auto [sender, receiver] = platform::oneshot<Result<T>>();
    // `fn` can be captured by reference because the caller stays in recv until the task has run or
    // been destroyed. The sender lives in the task, so dropping the task unrun closes the channel
    // and ends the wait with an error.
    auto posted = post([&fn, tx = std::move(sender)]() mutable { tx.send(fn()); });
    if (!posted) return std::unexpected(posted.error());
    auto got = receiver.recv();
    if (!got) return std::unexpected(not_running());
    return std::move(*got);
  }

  void run_queued() override {
    for (;;) {
      std::move_only_function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        // The task leaves the queue before it runs. A task that opens a modal dialog can thus have
        // a nested loop call run_queued again, which goes on with the next task instead of
        // repeating this one.
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  // ---- Windows -------------------------------------------------------------

  Result<WindowHandle> build_window(WindowOptions options) {
    // Builds asked for by several threads run one after another here, which is why the label check
    // still holds later although the lock is released around create_window.
    return on_ui<WindowHandle>([&]() -> Result<WindowHandle> {
      std::uint64_t id = 0;
      {
        std::lock_guard lock(mutex_);
        for (const auto& open : windows_) {
          if (open.label == options.label) {
            return std::unexpected(WebviewError{fmt::format("a window labelled `{}` already exists", options.label)});
          }
        }
        // Ids start at 1 and are not reused: if "main" had id 1, was closed and is built again as
        // id 2, an old handle reports a closed window instead of acting on the new one. A failed
        // creation still uses up its id.
        id = next_id_++;
      }
      if (auto made = backend_->create_window(id, options); !made) return std::unexpected(made.error());
      std::lock_guard lock(mutex_);
      windows_.push_back({id, options.label});
      return WindowHandle(shared_from_this(), id, options.label);
    });
  }

  std::optional<WindowHandle> window(std::string_view label) {
    std::lock_guard lock(mutex_);
    for (const auto& open : windows_) {
      if (open.label == label) return WindowHandle(shared_from_this(), open.id, open.label);
    }
    return std::nullopt;
  }

  std::vector<std::string> labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& open : windows_) out.push_back(open.label);
    return out;
  }

  bool is_open(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    for (const auto& open : windows_) {
      if (open.id == id) return true;
    }
    return false;
  }

  // An empty text stands for a window that is not open; page_message relies on this to ignore
  // messages from closed windows.
  std::string label_of(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    for (const auto& open : windows_) {
      if (open.id == id) return open.label;
    }
    return {};
  }

  // Runs `fn` with the backend on the user-interface thread while the window is open.
  template <class T, class F>
  Result<T> with_window(std::uint64_t id, std::string_view label, F fn) {
    return on_ui<T>([&]() -> Result<T> {
      // Checked inside the task, not before queueing, because the window may close while the task
      // waits. The id decides; the label only serves the error text.
      if (!is_open(id)) return std::unexpected(closed_window(label));
      if constexpr (std::is_void_v<T>) {
        fn(*backend_);
        return {};
      } else {
        return fn(*backend_);
      }
    });
  }

  void window_closed(std::uint64_t id) override {
    bool none_left = false;
    {
      std::lock_guard lock(mutex_);
      std::erase_if(windows_, [&](const OpenWindow& open) { return open.id == id; });
      none_left = windows_.empty();
    }
    // Called after the lock is released, since exit takes the same mutex.
    if (none_left && config_.exit_when_last_window_closes) exit(0);
  }

  // ---- The bridge ----------------------------------------------------------

  void page_message(std::uint64_t window, std::string_view text) override {
    auto call = bridge::parse_page_call(text);
    if (!call) {
      // Without an id there is no one to answer; with one, the page learns why.
      if (call.error().id && !label_of(window).empty()) {
        send_answer(window, *call.error().id, false, json::to_compact(json::Value(call.error().message)));
      }
      return;
    }
    const std::string label = label_of(window);
    if (label.empty()) return;

    // Answers given while the handler still runs are held back, so that a
    // request the handler declines is answered with not-found, not with
    // the dropped text of its resolver.
    struct Pending {
      std::mutex mutex;
      bool dispatching = true;
      std::optional<std::pair<bool, std::string>> held;
    };
    // Shared, because the handler may keep the resolver and answer long after this method has
    // returned, possibly from another thread.
    auto pending = std::make_shared<Pending>();
    // A resolver's sink holds only a weak reference, so it does not keep the core alive; an answer
    // given after the core has gone is dropped.
    std::weak_ptr<Core> weak = weak_from_this();
    const std::uint64_t call_id = call->id;
    auto send = [weak, window, call_id](bool ok, std::string json_text) {
      if (auto core = weak.lock()) core->send_answer(window, call_id, ok, std::move(json_text));
    };
    AnswerSink sink = [pending, send](bool ok, std::string json_text) {
      {
        std::lock_guard lock(pending->mutex);
        if (pending->dispatching) {
          pending->held.emplace(ok, std::move(json_text));
          return;
        }
      }
      send(ok, std::move(json_text));
    };

    const std::string command = call->command;
    bool handled = false;
    // The handler is not asked about such a call. The rejection goes through the sink, is held
    // like any other early answer, and is sent at the end of this method.
    if (!call->args.is_object()) {
      Resolver(sink).reject(fmt::format("command `{}`: the arguments must be a JSON object", command));
      handled = true;
    } else if (config_.handler) {
      InvokeRequest request{command, std::move(call->args), label, Resolver(sink), AppHandle(shared_from_this())};
      try {
        handled = config_.handler(std::move(request));
      } catch (...) {
        handled = true;  // the request went with the unwinding, and its resolver answered
      }
    }

    std::optional<std::pair<bool, std::string>> held;
    {
      std::lock_guard lock(pending->mutex);
      // Clearing the flag and taking the held answer happen under one lock, so an answer racing in
      // from another thread is either held in time to be sent below or goes out by itself.
      pending->dispatching = false;
      held = std::move(pending->held);
    }
    // A declined request gets not-found and its held answer is discarded. A handled one with a
    // held answer gets that now; one without is still open, and its resolver answers later.
    if (!handled) {
      send(false, json::to_compact(json::Value(not_found_text(command))));
    } else if (held) {
      send(held->first, std::move(held->second));
    }
  }

  void send_answer(std::uint64_t window, std::uint64_t call, bool ok, std::string json_text) {
    Delivery delivery;
    delivery.kind = Delivery::Kind::answer;
    delivery.call = call;
    delivery.ok = ok;
    delivery.json = std::move(json_text);
    // Always through the queue: an answer never reaches the page in the
    // middle of the command that gave it.
    (void)post([this, window, delivery = std::move(delivery)] {
      // The window may have closed between the answer and this task. Capturing `this` alone is
      // enough, since the queue belongs to this object and dies with it.
      if (is_open(window)) backend_->deliver(window, delivery);
    });
  }

  PageResponse serve(std::string_view address) const override { return context_.serve(address); }

  // ---- State store ---------------------------------------------------------

  bool put_state(std::type_index type, std::shared_ptr<const void> value) {
    std::lock_guard lock(mutex_);
    // The first value of a type stays: emplace does not replace, so a second put of the same type
    // returns false and changes nothing.
    return states_.emplace(type, std::move(value)).second;
  }

  std::shared_ptr<const void> get_state(std::type_index type) const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(type);
    return it == states_.end() ? nullptr : it->second;
  }

  // ---- Life ----------------------------------------------------------------

  int run() {
    {
      std::lock_guard lock(mutex_);
      // Set before the loop starts, so that the setup callback already counts as being on the
      // user-interface thread and can build windows directly instead of waiting on its own queue.
      running_ = true;
      ui_thread_ = std::this_thread::get_id();
    }
    const AppHandle handle(shared_from_this());
    backend_->run_loop([&] {
      if (config_.setup) config_.setup(handle);
      if (config_.on_run_event) config_.on_run_event(handle, RunEvent::ready);
    });
    std::deque<std::move_only_function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      running_ = false;
      // Swapped out under the same lock that clears running_: a racing post either lands in this
      // batch or is refused, so no task is stranded. The tasks are destroyed after the lock is
      // released, since what they hold may call back in.
      dropped.swap(queue_);
    }
    dropped.clear();  // their waiters learn that the loop ended
    // running_ is already false, so a handle call that needs the loop, such as build_window, fails
    // in this callback instead of waiting.
    if (config_.on_run_event) config_.on_run_event(handle, RunEvent::exit);
    std::lock_guard lock(mutex_);
    ui_thread_ = {};
    return exit_code_;
  }

  // From another thread this returns once the user-interface thread has asked the loop to stop,
  // not once run() has returned. Without a running loop it does nothing. If exit(3) and then
  // exit(0) both run before run() reads the code, it returns 0.
  void exit(int code) {
    (void)on_ui<void>([&]() -> Result<void> {
      {
        std::lock_guard lock(mutex_);
        exit_code_ = code;
      }
      backend_->stop_loop();
      return {};
    });
  }

  // Takes no lock and does not check for null, so call it only from a task on the user-interface
  // thread while the loop runs.
  Backend& backend() { return *backend_; }

 private:
  struct OpenWindow {
    std::uint64_t id;
    std::string label;
  };

  // Null once destroy_backend has run; post and offers_share_sheet check for that under the lock.
  std::unique_ptr<Backend> backend_;
  // Only a reference, so the context must live as long as the backend can ask for pages.
  const Context& context_;
  AppConfig config_;

  // Guards the fields below and the handover of backend_. config_ is read without it because it is
  // not reassigned after construction.
  mutable std::mutex mutex_;
  std::deque<std::move_only_function<void()>> queue_;
  bool running_ = false;
  // Meaningful only while running_ is true; is_ui_thread tests both.
  std::thread::id ui_thread_;
  std::vector<OpenWindow> windows_;  // in build order
  std::uint64_t next_id_ = 1;
  std::map<std::type_index, std::shared_ptr<const void>> states_;
  int exit_code_ = 0;
};

// ---- WindowHandle ----------------------------------------------------------

namespace {
WebviewError no_app() { return {"no application"}; }
}  // namespace

// Expands to statements that return from the calling method. A body with a result needs its own
// `return`; a void one has none. Capturing the method's locals by reference works because
// with_window waits for the task to finish.
#define YOLT_WINDOW_CALL(T, body)               \
  if (!core_) return std::unexpected(no_app()); \
  return core_->with_window<T>(id_, label_, [&](Backend& backend) { body; })

Result<void> WindowHandle::show() const { YOLT_WINDOW_CALL(void, backend.show(id_)); }
Result<void> WindowHandle::hide() const { YOLT_WINDOW_CALL(void, backend.hide(id_)); }
Result<void> WindowHandle::unminimize() const { YOLT_WINDOW_CALL(void, backend.unminimize(id_)); }
Result<void> WindowHandle::set_focus() const { YOLT_WINDOW_CALL(void, backend.focus(id_)); }
Result<bool> WindowHandle::is_visible() const { YOLT_WINDOW_CALL(bool, return backend.is_visible(id_)); }
Result<WindowSize> WindowHandle::inner_size() const { YOLT_WINDOW_CALL(WindowSize, return backend.inner_size(id_)); }
Result<void> WindowHandle::set_inner_size(WindowSize size) const {
  YOLT_WINDOW_CALL(void, backend.set_inner_size(id_, size));
}
Result<void> WindowHandle::close() const { YOLT_WINDOW_CALL(void, backend.close_window(id_)); }
// The payload must already be JSON text, as the page parses it. On the user-interface thread the
// event is delivered at once while answers are queued, so an event emitted there by a command's
// handler goes out before that command's answer.
Result<void> WindowHandle::emit(std::string_view event, std::string payload_json) const {
  Delivery delivery;
  delivery.kind = Delivery::Kind::event;
  delivery.event = std::string(event);
  delivery.json = std::move(payload_json);
  YOLT_WINDOW_CALL(void, backend.deliver(id_, delivery));
}

#undef YOLT_WINDOW_CALL

// ---- AppHandle -------------------------------------------------------------

Result<WindowHandle> AppHandle::build_window(WindowOptions options) const {
  if (!core_) return std::unexpected(no_app());
  return core_->build_window(std::move(options));
}

std::optional<WindowHandle> AppHandle::window(std::string_view label) const {
  if (!core_) return std::nullopt;
  return core_->window(label);
}

std::vector<std::string> AppHandle::window_labels() const {
  return core_ ? core_->labels() : std::vector<std::string>{};
}

bool AppHandle::put_state(std::type_index type, std::shared_ptr<const void> value) const {
  // A null value is refused, because get_state uses null to say that nothing is stored.
  return core_ && value && core_->put_state(type, std::move(value));
}

std::shared_ptr<const void> AppHandle::get_state(std::type_index type) const {
  return core_ ? core_->get_state(type) : nullptr;
}

WebviewError AppHandle::missing_state_error() { return {"the state store holds no value of that type"}; }
WebviewError AppHandle::loop_ended_error() { return not_running(); }

Result<void> AppHandle::run_on_ui_thread(std::move_only_function<void()> task) const {
  if (!core_) return std::unexpected(no_app());
  // Queues even when called on the user-interface thread, and does not wait: success means the
  // task was accepted, not that it has run.
  return core_->post(std::move(task));
}

bool AppHandle::set_clipboard_text(std::string_view text) const {
  if (!core_) return false;
  auto done = core_->on_ui<bool>([&]() -> Result<bool> { return core_->backend().set_clipboard_text(text); });
  // No running loop and a refusal by the backend both come out as false.
  return done && *done;
}

std::optional<std::string> AppHandle::save_file_dialog(const WindowHandle& owner, std::string_view suggested_name,
                                                       std::string_view filter_name, std::string_view extension) const {
  if (!core_) return std::nullopt;
  auto chosen = core_->on_ui<std::optional<std::string>>([&]() -> Result<std::optional<std::string>> {
    // A closed or missing owner leaves the dialog without one. The dialog's
    // path buffer holds 1024 UTF-16 units, its last one the end mark.
    const std::uint64_t id = core_->is_open(owner.id()) ? owner.id() : 0;
    return core_->backend().save_file_dialog(id, std::string(platform::utf16_prefix(suggested_name, 1023)), filter_name,
                                             extension);
  });
  // A loop that is not running or ends first looks the same as a cancelled dialog: no path.
  return chosen ? *chosen : std::nullopt;
}

Result<std::optional<std::string>> AppHandle::open_file_dialog(const WindowHandle& owner, std::string_view title,
                                                               std::vector<FileFilter> filters) const {
  if (!core_) return std::unexpected(no_app());
  return core_->on_ui<std::optional<std::string>>([&]() -> Result<std::optional<std::string>> {
    // A closed owner counts as a cancelled dialog, not an error; unlike the save dialog, this one
    // is not opened without its owner.
    if (!core_->is_open(owner.id())) return std::optional<std::string>();
    return core_->backend().open_file_dialog(owner.id(), title, filters);
  });
}

platform::Receiver<bool> AppHandle::print_to_pdf(const WindowHandle& window, PdfPrint print) const {
  auto [sender, receiver] = platform::oneshot<bool>();
  if (!core_) {
    sender.send(false);
    return std::move(receiver);
  }
  // The sender goes with the task: a task the loop drops unrun closes the
  // channel, which the waiter reads as false.
  (void)core_->post([core = core_, id = window.id(), print = std::move(print), tx = std::move(sender)]() mutable {
    if (!core->is_open(id)) {
      tx.send(false);
      return;
    }
    // The sender moves on into the backend's callback, so the result may come well after this task
    // has returned.
    core->backend().print_to_pdf(id, print, [tx = std::move(tx)](bool written) mutable { tx.send(written); });
  });
  return std::move(receiver);
}

Result<bool> AppHandle::show_share_sheet(const WindowHandle& window, std::string_view path,
                                         std::string_view title) const {
  if (!core_) return std::unexpected(loop_ended_error());
  return core_->on_ui<bool>([&]() -> Result<bool> {
    // A closed window gives false, the same as a backend that does not show the sheet; an error
    // means there was no loop to ask.
    return core_->is_open(window.id()) && core_->backend().show_share_sheet(window.id(), path, title);
  });
}

bool AppHandle::offers_share_sheet() const { return core_ && core_->offers_share_sheet(); }

void AppHandle::exit(int code) const {
  if (core_) core_->exit(code);
}

bool AppHandle::is_ui_thread() const { return core_ && core_->is_ui_thread(); }

// ---- App -------------------------------------------------------------------

App::App(std::unique_ptr<Backend> backend, const Context& context, AppConfig config)
    : core_(std::make_shared<Core>(std::move(backend), context, std::move(config))) {}

App::~App() {
  // Windows and the system's objects go on this thread, the one that ran the
  // loop, even when another thread still holds a handle.
  core_->destroy_backend();
}

AppHandle App::handle() const { return AppHandle(core_); }

int App::run() { return core_->run(); }

}  // namespace yolt::webview
