#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "bridge.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/webview/gtk.hpp"

namespace yolt::webview {
namespace {

bool is_our_page(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view address(uri);
  return address == "about:blank" || !page_path(address).empty();
}

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(GtkOptions options) : options_(options) {
    context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context_, std::string(page_scheme).c_str(), &GtkBackend::on_scheme, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(page_scheme).c_str());
  }

  ~GtkBackend() override {
    {
      std::lock_guard lock(wake_mutex_);
      if (wake_source_ != 0) g_source_remove(wake_source_);
      wake_source_ = 0;
    }
    tearing_down_ = true;
    while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);
    g_object_unref(context_);
  }

  void attach(BackendHost& host) override { host_ = &host; }

  void wake() override {
    std::lock_guard lock(wake_mutex_);
    if (wake_source_ == 0) wake_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkBackend::on_wake, this, nullptr);
  }

  void run_loop(std::move_only_function<void()> ready) override {
    ready();
    gtk_main();
  }

  void stop_loop() override { gtk_main_quit(); }

  Result<void> create_window(std::uint64_t id, const WindowOptions& options) override {
    auto record = std::make_unique<Window>();
    Window* w = record.get();
    w->owner = this;
    w->id = id;
    w->label = options.label;
    w->resizable = options.resizable;

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->window), pixels(options.inner_size.width),
                                pixels(options.inner_size.height));
    if (!options.resizable) {
      fix_size(*w, options.inner_size);
    } else if (options.min_inner_size) {
      GdkGeometry hints{};
      hints.min_width = pixels(options.min_inner_size->width);
      hints.min_height = pixels(options.min_inner_size->height);
      gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    apply_theme(options.theme);

    w->content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(std::string(bridge::page_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, script);
    webkit_user_script_unref(script);
    const std::string signal = fmt::format("script-message-received::{}", bridge::message_handler);
    g_signal_connect(w->content, signal.c_str(), G_CALLBACK(&GtkBackend::on_message), w);
    webkit_user_content_manager_register_script_message_handler(w->content,
                                                                std::string(bridge::message_handler).c_str());

    w->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", w->content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), w);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), w);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));
    g_signal_connect(w->window, "map", G_CALLBACK(&GtkBackend::on_map), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), w);

    windows_.emplace(id, std::move(record));
    webkit_web_view_load_uri(w->view, page_address(options.page).c_str());
    if (options.visible) {
      gtk_widget_show(w->window);
    } else {
      // Realizing gives the hidden window its size, so its page lays itself
      // out at the width it will be shown at before it asks to be shown.
      gtk_widget_realize(w->window);
    }
    return {};
  }

  void close_window(std::uint64_t id) override {
    if (Window* w = find(id)) gtk_widget_destroy(w->window);
  }
  void show(std::uint64_t id) override {
    if (Window* w = find(id)) gtk_widget_show(w->window);
  }
  void hide(std::uint64_t id) override {
    if (Window* w = find(id)) gtk_widget_hide(w->window);
  }
  void unminimize(std::uint64_t id) override {
    if (Window* w = find(id)) gtk_window_deiconify(GTK_WINDOW(w->window));
  }
  void focus(std::uint64_t id) override {
    if (Window* w = find(id)) gtk_window_present(GTK_WINDOW(w->window));
  }
  bool is_visible(std::uint64_t id) override {
    Window* w = find(id);
    return w != nullptr && gtk_widget_get_visible(w->window);
  }
  WindowSize inner_size(std::uint64_t id) override {
    Window* w = find(id);
    if (w == nullptr) return {};
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    return {static_cast<double>(width), static_cast<double>(height)};
  }
  void set_inner_size(std::uint64_t id, WindowSize size) override {
    Window* w = find(id);
    if (w == nullptr) return;
    if (!w->resizable) fix_size(*w, size);
    gtk_window_resize(GTK_WINDOW(w->window), pixels(size.width), pixels(size.height));
  }
  void deliver(std::uint64_t id, const Delivery& delivery) override {
    Window* w = find(id);
    if (w == nullptr) return;
    const std::string script = bridge::delivery_script(delivery);
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  bool set_clipboard_text(std::string_view text) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) return false;
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_store(clipboard);  // lets a clipboard manager keep it after we exit
    return true;
  }

  std::optional<std::string> save_file_dialog(std::uint64_t owner, std::string_view suggested_name,
                                              std::string_view filter_name, std::string_view extension) override {
    Window* parent = find(owner);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, parent ? GTK_WINDOW(parent->window) : nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_current_name(chooser, std::string(suggested_name).c_str());
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, fmt::format("{} (*.{})", filter_name, extension).c_str());
    gtk_file_filter_add_pattern(filter, fmt::format("*.{}", extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter

    // GTK's own overwrite check looks at the name as typed, before the
    // extension is added, so the check is ours, on the name that will be
    // written. Declining it goes back to the chooser, as GTK's does.
    std::optional<std::string> chosen;
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      gchar* name = gtk_file_chooser_get_filename(chooser);
      if (name == nullptr) continue;
      std::string path = name;
      g_free(name);
      // As the Windows dialog does with its default extension: a name typed
      // without one gets it.
      if (!extension.empty() && std::filesystem::path(path).extension().empty()) path += fmt::format(".{}", extension);
      std::error_code error;
      if (!std::filesystem::exists(path, error) || confirm_replace(GTK_WINDOW(dialog), path)) {
        chosen = std::move(path);
        break;
      }
    }
    gtk_widget_destroy(dialog);
    return chosen;
  }

  // The web view's own print operation, without a dialog, to GTK's file
  // printer: its settings name the PDF format and the output file. The
  // printer is found by its name, which GTK translates; GTK never switches
  // our C locale (make_gtk_backend), so the name is the English one.
  void print_to_pdf(std::uint64_t id, const PdfPrint& print, std::move_only_function<void(bool)> done) override {
    Window* w = find(id);
    std::error_code error;
    const std::filesystem::path target = std::filesystem::absolute(print.path, error);
    gchar* uri = error ? nullptr : g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (w == nullptr || uri == nullptr) return done(false);

    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    GtkPaperSize* paper = gtk_paper_size_new_custom("yolt-page", "Yolt", print.width, print.height, GTK_UNIT_POINTS);
    gtk_print_settings_set_paper_size(settings, paper);
    gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
    GtkPageSetup* setup = gtk_page_setup_new();
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, print.top, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup, print.bottom, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(setup, print.left, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup, print.right, GTK_UNIT_POINTS);
    gtk_paper_size_free(paper);
    webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(w->view), TRUE);

    WebKitPrintOperation* operation = webkit_print_operation_new(w->view);
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(settings);
    g_object_unref(setup);
    auto* pending = new PendingPrint{std::move(done), target, false};
    g_signal_connect(operation, "failed", G_CALLBACK(&GtkBackend::on_print_failed), pending);
    g_signal_connect(operation, "finished", G_CALLBACK(&GtkBackend::on_print_finished), pending);
    webkit_print_operation_print(operation);
  }

  // The desktop has no share sheet that takes a file from an application.
  bool show_share_sheet(std::uint64_t, std::string_view, std::string_view) override { return false; }
  bool offers_share_sheet() const override { return false; }

  std::optional<std::string> open_file_dialog(std::uint64_t owner, std::string_view title,
                                              const std::vector<FileFilter>& filters) override {
    Window* parent = find(owner);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        std::string(title).c_str(), parent ? GTK_WINDOW(parent->window) : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (const FileFilter& entry : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, entry.name.c_str());
      std::string_view patterns = entry.patterns;
      while (!patterns.empty()) {
        const auto end = patterns.find(';');
        gtk_file_filter_add_pattern(filter, any_case_pattern(patterns.substr(0, end)).c_str());
        patterns = end == std::string_view::npos ? std::string_view() : patterns.substr(end + 1);
      }
      gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
    }
    return run_file_dialog(dialog);
  }

 private:
  // Asks over the Save dialog whether the existing file may be replaced, in
  // the words of GTK's own question; true for "Replace".
  static bool confirm_replace(GtkWindow* over, const std::string& path) {
    const std::filesystem::path file(path);
    GtkWidget* ask = gtk_message_dialog_new(
        over, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "A file named “%s” already exists.  Do you want to replace it?", file.filename().c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(ask), "The file already exists in “%s”.  Replacing it will overwrite its contents.",
        file.parent_path().filename().c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(ask), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_ACCEPT);
    const bool replace = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_ACCEPT;
    gtk_widget_destroy(ask);
    return replace;
  }

  // Runs the dialog modally and destroys it: the chosen file, or none.
  static std::optional<std::string> run_file_dialog(GtkWidget* dialog) {
    std::optional<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        chosen = name;
        g_free(name);
      }
    }
    gtk_widget_destroy(dialog);
    return chosen;
  }

  // GTK's patterns are case-sensitive, the Windows filters are not: "*.wav"
  // becomes "*.[wW][aA][vV]". On Windows "*.*" matches every name, also one
  // without a dot.
  static std::string any_case_pattern(std::string_view pattern) {
    if (pattern == "*.*") return "*";
    std::string out;
    for (const char c : pattern) {
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower >= 'a' && lower <= 'z') {
        out += '[';
        out += lower;
        out += static_cast<char>(lower - 'a' + 'A');
        out += ']';
      } else {
        out += c;
      }
    }
    return out;
  }

  struct PendingPrint {
    std::move_only_function<void(bool)> done;
    std::filesystem::path target;
    bool failed = false;
  };

  static void on_print_failed(WebKitPrintOperation*, GError*, gpointer data) {
    static_cast<PendingPrint*>(data)->failed = true;
  }

  // "finished" comes after a failure too, once per operation.
  static void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
    std::unique_ptr<PendingPrint> pending(static_cast<PendingPrint*>(data));
    std::error_code error;
    const bool written = !pending->failed && std::filesystem::is_regular_file(pending->target, error);
    g_object_unref(operation);
    pending->done(written);
  }

  struct Window {
    GtkBackend* owner = nullptr;
    std::uint64_t id = 0;
    std::string label;
    bool resizable = true;
    bool traced_shown = false;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
  };

  static int pixels(double logical) { return static_cast<int>(logical + 0.5); }

  // GTK gives a window it may not resize the natural size of its content,
  // and the web view's natural height is its document's, so such a window
  // would grow past (or never shrink to) the size asked. A window held at
  // one size by equal minimum and maximum hints takes exactly that size and
  // still cannot be resized by the user.
  static void fix_size(Window& w, WindowSize size) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = pixels(size.width);
    hints.min_height = hints.max_height = pixels(size.height);
    gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }

  Window* find(std::uint64_t id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  static void apply_theme(WindowTheme theme) {
    if (theme == WindowTheme::system) return;
    // GTK keeps the dark preference for the whole application; our windows
    // all take the app state's one theme.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 theme == WindowTheme::dark ? TRUE : FALSE, nullptr);
  }

  static gboolean on_wake(gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    {
      std::lock_guard lock(backend->wake_mutex_);
      backend->wake_source_ = 0;
    }
    backend->host_->run_queued();
    return G_SOURCE_REMOVE;
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    const PageResponse page = backend->host_->serve(webkit_uri_scheme_request_get_uri(request));
    // The bytes are the program's own tables, which live as long as it does.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(page.bytes.data(), static_cast<gssize>(page.bytes.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.bytes.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
    // The engine wants the bare MIME type (a stylesheet "text/css; charset=utf-8"
    // fails its check); the charset goes in the Content-Type header.
    const std::string_view mime = page.content_type.substr(0, page.content_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(page.content_type).c_str());
    for (const auto& [name, value] : page.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Only our own pages may send commands.
    if (!is_our_page(webkit_web_view_get_uri(w->view))) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const std::string message = text != nullptr ? text : "";
    g_free(text);
    w->owner->host_->page_message(w->id, message);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      // The windows show our pages only; links leave through page commands.
      if (!is_our_page(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
      const char* uri = webkit_web_view_get_uri(view);
      w->owner->trace(fmt::format("webview: loaded {} {}", w->label, uri != nullptr ? uri : ""));
    }
  }

  static void on_map(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->traced_shown) {
      w->traced_shown = true;
      w->owner->trace(fmt::format("webview: shown {}", w->label));
    }
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    GtkBackend* backend = w->owner;
    const std::uint64_t id = w->id;
    g_object_unref(w->content);
    backend->windows_.erase(id);  // `w` is gone from here on
    if (!backend->tearing_down_) backend->host_->window_closed(id);
  }

  void trace(std::string_view line) const {
    if (options_.trace_file) (void)platform::append_to_file(*options_.trace_file, fmt::format("{}\n", line));
  }

  GtkOptions options_;
  BackendHost* host_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::map<std::uint64_t, std::unique_ptr<Window>> windows_;
  bool tearing_down_ = false;
  std::mutex wake_mutex_;
  guint wake_source_ = 0;
};

}  // namespace

Result<std::unique_ptr<Backend>> make_gtk_backend(GtkOptions options) {
  // Our texts and numbers are formatted by our own code; GTK must not switch
  // the C locale under it.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(WebviewError{"cannot open the display"});
  return std::unique_ptr<Backend>(std::make_unique<GtkBackend>(options));
}

}  // namespace yolt::webview
