#include "yolt/core/record/turn.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "record/record_read.hpp"
#include "record/record_write.hpp"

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

// A turn's or an aside's key to its place in kTurnKeys or kAsideKeys,
// which differ only in the first (`asides` or `at`); -1 for any other.
inline int speech_key_position(std::string_view key, std::string_view first) {
  switch (key.size()) {
    case 3: return key == "end" ? 1 : -1;
    case 4: return key == "text" ? 4 : -1;
    case 5: return key == "start" ? 3 : key == "words" ? 5 : -1;
    case 7: return key == "speaker" ? 2 : -1;
    default: return key == first ? 0 : -1;
  }
}

// The words rule in the quick steps: a string by quick_string, any other
// value by the rule itself.
template <bool Keep>
bool quick_words(json::ByteReader& in, std::vector<WordTiming>& words) {
  if (in.quick_at('"')) {
    if constexpr (Keep) {
      // The usual text parsed where it stands, with no scan of its own
      // first; any other is read as a string and then parsed.
      if (in.quick_plain_string([&](const char* first, const char* end) {
            return detail::parse_quoted_word_timings(first, end, words);
          })) {
        return true;
      }
    }
    std::string_view text;
    if (!in.quick_string(text)) return false;
    if constexpr (Keep) words = parse_word_timings(text);
    return true;
  }
  if constexpr (Keep) {
    auto read = read_words(in);
    if (!read) return false;
    words = std::move(*read);
    return true;
  } else {
    return static_cast<bool>(check_words(in));
  }
}

// The members of an object just entered, up to its end: each of a known
// key (`first` and the shared ones), once, its value taken by
// `member(position)`. The positions seen as bits, or -1 for no.
template <class Member>
int quick_members(json::ByteReader& in, std::string_view first, Member member) {
  unsigned seen = 0;
  for (;;) {
    std::string_view key;
    if (!in.quick_key(key)) return -1;
    const int position = speech_key_position(key, first);
    if (position < 0 || (seen >> position & 1) != 0) return -1;
    seen |= 1u << position;
    if (!member(position)) return -1;
    const int next = in.quick_after('}');
    if (next < 0) return -1;
    if (next == 0) return static_cast<int>(seen);
  }
}

// A value of the keys a turn and an aside share (places 1 to 5), into
// `speech` (with `Keep`) or only checked; the word timings are kept only
// with `KeepWords` as well.
template <bool Keep, bool KeepWords, class Speech>
[[gnu::always_inline]] inline bool quick_speech(json::ByteReader& in, int position, Speech& speech) {
  static_assert(Keep || !KeepWords);
  std::string_view text;
  switch (position) {
    case 1: return in.quick_f64<Keep>(speech.end);
    case 2:
      if (!in.quick_string(text)) return false;
      if constexpr (Keep) speech.speaker.assign(text);
      return true;
    case 3: return in.quick_f64<Keep>(speech.start);
    case 4:
      if (!in.quick_string(text)) return false;
      if constexpr (Keep) speech.text.assign(text);
      return true;
    default: return quick_words<KeepWords>(in, speech.words);
  }
}

// How the writer laid out the members of a turn or an aside, learnt from
// the first one read: each literal the white space before a key, the key,
// and its colon with the white space around it. The ones after it are
// matched literal by literal, with no token found by scanning.
struct MemberLayout {
  std::string_view indent;  // after the opening brace, before the first key
  std::string_view colon;   // between a key and its value
};

inline bool json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// From the bytes of an object the quick reader took; false when they don't
// open with a key.
bool learn_members(std::string_view object, MemberLayout& out) {
  std::size_t i = 0;
  while (i < object.size() && json_space(object[i])) ++i;
  if (i >= object.size() || object[i] != '{') return false;
  const std::size_t indent_from = ++i;
  while (i < object.size() && json_space(object[i])) ++i;
  out.indent = object.substr(indent_from, i - indent_from);
  if (i >= object.size() || object[i] != '"') return false;
  const std::size_t close = object.find('"', i + 1);
  if (close == std::string_view::npos) return false;
  std::size_t j = close + 1;
  while (j < object.size() && json_space(object[j])) ++j;
  if (j >= object.size() || object[j] != ':') return false;
  ++j;
  while (j < object.size() && json_space(object[j])) ++j;
  out.colon = object.substr(close + 1, j - close - 1);
  return true;
}

// One literal of a learnt layout: `before` (a comma or nothing), the
// indent, the key and its colon. `fits` turns false when it is too long.
json::ByteReader::Literal member_literal(const MemberLayout& members, std::string_view before, std::string_view key,
                                         bool& fits) {
  auto bytes = json::ByteReader::literal_of(fmt::format("{}{}\"{}\"{}", before, members.indent, key, members.colon));
  fits = fits && bytes.size > 0;
  return bytes;
}

// The keys a turn and an aside both have after their first one.
struct SharedLiterals {
  json::ByteReader::Literal next_end, next_speaker, next_start, next_text, next_words;
};

void learn_shared_literals(const MemberLayout& members, SharedLiterals& shared, bool& fits) {
  shared.next_end = member_literal(members, ",", "end", fits);
  shared.next_speaker = member_literal(members, ",", "speaker", fits);
  shared.next_start = member_literal(members, ",", "start", fits);
  shared.next_text = member_literal(members, ",", "text", fits);
  shared.next_words = member_literal(members, ",", "words", fits);
}

// The asides' layout: `at`, then the keys they share with a turn.
struct AsideLayout : SharedLiterals {
  bool known = false;
  json::ByteReader::Literal first_at;
};

void learn_aside_layout(std::string_view aside, AsideLayout& layout) {
  MemberLayout members;
  if (!learn_members(aside, members)) return;
  bool fits = true;
  layout.first_at = member_literal(members, "", "at", fits);
  learn_shared_literals(members, layout, fits);
  layout.known = fits;
}

