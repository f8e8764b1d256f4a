#pragma once
// The settings window's general pane and tab list, and the bodies of the
// commands behind them, each over explicit inputs (the data home, the texts,
// the clock, the registry, the windows, the clipboard).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/clock.hpp"
#include "yolt/core/prefs.hpp"
#include "yolt/core/privacy.hpp"
#include "yolt/core/settings_changes.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/window/models_shapes.hpp"

namespace yolt::window {

// The program's version, shown as "v0.2.5" and in the diagnostic report.
inline constexpr std::string_view program_version = "0.2.5";
// The engine's file name beside this program.
inline constexpr std::string_view engine_file_name = "Yolt.exe";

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
  std::string up_to_date;   // filled with the version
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

// Reads settings.json and the login item anew; never fails.
GeneralPane build_general_pane(const platform::Path& home, const qev::words::Words& words,
                               telemetry::Channel channel, const platform::Registry& registry);

// `shareDiagnostics` as the consent it stands for.
telemetry::Consent consent_of(std::optional<bool> share_diagnostics);

// ---- The login item --------------------------------------------------------

inline constexpr std::string_view run_key = R"(Software\Microsoft\Windows\CurrentVersion\Run)";
inline constexpr std::string_view startup_approved_key =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";
inline constexpr std::string_view login_item_name = "Yolt";

// The Run value's command line; none when missing, not text or longer than
// 512 bytes of UTF-16.
std::optional<std::string> read_login_item(const platform::Registry& registry);
// A Run value that the StartupApproved value does not mark disabled (an odd
// first byte); an unreadable or empty mark counts as enabled.
bool login_item_active(const platform::Registry& registry);
// The engine beside `program` (the engine's bare name when unknown), quoted,
// then " --background".
std::string login_command_line(const std::optional<platform::Path>& program);
// On: writes the Run value only when there is none, then marks it enabled.
// Off: marks it disabled with the time `now`. Registry failures are ignored:
// the pane shows what reads back.
void set_login_item(platform::Registry& registry, bool on, double now,
                    const std::optional<platform::Path>& program);
// 03 00 00 00 and `now` as a Windows file time, 8 bytes little-endian.
std::vector<std::uint8_t> disabled_login_mark(double now);

// ---- Command bodies --------------------------------------------------------

// The three switches that are one preference each.
enum class GeneralSwitch { sound, updates, diagnostics };
// Loads settings.json, changes the one field, saves; the save's text on failure.
Outcome<void> save_general_switch(const platform::Path& home, GeneralSwitch which, bool on, const Clock& clock);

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
inline constexpr std::array<std::string_view, 6> notice_files = {
    "Acknowledgements.txt",  "onnxruntime-LICENSE.txt", "onnxruntime-ThirdPartyNotices.txt",
    "llama.cpp-LICENSE.txt", "NOTICES.txt",             "OFL.txt"};
// The notice files of `folder` that can be read, joined by a rule line.
Acknowledgements build_acknowledgements(const platform::Path& folder, const qev::words::Words& words);
// The program's folder, "." when unknown.
platform::Path program_folder(const std::optional<platform::Path>& program);

// What the engine's update check answered.
struct UpdateCheck {
  std::string current;
  std::optional<std::string> available;
};
void write_update_check(const UpdateCheck& check, std::string& out);

}  // namespace yolt::window
