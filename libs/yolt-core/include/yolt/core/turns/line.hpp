#pragma once

// One call as the call page, the printable sheet and the share texts show
// it: the people, the transcript as lines with display names and clock
// times, and the notes with every speaker tag read as a name. Nothing here
// touches a file; every result is the caller's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/record/notes.hpp"
#include "yolt/core/record/turn.hpp"
#include "yolt/core/record/voice.hpp"

namespace yolt {

// What the page model hands over; everything is borrowed for the call.
struct CallViewInput {
  std::string_view title;
  std::string_view date;            // empty as the page model builds it
  std::string_view user_name;       // the settings' name, untrimmed
  std::span<const Voice> speakers;  // label, name and link are read
  std::span<const Turn> turns;      // with asides already derived
  const Notes* notes = nullptr;
  std::optional<std::string_view> source;  // the app or the imported file
  double duration = 0;                     // seconds
};

struct CallPerson {
  std::string name;
  std::optional<std::string> link;
  friend bool operator==(const CallPerson&, const CallPerson&) = default;
};

// An aside's words within its line's `flow`, [from, to).
struct LineAside {
  std::string speaker;  // the label
  std::string name;     // its display name
  std::size_t from = 0;
  std::size_t to = 0;
  friend bool operator==(const LineAside&, const LineAside&) = default;
};

struct TranscriptLine {
  std::string name;               // the speaker's display name
  std::string speaker;            // the turn's label
  std::string clock;              // the start, "1:15" or "1:02:05"
  std::string text;               // with the asides inline: "we should ship (Ana: yes) it"
  std::string flow;               // the asides' words laid in among the turn's
  std::vector<LineAside> asides;  // in the order they stand in `flow`
  friend bool operator==(const TranscriptLine&, const TranscriptLine&) = default;
};

struct ViewAction {
  std::optional<double> at;
  std::string task;
  std::string owner;        // as shown
  std::string owner_label;  // as stored
  std::optional<std::string> deadline;
  bool done = false;
  friend bool operator==(const ViewAction&, const ViewAction&) = default;
};

struct ViewNotes {
  std::vector<std::string> summary;
  std::vector<Section> sections;
  std::vector<std::string> decisions;
  std::vector<ViewAction> actions;
  friend bool operator==(const ViewNotes&, const ViewNotes&) = default;
};

struct CallView {
  std::string title;
  std::string date;
  std::vector<CallPerson> people;
  std::vector<TranscriptLine> lines;  // one per turn
  std::optional<ViewNotes> notes;
  std::optional<std::string> source;  // absent when blank
  std::int64_t minutes = 0;
  friend bool operator==(const CallView&, const CallView&) = default;
};

// One word of a laid-out line, [from, to) in `flow`, with its timing where
// its turn's or aside's timings match its text.
struct LineWord {
  std::size_t from = 0;
  std::size_t to = 0;
  std::optional<WordTiming> timing;
  friend bool operator==(const LineWord&, const LineWord&) = default;
};

struct TurnAsideSpan {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string speaker;
  friend bool operator==(const TurnAsideSpan&, const TurnAsideSpan&) = default;
};

struct TurnLine {
  std::string flow;
  std::vector<TurnAsideSpan> asides;
  std::vector<LineWord> words;
  friend bool operator==(const TurnLine&, const TurnLine&) = default;
};

// Appends the text's words (cut at every U+0020, empty pieces included),
// one U+0020 before each when the flow is not empty; word i takes timing i
// when there is one.
void append_words(TurnLine& line, std::string_view text, std::span<const WordTiming> timings = {});

// The turn's words with its asides laid in: an aside whose `at` is n after
// the first n words (asides sorted by `at`, stored order among equals), one
// past the last word after it.
TurnLine build_turn_line(const Turn& turn);

// The labels of the turns and, after each turn's own, of its asides; each
// distinct text once.
std::vector<std::string> call_speaker_labels(std::span<const Turn> turns);

// The start of a turn as the transcript shows it: whole seconds (toward
// zero; NaN as 0) as "m:ss" below an hour, "h:mm:ss" from there.
std::string clock_text(double seconds);

CallView compose_call_view(const CallViewInput& input, const qev::words::Words& words);

}  // namespace yolt