// An aside (its brace already entered) laid out as `layout` says, every key
// but `words` there and in the writer's order, into `aside` (with `Keep`,
// its word timings with `KeepWords`) or only checked. Anything else says
// no.
template <bool Keep, bool KeepWords>
bool laid_out_aside(json::ByteReader& in, const AsideLayout& layout, Aside& aside) {
  if (!in.quick_literal(layout.first_at) || !in.quick_u64(aside.at) || !in.quick_literal(layout.next_end) ||
      !quick_speech<Keep, KeepWords>(in, 1, aside) || !in.quick_literal(layout.next_speaker) ||
      !quick_speech<Keep, KeepWords>(in, 2, aside) || !in.quick_literal(layout.next_start) ||
      !quick_speech<Keep, KeepWords>(in, 3, aside) || !in.quick_literal(layout.next_text) ||
      !quick_speech<Keep, KeepWords>(in, 4, aside)) {
    return false;
  }
  if (in.quick_literal(layout.next_words) && !quick_speech<Keep, KeepWords>(in, 5, aside)) return false;
  return in.quick_after('}') == 0;
}

// The usual list of asides straight off the bytes, into `asides` (with
// `Keep`, their word timings with `KeepWords`) or only checked: an array of
// objects of known keys, each once; those laid out as `layout` says (once
// learnt) matched literal by literal.
// So read, the list is well formed and each aside reads strictly, which is
// what read_asides keeps whole. Anything else says no, and the caller
// rewinds.
template <bool Keep, bool KeepWords>
bool quick_asides(json::ByteReader& in, AsideLayout& layout, std::vector<Aside>& asides) {
  if (!in.quick_enter('[')) return false;
  if (in.quick_empty(']')) return true;
  [[maybe_unused]] Aside unused;  // nothing is kept in it
  for (;;) {
    Aside& aside = Keep ? asides.emplace_back() : unused;
    const auto mark = in.mark();
    if (!in.quick_enter('{')) return false;
    if (!layout.known || !laid_out_aside<Keep, KeepWords>(in, layout, aside)) {
      if (layout.known) {
        in.rewind(mark);
        if (!in.quick_enter('{')) return false;
        if constexpr (Keep) aside = Aside();
      }
      if (!in.quick_empty('}') && quick_members(in, "at", [&](int position) {
                                    return position == 0 ? in.quick_u64(aside.at)
                                                         : quick_speech<Keep, KeepWords>(in, position, aside);
                                  }) < 0) {
        return false;
      }
      if (!layout.known) learn_aside_layout(in.text_from(mark), layout);
    }
    const int next = in.quick_after(']');
    if (next < 0) return false;
    if (next == 0) return true;
  }
}

// The lenient asides rule, the usual list read quickly.
template <bool Words>
Result<std::vector<Aside>> read_asides_quickly(json::ByteReader& in, AsideLayout& layout) {
  const auto mark = in.mark();
  std::vector<Aside> asides;
  if (quick_asides<true, Words>(in, layout, asides)) return asides;
  in.rewind(mark);
  return read_asides<Words>(in);
}

// As check_whole for the asides, the usual list checked quickly: nothing
// inside them can refuse the turn once they are well formed.
Result<void> check_asides(json::ByteReader& in, AsideLayout& layout) {
  const auto mark = in.mark();
  std::vector<Aside> none;
  if (quick_asides<false, false>(in, layout, none)) return {};
  in.rewind(mark);
  return in.check_whole();
}

// A turn's asides by the rule, the usual list quickly; whether they were
// taken.
template <bool Keep, bool KeepWords>
bool quick_turn_asides(json::ByteReader& in, AsideLayout& layout, Turn& turn) {
  if constexpr (Keep) {
    auto asides = read_asides_quickly<KeepWords>(in, layout);
    if (!asides) return false;
    turn.asides = std::move(*asides);
    return true;
  } else {
    return static_cast<bool>(check_asides(in, layout));
  }
}

// The usual turn straight off the bytes, into `turn` (with `Keep`, its
// word timings and its asides' with `KeepWords`) or only checked: an
// object of known keys, each once, the required ones there.
// Anything else, a refusal included, says no; the caller rewinds and reads
// the turn by read_turn or check_turn, which read every form.
template <bool Keep, bool KeepWords>
bool quick_turn(json::ByteReader& in, AsideLayout& asides, Turn& turn) {
  constexpr int kRequired = 0b011110;  // end, speaker, start, text
  if (!in.quick_enter('{')) return false;
  const int seen = quick_members(in, "asides", [&](int position) {
    return position == 0 ? quick_turn_asides<Keep, KeepWords>(in, asides, turn)
                         : quick_speech<Keep, KeepWords>(in, position, turn);
  });
  return seen >= 0 && (seen & kRequired) == kRequired;
}

// The turns' layout, learnt from the first turn (see MemberLayout), and
// the asides'.
struct TurnLayout : SharedLiterals {
  bool known = false;
  json::ByteReader::Literal first_asides, first_end;
  AsideLayout asides;
};

// From the bytes of a turn the quick reader took.
void learn_layout(std::string_view turn, TurnLayout& layout) {
  MemberLayout members;
  if (!learn_members(turn, members)) return;
  bool fits = true;
  layout.first_asides = member_literal(members, "", "asides", fits);
  layout.first_end = member_literal(members, "", "end", fits);
  learn_shared_literals(members, layout, fits);
  layout.known = fits;
}

