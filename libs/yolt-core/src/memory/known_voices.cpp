/*
 * Goes through the saved calls for one stored person, finds unnamed voices whose prints match that
 * person, and writes the name into each call file. recognized_labels decides which voices match,
 * name_voices edits the file's JSON, and recognize_known_voices joins them and brings the index up
 * to date when one is given. Calls that can't be read or are not ready are skipped, while a failed
 * write or index update ends the run with an error.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "memory/pass_support.hpp"
#include "yolt/core/library/activity_log.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/core/memory/names.hpp"
#include "yolt/core/memory/person_passes.hpp"
#include "yolt/core/memory/naming_suggestions.hpp"
#include "yolt/core/record/reprocess_backup.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {
namespace {

// Names each voice of `labels` in the call file's value as the person.
void name_voices(json::Value& value, const std::vector<std::string>& labels, const Stored& person,
                 std::string_view why) {
  // A record of another shape is left as it is; the edit touches only voices whose label is
  // listed.
  if (!value.is_object()) return;
  const auto voices = value.find("voices");
  if (voices == value.end() || !voices->is_array()) return;
  const std::string normalized = normalize_name(person.name);
  for (json::Value& voice : *voices) {
    const std::string* label = passes::text_member(voice, "label");
    if (label == nullptr || std::find(labels.begin(), labels.end(), *label) == labels.end()) continue;
    // The link has to be judged before the suggestion is erased, since the suggested name shows
    // whose link it was. A voice suggested as "Ann" and now named "Bob" loses its link; one
    // suggested as "Bob" keeps it.
    if (const auto suggestion = voice.find("suggestion"); suggestion != voice.end()) {
      // A link seen for a voice suggested as someone else is not this person's.
      if (suggestion->is_string() && normalize_name(suggestion->get_ref<const std::string&>()) != normalized) {
        voice.erase("link");
      }
      voice.erase("suggestion");
    }
    voice["name"] = person.name;
    voice["person"] = person.id;
    voice["why"] = std::string(why);
  }
}

}  // namespace

// Returns the labels that match `person_id` by the known-voice reason, without changing anything.
// The list is empty when no voice is open for naming or the person is not among `known`.
std::vector<std::string> recognized_labels(std::span<const Voice> voices, const MeetingVoices& prints,
                                           std::span<const Stored> known, std::string_view person_id) {
  std::vector<std::string> candidates;
  for (const Voice& voice : voices) {
    // A voice is open when it has neither name nor person and carries either no reason or a
    // pending suggestion. One with a reason but no suggestion is passed over.
    if (!voice.name && !voice.person && (!voice.why || voice.suggestion)) candidates.push_back(voice.label);
  }
  if (candidates.empty()) return {};
  if (std::none_of(known.begin(), known.end(), [&](const Stored& p) { return p.id == person_id; })) return {};

  CallEvidence evidence;
  std::set<std::string_view> present;
  for (const Voice& voice : voices) {
    if (voice.name) evidence.seen_names.insert_or_assign(voice.label, *voice.name);
    if (voice.person) present.insert(*voice.person);
  }
  std::vector<Stored> offered;
  for (const Stored& person : known) {
    // Someone already linked to a voice of this call is not offered for a second one.
    if (!present.contains(person.id)) offered.push_back(person);
  }
  std::vector<std::string> labels;
  // All the remaining people are offered, not just the one asked for, so a voice can go to
  // somebody else. The filter then keeps only suggestions for this person, and only those made
  // because the voice is known.
  for (VoiceSuggestion& s : suggest_voice_names(candidates, prints, offered, evidence)) {
    if (s.why && s.why->text == kKnownVoiceReason && s.person == person_id) labels.push_back(std::move(s.label));
  }
  return labels;
}

IndexResult<std::vector<NamedVoice>> recognize_known_voices(const Path& home, std::string_view person_id,
                                                            std::string_view why, MemoryIndex* index,
                                                            const Clock& clock) {
  const std::vector<Stored> people = load_people(home);
  const auto person = std::find_if(people.begin(), people.end(),
                                   [&](const Stored& p) { return !person_id.empty() && p.id == person_id; });
  if (person == people.end()) return std::vector<NamedVoice>{};

  std::vector<std::string> calls = passes::call_folder_names(home);
  // Sorting fixes the order in which calls are changed and returned.
  std::sort(calls.begin(), calls.end());
  const ForgottenNameFilter filter(load_forgotten(home));
  const double now = clock.now();

  std::vector<NamedVoice> named;
  std::set<std::string> calls_named;
  for (const std::string& call : calls) {
    const Path folder = meeting_folder(home, call);
    // voices.json first: a call without prints costs one failed read.
    auto print_bytes = platform::read_whole_file(folder / passes::kVoicesFile);
    if (!print_bytes) continue;
    auto prints = read_meeting_voices(*print_bytes);
    if (!prints) continue;
    auto meeting = load_meeting(home, call);
    // Only finished calls are changed; one that is being reprocessed is skipped.
    if (!meeting || meeting->status != MeetingStatus::ready || is_reprocessing(home, call)) continue;
    const std::vector<Voice> no_voices;
    const std::vector<std::string> labels =
        recognized_labels(meeting->voices ? *meeting->voices : no_voices, *prints, people, person_id);
    if (labels.empty()) continue;

    // Read again as a value: a change made since the first read survives.
    const Path record = folder / passes::kMeetingFile;
    auto value = passes::read_json_value(record);
    if (!value) continue;
    name_voices(*value, labels, *person, why);
    // A failed write stops the run. The calls handled earlier keep their new names, and the
    // summary event is not logged.
    if (auto written = write_file_atomic(record, meeting_value_to_pretty(*value)); !written) {
      return std::unexpected(passes::io_error(std::move(written.error())));
    }
    if (index != nullptr) {
      // Loaded again so that the index gets the names just written, with the file's new
      // modification time as the stamp. Passing false for `force` keeps the stored passages, whose
      // text does not depend on voice names. If the reload fails, the call is left out of the
      // index update but still reported.
      if (auto reloaded = load_meeting(home, call)) {
        auto indexed = index_meeting(*index, *reloaded, people, file_mtime_seconds(record), now, filter, false);
        if (!indexed) return std::unexpected(std::move(indexed.error()));
      }
    }
    for (const std::string& label : labels) named.push_back(NamedVoice{call, label});
    calls_named.insert(call);
  }
  // Logged even when nothing was named. Two voices in one call count as 1 call and 2 voices.
  write_log_event(clock, home, "known voice",
                  {{"calls", fmt::to_string(calls_named.size())}, {"voices", fmt::to_string(named.size())}});
  return named;
}

void log_known_voices_failed(const Path& home, const Clock& clock) {
  write_log_event(clock, home, "known voice", {{"failed", "index or disk"}});
}

}  // namespace yolt
