#pragma once

// The changes the settings panes send, each applied as one load of the
// preferences, one change and one save. A change that changes nothing is
// still saved (and the change hook still runs). There is no lock between the
// load and the save: of two overlapping changes the one saved last wins.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qev/audio/windows.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {

// ---- The notes pane -------------------------------------------------------

// One notes setting. Its page form is {"kind": ..., <payload>}, read by the
// page-command layer.
struct NotesChange {
  struct YourName {
    std::string name;
  };  // "yourName", name
  struct Model {
    std::string id;
  };  // "model", id
  struct KeepAudio {
    bool on = true;
  };  // "keepAudio", on
  struct Names {
    bool on = true;
  };  // "names", on
  struct AddWord {
    std::string word;
  };  // "addWord", word
  struct RemoveWord {
    std::string word;
  };  // "removeWord", word
  struct CloudProvider {
    std::string provider;
  };  // "cloudProvider", provider
  struct CloudApiKey {
    std::string key;
  };  // "cloudApiKey", key (a secret)
  struct CloudModel {
    std::string model;
  };  // "cloudModel", model

  std::variant<YourName, Model, KeepAudio, Names, AddWord, RemoveWord, CloudProvider, CloudApiKey, CloudModel> change;
};

// The cloud providers as stored; none is the local notes engine.
inline constexpr std::array<std::string_view, 3> cloud_providers = {"openai", "mistral", "anthropic"};

struct NotesChangeResult {
  Prefs prefs;                 // as saved
  bool model_changed = false;  // `notes_model` differs from before the change
};

// Unknown model texts, empty or repeated words and unknown providers are not
// errors; the only error is the save's.
std::expected<NotesChangeResult, platform::SysError> apply_notes_change(
    const platform::Path& home, NotesChange change, const Clock& clock,
    const platform::FileSystem& files = platform::real_files());

// ---- The calls pane -------------------------------------------------------

// One calls setting. Its page form is {"change": ..., <payload>}.
struct CallsChange {
  struct Start {
    StartWhen start = StartWhen::ask;
  };  // "start"
  struct Pill {
    PillMode pill = PillMode::few_seconds;
  };  // "pill"
  struct Microphone {
    std::optional<std::string> id;
  };  // "microphone"; none: the default
  struct Policy {
    std::string id;
    CallPolicy policy = CallPolicy::default_policy;
  };  // "policy"
  struct OtherApps {
    OtherAppsPolicy other_apps = OtherAppsPolicy::default_policy;
  };  // "otherApps"
  struct ShowPill {
    std::string id;
    bool shows = true;
  };  // "showPill"

  std::variant<Start, Pill, Microphone, Policy, OtherApps, ShowPill> change;
};

struct CallsChangeResult {
  Prefs prefs;                     // as saved
  bool show_consent_note = false;  // true the first time "always" is chosen
};

std::expected<CallsChangeResult, platform::SysError> apply_calls_change(const platform::Path& home, CallsChange change,
                                                                        const Clock& clock);

// One entry of the pane's microphone list.
struct MicChoice {
  // The system's default microphone, with the name of the first device
  // listed (none when there is no device).
  struct SystemDefault {
    std::optional<std::string> name;
    friend bool operator==(const SystemDefault&, const SystemDefault&) = default;
  };
  struct Device {
    std::string id;
    std::string name;
    friend bool operator==(const Device&, const Device&) = default;
  };
  // The saved microphone, which no present device has.
  struct Unplugged {
    std::string id;
    friend bool operator==(const Unplugged&, const Unplugged&) = default;
  };

  std::variant<SystemDefault, Device, Unplugged> choice;
  friend bool operator==(const MicChoice&, const MicChoice&) = default;
};

struct AppRow {
  std::string id;
  std::string name;
  bool pill_hidden = false;                        // the id is in `no_pill`
  CallPolicy policy = CallPolicy::default_policy;  // the app's entry, else "default"
  friend bool operator==(const AppRow&, const AppRow&) = default;
};

// The calls pane before its texts are looked up.
struct CallsPaneCore {
  std::vector<std::string> settings_links;  // "ms-settings:privacy-microphone" when refused
  std::vector<StartWhen> start_choices;
  StartWhen start_shown = StartWhen::ask;
  std::vector<MicChoice> microphones;
  std::size_t chosen_microphone = 0;  // index into `microphones`
  std::vector<AppRow> apps;
  OtherAppsPolicy other_apps = OtherAppsPolicy::default_policy;
  PillMode recording_pill = PillMode::few_seconds;
};

inline constexpr std::string_view microphone_settings_link = "ms-settings:privacy-microphone";

// The English title of each start choice, for the text tables.
struct StartChoiceTitle {
  StartWhen start;
  std::string_view title;
};
inline constexpr std::array<StartChoiceTitle, 4> start_choice_titles = {{
    {StartWhen::ask, "Ask me"},
    {StartWhen::calendar, "Start for calendar meetings"},
    {StartWhen::always, "Start for every call"},
    {StartWhen::never, "Only when I ask"},
}};
std::string_view start_choice_title(StartWhen start);

// Apps never listed as call apps: this product's engine, Windows' own input,
// voice and recording tools, dictation, assistants, recording and audio
// tools, another note taker. Compared without regard to ASCII case.
inline constexpr std::array<std::string_view, 24> excluded_call_apps = {
    "yolt.exe",
    "textinputhost.exe",
    "voiceaccess.exe",
    "MicrosoftWindows.Client.CBS_cw5n1h2txyewy",
    "Microsoft.WindowsSoundRecorder_8wekyb3d8bbwe",
    "soundrec.exe",
    "wispr flow.exe",
    "superwhisper.exe",
    "talon.exe",
    "natspeak.exe",
    "chatgpt.exe",
    "claude.exe",
    "obs64.exe",
    "obs32.exe",
    "audacity.exe",
    "loom.exe",
    "krisp.exe",
    "nvidia broadcast.exe",
    "voicemeeter.exe",
    "voicemeeterpro.exe",
    "voicemeeter8.exe",
    "voicemeeter8x64.exe",
    "granola.exe",
    "reaper.exe",
};

// Reads no file and never fails: the caller loads the preferences and asks
// the system for the devices (their order kept) and the consent.
CallsPaneCore calls_pane_core(const Prefs& prefs, const std::vector<qev::audio::CaptureDevice>& devices,
                              bool microphone_allowed);

// ---- The settings tab -----------------------------------------------------

// The tabs in window order; `settingsTab` stores the name.
enum class SettingsTab { calls, notes, memory, agents, devices, general };
template <>
struct EnumTexts<SettingsTab> {
  static constexpr std::string_view name = "SettingsTab";
  static constexpr std::array<std::string_view, 6> texts = {"calls", "notes", "memory", "agents", "devices", "general"};
};

// The tab whose name is exactly `text`, or none.
std::optional<SettingsTab> parse_settings_tab(std::string_view text);

// Stores the tab; the record as saved, or the save's error.
std::expected<Prefs, platform::SysError> set_settings_tab(const platform::Path& home, SettingsTab tab,
                                                          const Clock& clock);

}  // namespace yolt