// A turn laid out as `layout` says, its keys in the writer's order, into
// `turn` (with `Keep` and `KeepWords`, as quick_turn) or only checked.
// Anything else says no, as quick_turn does.
template <bool Keep, bool KeepWords>
bool laid_out_turn(json::ByteReader& in, TurnLayout& layout, Turn& turn) {
  if (!in.quick_enter('{')) return false;
  if (in.quick_literal(layout.first_asides)) {
    if (!quick_turn_asides<Keep, KeepWords>(in, layout.asides, turn) || !in.quick_literal(layout.next_end))
      return false;
  } else if (!in.quick_literal(layout.first_end)) {
    return false;
  }
  // end, speaker, start, text, then maybe words.
  if (!quick_speech<Keep, KeepWords>(in, 1, turn) || !in.quick_literal(layout.next_speaker) ||
      !quick_speech<Keep, KeepWords>(in, 2, turn) || !in.quick_literal(layout.next_start) ||
      !quick_speech<Keep, KeepWords>(in, 3, turn) || !in.quick_literal(layout.next_text) ||
      !quick_speech<Keep, KeepWords>(in, 4, turn)) {
    return false;
  }
  if (in.quick_literal(layout.next_words) && !quick_speech<Keep, KeepWords>(in, 5, turn)) return false;
  return in.quick_after('}') == 0;
}

// One turn by the quickest reader that takes it: as laid out, then
// quick_turn (whose first success teaches the layout), then the strict
// reader from the turn's first byte.
template <bool Keep, bool KeepWords, class Strict>
Result<void> read_turn_quickly(json::ByteReader& in, TurnLayout& layout, Turn& turn, Strict strict) {
  const auto mark = in.mark();
  if (layout.known) {
    if (laid_out_turn<Keep, KeepWords>(in, layout, turn)) return {};
    in.rewind(mark);
    if constexpr (Keep) turn = Turn();
  }
  if (quick_turn<Keep, KeepWords>(in, layout.asides, turn)) {
    if (!layout.known) learn_layout(in.text_from(mark), layout);
    return {};
  }
  in.rewind(mark);
  if constexpr (Keep) turn = Turn();
  return strict();
}

// The steps on bare pointers (ByteReader's `*_at` steps) for a turn or an
// aside in the writer's layout, each value in its plainest form, kept
// (with `Keep`) or only checked; null for anything else.
template <bool Keep>
[[gnu::always_inline]] inline const char* time_at(const char* p, const char* end, double& out) {
  if constexpr (Keep) {
    return json::ByteReader::plain_fraction_at(p, end, out);
  } else {
    return json::ByteReader::plain_number_at(p, end);
  }
}

template <bool Keep>
[[gnu::always_inline]] inline const char* text_at(const char* p, const char* end, std::string& out) {
  const char* const after = json::ByteReader::plain_string_at(p, end);
  if constexpr (Keep) {
    if (after != nullptr) out.assign(p + 1, after - 1);
  }
  return after;
}

// Word timings kept are parsed where they stand, as quick_words does.
template <bool KeepWords>
[[gnu::always_inline]] inline const char* words_at(const char* p, const char* end, std::vector<WordTiming>& words) {
  if constexpr (KeepWords) {
    if (p >= end || *p != '"') return nullptr;
    const char* const quote = detail::parse_quoted_word_timings(p + 1, end, words);
    return quote == nullptr ? nullptr : quote + 1;
  } else {
    return json::ByteReader::plain_string_at(p, end);
  }
}

// The keys a turn and an aside share, from the value of `end` on: end,
// speaker, start, text, then maybe words, and the closing brace. With
// `KeepStart` the start is kept even where nothing else is.
template <bool Keep, bool KeepWords, class Speech, bool KeepStart = Keep>
[[gnu::always_inline]] inline const char* laid_out_speech_at(const char* p, const char* end,
                                                             const SharedLiterals& layout, Speech& speech) {
  using B = json::ByteReader;
  if (!(p = time_at<Keep>(p, end, speech.end)) || !(p = B::literal_at(p, end, layout.next_speaker)) ||
      !(p = text_at<Keep>(p, end, speech.speaker)) || !(p = B::literal_at(p, end, layout.next_start)) ||
      !(p = time_at<KeepStart>(p, end, speech.start)) || !(p = B::literal_at(p, end, layout.next_text)) ||
      !(p = text_at<Keep>(p, end, speech.text))) {
    return nullptr;
  }
  if (const char* words = B::literal_at(p, end, layout.next_words)) {
    if (!(p = words_at<KeepWords>(words, end, speech.words))) return nullptr;
  }
  return B::space_then_at(p, end, '}');
}

// A list of asides laid out as `layout` says. Where nothing is kept they
// only have to be well formed, which every list taken here is.
template <bool Keep, bool KeepWords>
const char* laid_out_asides_at(const char* p, const char* end, const AsideLayout& layout, std::vector<Aside>& asides) {
  using B = json::ByteReader;
  if (!layout.known || p >= end || *p != '[') return nullptr;
  ++p;
  [[maybe_unused]] Aside unused;  // nothing is kept in it
  for (;;) {
    Aside& aside = Keep ? asides.emplace_back() : unused;
    if (!(p = B::space_then_at(p, end, '{')) || !(p = B::literal_at(p, end, layout.first_at))) return nullptr;
    if constexpr (Keep) {
      p = B::plain_u64_at(p, end, aside.at);
    } else {
      p = B::plain_number_at(p, end);
    }
    if (!p || !(p = B::literal_at(p, end, layout.next_end)) ||
        !(p = laid_out_speech_at<Keep, KeepWords>(p, end, layout, aside))) {
      return nullptr;
    }
    if (p < end && *p == ',') {
      ++p;
      continue;
    }
    return B::space_then_at(p, end, ']');
  }
}

// A turn laid out as `layout` says, from its opening brace: the laid-out
// reader's rules with every value in its plainest form, into `turn` (with
// `Keep`, its word timings and its asides' with `KeepWords`) or only
// checked (with `KeepStart`, its start kept all the same). Null for
// anything else, with `turn` then to be cleared.
template <bool Keep, bool KeepWords, bool KeepStart = Keep>
const char* laid_out_turn_at(const char* p, const char* end, const TurnLayout& layout, Turn& turn) {
  using B = json::ByteReader;
  if (p >= end || *p != '{') return nullptr;
  ++p;
  // Most turns have no asides: their first key is `end`.
  if (const char* at_end = B::literal_at(p, end, layout.first_end)) {
    p = at_end;
  } else if (const char* asides = B::literal_at(p, end, layout.first_asides)) {
    if (!(p = laid_out_asides_at<Keep, KeepWords>(asides, end, layout.asides, turn.asides)) ||
        !(p = B::literal_at(p, end, layout.next_end))) {
      return nullptr;
    }
  } else {
    return nullptr;
  }
  return laid_out_speech_at<Keep, KeepWords, Turn, KeepStart>(p, end, layout, turn);
}

