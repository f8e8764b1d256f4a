/*
 * Takes removed people and forgotten names out of a meeting before it is shown or written.
 * apply_people_to_meeting goes through the voices first and gathers the links of those it hides,
 * then uses that list on the other voices and on the context text. Free text is searched by
 * forget_in_meeting, which tests short runs of the words that trim_word cuts out. All changes are
 * made in place on the given files.
 */
#include "yolt/core/sync/meeting/forget.hpp"

#include <algorithm>
#include <string>

#include "yolt/foundation/json_write.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt::sync {
namespace {

// The pointer leads into `object` and is no longer valid once that key is erased or replaced. A
// missing key and a value that is not a string both give null.
const std::string* text_at(const json::Value& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

bool is_forgotten(const PeopleDirectory& directory, const json::Value& object, const char* key) {
  const std::string* text = text_at(object, key);
  return text && is_forgotten_name(directory, *text);
}

// Drops the array's objects whose `name` is a forgotten name.
void drop_named(const PeopleDirectory& directory, json::Value& holder, const char* key) {
  auto list = holder.find(key);
  if (list == holder.end() || !list->is_array()) return;
  json::Value kept = json::Value::array();
  for (json::Value& element : *list) {
    if (element.is_object() && is_forgotten(directory, element, "name")) continue;
    kept.push_back(std::move(element));
  }
  *list = std::move(kept);
}

// Removes the key as a whole when its text is a forgotten name, so no empty string is left behind.
void erase_forgotten_text(const PeopleDirectory& directory, json::Value& holder, const char* key) {
  if (is_forgotten(directory, holder, key)) holder.erase(key);
}

// Decides where trim_word may cut. It matters only at the edges of a word, as characters between
// two kept ones stay whatever they are.
bool keeps_char(char32_t cp) { return cp == U'-' || unicode::is_alphabetic(cp) || unicode::is_numeric(cp); }

// Works on the context as JSON text. Text that does not parse to an object is left as it is.
void clean_context(std::string& context, const PeopleDirectory& directory, const std::vector<std::string>& hidden) {
  auto parsed = json::parse_value(context);
  if (!parsed || !parsed->is_object()) return;
  json::Value value = *parsed;
  for (const char* key : {"participants", "speaking", "captions"}) drop_named(directory, value, key);
  erase_forgotten_text(directory, value, "title");
  erase_forgotten_text(directory, value, "openChat");
  if (auto links = value.find("links"); links != value.end() && links->is_object()) {
    const auto filter = directory_name_filter(directory);
    // A link goes if the name filter leaves out its key, if it belonged to a hidden voice, or if
    // its text matches a forgotten name. The loop header has no increment because erase already
    // gives the next entry.
    for (auto entry = links->begin(); entry != links->end();) {
      const std::string* link = entry->is_string() ? entry->get_ptr<const std::string*>() : nullptr;
      const bool drop =
          filter.leaves_out(entry.key()) || (link && (std::find(hidden.begin(), hidden.end(), *link) != hidden.end() ||
                                                      matches_forgotten_lowercase(directory, *link)));
      entry = drop ? links->erase(entry) : std::next(entry);
    }
    if (links->empty()) value.erase("links");
  }
  // Without a change the text is not written again, which keeps its bytes exactly as they were.
  if (value == *parsed) return;
  std::string out;
  json::write_json_pretty(value, 0, out);
  context = std::move(out);
}

}  // namespace

// Splits at white space and trims each piece to its first and last kept character: "(O'Neil), &
// co." gives "O'Neil", an empty view and "co". The views point into `text`, which must outlive
// them.
std::vector<std::string_view> trim_word(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Skip white space, then take the piece up to the next white space.
    auto c = unicode::decode(text, pos);
    if (unicode::is_white_space(c.cp)) {
      pos += c.length;
      continue;
    }
    const std::size_t start = pos;
    std::size_t end = pos;
    std::size_t first_kept = std::string_view::npos;
    std::size_t after_last_kept = start;
    while (end < text.size()) {
      auto d = unicode::decode(text, end);
      if (unicode::is_white_space(d.cp)) break;
      // Malformed bytes never count as kept, so they are trimmed at the edges but stay inside a
      // word.
      if (d.well_formed && keeps_char(d.cp)) {
        if (first_kept == std::string_view::npos) first_kept = end;
        after_last_kept = end + d.length;
      }
      end += d.length;
    }
    // A piece with nothing to keep still adds an empty view, so the words on its two sides do not
    // become neighbours.
    words.push_back(first_kept == std::string_view::npos ? text.substr(start, 0)
                                                         : text.substr(first_kept, after_last_kept - first_kept));
    pos = end;
  }
  return words;
}

