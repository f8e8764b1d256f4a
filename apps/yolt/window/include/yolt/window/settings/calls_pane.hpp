#pragma once
// The settings window's calls pane: its view model, built from settings.json,
// the capture devices, the microphone consent and the first-run model files,
// and the change request its controls send.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/prefs/settings_changes.hpp"
#include "yolt/platform/audio_endpoints.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/commands/models_shapes.hpp"
#include "yolt/window/welcome/welcome_model_files.hpp"

namespace yolt::window {

// ---- The view model --------------------------------------------------------

// While the first-run models are not all on disk.
struct CallsDownload {
  std::string line;  // "Downloading the model, 42%"
  double share = 0;  // 0 to 0.99
  std::string hint;
  std::string try_again;
  friend bool operator==(const CallsDownload&, const CallsDownload&) = default;
};

// While the system refuses the microphone.
struct BlockedCard {
  std::string title;
  std::string text;
  std::string state;
  std::string how;
  std::string button;
  std::string open;  // the settings address, not looked up
  friend bool operator==(const BlockedCard&, const BlockedCard&) = default;
};

struct CallAppRow {
  std::string id;
  std::string name;
  CallPolicy policy = CallPolicy::default_policy;
  // The note under the name and the link that shows the notice again, only
  // for an app whose recording notice is hidden.
  std::optional<std::vector<std::string>> no_pill;
  friend bool operator==(const CallAppRow&, const CallAppRow&) = default;
};

struct CallsPane {
  std::string lang;
  std::optional<CallsDownload> download;
  std::optional<BlockedCard> blocked;
  std::string when;
  std::vector<KeyedChoice> starts;
  StartWhen start = StartWhen::ask;
  std::string consent;
  TitleText pill;
  std::vector<KeyedChoice> pills;
  PillMode pill_setting = PillMode::few_seconds;
  std::string microphone;
  std::vector<KeyedChoice> microphones;  // the system default's key is none
  std::uint64_t mic_chosen = 0;
  std::string call_apps;
  std::string no_apps;
  std::vector<CallAppRow> apps;
  std::vector<KeyedChoice> policies;
  std::string other_apps;
  std::optional<std::string> only_listed;  // only while other apps are never noted
  std::vector<KeyedChoice> others;
  OtherAppsPolicy other = OtherAppsPolicy::default_policy;
  std::string footer;
  friend bool operator==(const CallsPane&, const CallsPane&) = default;
};

// What the pane is read from besides settings.json in the data home.
struct CallsPaneSources {
  const platform::Registry& registry;         // the microphone consent
  const platform::AudioEndpoints& endpoints;  // the capture devices
  ModelFolderOf model_folder;                 // where each first-run model lies
};

// Reads everything afresh; never fails.
CallsPane build_calls_pane(const Yolt& app, const CallsPaneSources& sources);
// Compact JSON, keys in the order of the record.
void write_calls_pane(const CallsPane& pane, std::string& out);

// ---- The change request ----------------------------------------------------

// An object tagged by "change" ("start", "pill", "microphone", "policy",
// "otherApps", "showPill") with the variant's fields beside the tag, other
// keys ignored; or an array of the tag and the fields in order. Fails with
// the JSON reader's message; the request is named `Change` in it.
json::Result<CallsChange> read_calls_change(const json::Value& value);

}  // namespace yolt::window