// What the writer puts between one turn and the next: the comma, the
// white space and the next turn's brace, learnt after the first turn taken
// on a bare pointer.
struct TurnGap {
  bool known = false;
  json::ByteReader::Literal literal;
};

void learn_gap(const char* after, const char* end, TurnGap& gap) {
  if (after >= end || *after != ',') return;
  const char* const brace = json::ByteReader::skip_space_at(after + 1, end);
  if (brace >= end || *brace != '{') return;
  gap.literal = json::ByteReader::literal_of(std::string_view(after, static_cast<std::size_t>(brace + 1 - after)));
  gap.known = gap.literal.size > 0;
}

// From a turn that ends at `after`, the turns that follow it as the writer
// lays them out, each taken by `take(brace)` (null for no), with no return
// to the array's own steps in between: where the last one taken ends. The
// array's steps go on from there, with the next comma or its end.
template <class Take>
const char* following_turns(const char* after, const char* end, TurnGap& gap, Take take) {
  if (!gap.known) learn_gap(after, end, gap);
  if (!gap.known) return after;
  for (const char* next; (next = json::ByteReader::literal_at(after, end, gap.literal)) != nullptr;) {
    const char* const turn_end = take(next - 1);
    if (turn_end == nullptr) break;
    after = turn_end;
  }
  return after;
}

// A turn's brace at or after `from` that follows a closing brace and the
// gap between turns: where another chain of checks can start. The gap
// holds a line break, which no string holds, so in a well-formed list this
// is always between two turns; anything else is caught by the chain before
// it gets there. Null when there is none.
const char* turn_start_after(const char* from, const char* end, const TurnGap& gap) {
  while (from < end) {
    const auto* brace = static_cast<const char*>(std::memchr(from, '}', static_cast<std::size_t>(end - from)));
    if (brace == nullptr) return nullptr;
    if (const char* next = json::ByteReader::literal_at(brace + 1, end, gap.literal)) return next - 1;
    from = brace + 1;
  }
  return nullptr;
}

// The bytes between turns' values as the writer lays out the common turn
// (with word timings): from the end of one turn to the value of the next
// one's `end` (the gap and the first key, one literal; for a turn with
// asides, to its asides), and the white space and brace that close it.
// Learnt from a turn already taken.
struct TurnSeams {
  bool known = false;
  json::ByteReader::Literal lead, lead_to_asides, close;
};

TurnSeams learn_seams(const char* after, const TurnGap& gap, const TurnLayout& layout) {
  TurnSeams seams;
  // The turn holds a value before its brace, so this stops within it.
  const char* close = after - 1;
  while (json_space(close[-1])) --close;
  const std::string_view between(gap.literal.bytes.data(), gap.literal.size);
  const auto lead_to = [&](const json::ByteReader::Literal& first) {
    return json::ByteReader::literal_of(fmt::format("{}{}", between, std::string_view(first.bytes.data(), first.size)));
  };
  seams.lead = lead_to(layout.first_end);
  seams.lead_to_asides = lead_to(layout.first_asides);
  seams.close = json::ByteReader::literal_of(std::string_view(close, static_cast<std::size_t>(after - close)));
  seams.known = seams.lead.size > 0 && seams.lead_to_asides.size > 0 && seams.close.size > 0;
  return seams;
}

// From the end of a turn to the value of the next one's `end` through the
// turn's asides, checked on their own as laid_out_turn_at checks them (out
// of line: most turns have none).
[[gnu::noinline]] const char* lead_through_asides(const char* p, const char* end, const TurnLayout& layout,
                                                  const TurnSeams& seams) {
  using B = json::ByteReader;
  const char* const asides = B::literal_at(p, end, seams.lead_to_asides);
  if (asides == nullptr) return asides;
  std::vector<Aside> unused;  // nothing is kept in it
  const char* const after = laid_out_asides_at<false, false>(asides, end, layout.asides, unused);
  return after == nullptr ? after : B::literal_at(after, end, layout.next_end);
}

// From the end of a turn to the value of the next one's `end`.
[[gnu::always_inline]] inline const char* next_turn_lead(const char* p, const char* end, const TurnLayout& layout,
                                                         const TurnSeams& seams) {
  using B = json::ByteReader;
  if (const char* at_end = B::literal_at(p, end, seams.lead)) return at_end;
  return lead_through_asides(p, end, layout, seams);
}

// The bytes around the asides' values as the writer lays out a list of
// them: the bracket to the first aside's `at` value, the white space and
// brace that close an aside, the comma to the next one's `at` value, and
// the white space and bracket that close the list. Learnt from the first
// list of asides the chains meet.
struct AsideSeams {
  bool tried = false;
  bool known = false;
  json::ByteReader::Literal open, close, next, end;
};

// From a list of asides already taken, its bracket at `list` and its end
// at `after`.
[[maybe_unused]] void learn_aside_seams(const char* list, const char* after, const AsideLayout& layout,
                                        AsideSeams& seams) {
  using B = json::ByteReader;
  seams.tried = true;
  const char* const brace = B::skip_space_at(list + 1, after);
  if (brace >= after || *brace != '{') return;
  const char* const first_value = B::literal_at(brace + 1, after, layout.first_at);
  if (first_value == nullptr) return;
  // The list ends with an aside's brace and then its own, with white space
  // only between them and before each.
  const char* aside_closed = after - 1;
  while (json_space(aside_closed[-1])) --aside_closed;
  const char* value_end = aside_closed - 1;
  while (json_space(value_end[-1])) --value_end;
  const auto bytes = [](const char* from, const char* to) {
    return std::string_view(from, static_cast<std::size_t>(to - from));
  };
  seams.open = B::literal_of(bytes(list, first_value));
  seams.next = B::literal_of(fmt::format(",{}", bytes(list + 1, first_value)));
  seams.close = B::literal_of(bytes(value_end, aside_closed));
  seams.end = B::literal_of(bytes(aside_closed, after));
  seams.known = seams.open.size > 0 && seams.next.size > 0 && seams.close.size > 0 && seams.end.size > 0;
}

