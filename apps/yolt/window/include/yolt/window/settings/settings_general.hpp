#pragma once
// The settings window's general pane and tab list, and the bodies of the
// commands behind them, each over explicit inputs (the data home, the texts,
// the clock, the login item, the windows).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/telemetry/privacy.hpp"
#include "yolt/core/prefs/settings_changes.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/window/commands/models_shapes.hpp"

namespace yolt::window {

// The program's version, shown as "v0.2.5" and in the diagnostic report.
inline constexpr std::string_view program_version = "0.2.5";

// ---- View models -----------------------------------------------------------

struct GeneralPane {
  std::string lang;
  std::string version;  // "v" and the version
  std::string tagline;
  Toggle sound;
  std::optional<Toggle> login;    // always filled here; the page hides a null row
  std::optional<Toggle> updates;  // the same
  std::string check_updates;
  std::string checking_updates;
  std::string up_to_date;  // filled with the version
  std::string cant_check;
  std::string update_to;    // "%@" left for the page: the offered version
  std::string updating_to;  // the same
  Toggle diagnostics;
  TitleText something_wrong;
  std::string copy_report;
  std::string report_copied;
  std::string how;
  std::vector<TitleText> how_lines;
  std::string acknowledgements;
};
void write_general_pane(const GeneralPane& pane, std::string& out);

struct SettingsTabEntry {
  std::string_view key;
  std::string title;
};
struct SettingsTabs {
  std::vector<SettingsTabEntry> tabs;  // the six, in window order
  std::string_view opening;            // the remembered tab, else "calls"
};
void write_settings_tabs(const SettingsTabs& tabs, std::string& out);

// Titles from the base table only.
SettingsTabs build_settings_tabs(const qev::words::Words& words, const Prefs& prefs);

// Reads settings.json anew; never fails. `login_on`: the login item is active.
GeneralPane build_general_pane(const platform::Path& home, const qev::words::Words& words, telemetry::Channel channel,
                               bool login_on);

// `shareDiagnostics` as the consent it stands for.
telemetry::Consent consent_of(std::optional<bool> share_diagnostics);

// ---- The login item -------------------------------------------------------

// Whether the login item at `entry` is on; no entry path: off.
bool login_on(const std::optional<platform::Path>& entry);
// On: adds the item for `engine` when there is none (an existing one is left
// as it is), then approves it. Off: withdraws the approval, which also
// writes nothing when there is no item. Failures are ignored: the pane shows
// what reads back.
void switch_login_item(const std::optional<platform::Path>& entry, bool on, const platform::Path& engine);

// ---- Command bodies --------------------------------------------------------

// The three switches that are one preference each.
enum class GeneralSwitch { sound, updates, diagnostics };
// Loads settings.json, changes the one field, saves; the save's text on failure.
Outcome<void> save_general_switch(const platform::Path& home, GeneralSwitch which, bool on, const Clock& clock,
                                  const platform::FileSystem& files = platform::real_files());

// Stores a tab whose name is exact; anything else, and a failed save, is
// dropped. True when a tab was recognised.
bool remember_settings_tab(const platform::Path& home, std::string_view key, const Clock& clock);

// The size a page's content height gives its window: settings 560 wide and
// 220..820 high, welcome 500 wide and 460..680 high, none for the others.
std::optional<webview::WindowSize> fitted_size(std::string_view label, double height);
// Sizes the window of `label` and shows and focuses it when hidden; the
// window's own failures are ignored. Fails only when there is no such window.
Outcome<void> fit_window(const webview::AppHandle& app, std::string_view label, double height);

// The counted facts of the diagnostic report: meetings, known voices, memory.
std::vector<std::pair<std::string, std::string>> report_facts(const platform::Path& home, double now);

// The diagnostic report as it goes to the clipboard: the version, the
// Windows line, the facts and the activity log, lines ending in CR LF.
std::string report_for_clipboard(const platform::Path& home, double now, std::string_view windows_line);

struct Acknowledgements {
  std::string title;
  std::string text;
  std::string done;
};
void write_acknowledgements(const Acknowledgements& ack, std::string& out);
// The notice files shipped beside the program, in this order.
inline constexpr std::array<std::string_view, 6> notice_files = {"Acknowledgements.txt",
                                                                 "onnxruntime-LICENSE.txt",
                                                                 "onnxruntime-ThirdPartyNotices.txt",
                                                                 "llama.cpp-LICENSE.txt",
                                                                 "NOTICES.txt",
                                                                 "OFL.txt"};
// The notice files of `folder` that can be read, joined by a rule line.
Acknowledgements build_acknowledgements(const platform::Path& folder, const qev::words::Words& words);
// The program's folder, "." when unknown.
platform::Path program_folder(const std::optional<platform::Path>& program);

}  // namespace yolt::window
