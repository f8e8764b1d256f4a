#pragma once
// The webview framework: native windows by label, each showing one of the
// program's own pages; the invoke bridge from a page to the program; events
// sent to a page; a state store by type; closures run on the user-interface
// thread; the run-event callback.
//
// One application per process. `App::run` makes the calling thread the
// user-interface thread and runs the event loop there. Every other thread
// reaches the windows through an `AppHandle`, which carries each request to
// the user-interface thread and waits for its outcome; a request made on the
// user-interface thread itself runs at once.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "yolt/platform/runtime.hpp"
#include "yolt/webview/pages.hpp"

namespace yolt::webview {

struct InvokeRequest;

// A failure of the framework, with its display text.
struct WebviewError {
  std::string message;
  const std::string& display() const { return message; }
};

template <class T>
using Result = std::expected<T, WebviewError>;

// Logical pixels.
struct WindowSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

enum class WindowTheme { light, dark, system };

// How a window is built. It is built hidden unless `visible`.
struct WindowOptions {
  std::string label;  // the window's identity: one open window per label
  std::string page;   // the page, relative to the program's pages: "settings.html?theme=dark"
  std::string title;
  WindowSize inner_size{800, 600};
  std::optional<WindowSize> min_inner_size;
  bool resizable = true;
  bool maximizable = true;
  bool visible = false;
  WindowTheme theme = WindowTheme::system;
  std::string browser_args;  // extra arguments for the web view's browser engine
};

// What the program sends to a page: an answer to one invoke, or an event.
struct Delivery {
  enum class Kind { answer, event };
  Kind kind = Kind::answer;
  std::uint64_t call = 0;  // answer: the page's call id
  bool ok = true;          // answer: resolved or rejected
  std::string event;       // event: its name
  std::string json;        // answer: the value or the error (a JSON string); event: the payload
};

enum class RunEvent { ready, exit };

// One entry of an Open dialog's file-type list: its name as shown and its
// patterns, separated by ";" ("*.wav;*.mp3"), matched in any case.
struct FileFilter {
  std::string name;
  std::string patterns;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// A print of a window's current page to a PDF file: portrait pages of the
// given size in points, with the page's backgrounds and no header or footer
// of the engine's own.
struct PdfPrint {
  std::string path;  // the file written (replaced when it is there)
  double width = 612;
  double height = 792;
  double top = 64, bottom = 70, left = 58, right = 58;  // margins in points
};

class Core;
class AppHandle;

// A handle of one window as it was built: once that window has closed, every
// request fails ("window ... is closed"), also after a new window took its label.
class WindowHandle {
 public:
  WindowHandle() = default;
  const std::string& label() const { return label_; }
  std::uint64_t id() const { return id_; }

  Result<void> show() const;
  Result<void> hide() const;
  Result<void> unminimize() const;
  Result<void> set_focus() const;
  Result<bool> is_visible() const;
  Result<WindowSize> inner_size() const;
  Result<void> set_inner_size(WindowSize size) const;
  Result<void> close() const;
  // Sends an event to the page; `payload_json` is a JSON text ("null" for none).
  Result<void> emit(std::string_view event, std::string payload_json) const;

 private:
  friend class Core;
  friend class AppHandle;
  WindowHandle(std::shared_ptr<Core> core, std::uint64_t id, std::string label)
      : core_(std::move(core)), id_(id), label_(std::move(label)) {}
  std::shared_ptr<Core> core_;
  std::uint64_t id_ = 0;
  std::string label_;
};

// The thread-safe handle of the application; cheap to copy, usable from any
// thread. A default-made handle belongs to no application: its requests fail.
class AppHandle {
 public:
  AppHandle() = default;

  // Builds a window on the user-interface thread. Fails when a window with
  // that label is open, when the loop is not running, or when the system
  // refuses the window.
  Result<WindowHandle> build_window(WindowOptions options) const;
  // The open window with that label.
  std::optional<WindowHandle> window(std::string_view label) const;
  // Labels of the open windows, in the order they were built.
  std::vector<std::string> window_labels() const;

  // The state store: one value per type, kept for the life of the
  // application and only read. A second value of a type is refused (false).
  template <class T>
  bool manage(std::shared_ptr<const T> value) const {
    return put_state(std::type_index(typeid(T)), std::shared_ptr<const void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<const T> try_state() const {
    return std::static_pointer_cast<const T>(get_state(std::type_index(typeid(T))));
  }
  // As try_state, with the framework's state error when the type is missing.
  template <class T>
  Result<std::shared_ptr<const T>> state() const {
    if (auto value = try_state<T>()) return value;
    return std::unexpected(missing_state_error());
  }

  // Runs `task` on the user-interface thread without waiting for it. Fails
  // (and drops the task) when the loop is not running.
  Result<void> run_on_ui_thread(std::move_only_function<void()> task) const;
  // Runs `task` on the user-interface thread and waits for its value.
  template <class F>
  auto call_on_ui_thread(F&& task) const -> Result<std::invoke_result_t<std::decay_t<F>&>> {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    using Carried = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    auto [sender, receiver] = platform::oneshot<Carried>();
    auto posted = run_on_ui_thread([fn = std::decay_t<F>(std::forward<F>(task)), tx = std::move(sender)]() mutable {
      if constexpr (std::is_void_v<T>) {
        fn();
        tx.send(std::monostate{});
      } else {
        tx.send(fn());
      }
    });
    if (!posted) return std::unexpected(posted.error());
    auto got = receiver.recv();
    if (!got) return std::unexpected(loop_ended_error());
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*got);
    }
  }