// Learns the asides' seams from the list that follows the turn's lead at
// `p`, when it is one laid_out_asides_at takes.
[[gnu::noinline, maybe_unused]] void learn_aside_seams_at(const char* p, const char* end, const TurnLayout& layout,
                                                          const TurnSeams& seams, AsideSeams& asides) {
  asides.tried = true;
  const char* const list = json::ByteReader::literal_at(p, end, seams.lead_to_asides);
  if (list == nullptr) return;
  std::vector<Aside> unused;  // nothing is kept in it
  const char* const after = laid_out_asides_at<false, false>(list, end, layout.asides, unused);
  if (after != nullptr) learn_aside_seams(list, after, layout.asides, asides);
}

// The next turns after those that end at each of `chains`, checked by the
// laid-out steps when they have word timings, step by step side by side:
// the chains of steps don't wait on one another, so the processor runs
// them together. False, with `chains` as they were, unless all are; else
// each is where its turn ends.
template <class... Chains>
[[gnu::always_inline]] inline bool common_turns_after(const char* end, const TurnLayout& layout, const TurnSeams& seams,
                                                      Chains&... chains) {
  using B = json::ByteReader;
  auto at = std::tuple{static_cast<const char*>(chains)...};
  // Every chain takes each step (no short cut between them).
  const auto all = [&](auto step) {
    return std::apply([&](auto&... p) { return (((p = step(p)) != nullptr) & ...); }, at);
  };
  const auto literal = [&](const json::ByteReader::Literal& literal) {
    return [&](const char* p) { return B::literal_at(p, end, literal); };
  };
  const auto lead = [&](const char* p) { return next_turn_lead(p, end, layout, seams); };
  const auto number = [&](const char* p) { return B::plain_number_at(p, end); };
  const auto string = [&](const char* p) { return B::plain_string_at(p, end); };
  if (!all(lead) || !all(number) || !all(literal(layout.next_speaker)) || !all(string) ||
      !all(literal(layout.next_start)) || !all(number) || !all(literal(layout.next_text)) || !all(string) ||
      !all(literal(layout.next_words)) || !all(string) || !all(literal(seams.close))) {
    return false;
  }
  std::tie(chains...) = at;
  return true;
}

#if defined(__SSE2__) || defined(_M_X64)
// As common_turns_after, each token's answer put off (ByteReader's
// `*_step`s) so that no branch waits on it: the same turns taken to the
// same ends, or false with `chains` as they were. Only for chains with
// kSpare bytes left, which a turn's 11 steps can't run past.
template <class Steps, class... Chains>
[[gnu::always_inline]] inline bool common_turns_stepped(Steps steps, const char* end, const TurnLayout& layout,
                                                        const TurnSeams& seams, AsideSeams& asides, Chains&... chains) {
  using B = json::ByteReader;
  if (((end - static_cast<const char*>(chains) < B::kSpare) || ...)) return false;
  std::uint32_t bad = 0;
  auto at = std::tuple{static_cast<const char*>(chains)...};
  const auto all = [&](auto step) { std::apply([&](auto&... p) { ((p = step(p)), ...); }, at); };
  const auto literal = [&](const json::ByteReader::Literal& literal) {
    return [&](const char* p) { return B::literal_step(steps, p, literal, bad); };
  };
  // A turn with asides is checked by the steps that answer at once, and
  // needs the bytes to spare again after them.
  const auto lead = [&](const char* p) {
    if (const char* at_end = B::literal_at(p, end, seams.lead)) return at_end;
    if (!asides.tried) learn_aside_seams_at(p, end, layout, seams, asides);
    const char* const after = lead_through_asides(p, end, layout, seams);
    if (after != nullptr && end - after >= B::kSpare) return after;
    bad |= 1;
    return p;
  };
  const auto number = [&](const char* p) { return B::number_step(steps, p, bad); };
  const auto speaker = [&](const char* p) { return B::string_step<16>(steps, p, end, bad); };
  const auto string = [&](const char* p) { return B::string_step<64>(steps, p, end, bad); };
  all(lead);
  all(number);
  all(literal(layout.next_speaker));
  all(speaker);
  all(literal(layout.next_start));
  all(number);
  all(literal(layout.next_text));
  all(string);
  all(literal(layout.next_words));
  all(string);
  all(literal(seams.close));
  if (bad != 0) return false;
  std::tie(chains...) = at;
  return true;
}

// A chain of the checks by units: where it stands, and where its last whole
// turn ended. Within a turn's asides it stands after an aside's brace.
struct UnitChain {
  const char* at;
  const char* turn_end;
  bool in_asides = false;
};

// What one unit of a chain is: the keys its speech goes through (a turn's
// or an aside's), what closes it, and whether it leaves the chain within a
// turn's asides. There are two, made once; a chain's unit is a pointer to
// one of them, so that three chains' steps still fit the registers.
struct UnitKind {
  SharedLiterals keys;
  json::ByteReader::Literal close;
  bool in_asides = false;
};
struct UnitKinds {
  UnitKind turn, aside;
};

