#pragma once

// The notes of one call, the optional `notes` object of meeting.json: a
// title, summary lines, titled sections of items, decisions, actions and
// guessed names for the call's speakers. Read strictly: one value of the
// wrong kind anywhere refuses the notes, and with them the call record.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"

namespace yolt {

struct Item {
  std::string text;
  std::vector<std::string> details;  // sub-points
  std::optional<double> at;          // seconds from the start of the call
  friend bool operator==(const Item&, const Item&) = default;
};

struct Section {
  std::string heading;
  std::vector<Item> items;
  friend bool operator==(const Section&, const Section&) = default;
};

struct Action {
  std::optional<double> at;
  std::optional<std::string> deadline;  // in free words
  std::optional<bool> done;             // absent: not done
  std::string owner;
  std::string task;
  friend bool operator==(const Action&, const Action&) = default;
};

struct NameGuess {
  std::string evidence;
  std::optional<std::string> name;
  std::string speaker;  // a speaker label of the call
  friend bool operator==(const NameGuess&, const NameGuess&) = default;
};

struct Notes {
  std::vector<Action> actions;
  std::vector<std::string> decisions;
  std::optional<std::vector<NameGuess>> names;
  std::vector<Section> sections;
  std::vector<std::string> summary;
  std::string title;
  friend bool operator==(const Notes&, const Notes&) = default;
};

// Readers over either path; each consumes one value. Null gives none where
// the result is optional.
json::Result<std::optional<Notes>> read_notes(json::Reader& reader);
json::Result<std::vector<Action>> read_actions(json::Reader& reader);
json::Result<std::vector<Section>> read_sections(json::Reader& reader);
json::Result<std::vector<Item>> read_items(json::Reader& reader);
json::Result<std::optional<std::vector<NameGuess>>> read_name_guesses(json::Reader& reader);

json::Result<std::optional<Notes>> notes_from_value(const json::Value& value);
json::Result<std::vector<Action>> actions_from_value(const json::Value& value);
json::Result<std::vector<Section>> sections_from_value(const json::Value& value);
json::Result<std::vector<Item>> items_from_value(const json::Value& value);
json::Result<std::optional<std::vector<NameGuess>>> name_guesses_from_value(const json::Value& value);

// actions, decisions, names, sections, summary, title: 0 to 5; others 6.
std::size_t notes_field_index(std::string_view key);
// at, deadline, done, owner, task: 0 to 4; others 5.
std::size_t action_field_index(std::string_view key);

// Puts `notes` into the call record's object. Empty `sections` and
// `details` and absent optional values are left out; a time that is not
// finite is written as null (which reads back as absent).
void put_notes(json::Value& object, const Notes& notes);

// The text without U+0022, U+0027, U+00AB or U+00BB at either end.
std::string_view trim_quotes(std::string_view text);

}  // namespace yolt
