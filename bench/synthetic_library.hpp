#pragma once

// A whole synthetic library for the page-command benchmarks: `calls`
// one-hour calls and `people` persons in people.json, every call with its
// own transcript whose words follow a natural frequency curve (a few words
// very common, a long tail: rank r drawn with weight 1 / r^1.07 from a
// vocabulary of kVocabulary words), voices named after the persons (a few
// persons in many calls, most in few), invitees with e-mails in some calls,
// notes with open and done actions owned by the user and by the persons,
// and every 40th call left out of memory. Deterministic for a shape: call
// `i` of a shape is always the same bytes, so a library can be grown by
// writing calls [calls, calls + n) into it later.
//
//   LibraryShape shape{.calls = 1000};
//   WrittenLibrary library = write_synthetic_library(home, shape);  // people.json + Meetings/
//   write_synthetic_calls(home, shape, 1000, 500);                    // 500 more calls
//
// No memory index is written: build one with ensure_memory_index and
// reindex_meetings when the benchmark needs it.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "record/meeting_store_internal.hpp"
#include "synthetic_call.hpp"
#include "yolt/foundation/date.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::bench {

struct LibraryShape {
  int calls = 1000;
  int people = 200;
  int turns = 1500;  // about one hour of talk
  std::uint64_t seed = 1;
};

inline constexpr int kVocabulary = 20000;
inline constexpr double kZipfExponent = 1.07;
// The first call's start; each next call starts 6 hours later.
inline constexpr std::int64_t kFirstCallMillis = 1'600'000'000'000;
inline constexpr std::int64_t kCallSpacingMillis = 6 * 3'600'000;

// The vocabulary, most common word first: common English words, then
// made-up words of two to four syllables, each distinct.
inline const std::vector<std::string>& natural_vocabulary() {
  static const std::vector<std::string> words = [] {
    static constexpr std::array<std::string_view, 120> kCommon = {
        "the",     "I",        "to",      "and",      "you",      "a",       "that",      "it",       "of",
        "we",      "is",       "in",      "so",       "yeah",     "like",    "know",      "this",     "just",
        "have",    "for",      "on",      "be",       "but",      "do",      "think",     "what",     "not",
        "they",    "can",      "with",    "right",    "are",      "was",     "if",        "okay",     "there",
        "all",     "get",      "one",     "about",    "or",       "going",   "at",        "mean",     "some",
        "me",      "my",       "would",   "our",      "out",      "then",    "because",   "really",   "how",
        "here",    "up",       "go",      "time",     "well",     "need",    "want",      "people",   "more",
        "when",    "see",      "make",    "good",     "now",      "other",   "something", "kind",     "yes",
        "work",    "those",    "look",    "said",     "first",    "thing",   "also",      "way",      "week",
        "should",  "could",    "team",    "next",     "sure",     "into",    "over",      "back",     "much",
        "plan",    "call",     "data",    "review",   "customer", "release", "Monday",    "question", "design",
        "meeting", "draft",    "numbers", "pipeline", "timeline", "follow",  "Thursday",  "agreed",   "ship",
        "launch",  "feedback", "project", "product",  "sales",    "quarter", "goal",      "update",   "issue",
        "report",  "account",  "contract"};
    static constexpr std::array<std::string_view, 40> kSyllables = {
        "ka", "lo",  "mi",  "ren", "to", "sa",  "vel", "dor", "ni",  "pa",  "qui", "ber", "tan", "so",
        "ri", "mon", "de",  "fal", "gu", "hi",  "jo",  "ke",  "lu",  "mar", "no",  "pe",  "ra",  "sil",
        "tu", "va",  "wen", "xo",  "ya", "zel", "bra", "cho", "dre", "fin", "gor", "hal"};
    std::vector<std::string> out(kCommon.begin(), kCommon.end());
    // "budget" sits at a middle rank: common enough to match hundreds of
    // passages in a big library, rare enough to be a real query.
    out.insert(out.begin() + 60, "budget");
    for (int r = 0; static_cast<int>(out.size()) < kVocabulary; ++r) {
      // r in base 40, at least two digits: distinct words by construction.
      std::string word;
      int n = r + 40;
      while (n > 0) {
        word.insert(0, kSyllables[static_cast<std::size_t>(n % 40)]);
        n /= 40;
      }
      out.push_back(std::move(word));
    }
    return out;
  }();
  return words;
}

