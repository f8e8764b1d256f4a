/*
 * Lays turns out as display lines and composes the view of a whole call from them. A line's flow
 * is the turn's text with its asides inserted at their word positions, and words and asides are
 * recorded as byte ranges into that flow, so it may only grow at its end while it is being built.
 * The call view then replaces speaker labels with display names, writes the asides in parentheses
 * and passes the notes through the speaker tag rewriting. One set of names, made first, serves
 * people, lines and notes alike.
 */
#include "yolt/core/turns/line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "yolt/core/record/naming.hpp"
#include "yolt/core/turns/speaker_tags.hpp"
#include "yolt/foundation/text.hpp"

namespace yolt {
namespace {

// Toward zero, NaN as 0, beyond the range the nearest bound.
std::int64_t truncate_saturated(double value) {
  // 2^63 is exact as a double while the largest int64 isn't, hence >= above and < below: -2^63
  // itself still fits. Converting a double outside the range would be undefined.
  constexpr double two_to_63 = 9223372036854775808.0;
  if (std::isnan(value)) return 0;
  if (value >= two_to_63) return std::numeric_limits<std::int64_t>::max();
  if (value < -two_to_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// The rule of word_byte_spans without building the spans: a turn's timings
// are used only when there is one per U+0020-separated piece of its text.
std::span<const WordTiming> matching_timings(std::string_view text, const std::vector<WordTiming>& timings) {
  if (timings.empty()) return {};
  const auto pieces = static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1;
  if (pieces != timings.size()) return {};
  return timings;
}

// The call view needs no word list; building one per turn would cost it
// more than the rest of the line.
enum class WordList { kept, dropped };

// Appends the text piece by piece, with a space before each piece unless the flow is still empty.
// Leading empty pieces therefore leave no trace in the flow, though a kept word list still gets an
// entry for each, which keeps word indexes in step with the timings.
void append_pieces(TurnLine& line, std::string_view text, std::span<const WordTiming> timings, WordList list) {
  std::size_t i = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    const std::string_view piece = text.substr(start, space == std::string_view::npos ? space : space - start);
    if (!line.flow.empty()) line.flow += ' ';
    const std::size_t from = line.flow.size();
    line.flow += piece;
    if (list == WordList::kept) {
      LineWord word{from, line.flow.size(), std::nullopt};
      if (i < timings.size()) word.timing = timings[i];
      line.words.push_back(word);
    }
    ++i;
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
}

void place_aside(TurnLine& line, const Aside& aside, WordList list) {
  // Taken before appending, so it must count the separating space that append_pieces will add:
  // after the flow "so we", the aside "yeah" covers 6 to 10.
  const std::size_t from = line.flow.size() + (line.flow.empty() ? 0 : 1);
  append_pieces(line, aside.text, matching_timings(aside.text, aside.words), list);
  line.asides.push_back({from, line.flow.size(), aside.speaker});
}

TurnLine lay_out(const Turn& turn, WordList list) {
  TurnLine line;
  const std::span<const WordTiming> timings = matching_timings(turn.text, turn.words);
  if (turn.asides.empty()) {
    if (list == WordList::dropped) {
      // Word by word, a leading empty word adds no space; the rest of the
      // text comes out as it is.
      const std::size_t first = turn.text.find_first_not_of(' ');
      if (first != std::string::npos) line.flow.assign(turn.text, first);
      return line;
    }
    line.flow.reserve(turn.text.size());
    append_pieces(line, turn.text, timings, list);
    return line;
  }

  std::vector<const Aside*> order;
  order.reserve(turn.asides.size());
  for (const Aside& aside : turn.asides) order.push_back(&aside);
  // Stable, so asides at the same position keep their order in the turn.
  std::stable_sort(order.begin(), order.end(), [](const Aside* a, const Aside* b) { return a->at < b->at; });

  const std::string_view text = turn.text;
  // Before word k come the asides not yet placed whose `at` is k or less; those past the last word
  // follow it. In "we should go", an aside with `at` 2 lands between "should" and "go".
  std::size_t next = 0;
  std::uint64_t k = 0;
  std::size_t start = 0;
  while (true) {
    while (next < order.size() && order[next]->at <= k) place_aside(line, *order[next++], list);
    const std::size_t space = text.find(' ', start);
    const std::string_view word = text.substr(start, space == std::string_view::npos ? space : space - start);
    // Timings that aren't empty number exactly one per piece, so k stays in range.
    append_pieces(line, word, timings.empty() ? timings : timings.subspan(k, 1), list);
    ++k;
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  while (next < order.size()) place_aside(line, *order[next++], list);
  return line;
}

bool is_blank(std::string_view text) { return trim_white_space_keeping_zwsp(text).empty(); }

bool someone_is_the_user(std::span<const Turn> turns) {
  for (const Turn& turn : turns) {
    if (same_text_normalized(turn.speaker, "Me")) return true;
    for (const Aside& aside : turn.asides) {
      if (same_text_normalized(aside.speaker, "Me")) return true;
    }
  }
  return false;
}

std::vector<std::string> rewritten(std::span<const SpeakerNamePair> pairs, const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(rewrite_speaker_tags(pairs, text));
  return out;
}

ViewNotes view_notes(const Notes& notes, const SpeakerNames& names) {
  const std::span<const SpeakerNamePair> pairs = names.pairs;
  ViewNotes out;
  out.summary = rewritten(pairs, notes.summary);
  out.sections.reserve(notes.sections.size());
  for (const Section& section : notes.sections) {
    Section& s = out.sections.emplace_back();
    s.heading = rewrite_speaker_tags(pairs, section.heading);
    s.items.reserve(section.items.size());
    for (const Item& item : section.items) {
      s.items.push_back({rewrite_speaker_tags(pairs, item.text), rewritten(pairs, item.details), item.at});
    }
  }
  out.decisions = rewritten(pairs, notes.decisions);
  out.actions.reserve(notes.actions.size());
  for (const Action& action : notes.actions) {
    ViewAction& a = out.actions.emplace_back();
    a.at = action.at;
    a.task = rewrite_speaker_tags(pairs, action.task);
    // The label is resolved to a name first and the result rewritten as text; owner_label keeps
    // the label as it was stored.
    a.owner = rewrite_speaker_tags(pairs, speaker_display_name(names, action.owner));
    a.owner_label = action.owner;
    if (action.deadline) a.deadline = rewrite_speaker_tags(pairs, *action.deadline);
    a.done = action.done.value_or(false);
  }
  return out;
}

// The flow with each aside written "(name: words)" where it stands.
std::string inline_asides(const TurnLine& line, const std::vector<LineAside>& asides) {
  std::string text;
  text.reserve(line.flow.size() + 16 * asides.size());
  std::size_t at = 0;
  for (const LineAside& aside : asides) {
    // Relies on the ranges being in flow order and not overlapping, as lay_out records them. With
    // the flow "we should yeah go" and Ann's aside at 10 to 14, this copies "we should " up to the
    // aside, and the result is "we should (Ann: yeah) go".
    text.append(line.flow, at, aside.from - at);
    text += '(';
    text += aside.name;
    text += ": ";
    text.append(line.flow, aside.from, aside.to - aside.from);
    text += ')';
    at = aside.to;
  }
  text.append(line.flow, at);
  return text;
}

TranscriptLine transcript_line(const Turn& turn, const SpeakerNames& names) {
  TurnLine laid = lay_out(turn, WordList::dropped);
  TranscriptLine line;
  line.name = speaker_display_name(names, turn.speaker);
  line.speaker = turn.speaker;
  line.clock = clock_text(turn.start);
  line.asides.reserve(laid.asides.size());
  for (TurnAsideSpan& span : laid.asides) {
    // The name is looked up before the label is moved out of the span.
    std::string name = speaker_display_name(names, span.speaker);
    line.asides.push_back({std::move(span.speaker), std::move(name), span.from, span.to});
  }
  // Without asides the text stays exactly as in the turn, leading spaces included, which the flow
  // leaves out. With them it is built from the flow, so this must come before the flow is moved
  // away.
  line.text = turn.asides.empty() ? turn.text : inline_asides(laid, line.asides);
  line.flow = std::move(laid.flow);
  return line;
}

}  // namespace

void append_words(TurnLine& line, std::string_view text, std::span<const WordTiming> timings) {
  append_pieces(line, text, timings, WordList::kept);
}

TurnLine build_turn_line(const Turn& turn) { return lay_out(turn, WordList::kept); }

// Distinct labels in order of first appearance, a turn's own speaker before those of its asides.
// Labels are compared exactly.
std::vector<std::string> call_speaker_labels(std::span<const Turn> turns) {
  std::vector<std::string> labels;
  const auto add = [&](const std::string& label) {
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  };
  for (const Turn& turn : turns) {
    add(turn.speaker);
    for (const Aside& aside : turn.asides) add(aside.speaker);
  }
  return labels;
}

// Fractions are cut, not rounded, and hours show only from 3600 seconds on: 75.9 gives "1:15" and
// 3725 gives "1:02:05".
std::string clock_text(double seconds) {
  const std::int64_t s = truncate_saturated(seconds);
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s % 3600 / 60, s % 60);
}

CallView compose_call_view(const CallViewInput& input, const qev::words::Words& words) {
  const SpeakerNames names = speaker_names_for_call(input.user_name, input.speakers, words);
  CallView view;
  view.title = input.title;
  view.date = input.date;

  view.people.reserve(input.speakers.size() + 1);
  // The user gets an entry of their own, ahead of the listed speakers, only if some turn or aside
  // is labelled "Me" and the user's name differs from me_word.
  if (someone_is_the_user(input.turns) && !same_text_normalized(names.your_name, names.me_word)) {
    view.people.push_back({names.your_name, std::nullopt});
  }
  for (const Voice& speaker : input.speakers) {
    CallPerson& person = view.people.emplace_back();
    person.name = speaker_display_name(names, speaker.label);
    // A link is passed on only for a speaker who also has a name.
    if (speaker.name && speaker.link) person.link = *speaker.link;
  }

  view.lines.reserve(input.turns.size());
  for (const Turn& turn : input.turns) view.lines.push_back(transcript_line(turn, names));

  if (input.notes) view.notes = view_notes(*input.notes, names);
  if (input.source && !is_blank(*input.source)) view.source = std::string(*input.source);
  // A started minute doesn't count: 119 gives 1.
  view.minutes = truncate_saturated(input.duration / 60);
  return view;
}

}  // namespace yolt