// Tests each run of one to four words in a row, because a forgotten name may have several parts.
// For "met Anna Lee" the runs are "met", "met Anna", "met Anna Lee", "Anna", "Anna Lee" and "Lee".
bool forget_in_meeting(const PeopleDirectory& directory, std::string_view text) {
  const std::vector<std::string_view> words = trim_word(text);
  for (std::size_t k = 0; k < words.size(); ++k) {
    std::string run;
    for (std::size_t n = 1; n <= 4 && k + n <= words.size(); ++n) {
      if (n > 1) run.push_back(' ');
      run.append(words[k + n - 1]);
      if (is_forgotten_name(directory, run)) return true;
    }
  }
  return false;
}

void apply_people_to_meeting(MeetingFiles& call, const PeopleDirectory& directory) {
  if (directory.removed.empty() && directory.forgotten_names.empty()) return;
  json::Value& meeting = call.meeting;
  if (!meeting.is_object()) return;

  std::vector<std::string> hidden;
  auto voices = meeting.find("voices");
  if (voices != meeting.end() && voices->is_array()) {
    for (json::Value& voice : *voices) {
      if (!voice.is_object()) continue;
      const std::string* person = text_at(voice, "person");
      // A voice tied to a person is judged by that person's id alone; its name is tested only if
      // it has no person.
      const bool hide = person ? is_person_removed(directory, *person) : is_forgotten(directory, voice, "name");
      if (hide) {
        // The link must be saved before the loop below erases it, as later steps look for the same
        // link elsewhere.
        if (const std::string* link = text_at(voice, "link")) hidden.push_back(*link);
        for (const char* key : {"name", "person", "why", "link"}) voice.erase(key);
      }
      if (is_forgotten(directory, voice, "suggestion")) {
        voice.erase("suggestion");
        voice.erase("why");
        // With the suggestion gone, the link stays only if the voice still has a name to go with
        // it.
        if (!voice.contains("name")) voice.erase("link");
      }
      if (const std::string* why = text_at(voice, "why"); why && forget_in_meeting(directory, *why)) voice.erase("why");
    }
    // This needs a second pass: a voice early in the list may share its link with one that was
    // hidden later, so `hidden` must be complete first.
    for (json::Value& voice : *voices) {
      if (!voice.is_object()) continue;
      const std::string* link = text_at(voice, "link");
      if (link && (std::find(hidden.begin(), hidden.end(), *link) != hidden.end() ||
                   matches_forgotten_lowercase(directory, *link))) {
        voice.erase("link");
      }
    }
  }

  if (auto invitees = meeting.find("invitees"); invitees != meeting.end() && invitees->is_array()) {
    json::Value kept = json::Value::array();
    for (json::Value& invitee : *invitees) {
      if (invitee.is_string() && is_forgotten_name(directory, invitee.get_ref<const std::string&>())) continue;
      kept.push_back(std::move(invitee));
    }
    *invitees = std::move(kept);
  }
  if (auto emails = meeting.find("emails"); emails != meeting.end() && emails->is_object()) {
    // Here the keys are the names, so a forgotten one takes its whole entry with it.
    for (auto entry = emails->begin(); entry != emails->end();) {
      entry = is_forgotten_name(directory, entry.key()) ? emails->erase(entry) : std::next(entry);
    }
  }
  if (auto notes = meeting.find("notes"); notes != meeting.end() && notes->is_object())
    drop_named(directory, *notes, "names");
  erase_forgotten_text(directory, meeting, "event");

  // Runs after the voices, since it needs the full list of hidden links.
  if (call.context) clean_context(*call.context, directory, hidden);
}

}  // namespace yolt::sync