// The running sum of the words' weights, for sampling by rank.
inline const std::vector<double>& natural_cumulative_weights() {
  static const std::vector<double> sums = [] {
    std::vector<double> out(static_cast<std::size_t>(kVocabulary));
    double sum = 0;
    for (int r = 0; r < kVocabulary; ++r) {
      sum += 1.0 / std::pow(r + 1.0, kZipfExponent);
      out[static_cast<std::size_t>(r)] = sum;
    }
    return out;
  }();
  return sums;
}

// In [0, 1): SyntheticRandom gives 31 bits.
inline double unit_random(SyntheticRandom& random) { return random.next() / 2147483648.0; }

inline std::string_view natural_word(SyntheticRandom& random) {
  const auto& sums = natural_cumulative_weights();
  const double u = unit_random(random) * sums.back();
  const auto at = std::upper_bound(sums.begin(), sums.end(), u) - sums.begin();
  return natural_vocabulary()[static_cast<std::size_t>(std::min<std::ptrdiff_t>(at, kVocabulary - 1))];
}

inline std::string natural_words(SyntheticRandom& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += natural_word(random);
  }
  return text;
}

// ---- People ---------------------------------------------------------------

inline std::string library_person_name(int p) {
  static constexpr std::array<std::string_view, 20> kFirst = {"Ana",  "Bo",  "Cy",   "Dee", "Eli", "Fay", "Gus",
                                                              "Hana", "Ivo", "Jun",  "Kai", "Lea", "Max", "Nia",
                                                              "Oto",  "Pia", "Quin", "Ria", "Sol", "Tei"};
  static constexpr std::array<std::string_view, 12> kLast = {"Ruiz",  "Li",     "Okafor", "Berg",   "Nakamura", "Silva",
                                                             "Novak", "Haddad", "Kowal",  "Moreau", "Osei",     "Park"};
  const auto first = kFirst[static_cast<std::size_t>(p) % kFirst.size()];
  const auto last = kLast[static_cast<std::size_t>(p / static_cast<int>(kFirst.size())) % kLast.size()];
  const int round = p / static_cast<int>(kFirst.size() * kLast.size());
  return round == 0 ? fmt::format("{} {}", first, last) : fmt::format("{} {} {}", first, last, round + 1);
}

inline std::string library_person_id(int p) { return fmt::format("{:08X}-0000-4000-8000-{:012X}", p + 1, p + 1); }

inline std::string library_person_email(int p) {
  std::string name = library_person_name(p);
  for (char& c : name) c = c == ' ' ? '.' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name + "@example.com";
}

// The persons of people.json: each last heard in their own hour, one in
// three with a voice print, one in four with a Telegram link and one in
// five with a stored e-mail link.
inline std::vector<Stored> synthetic_library_people(const LibraryShape& shape) {
  std::vector<Stored> people;
  for (int p = 0; p < shape.people; ++p) {
    Stored person;
    person.id = library_person_id(p);
    person.name = library_person_name(p);
    if (p % 3 == 0) person.prints.push_back(std::vector<float>(16, static_cast<float>(p % 7) / 8.0f));
    person.last_heard = static_cast<double>(kFirstCallMillis / 1000 + std::int64_t{p} * 3600);
    if (p % 4 == 0) {
      const std::string handle = fmt::format("person{}", p);
      person.links.push_back({LinkKind::telegram, "https://t.me/" + handle, handle, std::nullopt, person.last_heard});
    }
    if (p % 5 == 0) {
      person.links.push_back(
          {LinkKind::email, "mailto:" + library_person_email(p), library_person_email(p), std::nullopt, std::nullopt});
    }
    people.push_back(std::move(person));
  }
  return people;
}

// ---- Calls ----------------------------------------------------------------

inline std::int64_t library_call_start_millis(int index) {
  return kFirstCallMillis + std::int64_t{index} * kCallSpacingMillis;
}

