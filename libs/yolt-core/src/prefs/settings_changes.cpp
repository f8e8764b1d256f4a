// The notes and calls panes' changes, the calls pane core and the tab.

#include <algorithm>

#include "yolt/core/prefs/settings_changes.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt {
namespace {

// Joins several lambdas into one callable whose overloads std::visit picks from by the type held.
// An alternative without a matching lambda fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The trimmed text, or none when nothing is left.
std::optional<std::string> trimmed_or_none(std::string_view text) {
  const auto t = trim_white_space_keeping_zwsp(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Matches trimmed, lower-cased text against cloud_providers and returns the lower-cased form. Text
// that matches no entry gives none, the same as empty text.
std::optional<std::string> cloud_provider_of(std::string_view text) {
  std::string lower = unicode::lower_case(trim_white_space_keeping_zwsp(text));
  for (std::string_view provider : cloud_providers) {
    if (lower == provider) return lower;
  }
  return std::nullopt;
}

// One apply overload for each kind of notes change; apply_notes_change picks among them through
// std::visit. They edit the loaded preferences in memory and save nothing themselves. The change
// is taken by mutable reference.
void apply(Prefs& p, NotesChange::YourName& c) { p.your_name = std::string(trim_white_space_keeping_zwsp(c.name)); }
void apply(Prefs& p, NotesChange::Model& c) {
  // An id that names no model leaves the earlier choice standing, and apply_notes_change then
  // reports the model as unchanged.
  if (auto model = parse_enum_text<ModelChoice>(c.id)) p.notes_model = *model;
}
void apply(Prefs& p, NotesChange::KeepAudio& c) { p.keep_audio = c.on; }
// The switch and the stored field are opposites: turning names on stores no_call_context as false.
void apply(Prefs& p, NotesChange::Names& c) { p.no_call_context = !c.on; }
void apply(Prefs& p, NotesChange::AddWord& c) {
  const auto word = trim_space_and_tab(c.word);
  if (word.empty()) return;
  // The comparison is exact, so words that differ in case are both kept, while a second copy of
  // the same word is dropped and the list keeps its order.
  if (std::find(p.words.begin(), p.words.end(), word) != p.words.end()) return;
  p.words.emplace_back(word);
}
// Compares the word exactly as given, without the trimming AddWord does, and erases every equal
// entry. A word that isn't in the list changes nothing.
void apply(Prefs& p, NotesChange::RemoveWord& c) { std::erase(p.words, c.word); }
// A provider that isn't recognised clears the saved one rather than leaving it, unlike an unknown
// model id.
void apply(Prefs& p, NotesChange::CloudProvider& c) { p.cloud_provider = cloud_provider_of(c.provider); }
// A key of nothing but white space clears the saved key, and prefs_text then leaves it out of the
// file.
void apply(Prefs& p, NotesChange::CloudApiKey& c) { p.cloud_api_key = trimmed_or_none(c.key); }
void apply(Prefs& p, NotesChange::CloudModel& c) { p.cloud_model = trimmed_or_none(c.model); }

// Ids are compared without regard to ASCII case, so an excluded app is caught however its id is
// capitalised.
bool is_excluded_call_app(std::string_view id) {
  return std::any_of(excluded_call_apps.begin(), excluded_call_apps.end(),
                     [&](std::string_view excluded) { return equal_ascii_case(id, excluded); });
}

}  // namespace

// Loads the preferences, applies one change and saves the whole set again, so fields the change
// doesn't touch are written back as they were loaded. The save runs even when the change altered
// nothing. On a failed save the edited copy is dropped and the error returned.
std::expected<NotesChangeResult, platform::SysError> apply_notes_change(const platform::Path& home, NotesChange change,
                                                                        const Clock& clock,
                                                                        const platform::FileSystem& files) {
  Prefs prefs = load_prefs(home);
  const ModelChoice before = prefs.notes_model;
  std::visit([&](auto& c) { apply(prefs, c); }, change.change);
  if (auto saved = save_prefs(home, prefs, clock, files); !saved) return std::unexpected(saved.error());
  // Worked out before the return because the braces there are evaluated left to right and prefs is
  // moved away first.
  const bool model_changed = prefs.notes_model != before;
  return NotesChangeResult{std::move(prefs), model_changed};
}

// The same load, edit and save as apply_notes_change, with the edits written as lambdas because
// one of them must also set show_consent_note.
std::expected<CallsChangeResult, platform::SysError> apply_calls_change(const platform::Path& home, CallsChange change,
                                                                        const Clock& clock) {
  Prefs p = load_prefs(home);
  bool show_consent_note = false;
  std::visit(Overloaded{
                 [&](CallsChange::Start& c) {
                   p.start = c.start;
                   // The note is asked for once: told_consent is saved in the same write as the
                   // choice, so a later switch to always finds it set. If that save fails, neither
                   // is kept and the note isn't reported.
                   if (c.start == StartWhen::always && !p.told_consent) {
                     p.told_consent = true;
                     show_consent_note = true;
                   }
                 },
                 [&](CallsChange::Pill& c) { p.recording_pill = c.pill; },
                 [&](CallsChange::Microphone& c) { p.microphone = std::move(c.id); },
                 [&](CallsChange::Policy& c) {
                   // The default policy is stored as no entry at all. calls_pane_core reads a
                   // missing entry back as the default, so the map holds just the apps that differ
                   // from it.
                   if (c.policy == CallPolicy::default_policy) {
                     p.call_policies.erase(c.id);
                   } else {
                     p.call_policies[std::move(c.id)] = c.policy;
                   }
                 },
                 [&](CallsChange::OtherApps& c) { p.other_apps = c.other_apps; },
                 [&](CallsChange::ShowPill& c) {
                   // no_pill lists the apps whose pill is hidden, so showing it removes the id and
                   // hiding it adds the id. Repeating either changes nothing.
                   if (c.shows) {
                     p.no_pill.erase(c.id);
                   } else {
                     p.no_pill.insert(std::move(c.id));
                   }
                 },
             },
             change.change);
  if (auto saved = save_prefs(home, p, clock); !saved) return std::unexpected(saved.error());
  return CallsChangeResult{std::move(p), show_consent_note};
}

// A start value with no row in start_choice_titles gives an empty title.
std::string_view start_choice_title(StartWhen start) {
  for (const auto& row : start_choice_titles) {
    if (row.start == start) return row.title;
  }
  return {};
}

CallsPaneCore calls_pane_core(const Prefs& prefs, const std::vector<qev::audio::CaptureDevice>& devices,
                              bool microphone_allowed) {
  CallsPaneCore core;
  if (!microphone_allowed) core.settings_links.emplace_back(microphone_settings_link);

  MicChoice::SystemDefault system_default;
  // The system default row takes its name from the first device of the list; with no devices it
  // stays unnamed but is still offered.
  if (!devices.empty()) system_default.name = devices.front().name;
  core.microphones.push_back(MicChoice{system_default});
  for (const auto& device : devices) core.microphones.push_back(MicChoice{MicChoice::Device{device.id, device.name}});

  if (prefs.microphone) {
    auto match = std::find_if(devices.begin(), devices.end(), [&](const qev::audio::CaptureDevice& d) {
      return equal_ascii_case(d.id, *prefs.microphone);
    });
    if (match != devices.end()) {
      // The added one steps over the system default row at index 0: a match at devices[1] is row 2
      // of microphones.
      core.chosen_microphone = static_cast<std::size_t>(match - devices.begin()) + 1;
    } else {
      // A saved microphone that isn't among the devices gets its own row at the end, so the user's
      // choice stays visible and selected until it is plugged in again.
      core.microphones.push_back(MicChoice{MicChoice::Unplugged{*prefs.microphone}});
      core.chosen_microphone = core.microphones.size() - 1;
    }
  }

  for (const auto& app : prefs.call_apps) {
    // An app can be in the saved list and still be excluded, so the filter runs here, when the
    // rows are made.
    if (is_excluded_call_app(app.id)) continue;
    auto policy = prefs.call_policies.find(app.id);
    core.apps.push_back(AppRow{app.id, app.name, prefs.no_pill.contains(app.id),
                               policy == prefs.call_policies.end() ? CallPolicy::default_policy : policy->second});
  }

  core.start_choices = {StartWhen::ask, StartWhen::always, StartWhen::never};
  // The three choices offered have no calendar row, so a saved calendar start is shown as ask. The
  // saved value itself isn't altered.
  core.start_shown = prefs.start == StartWhen::calendar ? StartWhen::ask : prefs.start;
  core.other_apps = prefs.other_apps;
  core.recording_pill = prefs.recording_pill;
  return core;
}

std::optional<SettingsTab> parse_settings_tab(std::string_view text) { return parse_enum_text<SettingsTab>(text); }

// Stores the tab as its enum text, which parse_settings_tab turns back into a tab. The preferences
// returned are the ones just saved.
std::expected<Prefs, platform::SysError> set_settings_tab(const platform::Path& home, SettingsTab tab,
                                                          const Clock& clock) {
  Prefs prefs = load_prefs(home);
  prefs.settings_tab = std::string(enum_text(tab));
  if (auto saved = save_prefs(home, prefs, clock); !saved) return std::unexpected(saved.error());
  return prefs;
}

}  // namespace yolt
