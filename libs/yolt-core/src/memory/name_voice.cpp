#include <algorithm>
#include <cmath>

#include "memory/pass_support.hpp"
#include "yolt/foundation/date.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/names.hpp"
#include "yolt/core/memory/person_passes.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {
namespace {

// The print under the label: byte for byte first, else the first key that
// is the same text.
std::optional<VoicePrint> print_for_label(const Path& folder, std::string_view label) {
  auto bytes = platform::read_whole_file(folder / passes::kVoicesFile);
  if (!bytes) return std::nullopt;
  auto prints = read_meeting_voices(*bytes);
  if (!prints) return std::nullopt;
  if (auto exact = prints->find(std::string(label)); exact != prints->end()) return std::move(exact->second);
  for (auto& [key, print] : *prints) {
    if (same_text_normalized(key, label)) return std::move(print);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Meeting> name_voice_in_call(const Path& home, std::string_view id, std::string_view label,
                                          std::string_view name, double now) {
  auto meeting = load_meeting(home, id);
  // save_meeting writes to the folder of the record's own id: a record that
  // names another call must not be written over that one.
  if (!meeting || meeting->id != id || !meeting->voices || meeting->voices->empty()) return std::nullopt;
  auto voice = std::find_if(meeting->voices->begin(), meeting->voices->end(),
                            [&](const Voice& v) { return same_text_normalized(v.label, label); });
  if (voice == meeting->voices->end()) return std::nullopt;

  const std::string new_name(trim_whitespace(name));
  const std::optional<std::string>& previous = voice->name ? voice->name : voice->suggestion;
  if (previous && normalize_name(*previous) != normalize_name(new_name)) voice->link.reset();
  voice->name = new_name.empty() ? std::nullopt : std::optional<std::string>(new_name);
  voice->suggestion.reset();

  // What forgotten.json held before the name was taken off it, to put back
  // when the call can't be saved: the name must not come back unasked.
  std::optional<Forgotten> before_unforget;
  if (!new_name.empty()) {
    std::optional<LinkOffer> offer;
    if (voice->link) {
      const double started = std::round(datetime_to_timestamp(meeting->started_at) * 1000) / 1000;
      offer = LinkOffer{*voice->link, meeting->id, started};
    }
    auto person = person_for_voice_name(home, new_name, print_for_label(meeting_folder(home, id), label),
                                        voice->person ? std::optional<std::string_view>(*voice->person) : std::nullopt,
                                        std::move(offer), now);
    if (!person) return std::nullopt;
    voice->person = person->id;
    if (auto forgotten = load_forgotten_to_change(home); forgotten && is_name_forgotten(*forgotten, new_name)) {
      if (unforget_name(home, new_name)) before_unforget = std::move(*forgotten);
    }
  }
  if (!save_meeting(home, *meeting)) {
    if (before_unforget) (void)save_forgotten(home, *before_unforget);
    return std::nullopt;
  }
  return meeting;
}

}  // namespace yolt