  // Puts text on the system clipboard; true when it is there.
  bool set_clipboard_text(std::string_view text) const;
  // The system's Save dialog over `owner` with one filter ("Markdown (*.md)")
  // and the overwrite prompt: the chosen path, or none when cancelled.
  std::optional<std::string> save_file_dialog(const WindowHandle& owner, std::string_view suggested_name,
                                              std::string_view filter_name, std::string_view extension) const;
  // The system's Open dialog over `owner` for one existing file: the chosen
  // path, or none when cancelled or when the owner window is not open (then
  // nothing is shown). Fails when the loop does not run.
  Result<std::optional<std::string>> open_file_dialog(const WindowHandle& owner, std::string_view title,
                                                      std::vector<FileFilter> filters) const;

  // Prints the page of `window` as it is now to a PDF file. The receiver
  // gets true once the file was written; false when the print failed, the
  // window was closed or the request could not reach the user-interface
  // thread. Never waits itself: wait on the receiver off that thread.
  platform::Receiver<bool> print_to_pdf(const WindowHandle& window, PdfPrint print) const;
  // Hands the file to the system's share sheet over `window`, titled
  // `title`: true when the sheet was shown; the framework's error when the
  // request could not reach the user-interface thread.
  Result<bool> show_share_sheet(const WindowHandle& window, std::string_view path, std::string_view title) const;
  // Whether the system has a share sheet to show; false for no application.
  bool offers_share_sheet() const;

  // Ends the event loop; `App::run` returns `code`.
  void exit(int code) const;
  bool is_ui_thread() const;

 private:
  friend class App;
  friend class Core;
  explicit AppHandle(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  bool put_state(std::type_index type, std::shared_ptr<const void> value) const;
  std::shared_ptr<const void> get_state(std::type_index type) const;
  static WebviewError missing_state_error();
  static WebviewError loop_ended_error();
  std::shared_ptr<Core> core_;
};

// Takes every page command that is not the framework's own. True: the
// request is handled and will be answered; false: the framework answers it
// with its not-found error.
using InvokeHandler = std::function<bool(InvokeRequest)>;

// The callbacks a backend calls on the user-interface thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // A message from the page of a window: the bridge's JSON text.
  virtual void page_message(std::uint64_t window, std::string_view text) = 0;
  // The user (or the system) closed the window; it is gone.
  virtual void window_closed(std::uint64_t window) = 0;
  // Runs the queued user-interface tasks; the backend calls it after `wake`.
  virtual void run_queued() = 0;
  virtual PageResponse serve(std::string_view address) const = 0;
};

// One system of windows. The framework calls everything but `wake` on the
// user-interface thread, and only while `run_loop` runs (or in its `ready`).
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void attach(BackendHost& host) = 0;
  // Any thread: make the loop call `run_queued` soon.
  virtual void wake() = 0;
  // Runs the event loop until `stop_loop`; `ready` runs first, on this thread.
  virtual void run_loop(std::move_only_function<void()> ready) = 0;
  virtual void stop_loop() = 0;

  virtual Result<void> create_window(std::uint64_t id, const WindowOptions& options) = 0;
  // Closes the window; the backend then reports it through `window_closed`.
  virtual void close_window(std::uint64_t id) = 0;
  virtual void show(std::uint64_t id) = 0;
  virtual void hide(std::uint64_t id) = 0;
  virtual void unminimize(std::uint64_t id) = 0;
  virtual void focus(std::uint64_t id) = 0;
  virtual bool is_visible(std::uint64_t id) = 0;
  virtual WindowSize inner_size(std::uint64_t id) = 0;
  virtual void set_inner_size(std::uint64_t id, WindowSize size) = 0;
  virtual void deliver(std::uint64_t id, const Delivery& delivery) = 0;

  virtual bool set_clipboard_text(std::string_view text) = 0;
  virtual std::optional<std::string> save_file_dialog(std::uint64_t owner, std::string_view suggested_name,
                                                      std::string_view filter_name, std::string_view extension) = 0;
  virtual std::optional<std::string> open_file_dialog(std::uint64_t owner, std::string_view title,
                                                      const std::vector<FileFilter>& filters) = 0;
  // Starts printing the window's page; `done` is called once, on the
  // user-interface thread (maybe before this returns), with true when the
  // file was written.
  virtual void print_to_pdf(std::uint64_t id, const PdfPrint& print, std::move_only_function<void(bool)> done) = 0;
  // True when the system's share sheet was shown with the file.
  virtual bool show_share_sheet(std::uint64_t id, std::string_view path, std::string_view title) = 0;
  // Whether this system has a share sheet at all. Any thread; it never
  // calls back.
  virtual bool offers_share_sheet() const = 0;
};

struct AppConfig {
  InvokeHandler handler;                        // none: every command is not found
  std::function<void(const AppHandle&)> setup;  // once, on the UI thread, before the loop
  std::function<void(const AppHandle&, RunEvent)> on_run_event;
  // The loop ends when the last open window closes (exit code 0).
  bool exit_when_last_window_closes = true;
};

class App {
 public:
  // The context must outlive the application.
  App(std::unique_ptr<Backend> backend, const Context& context, AppConfig config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  AppHandle handle() const;
  // Runs setup, the event loop and the run events on this thread; returns the
  // exit code. Once.
  int run();

 private:
  std::shared_ptr<Core> core_;
};

// Texts of the framework's own errors.
std::string not_found_text(std::string_view command);

}  // namespace yolt::webview