// The steps before a unit's speech (the value of its `end`), from where a
// chain stands: a turn's lead; or a turn's lead to its asides and the
// first aside's `at`; after an aside, the next one's `at`, or the list's
// end and the turn's `end` key. Branches, but only on bytes the writer's
// layout settles, so they are foreseen; `bad` as the steps set it.
template <class Steps>
[[gnu::always_inline]] inline const char* unit_lead(Steps steps, const char* p, const char* end,
                                                    const TurnLayout& layout, const TurnSeams& seams,
                                                    const AsideSeams& asides, const UnitKinds& kinds, bool in_asides,
                                                    const UnitKind*& unit, std::uint32_t& bad) {
  using B = json::ByteReader;
  if (!in_asides) {
    if (const char* at_end = B::literal_at(p, end, seams.lead)) {
      unit = &kinds.turn;
      return at_end;
    }
    unit = &kinds.aside;
    p = B::literal_step(steps, p, seams.lead_to_asides, bad);
    p = B::literal_step(steps, p, asides.open, bad);
  } else if (*p == ',') {
    unit = &kinds.aside;
    p = B::literal_step(steps, p, asides.next, bad);
  } else {
    unit = &kinds.turn;
    p = B::literal_step(steps, p, asides.end, bad);
    return B::literal_step(steps, p, layout.next_end, bad);
  }
  p = B::number_step(steps, p, bad);
  return B::literal_step(steps, p, layout.asides.next_end, bad);
}

// The three chains, one unit each at a time side by side: a turn's speech,
// or an aside's (whose steps are a turn's with the asides' keys), so that
// a turn with asides keeps the chains going instead of being checked on
// its own. Every unit is one the laid-out steps take (with word timings)
// and ends where they end. Goes on while every chain has kSpare bytes left,
// every unit is taken and neither boundary is met at a turn's end (the
// first chain at `first_until`, the second at `second_until`); each chain
// is then set back to the end of its last whole turn. False when no chain
// took a whole turn. Only once the asides' seams are known.
template <class Steps>
bool common_units_stepped(Steps steps, const char* end, const TurnLayout& layout, const TurnSeams& seams,
                          const AsideSeams& asides, const char* first_until, const char* second_until,
                          const char*& first, const char*& second, const char*& third) {
  using B = json::ByteReader;
  const UnitKinds kinds{{layout, seams.close, false}, {layout.asides, asides.close, true}};
  // Each chain in variables of its own, which stay in registers.
  UnitChain c0{first, first}, c1{second, second}, c2{third, third};
  while (end - c0.at >= B::kSpare && end - c1.at >= B::kSpare && end - c2.at >= B::kSpare) {
    std::uint32_t bad = 0;
    const UnitKind *u0, *u1, *u2;
    const char* p0 = unit_lead(steps, c0.at, end, layout, seams, asides, kinds, c0.in_asides, u0, bad);
    const char* p1 = unit_lead(steps, c1.at, end, layout, seams, asides, kinds, c1.in_asides, u1, bad);
    const char* p2 = unit_lead(steps, c2.at, end, layout, seams, asides, kinds, c2.in_asides, u2, bad);
    const auto all = [&](auto step) {
      p0 = step(p0, *u0);
      p1 = step(p1, *u1);
      p2 = step(p2, *u2);
    };
    const auto number = [&](const char* q, const UnitKind&) { return B::number_step(steps, q, bad); };
    const auto speaker = [&](const char* q, const UnitKind&) { return B::string_step<16>(steps, q, end, bad); };
    const auto string = [&](const char* q, const UnitKind&) { return B::string_step<64>(steps, q, end, bad); };
    const auto literal = [&](B::Literal SharedLiterals::*key) {
      return [&bad, key, steps](const char* q, const UnitKind& unit) {
        return B::literal_step(steps, q, unit.keys.*key, bad);
      };
    };
    all(number);
    all(literal(&SharedLiterals::next_speaker));
    all(speaker);
    all(literal(&SharedLiterals::next_start));
    all(number);
    all(literal(&SharedLiterals::next_text));
    all(string);
    all(literal(&SharedLiterals::next_words));
    all(string);
    all([&](const char* q, const UnitKind& unit) { return B::literal_step(steps, q, unit.close, bad); });
    if (bad != 0) break;
    const auto take = [](UnitChain& chain, const char* at, const UnitKind& unit) {
      chain.at = at;
      chain.in_asides = unit.in_asides;
      if (!unit.in_asides) chain.turn_end = at;
    };
    take(c0, p0, *u0);
    take(c1, p1, *u1);
    take(c2, p2, *u2);
    if ((!c0.in_asides && c0.at == first_until) || (!c1.in_asides && c1.at == second_until)) break;
  }
  const bool moved = c0.turn_end != first || c1.turn_end != second || c2.turn_end != third;
  first = c0.turn_end;
  second = c1.turn_end;
  third = c2.turn_end;
  return moved;
}
#else
template <class Steps, class... Chains>
bool common_turns_stepped(Steps, const char*, const TurnLayout&, const TurnSeams&, AsideSeams&, Chains&...) {
  return false;
}
template <class Steps>
bool common_units_stepped(Steps, const char*, const TurnLayout&, const TurnSeams&, const AsideSeams&, const char*,
                          const char*, const char*&, const char*&, const char*&) {
  return false;
}
#endif

// The next turn after the one that ends at `p`, as following_turns takes it
// (out of line: only turns without word timings or off the layout).
[[gnu::noinline]] const char* uncommon_turn_after(const char* p, const char* end, const TurnGap& gap,
                                                  const TurnLayout& layout) {
  const char* const next = json::ByteReader::literal_at(p, end, gap.literal);
  Turn unused;  // nothing is kept in it
  return next == nullptr ? next : laid_out_turn_at<false, false>(next - 1, end, layout, unused);
}

// Where the turns' check in three chains starts and what it knows.
struct Chains {
  const char* after;  // the end of the turns taken so far
  // The ends of turns about a third and two thirds of the way, where the
  // second and third chains begin.
  const char* second_begins;
  const char* third_begins;
  const char* end;
  const TurnGap& gap;
  const TurnLayout& layout;
  const TurnSeams& seams;
  AsideSeams& asides;  // learnt as the chains go
};

