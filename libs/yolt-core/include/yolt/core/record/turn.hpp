#pragma once

// The transcript of a call: its turns, each one stretch of speech by one
// voice, with the asides (short interjections of another voice) kept inside
// it. Read strictly, except `asides` and `words`: a value of the wrong shape
// there gives an empty list and keeps the turn.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/turns/words.hpp"
#include "yolt/foundation/value_tree.hpp"

namespace yolt {

// Every key optional; a missing one takes the default.
struct Aside {
  std::uint64_t at = 0;  // after the first `at` words of the turn's text
  double end = 0;
  std::string speaker;
  double start = 0;
  std::string text;
  std::vector<WordTiming> words;
  friend bool operator==(const Aside&, const Aside&) = default;
};

struct Turn {
  std::vector<Aside> asides;
  double end = 0;
  std::string speaker;  // a voice's label; the user is "Me"
  double start = 0;
  std::string text;
  std::vector<WordTiming> words;
  friend bool operator==(const Turn&, const Turn&) = default;
};

// Asked of each turn of a list in order, with its place in the list and its
// start: whether a reading keeps the turn.
using TurnWanted = std::function<bool(std::size_t place, double start)>;

// The value of `turns`: null gives none, an array the turns in order.
json::Result<std::optional<std::vector<Turn>>> parse_turns(json::Reader& reader);
json::Result<std::optional<std::vector<Turn>>> turn_from_value(const json::Value& value);

// A value already read whole, as a list of asides (strictly; the lenient
// rule of a turn drops the error).
json::Result<std::vector<Aside>> aside_from_content(json::Reader& reader);
// A value already read whole: a string is handed to parse_word_timings,
// anything else gives no words.
std::vector<WordTiming> read_word_timings(json::Reader& reader);
// A non-negative integer text; a negative one is an invalid value, a float
// or a non-number an invalid type.
json::Result<std::uint64_t> u64_from_content(json::Reader& reader);

// Puts `turns` into the call record's object. Refuses (and puts nothing) a
// time that is not finite, which would be written as null and refused by
// the reader. An `at` of 2^53 or more is kept exact by meeting_to_json.
std::expected<void, InvalidData> put_turns(json::Value& object, const std::vector<Turn>& turns);

}  // namespace yolt