inline std::string synthetic_library_call_id(const LibraryShape& shape, int index) {
  SyntheticRandom random(shape.seed * 1'000'003 + static_cast<std::uint64_t>(index));
  return call_id_text(library_call_start_millis(index), random.next());
}

// A person drawn with weight 1 / (rank + 1): a few persons are in many calls.
inline int library_person_pick(SyntheticRandom& random, int people) {
  double sum = 0;
  for (int p = 0; p < people; ++p) sum += 1.0 / (p + 1.0);
  double u = unit_random(random) * sum;
  for (int p = 0; p < people; ++p) {
    u -= 1.0 / (p + 1.0);
    if (u <= 0) return p;
  }
  return people - 1;
}

inline Meeting synthetic_library_call(const LibraryShape& shape, int index) {
  SyntheticRandom random(shape.seed * 7'919 + static_cast<std::uint64_t>(index) * 104'729 + 17);
  Meeting m;
  m.id = synthetic_library_call_id(shape, index);
  const double start = static_cast<double>(library_call_start_millis(index)) / 1000.0;
  m.app = index % 3 == 0 ? "Video Call" : "Phone";
  m.started_at = timestamp_to_datetime(start);
  m.mic_started_at = timestamp_to_datetime(start + 1);
  m.mic_started_at_micros = library_call_start_millis(index) * 1000 + 1'000'000;
  m.others_started_at = timestamp_to_datetime(start + 2);
  m.others_started_at_micros = library_call_start_millis(index) * 1000 + 2'000'000;
  m.everything_started_at_micros = library_call_start_millis(index) * 1000;
  m.status = MeetingStatus::ready;
  m.model = index % 7 == 0 ? "notes-medium" : "fast";
  m.recorded_by = "laptop";
  m.you = "Me";
  if (index % 40 == 39) m.left_out = true;
  if (index % 4 == 0) m.event = fmt::format("Weekly sync {}", index / 4);

  // The user and one to four others, each a different person or, one
  // voice in six, nobody named yet.
  const int others = random.between(1, 4);
  std::vector<Voice> voices{Voice{"Me", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  std::vector<int> persons;
  std::vector<std::string> speakers{"Me"};
  for (int k = 1; k <= others; ++k) {
    Voice voice;
    voice.label = fmt::format("Speaker {}", k);
    speakers.push_back(voice.label);
    if (shape.people > 0 && random.between(0, 5) != 0) {
      int p = library_person_pick(random, shape.people);
      for (int tries = 0; std::find(persons.begin(), persons.end(), p) != persons.end() && tries < 8; ++tries) {
        p = library_person_pick(random, shape.people);
      }
      if (std::find(persons.begin(), persons.end(), p) == persons.end()) {
        persons.push_back(p);
        voice.name = library_person_name(p);
        voice.person = library_person_id(p);
        if (random.between(0, 2) == 0) voice.why = "Known voice";
      }
    }
    voices.push_back(std::move(voice));
  }
  m.voices = std::move(voices);

  // Invitees: the named persons and, in half the calls, one more; their
  // e-mails in two calls of five.
  if (!persons.empty() && random.between(0, 2) != 0) {
    std::vector<std::string> invitees;
    std::map<std::string, std::string> emails;
    std::vector<int> invited = persons;
    if (shape.people > 0 && random.between(0, 1) == 0) invited.push_back(library_person_pick(random, shape.people));
    for (int p : invited) {
      invitees.push_back(library_person_name(p));
      emails.emplace(library_person_name(p), library_person_email(p));
    }
    m.invitees = std::move(invitees);
    if (random.between(0, 4) < 2) m.emails = std::move(emails);
  }

  std::vector<Turn> turns;
  turns.reserve(static_cast<std::size_t>(shape.turns));
  double t = 0.5;
  for (int i = 0; i < shape.turns; ++i) {
    Turn turn;
    turn.speaker = speakers[static_cast<std::size_t>(random.between(0, static_cast<int>(speakers.size()) - 1))];
    const int count = random.between(2, 14);
    turn.text = natural_words(random, count);
    turn.start = t;
    turn.end = synthetic_timings(random, count, t, turn.words);
    if (i % 8 == 0 && speakers.size() > 1) {
      Aside aside;
      aside.at = static_cast<std::uint64_t>(random.between(1, count));
      aside.speaker = speakers[(static_cast<std::size_t>(i) / 8 + 1) % speakers.size()];
      if (aside.speaker == turn.speaker) aside.speaker = speakers[0] == turn.speaker ? speakers[1] : speakers[0];
      const int aside_words = random.between(1, 2);
      aside.text = natural_words(random, aside_words);
      aside.start = turn.words[aside.at - 1].end;
      aside.end = synthetic_timings(random, aside_words, aside.start, aside.words);
      turn.asides.push_back(std::move(aside));
    }
    t = turn.end + random.between(5, 60) / 100.0;
    turns.push_back(std::move(turn));
  }
  m.ended_at = timestamp_to_datetime(start + std::floor(t));
  m.turns = std::move(turns);

  Notes notes;
  notes.title = m.event ? *m.event : natural_words(random, 4);
  for (int i = 0; i < 4; ++i) notes.summary.push_back(natural_words(random, 14));
  for (int i = 0; i < 3; ++i) notes.decisions.push_back(natural_words(random, 8));
  for (int s = 0; s < 4; ++s) {
    Section section;
    section.heading = natural_words(random, 3);
    for (int k = 0; k < 5; ++k) {
      Item item;
      item.text = natural_words(random, 12);
      if (k % 2 == 0) item.details = {natural_words(random, 8)};
      item.at = random.between(0, 360000) / 100.0;
      section.items.push_back(std::move(item));
    }
    notes.sections.push_back(std::move(section));
  }
  // Eight actions, half owned by the user; one in three done.
  for (int i = 0; i < 8; ++i) {
    Action action;
    action.owner = i % 2 == 0
                       ? "Me"
                       : speakers[static_cast<std::size_t>(random.between(0, static_cast<int>(speakers.size()) - 1))];
    action.task = natural_words(random, 7);
    if (i % 3 == 0) action.deadline = "Friday";
    if (random.between(0, 2) == 0) action.done = true;
    action.at = random.between(0, 360000) / 100.0;
    notes.actions.push_back(std::move(action));
  }
  m.notes = std::move(notes);
  return m;
}

inline std::string synthetic_library_call_json(const LibraryShape& shape, int index) {
  auto bytes = meeting_to_json(synthetic_library_call(shape, index));
  return bytes ? std::move(*bytes) : std::string();
}

// Writes calls [first, first + count) of the shape into `home`'s Meetings
// folder on `threads` threads; gives the bytes of meeting.json written.
// Aborts on a failed write: a benchmark over half a library measures nothing.
inline std::int64_t write_synthetic_calls(const Path& home, const LibraryShape& shape, int first, int count,
                                          int threads = 4) {
  std::atomic<int> next{first};
  std::atomic<std::int64_t> bytes{0};
  auto work = [&] {
    for (int i = next++; i < first + count; i = next++) {
      const std::string text = synthetic_library_call_json(shape, i);
      const Path folder = meeting_folder(home, synthetic_library_call_id(shape, i));
      if (text.empty() || !create_folders(folder) || !platform::write_whole_file(folder / "meeting.json", text)) {
        std::abort();
      }
      bytes += static_cast<std::int64_t>(text.size());
    }
  };
  std::vector<std::thread> pool;
  for (int k = 1; k < threads; ++k) pool.emplace_back(work);
  work();
  for (auto& thread : pool) thread.join();
  return bytes.load();
}

struct WrittenLibrary {
  Path home;
  LibraryShape shape;
  std::int64_t meeting_bytes = 0;  // all meeting.json together
  std::vector<Stored> people;
};

// people.json and every call of the shape, into `home` (created).
inline WrittenLibrary write_synthetic_library(const Path& home, const LibraryShape& shape, int threads = 4) {
  WrittenLibrary library{home, shape, 0, synthetic_library_people(shape)};
  if (!create_folders(home) || !save_people(home, library.people)) std::abort();
  library.meeting_bytes = write_synthetic_calls(home, shape, 0, shape.calls, threads);
  return library;
}

}  // namespace yolt::bench
