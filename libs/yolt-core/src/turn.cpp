#include "yolt/core/turn.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string_view>

#include "record_read.hpp"

namespace yolt {
namespace {

using detail::into;
using json::Reader;
using json::Result;

constexpr std::array<std::string_view, 6> kTurnKeys = {"asides", "end", "speaker", "start", "text", "words"};
constexpr std::array<std::string_view, 4> kTurnRequired = {"end", "speaker", "start", "text"};
// A turn's array may leave out `asides` and `words`.
const json::RecordShape kTurnShape{"Turn", kTurnKeys, kTurnRequired, 0b100001};
// Asides don't nest: `asides` inside one is an unknown key. Any value may be
// missing.
constexpr std::array<std::string_view, 6> kAsideKeys = {"at", "end", "speaker", "start", "text", "words"};
const json::RecordShape kAsideShape{"Aside", kAsideKeys, {}, 0b111111};

// The lenient words rule: the value is read whole (so it must be well
// formed and within the nesting limit) and only a string is interpreted,
// by parse_word_timings; anything else gives no words. A string can't
// nest, so it is read directly. Only malformed JSON fails.
Result<std::vector<WordTiming>> read_words(Reader& in) {
  auto kind = in.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::string) {
    auto text = in.read_string_view();
    if (!text) return std::unexpected(std::move(text.error()));
    return parse_word_timings(*text);
  }
  auto whole = in.read_whole();
  if (!whole) return std::unexpected(std::move(whole.error()));
  return std::vector<WordTiming>();
}

// The lenient asides rule: read whole, then interpreted; any refusal inside
// gives no asides.
Result<std::vector<Aside>> read_asides(Reader& in) {
  auto whole = in.read_whole();
  if (!whole) return std::unexpected(std::move(whole.error()));
  auto asides = aside_from_content(**whole);
  if (!asides) return std::vector<Aside>();
  return std::move(*asides);
}

Result<Aside> read_aside(Reader& reader) {
  Aside aside;
  auto r = json::read_record(reader, kAsideShape, [&](std::size_t position, Reader& in) -> Result<void> {
    switch (position) {
      case 0: return into(aside.at, u64_from_content(in));
      case 1: return into(aside.end, json::read_f64(in));
      case 2: return into(aside.speaker, json::read_string(in));
      case 3: return into(aside.start, json::read_f64(in));
      case 4: return into(aside.text, json::read_string(in));
      default: return into(aside.words, read_words(in));
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return aside;
}

// Reads into a turn already in its list, which saves moving it there.
Result<void> read_turn(Reader& reader, Turn& turn) {
  return json::read_record(reader, kTurnShape, [&](std::size_t position, Reader& in) -> Result<void> {
    switch (position) {
      case 0: return into(turn.asides, read_asides(in));
      case 1: return into(turn.end, json::read_f64(in));
      case 2: return into(turn.speaker, json::read_string(in));
      case 3: return into(turn.start, json::read_f64(in));
      case 4: return into(turn.text, json::read_string(in));
      default: return into(turn.words, read_words(in));
    }
  });
}

InvalidData not_finite(std::string where) { return InvalidData{fmt::format("not a finite time: {}", where)}; }

std::optional<InvalidData> check_turns(const std::vector<Turn>& turns) {
  for (std::size_t i = 0; i < turns.size(); ++i) {
    const Turn& turn = turns[i];
    if (!std::isfinite(turn.start)) return not_finite(fmt::format("turns[{}].start", i));
    if (!std::isfinite(turn.end)) return not_finite(fmt::format("turns[{}].end", i));
    for (std::size_t j = 0; j < turn.asides.size(); ++j) {
      const Aside& aside = turn.asides[j];
      if (!std::isfinite(aside.start)) return not_finite(fmt::format("turns[{}].asides[{}].start", i, j));
      if (!std::isfinite(aside.end)) return not_finite(fmt::format("turns[{}].asides[{}].end", i, j));
    }
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<std::vector<Turn>>> parse_turns(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::null) {
    if (auto r = reader.read_null(); !r) return std::unexpected(std::move(r.error()));
    return std::optional<std::vector<Turn>>();
  }
  std::vector<Turn> turns;
  auto r = json::read_array(reader, [&](Reader& in) { return read_turn(in, turns.emplace_back()); });
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<std::vector<Turn>>(std::move(turns));
}

Result<std::optional<std::vector<Turn>>> turn_from_value(const json::Value& value) {
  auto reader = json::value_reader(value);
  return parse_turns(*reader);
}

Result<std::vector<Aside>> aside_from_content(Reader& reader) {
  std::vector<Aside> asides;
  auto r = json::read_array(reader, [&](Reader& in) -> Result<void> {
    auto aside = read_aside(in);
    if (!aside) return std::unexpected(std::move(aside.error()));
    asides.push_back(std::move(*aside));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return asides;
}

std::vector<WordTiming> read_word_timings(Reader& reader) {
  // The value was read whole, so the rule can't fail on it.
  return read_words(reader).value_or(std::vector<WordTiming>());
}

Result<std::uint64_t> u64_from_content(Reader& reader) { return json::read_u64(reader); }

namespace {

// The keys a turn and an aside share; `words` only when there are any.
void put_speech(json::Value& object, double end, const std::string& speaker, double start, const std::string& text,
                const std::vector<WordTiming>& words) {
  put_number(object, "end", end);
  put_text(object, "speaker", speaker);
  put_number(object, "start", start);
  put_text(object, "text", text);
  if (!words.empty()) put_text(object, "words", format_word_timings(words));
}

}  // namespace

std::expected<void, InvalidData> put_turns(json::Value& object, const std::vector<Turn>& turns) {
  if (auto refused = check_turns(turns)) return std::unexpected(std::move(*refused));
  json::Value list = json::Value::array();
  for (const Turn& turn : turns) {
    json::Value t = json::Value::object();
    if (!turn.asides.empty()) {
      json::Value asides = json::Value::array();
      for (const Aside& aside : turn.asides) {
        json::Value a = json::Value::object();
        a["at"] = aside.at;
        put_speech(a, aside.end, aside.speaker, aside.start, aside.text, aside.words);
        asides.push_back(std::move(a));
      }
      t["asides"] = std::move(asides);
    }
    put_speech(t, turn.end, turn.speaker, turn.start, turn.text, turn.words);
    list.push_back(std::move(t));
  }
  object["turns"] = std::move(list);
  return {};
}

}  // namespace yolt
