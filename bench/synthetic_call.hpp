/*
 * Builds a meeting record in memory from a seeded number generator and can serialise it to JSON
 * text. One generator is passed by reference through the word and timing helpers, so the order of
 * the draws is part of the result: an added, removed or moved draw changes what is generated after
 * it. Turns come first, laid along a running clock in seconds that also sets the end time, and the
 * notes draw from whatever state the turns leave behind.
 */
#pragma once

// A synthetic one-hour call for benchmarks: about 1,500 turns of four
// voices with word timings, an aside in every eighth turn, full notes and
// every optional key of the record. Deterministic for a given seed.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/record/meeting.hpp"

namespace yolt::bench {

// A 64-bit linear congruential generator; unsigned arithmetic wraps, so the same seed gives the
// same sequence on each platform.
class SyntheticRandom {
 public:
  explicit SyntheticRandom(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 31 bits, since the low bits of such a generator repeat with short periods.
    // Results run from 0 to 2^31 - 1.
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // In [low, high].
  int between(int low, int high) { return low + static_cast<int>(next() % static_cast<std::uint32_t>(high - low + 1)); }

 private:
  std::uint64_t state_;
};

// Takes one draw per word and joins the words with single spaces; a count of 0 gives an empty
// string and leaves the generator untouched.
inline std::string synthetic_words(SyntheticRandom& random, int count) {
  static constexpr std::array<std::string_view, 48> kWords = {
      "the",      "we",      "should",   "ship",  "release", "on",       "Monday",   "after",   "review", "think",
      "customer", "numbers", "look",     "good",  "but",     "pipeline", "needs",    "another", "pass",   "I",
      "can",      "take",    "that",     "yes",   "right",   "exactly",  "budget",   "design",  "draft",  "meeting",
      "next",     "week",    "okay",     "so",    "about",   "timeline", "question", "follow",  "up",     "with",
      "team",     "maybe",   "Thursday", "works", "for",     "everyone", "plan",     "agreed"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[random.next() % kWords.size()];
  }
  return text;
}

// Word timings for `count` words from `start`; gives the end.
inline double synthetic_timings(SyntheticRandom& random, int count, double start, std::vector<WordTiming>& out) {
  double t = start;
  for (int i = 0; i < count; ++i) {
    // The first word takes no gap and no draw, so it begins exactly at start. From 10.0, a length
    // of 0.20 gives 10.00 to 10.20; then a gap of 0.05 and a length of 0.30 give 10.25 to 10.55.
    const double gap = i == 0 ? 0 : random.between(0, 8) / 100.0;
    const double length = random.between(15, 40) / 100.0;
    out.push_back({t + gap, t + gap + length});
    t += gap + length;
  }
  return t;
}

inline Meeting synthetic_call(std::uint64_t seed = 1, int turn_count = 1500) {
  SyntheticRandom random(seed);
  static constexpr std::array<std::string_view, 4> kSpeakers = {"Me", "Speaker 1", "Speaker 2", "Speaker 3"};

  Meeting m;
  m.agents_out = false;
  m.app = "Video Call";
  m.emails = std::map<std::string, std::string>{{"Ana Ruiz", "ana@example.com"}, {"Bo Li", "bo@example.org"}};
  m.started_at = DateTime{2024, 5, 1, 9, 0, 0};
  m.event = "Quarterly planning";
  // The same instant as started_at read as UTC, and as the leading milliseconds in id. The mic and
  // others stamps lie one and two seconds later in both forms, so change them together.
  m.everything_started_at_micros = 1714554000000000;
  m.failure = "";
  m.id = "1714554000000-0badf00d";
  m.imported = "planning.wav";
  m.invitees = std::vector<std::string>{"Ana Ruiz", "Bo Li", "Cy Okafor"};
  m.left_out = false;
  m.mic_started_at = DateTime{2024, 5, 1, 9, 0, 1};
  m.mic_started_at_micros = 1714554001000000;
  m.model = "notes-medium";
  m.others_silent = false;
  m.others_started_at = DateTime{2024, 5, 1, 9, 0, 2};
  m.others_started_at_micros = 1714554002000000;
  m.recorded_by = "laptop";
  m.scratchpad = "ask about the budget\nfollow up with Bo";
  m.status = MeetingStatus::ready;
  m.template_name = "planning";
  m.timings = std::map<std::string, double>{{"asr", 412.25}, {"diarize", 38.5}, {"notes", 61.75}};
  m.you = "Me";

  std::vector<Turn> turns;
  turns.reserve(static_cast<std::size_t>(turn_count));
  double t = 0.5;
  for (int i = 0; i < turn_count; ++i) {
    Turn turn;
    turn.speaker = kSpeakers[static_cast<std::size_t>(i) % kSpeakers.size()];
    // One count serves both text and timings, so turn.words has one entry per word of the text.
    const int count = random.between(2, 14);
    turn.text = synthetic_words(random, count);
    turn.start = t;
    turn.end = synthetic_timings(random, count, t, turn.words);
    // Eight is a multiple of the four speakers, so these turns belong to "Me" and their asides to
    // "Speaker 1".
    if (i % 8 == 0) {
      Aside aside;
      aside.at = static_cast<std::uint64_t>(random.between(1, count));
      aside.speaker = kSpeakers[static_cast<std::size_t>(i + 1) % kSpeakers.size()];
      const int aside_words = random.between(1, 2);
      aside.text = synthetic_words(random, aside_words);
      // aside.at counts words from 1: with at = 3 the aside starts when words[2] ends. The range 1
      // to count keeps the index valid.
      aside.start = turn.words[aside.at - 1].end;
      // The aside's end does not move the clock, so it may overlap later words or run past the
      // turn.
      aside.end = synthetic_timings(random, aside_words, aside.start, aside.words);
      turn.asides.push_back(std::move(aside));
    }
    t = turn.end + random.between(5, 60) / 100.0;
    turns.push_back(std::move(turn));
  }
  // Whole seconds of the clock added to 09:00:00: t = 3725.9 gives 3725, so 10:02:05. The date is
  // fixed, so the call must end before midnight.
  m.ended_at = DateTime{2024,
                        5,
                        1,
                        static_cast<std::uint8_t>(9 + static_cast<int>(t) / 3600),
                        static_cast<std::uint8_t>(static_cast<int>(t) / 60 % 60),
                        static_cast<std::uint8_t>(static_cast<int>(t) % 60)};
  m.turns = std::move(turns);

  // Labels match kSpeakers, so each turn's speaker has a voice. Each optional value is filled in
  // exactly one of the four.
  m.voices =
      std::vector<Voice>{Voice{"Me", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                         Voice{"Speaker 1", "Ana Ruiz", "0F8FAD5B-D9CB-469F-A165-70867728950E", std::nullopt,
                               std::nullopt, "mailto:ana@example.com"},
                         Voice{"Speaker 2", std::nullopt, std::nullopt, "Bo Li", "sounds like Bo", std::nullopt},
                         Voice{"Speaker 3", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};

  // Drawn after the turns, so another turn_count changes the text of the notes too.
  Notes notes;
  notes.title = "Quarterly planning";
  for (int i = 0; i < 5; ++i) notes.summary.push_back(synthetic_words(random, 14));
  for (int i = 0; i < 4; ++i) notes.decisions.push_back(synthetic_words(random, 8));
  for (int s = 0; s < 5; ++s) {
    Section section;
    section.heading = synthetic_words(random, 3);
    for (int k = 0; k < 6; ++k) {
      Item item;
      item.text = synthetic_words(random, 12);
      if (k % 2 == 0) item.details = {synthetic_words(random, 8), synthetic_words(random, 6)};
      // Up to 3600 seconds, drawn without regard to the turns; in a short call it can lie past the
      // end.
      item.at = random.between(0, 360000) / 100.0;
      section.items.push_back(std::move(item));
    }
    notes.sections.push_back(std::move(section));
  }
  for (int i = 0; i < 10; ++i) {
    Action action;
    action.owner = std::string(kSpeakers[static_cast<std::size_t>(i) % kSpeakers.size()]);
    action.task = synthetic_words(random, 7);
    if (i % 3 == 0) action.deadline = "Friday";
    // Covers all three states: true for 0, 4 and 8, false for 2 and 6, unset for odd actions.
    if (i % 2 == 0) action.done = i % 4 == 0;
    action.at = random.between(0, 360000) / 100.0;
    notes.actions.push_back(std::move(action));
  }
  notes.names = std::vector<NameGuess>{{"introduced herself", "Ana", "Speaker 1"},
                                       {"called by name", "Bo", "Speaker 2"},
                                       {"never named", std::nullopt, "Speaker 3"}};
  m.notes = std::move(notes);
  return m;
}

// The call's meeting.json bytes.
inline std::string synthetic_call_json(std::uint64_t seed = 1, int turn_count = 1500) {
  // A failed serialisation comes back as an empty string, not as an error.
  auto bytes = meeting_to_json(synthetic_call(seed, turn_count));
  return bytes ? std::move(*bytes) : std::string();
}

}  // namespace yolt::bench
