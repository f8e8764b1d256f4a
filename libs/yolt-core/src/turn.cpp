#include "yolt/core/turn.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "record_read.hpp"
#include "record_write.hpp"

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

// A value read whole: over the bytes a reader by value, else the
// interface's.
template <class R>
auto read_whole_of(R& in) {
  if constexpr (std::is_same_v<R, json::ByteReader>) {
    return in.read_whole_here();
  } else {
    return in.read_whole();
  }
}
inline json::ByteReader& content(json::ByteReader& reader) { return reader; }
inline Reader& content(std::unique_ptr<Reader>& reader) { return *reader; }

// The lenient words rule: the value is read whole (so it must be well
// formed and within the nesting limit) and only a string is interpreted,
// by parse_word_timings; anything else gives no words. A string can't
// nest, so it is read directly. Only malformed JSON fails.
template <class R>
Result<std::vector<WordTiming>> read_words(R& in) {
  auto kind = in.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::string) {
    auto text = in.read_string_view();
    if (!text) return std::unexpected(std::move(text.error()));
    return parse_word_timings(*text);
  }
  auto whole = read_whole_of(in);
  if (!whole) return std::unexpected(std::move(whole.error()));
  return std::vector<WordTiming>();
}

// The words rule where nothing is kept: interpreting the text can't fail.
Result<void> check_words(json::ByteReader& in) {
  auto kind = in.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::string) {
    auto text = in.read_string_view();
    if (!text) return std::unexpected(std::move(text.error()));
    return {};
  }
  return in.check_whole();
}

// With `Words` false the word timings are checked by the same rule and not
// kept (interpreting them can't refuse anything).
template <bool Words, class R>
Result<void> read_words_into(std::vector<WordTiming>& words, R& in) {
  if constexpr (Words) {
    return into(words, read_words(in));
  } else {
    return check_words(in);
  }
}