// The turns that follow `after`, the first chain from there and the others
// from where they begin. A chain's turns count only once the chain before
// it has come, turn by turn, to exactly where it began; the turns are then
// those following_turns takes, and where that would stop this stops.
template <class Steps>
const char* turns_in_three_chains(Steps steps, const Chains& chains) {
  const char* const end = chains.end;
  const auto& layout = chains.layout;
  const auto& seams = chains.seams;
  // The next turn of a chain: the common one, else any turn laid_out_turn_at takes.
  const auto next_turn = [&](const char* p) -> const char* {
    const char* turn_end = p;
    if (common_turns_after(end, layout, seams, turn_end)) return turn_end;
    return uncommon_turn_after(p, end, chains.gap, layout);
  };
  // Each chain moves to its next turn; false when there is none.
  const auto step = [&](const char*& p) {
    const char* const next = next_turn(p);
    if (next == nullptr) return false;
    p = next;
    return true;
  };
  const char* first = chains.after;
  const char* second = chains.second_begins;
  const char* third = chains.third_begins;
  // The second chain goes until it stops or comes to where the third began.
  bool second_stuck = false, third_going = true;
  constexpr int kUnitsRest = 16;
  int units_rest = 0;
  while (first != chains.second_begins) {
    const bool second_going = !second_stuck && second != chains.third_begins;
    if (second_going && third_going) {
      if (units_rest > 0) {
        --units_rest;
      } else if (chains.asides.known) {
        if (common_units_stepped(steps, end, layout, seams, chains.asides, chains.second_begins, chains.third_begins,
                                 first, second, third)) {
          continue;
        }
        // A turn the units don't take (no word timings, off the layout):
        // those near it go the turns' way for a while.
        units_rest = kUnitsRest;
      }
      if (common_turns_stepped(steps, end, layout, seams, chains.asides, first, second, third) ||
          common_turns_after(end, layout, seams, first, second, third)) {
        continue;
      }
    } else if (second_going || third_going) {
      if (common_turns_after(end, layout, seams, first, second_going ? second : third)) continue;
    }
    if (!step(first)) return first;
    if (second_going) second_stuck = !step(second);
    if (third_going) third_going = step(third);
  }
  while (!second_stuck && second != chains.third_begins) second_stuck = !step(second);
  if (second != chains.third_begins) return second;
  if (third_going) {
    while (step(third)) {
    }
  }
  return third;
}

#if defined(__SSE2__) || defined(_M_X64)
using Sse2Steps = json::ByteReader::Sse2;
using Avx2Steps = json::ByteReader::Avx2;
#else
struct Sse2Steps {};
using Avx2Steps = Sse2Steps;
#endif

// The chains on either form of the steps, each built whole with its steps
// inlined: the AVX2 form (about 15 % less time for the check, the same
// turns) only where the processor has it.
[[gnu::flatten]] const char* turns_in_three_chains_sse2(const Chains& chains) {
  return turns_in_three_chains(Sse2Steps{}, chains);
}
#if defined(__SSE2__) || defined(_M_X64)
[[gnu::flatten, gnu::target("avx2")]] const char* turns_in_three_chains_avx2(const Chains& chains) {
  return turns_in_three_chains(Avx2Steps{}, chains);
}
#endif

const char* turns_in_three_chains(const Chains& chains, detail::TurnSteps steps) {
#if defined(__SSE2__) || defined(_M_X64)
  if (steps == detail::TurnSteps::best && __builtin_cpu_supports("avx2")) return turns_in_three_chains_avx2(chains);
#else
  (void)steps;
#endif
  return turns_in_three_chains_sse2(chains);
}

// Only checked: the turns that follow the one ending at `after`, taken as
// following_turns takes them with laid_out_turn_at, in three chains side
// by side where enough bytes are left (measured faster than two).
const char* checked_following_turns(const char* after, const char* end, TurnGap& gap, const TurnLayout& layout,
                                    detail::TurnSteps steps) {
  constexpr std::ptrdiff_t kWorthSplitting = 16 * 1024;
  Turn unused;  // nothing is kept in it
  const auto take = [&](const char* brace) { return laid_out_turn_at<false, false>(brace, end, layout, unused); };
  if (!gap.known) learn_gap(after, end, gap);
  if (!gap.known || end - after < kWorthSplitting) return following_turns(after, end, gap, take);
  const TurnSeams seams = learn_seams(after, gap, layout);
  const char* const second = turn_start_after(after + (end - after) / 3, end, gap);
  const char* const third = second == nullptr ? nullptr : turn_start_after(after + (end - after) * 2 / 3, end, gap);
  if (!seams.known || third == nullptr || third <= second) return following_turns(after, end, gap, take);
  const auto turn_end_before = [&](const char* brace) {
    return brace + 1 - static_cast<std::ptrdiff_t>(gap.literal.size);
  };
  AsideSeams asides;
  return turns_in_three_chains(
      Chains{after, turn_end_before(second), turn_end_before(third), end, gap, layout, seams, asides}, steps);
}

// The list of turns read is sized once from the mean length of its first
// turns taken on bare pointers: one turn's length is too rough a guide,
// and a list sized too small (or far too large) is moved whole, as it grows
// or at the end.
struct TurnSample {
  static constexpr std::size_t kTurns = 32;
  const char* from = nullptr;  // the first one's brace
  std::size_t first = 0;       // its place in the list
  std::size_t until = 0;       // the list's length when it is sized; 0 once done

  // Room for as many more turns as would fill the bytes from `brace` to
  // `end` at the sample's mean length, and a sixteenth more, so that they
  // are not moved as the list grows; what is left over goes again at the
  // end.
  void size_for_rest(std::vector<Turn>& turns, const char* brace, const char* end) {
    until = 0;
    const std::size_t mean = std::max<std::size_t>(
        1, static_cast<std::size_t>(brace - from) / std::max<std::size_t>(1, turns.size() - first));
    const std::size_t rest = static_cast<std::size_t>(end - brace) / mean;
    turns.reserve(turns.size() + rest + rest / 16);
  }
};

InvalidData not_finite(std::string where) { return InvalidData{fmt::format("not a finite time: {}", where)}; }

}  // namespace

