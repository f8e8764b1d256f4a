/*
 * Supplies the general page of the settings window and the tab bar, together with the commands
 * behind them: saving switches, the login item, sizing windows, the diagnostic report and the
 * acknowledgements. The build functions gather preferences and translated texts into plain
 * structs, and the write functions turn those structs into JSON. Nothing is cached here, so each
 * command loads the preferences afresh, and a saved switch shows up when the pane is next built.
 * Preferences that are stored as negatives are turned round both when the pane is built and when a
 * switch is saved.
 */
#include "yolt/window/settings/settings_general.hpp"

#include <algorithm>
#include <cmath>

#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/telemetry/report.hpp"
#include "yolt/platform/utf8.hpp"
#include "yolt/window/startup/login_item.hpp"

namespace yolt::window {

using qev::words::localize;
using qev::words::localize_base;

namespace {

void write_toggle_member(Members& m, std::string_view key, const Toggle& toggle) {
  m.value(key, [&](std::string& out) { write_toggle(toggle, out); });
}

void write_optional_toggle(Members& m, std::string_view key, const std::optional<Toggle>& toggle) {
  m.optional_value(key, toggle, [](const Toggle& t, std::string& out) { write_toggle(t, out); });
}

}  // namespace

void write_general_pane(const GeneralPane& pane, std::string& out) {
  Members m(out);
  m.text("lang", pane.lang);
  m.text("version", pane.version);
  m.text("tagline", pane.tagline);
  write_toggle_member(m, "sound", pane.sound);
  write_optional_toggle(m, "login", pane.login);
  write_optional_toggle(m, "updates", pane.updates);
  m.text("check_updates", pane.check_updates);
  m.text("checking_updates", pane.checking_updates);
  m.text("up_to_date", pane.up_to_date);
  m.text("cant_check", pane.cant_check);
  m.text("update_to", pane.update_to);
  m.text("updating_to", pane.updating_to);
  write_toggle_member(m, "diagnostics", pane.diagnostics);
  m.value("something_wrong", [&](std::string& o) { write_title_text(pane.something_wrong, o); });
  m.text("copy_report", pane.copy_report);
  m.text("report_copied", pane.report_copied);
  m.text("how", pane.how);
  write_title_texts(m, "how_lines", pane.how_lines);
  m.text("acknowledgements", pane.acknowledgements);
  m.close();
}

void write_settings_tabs(const SettingsTabs& tabs, std::string& out) {
  Members m(out);
  m.value("tabs", [&](std::string& o) {
    o.push_back('[');
    for (std::size_t i = 0; i < tabs.tabs.size(); ++i) {
      if (i > 0) o.push_back(',');
      Members tab(o);
      tab.text("key", tabs.tabs[i].key);
      tab.text("title", tabs.tabs[i].title);
      tab.close();
    }
    o.push_back(']');
  });
  m.text("opening", tabs.opening);
  m.close();
}

// Keys and titles are paired by index, so the six titles must follow the order of the SettingsTab
// texts, and a new tab needs a title here or the loop reads past the array.
SettingsTabs build_settings_tabs(const qev::words::Words& words, const Prefs& prefs) {
  static constexpr std::array<std::string_view, 6> titles = {"Calls",  "Notes",   "Memory",
                                                             "Agents", "Devices", "General"};
  SettingsTabs tabs;
  const auto& keys = EnumTexts<SettingsTab>::texts;
  for (std::size_t i = 0; i < keys.size(); ++i) tabs.tabs.push_back({keys[i], localize_base(words, titles[i])});
  // The first tab is the default. A saved name that no longer parses leaves it in place, so an old
  // preference cannot open a tab that does not exist.
  tabs.opening = keys[0];
  if (prefs.settings_tab) {
    if (auto tab = parse_settings_tab(*prefs.settings_tab)) tabs.opening = enum_text(*tab);
  }
  return tabs;
}

GeneralPane build_general_pane(const platform::Path& home, const qev::words::Words& words, telemetry::Channel channel,
                               bool login_on) {
  const Prefs prefs = load_prefs(home);
  const DiagnosticsRow row = diagnostics_row(channel, consent_of(prefs.share_diagnostics), words);
  const PrivacyPage privacy = privacy_page(channel, 0, words);

  GeneralPane pane;
  pane.lang = words.language;
  pane.version = "v" + std::string(program_version);
  pane.tagline = localize(words, "Notes of your calls, on this Mac");
  // The toggle shows "on" while the preference stores "muted", so the value is negated;
  // save_general_switch does the reverse. Automatic updates work the same way.
  pane.sound = {localize(words, "Sound"), std::nullopt, !prefs.muted};
  // The login state is handed in by the caller because it comes from the login item and not from
  // the preferences.
  pane.login = Toggle{localize(words, "Open at Login"), std::nullopt, login_on};
  pane.updates = Toggle{localize(words, "Update Automatically"), std::nullopt, !prefs.no_auto_update};
  pane.check_updates = localize(words, "Check for Updates");
  pane.checking_updates = localize(words, "Checking for Updates…");
  pane.up_to_date = localize(words, "Yolt %@ is up to date", {program_version});
  pane.cant_check = localize(words, "Can't check now, try later");
  pane.update_to = localize(words, "Update to Yolt %@");
  pane.updating_to = localize(words, "Updating to Yolt %@…");

  std::string explanation;
  // Joins the lines with single spaces. The space is added only once there is text, so none leads.
  for (const auto& line : row.lines) {
    if (!explanation.empty()) explanation.push_back(' ');
    explanation += line;
  }
  pane.diagnostics = {row.title, std::move(explanation), row.on};
  pane.something_wrong = {localize(words, "Something wrong?"), localize(words, "No words from your calls are in it")};
  pane.copy_report = localize(words, "Copy Diagnostic Report");
  pane.report_copied = localize(words, "REPORT COPIED");
  pane.how = localize(words, "How Yolt works");

  pane.how_lines.push_back({localize(words, "No bot in the call"),
                            localize(words,
                                     "Yolt hears your microphone and the Mac's sound. Nobody joins the call; tell "
                                     "the others you take notes.")});
  pane.how_lines.push_back({privacy.overview.title, privacy.overview.text});
  // The diagnostics line is picked out of the privacy page by its translated title, so both sides
  // must use the same language and wording. If no title matches, the list simply goes without that
  // entry.
  const std::string diagnostics_title = localize(words, diagnostics_line_title(channel));
  for (const auto& line : privacy.online) {
    if (line.title == diagnostics_title) pane.how_lines.push_back({line.title, line.text});
  }
  pane.how_lines.push_back({localize(words, "Voices it knows"),
                            localize(words,
                                     "Name a voice once; Yolt keeps a print of it on this Mac and knows it in the "
                                     "next call.")});
  pane.acknowledgements = localize(words, "Acknowledgements…");
  return pane;
}

// Keeps "never asked" apart from "refused": no stored value gives unset, and a stored false gives
// off. Once save_general_switch has stored an answer, the value is no longer unset.
telemetry::Consent consent_of(std::optional<bool> share_diagnostics) {
  if (!share_diagnostics) return telemetry::Consent::unset;
  return *share_diagnostics ? telemetry::Consent::on : telemetry::Consent::off;
}

// ---- The login item -------------------------------------------------------

bool login_on(const std::optional<platform::Path>& entry) { return entry && login_item_active(*entry); }

// The item must exist before it can be enabled, so it is added first when turning on. An item
// already there keeps its command line. Turning off only disables the item and does not delete it,
// and without an entry path nothing happens.
void switch_login_item(const std::optional<platform::Path>& entry, bool on, const platform::Path& engine) {
  if (!entry) return;
  if (on && !read_login_item(*entry)) add_login_item(*entry, login_command_line(engine));
  set_login_item_enabled(*entry, on);
}

// ---- Command bodies --------------------------------------------------------

Outcome<void> save_general_switch(const platform::Path& home, GeneralSwitch which, bool on, const Clock& clock,
                                  const platform::FileSystem& files) {
  // All preferences are loaded, one is changed and the whole set is written back, so the others
  // keep their values. A failed save returns its message to the caller.
  Prefs prefs = load_prefs(home);
  switch (which) {
    case GeneralSwitch::sound: prefs.muted = !on; break;
    case GeneralSwitch::updates: prefs.no_auto_update = !on; break;
    case GeneralSwitch::diagnostics: prefs.share_diagnostics = on; break;
  }
  if (auto saved = save_prefs(home, prefs, clock, files); !saved) return std::unexpected(saved.error().display());
  return {};
}

// The result tells whether the key names a tab, not whether it was stored; the outcome of the
// write is dropped on purpose, as the remembered tab is only a convenience.
bool remember_settings_tab(const platform::Path& home, std::string_view key, const Clock& clock) {
  const auto tab = parse_settings_tab(key);
  if (!tab) return false;
  (void)set_settings_tab(home, *tab, clock);
  return true;
}

// The width is fixed for each window and only the height follows the content, within bounds. For
// "main" a height of 100 becomes 220, 500 stays, and 900 becomes 820. Other labels give no size,
// and fit_window then leaves theirs alone.
std::optional<webview::WindowSize> fitted_size(std::string_view label, double height) {
  if (label == "main") return webview::WindowSize{560.0, std::min(820.0, std::max(220.0, height))};
  if (label == "welcome") return webview::WindowSize{500.0, std::min(680.0, std::max(460.0, height))};
  return std::nullopt;
}

Outcome<void> fit_window(const webview::AppHandle& app, std::string_view label, double height) {
  const auto window = app.window(label);
  if (!window) return std::unexpected("no window labelled `" + std::string(label) + "`");
  // The size is set before the window is shown, so it does not appear at its old size and then
  // jump.
  if (const auto size = fitted_size(label, height)) (void)window->set_inner_size(*size);
  // Only a hidden window is shown and given focus. One already visible may be fitted again as its
  // content changes without pulling focus from another program.
  if (window->is_visible() == false) {
    (void)window->show();
    (void)window->set_focus();
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> report_facts(const platform::Path& home, double now) {
  const Prefs prefs = load_prefs(home);
  std::string memory = "on";
  // Off wins over a pause. The pause counts only while its end lies after `now`: with an end of
  // 100 and a `now` of 100 the memory is "on" again.
  if (prefs.memory == false) {
    memory = "off";
  } else if (prefs.memory_paused_until && *prefs.memory_paused_until > now) {
    memory = "paused";
  }
  return {
      {"meetings", std::to_string(list_meeting_ids(home).size())},
      {"known voices", std::to_string(load_people(home).size())},
      {"memory", memory},
  };
}

// Takes counts and the memory state from report_facts, adds the activity log, and turns the
// finished report into clipboard text with Windows line ends.
std::string report_for_clipboard(const platform::Path& home, double now, std::string_view windows_line) {
  std::vector<telemetry::ReportFact> facts;
  for (auto& [key, value] : report_facts(home, now)) facts.push_back({std::move(key), std::move(value)});
  const std::string report =
      telemetry::diagnostic_report(program_version, windows_line, std::move(facts), telemetry::read_activity_log(home));
  std::string out;
  // Leaves room for one added character in every 32. This is only an estimate; with more line
  // breaks the string grows by itself.
  out.reserve(report.size() + report.size() / 32);
  for (const char c : report) {
    // Puts a carriage return before each line feed, so "a\nb" becomes "a\r\nb".
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

void write_acknowledgements(const Acknowledgements& ack, std::string& out) {
  Members m(out);
  m.text("title", ack.title);
  m.text("text", ack.text);
  m.text("done", ack.done);
  m.close();
}

platform::Path program_folder(const std::optional<platform::Path>& program) {
  // A bare file name such as "yolt.exe" has no parent, and an unknown program has no path at all;
  // both lead to the current folder.
  if (program && program->has_parent_path()) return program->parent_path();
  return ".";
}

Acknowledgements build_acknowledgements(const platform::Path& folder, const qev::words::Words& words) {
  const std::string separator = "\n\n" + std::string(64, '=') + "\n\n";
  Acknowledgements ack;
  bool first = true;
  for (const auto name : notice_files) {
    auto text = platform::read_whole_file(folder / std::string(name));
    // A notice that cannot be read is skipped, and the rest are still shown.
    if (!text) continue;
    // The separator goes between the notices that were read, so a skipped first file leaves no
    // rule at the top. The flag is used instead of testing the text, since a file that was read
    // may be empty.
    if (!first) ack.text += separator;
    first = false;
    // The files may hold bytes that are not valid UTF-8, and the text is later written as JSON, so
    // it is converted first.
    ack.text += platform::lossy_utf8(*text);
  }
  ack.title = localize_base(words, "Acknowledgements");
  ack.done = localize_base(words, "Done");
  return ack;
}

}  // namespace yolt::window
