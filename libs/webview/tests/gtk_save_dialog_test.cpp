// The GTK backend's Save dialog on a virtual screen, typed into as a user
// does (xdotool): a name typed without its extension that names an existing
// file once the extension is added asks before replacing it. The question is
// read and answered through GTK on the UI thread, one click on its button.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "gtk_child.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/process.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/testing/virtual_screen.hpp"

namespace yolt::webview {
namespace {

using namespace std::chrono_literals;

constexpr PageFile notes_pages[] = {
    {"/notes.html", "text/html; charset=utf-8", "<!doctype html><html><body><h1>Notes</h1></body></html>"},
};

// xdotool on the display; its output, or none when it failed.
std::optional<std::string> xdotool(std::vector<std::string> args) {
  platform::Command command;
  command.program = "xdotool";
  command.args = std::move(args);
  command.env = {{"PATH", "/usr/bin:/bin"}};
  command.output = platform::Stdio::pipe;
  command.error = platform::Stdio::null;
  auto output = platform::run_process(command);
  if (!output || !output->status.success()) return std::nullopt;
  return output->out;
}

// The visible windows of this process, oldest first.
std::vector<std::string> our_windows() {
  std::vector<std::string> ids;
  std::istringstream lines(xdotool({"search", "--onlyvisible", "--pid", std::to_string(::getpid())}).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

// Waits until this process shows a window that is not among `known` (GTK
// may map helper windows of its own beside the dialogs) and gives it.
std::optional<std::string> wait_for_new_window(const std::vector<std::string>& known,
                                               std::chrono::seconds limit = 50s) {
  std::optional<std::string> found;
  platform::eventually(
      [&] {
        for (const std::string& id : our_windows()) {
          if (std::find(known.begin(), known.end(), id) == known.end()) found = id;
        }
        return found.has_value();
      },
      limit);
  return found;
}

bool keys(const std::string& window, std::vector<std::string> then) {
  if (!xdotool({"windowfocus", "--sync", window})) return false;
  return xdotool(std::move(then)).has_value();
}

// The focused text field of the dialog as GTK holds it, read on the UI thread:
// its text and its selection (a completion the field added is selected).
struct NameField {
  std::string text;
  int selected_from = 0;
  int selected_to = 0;
  bool operator==(const NameField&) const = default;
};

std::optional<NameField> name_field(const AppHandle& handle) {
  return handle
      .call_on_ui_thread([]() -> std::optional<NameField> {
        std::optional<NameField> field;
        GList* windows = gtk_window_list_toplevels();
        for (GList* node = windows; node != nullptr; node = node->next) {
          GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(node->data));
          if (focus == nullptr || !GTK_IS_ENTRY(focus)) continue;
          field = NameField{gtk_entry_get_text(GTK_ENTRY(focus))};
          (void)gtk_editable_get_selection_bounds(GTK_EDITABLE(focus), &field->selected_from, &field->selected_to);
        }
        g_list_free(windows);
        return field;
      })
      .value_or(std::nullopt);
}

// On the UI thread: the last shown toplevel that `is_kind` takes, or null.
template <class Kind>
GtkWidget* shown_toplevel(Kind is_kind) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* node = windows; node != nullptr; node = node->next) {
    GtkWidget* widget = GTK_WIDGET(node->data);
    if (gtk_widget_get_mapped(widget) && is_kind(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

GtkWidget* shown_question() {
  return shown_toplevel([](GtkWidget* widget) { return GTK_IS_MESSAGE_DIALOG(widget); });
}

GtkWidget* shown_chooser() {
  return shown_toplevel([](GtkWidget* widget) { return GTK_IS_FILE_CHOOSER_DIALOG(widget); });
}

// The replace question's text while it is shown, read on the UI thread. GTK
// runs the question in a loop of its own, and the UI thread only takes our
// tasks inside a loop: a question seen here is waiting for its answer.
std::optional<std::string> question_text(const AppHandle& handle) {
  return handle
      .call_on_ui_thread([]() -> std::optional<std::string> {
        GtkWidget* question = shown_question();
        if (question == nullptr) return std::nullopt;
        gchar* text = nullptr;
        g_object_get(question, "text", &text, nullptr);
        std::string kept = text != nullptr ? text : "";
        g_free(text);
        return kept;
      })
      .value_or(std::nullopt);
}

// Clicks, on the UI thread, the button of `response` on the dialog `find`
// gives, as the user's click would; false when there is no such button.
bool click(const AppHandle& handle, GtkWidget* (*find)(), GtkResponseType response) {
  return handle
      .call_on_ui_thread([&] {
        GtkWidget* dialog = find();
        GtkWidget* button =
            dialog != nullptr ? gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response) : nullptr;
        if (button == nullptr || !GTK_IS_BUTTON(button)) return false;
        gtk_button_clicked(GTK_BUTTON(button));
        return true;
      })
      .value_or(false);
}

bool question_gone(const AppHandle& handle) {
  return handle.call_on_ui_thread([] { return shown_question() == nullptr; }).value_or(false);
}

enum class Answer { cancel, replace };

// 0 when the dialog went as the test expects; another code says where it failed.
int save_once(const std::string& display, const platform::Path& folder, Answer answer) {
  return testing::run_gtk_child(
      display, GtkOptions{}, notes_pages, "notes.html", [&](const AppHandle& handle, const WindowHandle& window) {
        const auto main_window = wait_for_new_window({});
        if (!main_window) return 3;
        std::optional<std::string> chosen;
        std::atomic<bool> answered{false};
        std::thread dialog([&] {
          chosen = handle.save_file_dialog(window, "Launch - 2025-03-07.md", "Markdown", "md");
          answered = true;
        });
        // The user types the name without its extension over the suggested one.
        const std::string typed = (folder / "notes").string();
        int code = 10;
        const auto chooser = wait_for_new_window({*main_window});
        const auto above_chooser = [&] {
          std::vector<std::string> ids = our_windows();
          std::erase_if(ids, [&](const std::string& id) { return id == *main_window || id == *chooser; });
          return ids;
        };
        // The name field completes what is typed from the folder's listing,
        // which GTK loads in the background: once loaded, it may add the
        // existing file's extension (selected), and a while after the last
        // change it opens its popup of matches. A Return that comes before
        // the popup is taken by the completion, not by the dialog, so it
        // waits until the field shows the typed name, completed or not, with
        // the popup open above the chooser.
        const NameField completed{typed + ".md", static_cast<int>(typed.size()), static_cast<int>(typed.size()) + 3};
        const NameField as_typed{typed, static_cast<int>(typed.size()), static_cast<int>(typed.size())};
        const auto settled = [&] {
          const auto field = name_field(handle);
          return (field == as_typed || field == completed) && above_chooser().size() == 1;
        };
        if (chooser && keys(*chooser, {"key", "ctrl+a"}) && xdotool({"type", "--delay", "20", typed}) &&
            platform::eventually(settled, 20s) && keys(*chooser, {"key", "Return"})) {
          code = 11;  // no question came
          // The question comes at once, or not at all.
          std::optional<std::string> asked;
          if (platform::eventually([&] { return (asked = question_text(handle)).has_value(); }, 20s)) {
            code = 12;  // it names another file than the one with the extension added
            if (*asked == "A file named “notes.md” already exists.  Do you want to replace it?") {
              code = 13;  // the answer did not end the dialog
              // One click answers. Declining goes back to the chooser, which
              // is then cancelled once the question is gone: the chooser's
              // own loop runs by then, so the click reaches it.
              const bool sent = answer == Answer::replace
                                    ? click(handle, shown_question, GTK_RESPONSE_ACCEPT)
                                    : click(handle, shown_question, GTK_RESPONSE_CANCEL) &&
                                          platform::eventually([&] { return question_gone(handle); }, 20s) &&
                                          click(handle, shown_chooser, GTK_RESPONSE_CANCEL);
              if (sent && platform::eventually([&] { return answered.load(); }, 20s)) code = 0;
            }
          }
        }
        // A dialog the test could not drive to its end would never return.
        if (code != 0) std::_Exit(code);
        dialog.join();
        const auto kept = platform::read_whole_file(folder / "notes.md");
        if (code == 0 && answer == Answer::cancel && chosen) code = 20;
        if (code == 0 && answer == Answer::replace && chosen != (folder / "notes.md").string()) code = 21;
        if (code == 0 && (!kept || *kept != "the old notes")) code = 22;  // the dialog itself writes nothing
        return code;
      });
}

TEST(GtkSaveDialog, ANameWithoutItsExtensionAsksBeforeReplacingTheFile) {
  auto screen = platform::VirtualScreen::start();
  if (!screen) GTEST_SKIP() << "Xvfb could not be started (scripts/setup installs it), so no real dialog is tested";
  for (const Answer answer : {Answer::cancel, Answer::replace}) {
    SCOPED_TRACE(answer == Answer::cancel ? "cancelled" : "replaced");
    platform::TempFolder folder;
    ASSERT_TRUE(platform::write_whole_file(folder.path() / "notes.md", "the old notes"));
    EXPECT_EXIT(std::_Exit(save_once(screen->name(), folder.path(), answer)), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace yolt::webview
