#pragma once

// The user's preferences: one record in settings.json in the data home,
// shared with the engine. Nothing is cached: every use loads the file anew,
// and a change is a load, a change in memory and a save of the whole record.
//
// Reading is lenient: a value of the wrong kind falls back to its key's
// default while the rest of the file is kept. Only `muted`, `noAutoUpdate`
// and `settingsTab` are strict: their wrong value, a repeated key or a
// syntax error anywhere makes the whole file read as the defaults.
//
// The record holds the user's cloud API key (`cloud_api_key`), which the
// engine reads from the file: never log or show a Prefs or that field.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/json.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/file_system.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"

namespace yolt {

// ---- Enumerations, each travelling as its fixed text ----------------------

enum class StartWhen { ask, calendar, always, never };
enum class CallPolicy { default_policy, take_notes, ask, never };
enum class OtherAppsPolicy { default_policy, never };
enum class PillMode { few_seconds, whole_call, never };
enum class ModelChoice { fast, balanced, precise };

// The texts of an enumeration's values, value 0 first.
template <class E>
struct EnumTexts;
template <>
struct EnumTexts<StartWhen> {
  static constexpr std::string_view name = "StartWhen";
  static constexpr std::array<std::string_view, 4> texts = {"ask", "calendar", "always", "never"};
};
template <>
struct EnumTexts<CallPolicy> {
  static constexpr std::string_view name = "CallPolicy";
  static constexpr std::array<std::string_view, 4> texts = {"default", "takeNotes", "ask", "never"};
};
template <>
struct EnumTexts<OtherAppsPolicy> {
  static constexpr std::string_view name = "OtherAppsPolicy";
  static constexpr std::array<std::string_view, 2> texts = {"default", "never"};
};
template <>
struct EnumTexts<PillMode> {
  static constexpr std::string_view name = "PillMode";
  static constexpr std::array<std::string_view, 3> texts = {"fewSeconds", "wholeCall", "never"};
};
template <>
struct EnumTexts<ModelChoice> {
  static constexpr std::string_view name = "ModelChoice";
  static constexpr std::array<std::string_view, 3> texts = {"fast", "balanced", "precise"};
};

template <class E>
std::string_view enum_text(E value) {
  return EnumTexts<E>::texts[static_cast<std::size_t>(value)];
}

// The value whose text is exactly `text` (case-sensitive, nothing trimmed).
template <class E>
std::optional<E> parse_enum_text(std::string_view text) {
  const auto& texts = EnumTexts<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// ---- The record -----------------------------------------------------------

// A call app the user has had a call in. Nothing here adds to the list; it
// is written back as it was read.
struct SeenApp {
  std::string id;    // the key of `call_policies` and `no_pill`
  std::string name;  // as shown

  friend bool operator==(const SeenApp&, const SeenApp&) = default;
};

// Fields in the order of the file's keys: the writer writes them in this
// order and the positional form of the file is read in it. The member
// initialisers are the defaults, and the only place they are given.
struct Prefs {
  bool muted = false;                                            // muted
  bool no_auto_update = false;                                   // noAutoUpdate
  std::optional<bool> share_diagnostics;                         // shareDiagnostics; none: not chosen
  std::optional<std::string> settings_tab;                       // settingsTab, any text kept as read
  StartWhen start = StartWhen::ask;                              // start
  std::vector<SeenApp> call_apps;                                // callApps, in stored order
  std::map<std::string, CallPolicy> call_policies;               // callPolicies; absent: "default"
  OtherAppsPolicy other_apps = OtherAppsPolicy::default_policy;  // otherApps
  PillMode recording_pill = PillMode::few_seconds;               // recordingPill
  std::set<std::string> no_pill;                                 // noPill
  std::optional<std::string> microphone;                         // microphone; none: the system default
  bool told_consent = false;                                     // toldConsent
  std::optional<bool> memory;                                    // memory; only false means off
  std::optional<double> memory_paused_until;                     // memoryPausedUntil, seconds since 1970
  std::string your_name;                                         // yourName; empty: not set
  ModelChoice notes_model = ModelChoice::fast;                   // notesModel
  bool keep_audio = true;                                        // keepAudio
  bool no_call_context = false;                                  // noCallContext
  std::vector<std::string> words;                                // words, duplicates kept
  std::optional<std::string> cloud_provider;                     // cloudProvider; none: local
  std::optional<std::string> cloud_api_key;                      // cloudApiKey: a secret
  std::optional<std::string> cloud_model;                        // cloudModel
  std::optional<std::string> calendar_ics_url;                   // calendarIcsUrl
  std::optional<std::string> export_folder;                      // exportFolder

  friend bool operator==(const Prefs&, const Prefs&) = default;
};

// The 24 keys in field order.
inline constexpr std::array<std::string_view, 24> prefs_keys = {
    "muted",        "noAutoUpdate",      "shareDiagnostics", "settingsTab", "start",          "callApps",
    "callPolicies", "otherApps",         "recordingPill",    "noPill",      "microphone",     "toldConsent",
    "memory",       "memoryPausedUntil", "yourName",         "notesModel",  "keepAudio",      "noCallContext",
    "words",        "cloudProvider",     "cloudApiKey",      "cloudModel",  "calendarIcsUrl", "exportFolder"};

inline constexpr std::string_view prefs_file_name = "settings.json";

// ---- Reading --------------------------------------------------------------

// The record from a settings file's bytes, or why the whole file is refused
// (the reason is for tests; every caller takes the defaults instead).
json::Result<Prefs> read_prefs(std::string_view bytes);

// Every field at its default: read_prefs of "{}".
Prefs default_prefs();

// settings.json in `home`, read and parsed anew; the defaults when it is
// missing, unreadable or refused. Never fails, logs nothing, writes nothing.
Prefs load_prefs(const platform::Path& home);

// ---- Writing --------------------------------------------------------------

// Writes `prefs` whole to settings.json in `home` (created with its parents):
// through a new temporary file that is flushed to the disk and renamed over
// the file, the folder flushed so that the rename survives a power cut, then
// the change hook runs. Any failure before the rename removes the temporary
// file and leaves settings.json as it was; a failed flush of the folder is
// returned after the hook has run. On Linux the file is readable by its
// owner only, since it holds the API key. Before the write, leftover
// temporaries of earlier saves (".settings-<pid>-<ns>.json") whose process is
// gone and which are over a minute old are removed.
//
// A settings.json that exists but can't be read as preferences is not
// simply replaced: it is kept beside as "settings.json.unreadable-<ns>" and
// that is logged (with `clock`) in the data home, so a mistyped key never
// costs the user's dictionary, policies or key.
std::expected<void, platform::SysError> save_prefs(const platform::Path& home, const Prefs& prefs, const Clock& clock,
                                                   const platform::FileSystem& files = platform::real_files());

// ---- Shared text rules ----------------------------------------------------

// Removes spaces and tabs (only) from both ends.
std::string_view trim_space_and_tab(std::string_view text);

}  // namespace yolt
