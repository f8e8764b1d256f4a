#pragma once
// The settings window's notes pane: its view model, built afresh from
// settings.json, the engine's download record and the model files on disk,
// and the change request its controls send.

#include <optional>
#include <string>
#include <vector>

#include "depotrix/hardware_probe.hpp"
#include "yolt/foundation/json.hpp"
#include "yolt/core/prefs/settings_changes.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/commands/models_shapes.hpp"

namespace yolt::window {

// ---- The view model --------------------------------------------------------

struct SpeedTier {
  std::string_view tier;  // "fast", "good", "slow", "unusable"
  std::string label;
  friend bool operator==(const SpeedTier&, const SpeedTier&) = default;
};

struct NotesModelBlock {
  std::string title;
  std::vector<KeyedChoice> choices;
  std::string chosen;
  std::string line;
  std::optional<double> share;  // while the chosen model downloads
  std::optional<std::string> try_again;
  std::vector<std::string> unavailable;  // no key when empty
  std::optional<SpeedTier> speed_tier;   // no key while the budget is unknown
  friend bool operator==(const NotesModelBlock&, const NotesModelBlock&) = default;
};

struct InventoryEntry {
  std::string id;
  std::string title;
  bool installed = false;
  bool active = false;
  std::string status_label;
  std::optional<std::string> remove_label;
  friend bool operator==(const InventoryEntry&, const InventoryEntry&) = default;
};

// The API key itself never enters the pane: only whether one is saved.
struct CloudBlock {
  std::string title;
  std::string text;
  std::vector<KeyedChoice> choices;
  std::string provider;
  std::string key_prompt;
  bool has_key = false;
  std::string saved;
  std::string model_prompt;
  std::string model;
  friend bool operator==(const CloudBlock&, const CloudBlock&) = default;
};

struct ExportFolderBlock {
  std::string title;
  std::string action;
  std::string value;
  friend bool operator==(const ExportFolderBlock&, const ExportFolderBlock&) = default;
};

struct DictionaryWord {
  std::string word;
  std::string remove;
  friend bool operator==(const DictionaryWord&, const DictionaryWord&) = default;
};

struct DictionaryBlock {
  std::string title;
  std::string text;
  std::vector<DictionaryWord> words;
  std::string prompt;
  std::string add;
  friend bool operator==(const DictionaryBlock&, const DictionaryBlock&) = default;
};

struct NotesPane {
  std::string lang;
  TitleText your_name;
  std::string name;
  std::string me;
  NotesModelBlock model;
  std::vector<InventoryEntry> models_inventory;
  std::string voice_models_title;
  bool voice_models_ready = false;
  std::string voice_models_status;
  CloudBlock cloud;
  ExportFolderBlock export_folder;
  TitleText keep_audio;
  bool keep = true;
  TitleText names;
  bool names_on = true;
  DictionaryBlock dictionary;  // `names_note` is always null here
  friend bool operator==(const NotesPane&, const NotesPane&) = default;
};
void write_notes_pane(const NotesPane& pane, std::string& out);

// What the pane reads besides the data home: the model store's home and the
// computer's memory budget (unknown when both are 0).
struct NotesModelPlaces {
  platform::Path store_home;
  depotrix::MemoryBudget budget;
};

// Never fails: unreadable files count as missing.
NotesPane build_notes_pane(const Yolt& app, const NotesModelPlaces& places);

// The needs suffix ("(needs 24 GB)") and the speed label of a tier, in the
// pane's language; English for any code but the nine.
std::string needs_suffix(std::string_view language, std::uint32_t gigabytes);
std::string speed_tier_label(std::string_view language, std::string_view tier);
// "fast", "good", "slow" or "unusable" for the chosen model on this budget.
std::string_view speed_tier(ModelChoice chosen, const depotrix::MemoryBudget& budget);

// ---- The change request ----------------------------------------------------

// An object tagged by "kind" with the variant's one field beside it, or the
// array [tag, field]; other keys are ignored. Fails with the JSON reader's
// message.
json::Result<NotesChange> read_notes_change(const json::Value& value);

}  // namespace yolt::window