template <bool Words, class R>
Result<Aside> read_aside(R& reader) {
  Aside aside;
  auto r = json::typed::read_record(reader, kAsideShape, [&](std::size_t position, R& in) -> Result<void> {
    switch (position) {
      case 0: return into(aside.at, json::typed::read_u64(in));
      case 1: return into(aside.end, json::typed::read_f64(in));
      case 2: return into(aside.speaker, json::typed::read_string(in));
      case 3: return into(aside.start, json::typed::read_f64(in));
      case 4: return into(aside.text, json::typed::read_string(in));
      default: return read_words_into<Words>(aside.words, in);
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return aside;
}

template <bool Words = true, class R>
Result<std::vector<Aside>> read_aside_list(R& reader) {
  std::vector<Aside> asides;
  auto r = json::typed::read_array(reader, [&](R& in) -> Result<void> {
    auto aside = read_aside<Words>(in);
    if (!aside) return std::unexpected(std::move(aside.error()));
    asides.push_back(std::move(*aside));
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return asides;
}

// The lenient asides rule: read whole, then interpreted; any refusal inside
// gives no asides.
template <bool Words, class R>
Result<std::vector<Aside>> read_asides(R& in) {
  auto whole = read_whole_of(in);
  if (!whole) return std::unexpected(std::move(whole.error()));
  auto asides = read_aside_list<Words>(content(*whole));
  if (!asides) return std::vector<Aside>();
  return std::move(*asides);
}

// Reads into a turn already in its list, which saves moving it there.
template <bool Words, class R>
Result<void> read_turn(R& reader, Turn& turn) {
  return json::typed::read_record(reader, kTurnShape, [&](std::size_t position, R& in) -> Result<void> {
    switch (position) {
      case 0: return into(turn.asides, read_asides<Words>(in));
      case 1: return into(turn.end, json::typed::read_f64(in));
      case 2: return into(turn.speaker, json::typed::read_string(in));
      case 3: return into(turn.start, json::typed::read_f64(in));
      case 4: return into(turn.text, json::typed::read_string(in));
      default: return read_words_into<Words>(turn.words, in);
    }
  });
}

// read_turn's rules where nothing is kept. Once well formed, nothing inside
// `asides` or `words` can refuse a turn, so they are only scanned.
Result<void> check_turn(json::ByteReader& reader) {
  return json::typed::read_record(reader, kTurnShape, [&](std::size_t position, json::ByteReader& in) -> Result<void> {
    switch (position) {
      case 0: return in.check_whole();
      case 1:
      case 3: return in.check_f64();
      case 2:
      case 4: {
        auto text = json::typed::read_string_view(in);
        if (!text) return std::unexpected(std::move(text.error()));
        return {};
      }
      default: return check_words(in);
    }
  });
}

InvalidData not_finite(std::string where) { return InvalidData{fmt::format("not a finite time: {}", where)}; }

}  // namespace

namespace detail {

template <bool Words, class R>
Result<std::optional<std::vector<Turn>>> read_turn_list(R& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::null) {
    if (auto r = reader.read_null(); !r) return std::unexpected(std::move(r.error()));
    return std::optional<std::vector<Turn>>();
  }
  std::vector<Turn> turns;
  auto r = json::typed::read_array(reader, [&](R& in) { return read_turn<Words>(in, turns.emplace_back()); });
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<std::vector<Turn>>(std::move(turns));
}

template <class R>
Result<void> check_turn_list(R& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::null) return reader.read_null();
  return json::typed::read_array(reader, [&](R& in) { return check_turn(in); });
}

template Result<std::optional<std::vector<Turn>>> read_turn_list<true>(Reader&);
template Result<std::optional<std::vector<Turn>>> read_turn_list<true>(json::ByteReader&);
template Result<std::optional<std::vector<Turn>>> read_turn_list<false>(json::ByteReader&);
template Result<void> check_turn_list(json::ByteReader&);

std::optional<InvalidData> refuse_turns(const std::vector<Turn>& turns) {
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


namespace {

// The keys a turn and an aside share; `words` only when there are any.
void write_speech(json::PrettyWriter& out, double end, const std::string& speaker, double start,
                  const std::string& text, const std::vector<WordTiming>& words) {
  out.key("end");
  out.number(end);
  out.key("speaker");
  out.text(speaker);
  out.key("start");
  out.number(start);
  out.key("text");
  out.text(text);
  if (!words.empty()) {
    out.key("words");
    // Digits, spaces and minus signs: nothing to escape.
    std::string& raw = out.raw();
    raw.push_back('"');
    append_word_timings(words, raw);
    raw.push_back('"');
  }
}

}  // namespace

void write_turns(json::PrettyWriter& out, const std::vector<Turn>& turns) {
  out.begin_array();
  for (const Turn& turn : turns) {
    out.element();
    out.begin_object();
    if (!turn.asides.empty()) {
      out.key("asides");
      out.begin_array();
      for (const Aside& aside : turn.asides) {
        out.element();
        out.begin_object();
        out.key("at");
        out.exact_integer(aside.at);
        write_speech(out, aside.end, aside.speaker, aside.start, aside.text, aside.words);
        out.end_object();
      }
      out.end_array();
    }
    write_speech(out, turn.end, turn.speaker, turn.start, turn.text, turn.words);
    out.end_object();
  }
  out.end_array();
}

}  // namespace detail

Result<std::optional<std::vector<Turn>>> parse_turns(Reader& reader) { return detail::read_turn_list<true>(reader); }

Result<std::optional<std::vector<Turn>>> turn_from_value(const json::Value& value) {
  auto reader = json::value_reader(value);
  return parse_turns(*reader);
}

Result<std::vector<Aside>> aside_from_content(Reader& reader) { return read_aside_list(reader); }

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
  if (auto refused = detail::refuse_turns(turns)) return std::unexpected(std::move(*refused));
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
