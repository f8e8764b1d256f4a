#pragma once
// The first-run welcome window: its view model and the bodies of its
// commands, each over explicit inputs (the app state, the registry, the
// capture devices, the model folders, the desktop).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "yolt/foundation/clock.hpp"
#include "yolt/platform/audio_endpoints.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/shell.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/welcome/welcome_model_files.hpp"

namespace yolt::window {

// The page's texts, in the order they are written.
struct WelcomeLabels {
  std::string heading;
  std::string lead;
  std::string privacy_title;
  std::string privacy_text;
  std::string models_title;
  std::string models_detail;
  std::string models_bg_hint;
  std::string models_badge;
  std::string mic_title;
  std::string mic_detail;
  std::string mic_badge;
  std::string mic_button;
  std::string name_title;
  std::string name_detail;
  std::string name_placeholder;
  std::string settings_btn;
  std::string done_btn;
  std::string footer;
  friend bool operator==(const WelcomeLabels&, const WelcomeLabels&) = default;
};

struct WelcomeStatus {
  std::string lang;
  std::string version;  // "0.2.5"
  std::string os;       // "Windows"
  bool models_ready = false;
  std::uint32_t models_percent = 0;
  std::optional<bool> mic_allowed;  // none: unknown (never on this platform)
  std::optional<std::string> mic_name;
  std::string your_name;  // as stored
  WelcomeLabels labels;
  friend bool operator==(const WelcomeStatus&, const WelcomeStatus&) = default;
};

// What the status is read from besides the data home.
struct WelcomeSources {
  const platform::Registry& registry;         // the microphone consent
  const platform::AudioEndpoints& endpoints;  // the capture devices
  ModelFolderOf model_folder;                 // where each first-run model lies
};

// Reads the model files, the consent, the devices and settings.json afresh;
// never fails.
WelcomeStatus build_welcome_status(const Yolt& app, const WelcomeSources& sources);
// Compact JSON, keys in the order above.
std::string write_welcome_status(const WelcomeStatus& status);

// `set_welcome_name`: stores the name trimmed (an empty one leaves
// `yourName` out of settings.json); the save's error otherwise.
std::expected<void, platform::SysError> set_welcome_name(const platform::Path& home, std::string_view name,
                                                         const Clock& clock);

inline constexpr std::string_view welcome_marker_name = ".welcome-seen";
// Creates the data home when needed and writes the marker "1\n" whole; the
// process never reads it. Failures are dropped: they never fail a command.
void leave_welcome_marker(const platform::Path& home);

inline constexpr std::string_view microphone_privacy_address = "ms-settings:privacy-microphone";
// `open_mic_settings`: true when the desktop opened the microphone page.
bool open_mic_settings(const platform::Desktop& desktop);

}  // namespace yolt::window
