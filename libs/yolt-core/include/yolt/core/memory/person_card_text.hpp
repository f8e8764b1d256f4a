#pragma once

// The person card as the page shows it: every text of the card's facts
// (person_card.hpp) taken from the text tables, every date written by the
// two callables the caller hands in, and the card's JSON in its fixed key
// order. The people list localises its lines with the same helpers.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/memory/person_card.hpp"

namespace yolt {

// One argument of a card text.
struct CardTextArg {
  struct ShortDate {
    double at = 0;
    friend bool operator==(const ShortDate&, const ShortDate&) = default;
  };
  struct DateAndTime {
    double at = 0;
    friend bool operator==(const DateAndTime&, const DateAndTime&) = default;
  };
  std::variant<std::string, std::uint64_t, ShortDate, DateAndTime> value;
  friend bool operator==(const CardTextArg&, const CardTextArg&) = default;
};

// Both take seconds since 1970 and answer in the page's language.
struct CardFormatters {
  std::function<std::string(double)> date_time_text;   // date with its time
  std::function<std::string(double)> short_date_text;  // month and day
};

struct ToDoStep {
  std::string text;
  std::string call;
  std::string from;  // the call's title and its day
  friend bool operator==(const ToDoStep&, const ToDoStep&) = default;
};

struct ToDoGroup {
  std::string title;
  std::vector<ToDoStep> steps;
  std::optional<std::string> more;
  friend bool operator==(const ToDoGroup&, const ToDoGroup&) = default;
};

// The members of each record below are in the order the JSON writes them;
// what is absent is written as null.
struct PersonCardLink {
  LinkKind kind = LinkKind::web;
  std::string label;
  std::string handle;
  std::string url;
  std::string seen;
  std::string copy;
  std::string remove_title;
  std::string remove_message;
  std::optional<std::string> send;
  friend bool operator==(const PersonCardLink&, const PersonCardLink&) = default;
};

struct PersonCardCall {
  std::string id;
  std::string title;
  std::string day;
  friend bool operator==(const PersonCardCall&, const PersonCardCall&) = default;
};

struct PersonCardTogether {
  std::vector<std::string> lines;
  std::vector<PersonCardCall> calls;
  ToDoGroup theirs;
  ToDoGroup yours;
  friend bool operator==(const PersonCardTogether&, const PersonCardTogether&) = default;
};

struct PersonCardActions {
  std::string rename;
  std::string rename_title;
  std::string name;
  std::string save;
  std::string every_call;
  std::optional<std::string> agents;
  std::string forget;
  std::string forget_title;
  std::string forget_message;
  std::string forget_button;
  friend bool operator==(const PersonCardActions&, const PersonCardActions&) = default;
};

struct PersonCardWords {
  std::string links;
  std::string together;
  std::string to_do;
  std::string open;
  std::string copy;
  std::string close;
  std::string more;
  std::string cancel;
  std::string remove_link;
  std::string remove;
  friend bool operator==(const PersonCardWords&, const PersonCardWords&) = default;
};

struct PersonCard {
  std::string id;
  std::string name;
  bool voice_known = false;
  std::string voice;
  std::optional<std::string> agents_out;
  std::vector<PersonCardLink> links;
  std::optional<std::string> no_links;
  std::optional<PersonCardTogether> together;
  PersonCardActions actions;
  std::optional<std::string> send_help;
  std::optional<double> send_at;  // set by the caller: the send call's start
  PersonCardWords words;
  bool hour12 = false;  // set by the caller
  friend bool operator==(const PersonCard&, const PersonCard&) = default;
};

// The arguments of a Together line or a people-list line: the count of the
// keys that show one, then the date of the keys that show one.
std::vector<CardTextArg> person_text_args(const TextRequest& request);

// The key in the user's language, filled in order with the arguments.
std::string localize_with_args(const qev::words::Words& words, std::string_view key, std::span<const CardTextArg> args,
                               const CardFormatters& formatters);

// The arguments of a card link's seen line.
std::vector<CardTextArg> seen_text(const CardLink& link);

// One side's open actions under its title, each step from its call's title
// and day, and "And %@ more" when `more` is not 0.
ToDoGroup and_more_text(const qev::words::Words& words, const std::function<std::string(double)>& short_date_text,
                        std::string_view title_key, std::span<const PersonAction> actions, std::uint64_t more);

// The card without `send_at` and `hour12`. `agents_on` is the agents'
// switch; `send_title` the send call's display title (none when it has
// none), without which nothing offers to send.
PersonCard localize_person_card(const qev::words::Words& words, const PersonCardData& data, bool agents_on,
                                std::optional<std::string_view> send_title, const CardFormatters& formatters);

// The card as compact JSON, keys in the order of the records above.
std::string person_card_json(const PersonCard& card);

}  // namespace yolt