namespace detail {

// Whether the value at the reader is null, which it then reads: a turns
// member that is null gives no turns.
template <class R>
Result<bool> took_null(R& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != json::Kind::null) return false;
  if (auto r = reader.read_null(); !r) return std::unexpected(std::move(r.error()));
  return true;
}

template <bool Words, class R>
Result<std::optional<std::vector<Turn>>> read_turn_list(R& reader) {
  auto null = took_null(reader);
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return std::optional<std::vector<Turn>>();
  std::vector<Turn> turns;
  [[maybe_unused]] TurnLayout layout;
  // The turns' array, a turn, its asides and one of theirs: the deepest
  // the steps on bare pointers go.
  [[maybe_unused]] bool room = false;
  [[maybe_unused]] TurnGap gap;
  [[maybe_unused]] TurnSample sample;
  if constexpr (std::is_same_v<R, json::ByteReader>) room = reader.room_for(4);
  auto r = json::typed::read_array(reader, [&](R& in) -> Result<void> {
    Turn& turn = turns.emplace_back();
    // Over the bytes the quick steps come first; without word timings they
    // check the timings by the same rule and keep the rest.
    if constexpr (std::is_same_v<R, json::ByteReader>) {
      if (layout.known && room) {
        const char* const end = in.end_of_text();
        const char* const brace = in.here();
        if (const char* after = laid_out_turn_at<true, Words>(brace, end, layout, turn)) {
          if (sample.from == nullptr) {
            // Room for the sample, or for as many turns as would fill the
            // rest of the bytes at this one's length when that is fewer.
            sample = TurnSample{brace, turns.size() - 1, turns.size() + TurnSample::kTurns};
            turns.reserve(turns.size() + std::min(TurnSample::kTurns, static_cast<std::size_t>(end - after) /
                                                                          static_cast<std::size_t>(after - brace)));
          }
          in.move_to(following_turns(after, end, gap, [&](const char* brace) {
            if (sample.until != 0 && turns.size() >= sample.until) sample.size_for_rest(turns, brace, end);
            const char* const turn_end = laid_out_turn_at<true, Words>(brace, end, layout, turns.emplace_back());
            if (turn_end == nullptr) turns.pop_back();
            return turn_end;
          }));
          return {};
        }
        turn = Turn();
      }
      return read_turn_quickly<true, Words>(in, layout, turn, [&] { return read_turn<Words>(in, turn); });
    } else {
      return read_turn<Words>(in, turn);
    }
  });
  if (!r) return std::unexpected(std::move(r.error()));
  if (turns.capacity() - turns.size() > turns.size() / 4) turns.shrink_to_fit();
  return std::optional<std::vector<Turn>>(std::move(turns));
}

template <class R>
Result<void> check_turn_list(R& reader, TurnSteps steps) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::Kind::null) return reader.read_null();
  TurnLayout layout;
  Turn unused;  // nothing is kept in it
  // As in read_turn_list.
  const bool room = reader.room_for(4);
  TurnGap gap;
  return json::typed::read_array(reader, [&](R& in) -> Result<void> {
    if (layout.known && room) {
      const char* const end = in.end_of_text();
      if (const char* after = laid_out_turn_at<false, false>(in.here(), end, layout, unused)) {
        in.move_to(checked_following_turns(after, end, gap, layout, steps));
        return {};
      }
    }
    return read_turn_quickly<false, false>(in, layout, unused, [&] { return check_turn(in); });
  });
}

template <class R>
Result<std::optional<std::vector<Turn>>> read_turn_list_where(R& reader, const TurnWanted& wanted) {
  auto null = took_null(reader);
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return std::optional<std::vector<Turn>>();
  // The turns after the first on bare pointers are only checked, their
  // starts kept, and read again into `turn` when wanted (its strings keep
  // their room); any other turn is read by read_turn_list<false>'s steps.
  // A turn may leave out its asides, so they are cleared before each.
  // `wanted` is asked once a turn, even of one read again by the array's
  // steps.
  std::vector<Turn> kept;
  Turn turn;
  std::size_t place = 0;
  bool answer = false;
  std::size_t asked = 0;
  const auto ask = [&] {
    if (asked == place) {
      answer = wanted(place, turn.start);
      ++asked;
    }
    return answer;
  };
  const auto take = [&] {
    if (ask()) kept.push_back(turn);
    ++place;
  };
  TurnLayout layout;
  const bool room = reader.room_for(4);
  TurnGap gap;
  auto r = json::typed::read_array(reader, [&](R& in) -> Result<void> {
    turn.asides.clear();
    if (layout.known && room) {
      const char* const end = in.end_of_text();
      if (const char* after = laid_out_turn_at<true, false>(in.here(), end, layout, turn)) {
        take();
        in.move_to(following_turns(after, end, gap, [&](const char* brace) {
          const char* const turn_end = laid_out_turn_at<false, false, true>(brace, end, layout, turn);
          if (turn_end == nullptr) return turn_end;
          if (ask()) {
            turn.asides.clear();
            if (laid_out_turn_at<true, false>(brace, end, layout, turn) != turn_end)
              return static_cast<const char*>(nullptr);
            kept.push_back(turn);
          }
          ++place;
          return turn_end;
        }));
        return {};
      }
      turn = Turn();
    }
    auto read = read_turn_quickly<true, false>(in, layout, turn, [&] { return read_turn<false>(in, turn); });
    if (read) take();
    return read;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<std::vector<Turn>>(std::move(kept));
}

template Result<std::optional<std::vector<Turn>>> read_turn_list<true>(Reader&);
template Result<std::optional<std::vector<Turn>>> read_turn_list<true>(json::ByteReader&);
template Result<std::optional<std::vector<Turn>>> read_turn_list<false>(json::ByteReader&);
template Result<void> check_turn_list(json::ByteReader&, TurnSteps);
template Result<std::optional<std::vector<Turn>>> read_turn_list_where(json::ByteReader&, const TurnWanted&);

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
