// Extended grapheme clusters by the rules of UAX #29, from the same tables as
// the rest of the layer.

#include "unicode/lookup.hpp"

namespace yolt::unicode {
namespace {

using tables::GraphemeBreak;

struct Props {
  GraphemeBreak gcb;
  bool pictographic;
  unsigned incb;  // 0 none, 1 linker, 2 consonant, 3 extend
};

Props props_of(char32_t cp) {
  const std::uint32_t rec = tables::record(cp);
  return {static_cast<GraphemeBreak>((rec >> tables::gcb_shift) & tables::gcb_mask), (rec & tables::ext_pict_bit) != 0,
          (rec >> tables::incb_shift) & tables::incb_mask};
}

constexpr unsigned incb_linker = 1, incb_consonant = 2, incb_extend = 3;

bool is_control(GraphemeBreak g) {
  return g == GraphemeBreak::control || g == GraphemeBreak::cr || g == GraphemeBreak::lf;
}

// What the rules need to know of the cluster so far.
struct State {
  GraphemeBreak prev = GraphemeBreak::other;
  enum class Emoji : std::uint8_t { none, pictographic, zwj } emoji = Emoji::none;           // GB11
  enum class Conjunct : std::uint8_t { none, consonant, linked } conjunct = Conjunct::none;  // GB9c
  unsigned regional = 0;  // regional indicators just before (GB12, GB13)

  void take(const Props& p) {
    prev = p.gcb;
    // Extended_Pictographic Extend* ZWJ
    if (p.pictographic) {
      emoji = Emoji::pictographic;
    } else if (emoji == Emoji::pictographic && p.gcb == GraphemeBreak::zwj) {
      emoji = Emoji::zwj;
    } else if (!(emoji == Emoji::pictographic && p.gcb == GraphemeBreak::extend)) {
      emoji = Emoji::none;
    }
    // Consonant [Extend Linker]* Linker [Extend Linker]*
    if (p.incb == incb_consonant) {
      conjunct = Conjunct::consonant;
    } else if (conjunct != Conjunct::none && p.incb == incb_linker) {
      conjunct = Conjunct::linked;
    } else if (!(conjunct != Conjunct::none && p.incb == incb_extend)) {
      conjunct = Conjunct::none;
    }
    regional = p.gcb == GraphemeBreak::regional_indicator ? regional + 1 : 0;
  }
};

bool joins(const State& s, const Props& next) {
  using G = GraphemeBreak;
  const G a = s.prev, b = next.gcb;
  if (a == G::cr && b == G::lf) return true;                                                 // GB3
  if (is_control(a) || is_control(b)) return false;                                          // GB4, GB5
  if (a == G::l && (b == G::l || b == G::v || b == G::lv || b == G::lvt)) return true;       // GB6
  if ((a == G::lv || a == G::v) && (b == G::v || b == G::t)) return true;                    // GB7
  if ((a == G::lvt || a == G::t) && b == G::t) return true;                                  // GB8
  if (b == G::extend || b == G::zwj || b == G::spacing_mark) return true;                    // GB9, GB9a
  if (a == G::prepend) return true;                                                          // GB9b
  if (next.incb == incb_consonant && s.conjunct == State::Conjunct::linked) return true;     // GB9c
  if (a == G::zwj && next.pictographic && s.emoji == State::Emoji::zwj) return true;         // GB11
  if (a == G::regional_indicator && b == G::regional_indicator) return s.regional % 2 == 1;  // GB12, GB13
  return false;                                                                              // GB999
}

}  // namespace

std::size_t next_grapheme_break(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  Decoded d = decode(text, pos);
  State state;
  state.take(props_of(d.cp));
  for (std::size_t i = pos + d.length; i < text.size(); i += d.length) {
    d = decode(text, i);
    // Two ASCII characters other than CR LF never join: the common case.
    if (d.cp < 0x80 && state.prev == GraphemeBreak::other) {
      if (d.cp >= 0x20 && d.cp < 0x7F) return i;
    }
    const Props p = props_of(d.cp);
    if (!joins(state, p)) return i;
    state.take(p);
  }
  return text.size();
}

std::vector<std::string_view> grapheme_clusters(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = next_grapheme_break(text, i);
    out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace yolt::unicode
