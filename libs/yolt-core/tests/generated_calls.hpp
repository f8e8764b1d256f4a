/*
 * Makes call records and broken meeting.json texts from a seed, for comparing readers and writers
 * with each other. Every choice draws from one small random state, so the sequence of draws
 * decides the whole output. meeting() fills a record with awkward values, and written_meeting()
 * builds on it and then puts ids, labels and speakers in order. hostile_text() works on a record
 * already printed and edits its lines. The free functions at the end bring an expected record to
 * the form a reader gives back, and show where two texts part.
 */
#pragma once

// Generated call records and hostile meeting.json texts made from them, for
// the tests that hold two readers or two writers to the same answers.
// Deterministic for a seed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "yolt/core/record/meeting.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::testing {

// Each draw moves the shared state on. Adding, dropping or reordering a draw changes everything
// after it for the same seed, so a seed noted from a failure holds just while the methods stay as
// they are. below() divides by its argument, which must not be 0.
class CallGenerator {
 public:
  // The added 7 keeps seed 0 from giving state 0, which the shifts in next() would turn into 0 for
  // ever.
  explicit CallGenerator(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 7) {}

  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // In [0, n).
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // 0 is never true and 100 is always true, but both still use up a draw.
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  // Texts with what writers must escape or mend: quotes, slashes, control
  // characters, non-ASCII and ill-formed UTF-8.
  std::string text() {
    // The ill-formed pieces differ in kind: a byte that UTF-8 never uses, sequences cut short, a
    // surrogate, a value above U+10FFFF and an overlong slash. No piece starts with a continuation
    // byte, so a cut sequence is not completed by whatever piece follows it.
    static constexpr std::string_view kPieces[] = {"we",
                                                   "ship",
                                                   " ",
                                                   "Monday",
                                                   "\"",
                                                   "\\",
                                                   "/",
                                                   "\n",
                                                   "\t",
                                                   "\x01",
                                                   "\x1f",
                                                   "\x7f",
                                                   "é",
                                                   "日本",
                                                   "😀",
                                                   "\xff",
                                                   "\xc3",
                                                   "\xe2\x82",
                                                   "\xed\xa0\x80",
                                                   "\xf4\x90\x80\x80",
                                                   "\xc0\xaf",
                                                   "a b c d e f g h",
                                                   "\b\f\r",
                                                   "Speaker 1",
                                                   "Me"};
    std::string out;
    // Zero to five pieces, so about one text in six is empty.
    const std::size_t count = below(6);
    for (std::size_t i = 0; i < count; ++i) out += kPieces[below(std::size(kPieces))];
    // Mending comes after joining and takes no draw, so the flag does not shift the random
    // sequence.
    return well_formed_ ? platform::lossy_utf8(out) : out;
  }

  // Seconds as the engine writes them, and the odd ones.
  double seconds() {
    // All values are finite. Negative zero compares equal to zero, so just the written sign tells
    // them apart. 9007199254740993 is 2^53 + 1, which a double can't hold, and becomes 2^53;
    // 1125899906842624.25 is 2^50 + 0.25 and is held exactly. The default gives hundredths from 0
    // to 9,999.99.
    switch (below(10)) {
      case 0: return 0;
      case 1: return -0.0;
      case 2: return static_cast<double>(below(1u << 20));
      case 3: return 1e-7 * static_cast<double>(below(100) + 1);
      case 4: return 1e21 * static_cast<double>(below(9) + 1);
      case 5: return 9007199254740993.0;
      case 6: return 1125899906842624.25;
      case 7: return std::numeric_limits<double>::denorm_min();
      default: return static_cast<double>(below(1000000)) / 100;
    }
  }

  std::int64_t micros() {
    // Beyond 2^53 a double no longer holds every whole number, so a reader that goes through
    // double gives some of these back changed. The two limits catch overflow and a lost sign.
    switch (below(5)) {
      case 0: return (std::int64_t{1} << 53) + static_cast<std::int64_t>(below(1000));
      case 1: return -(std::int64_t{1} << 53) - static_cast<std::int64_t>(below(1000));
      case 2: return std::numeric_limits<std::int64_t>::min();
      case 3: return std::numeric_limits<std::int64_t>::max();
      default: return 1714554000000000 + static_cast<std::int64_t>(below(1000000));
    }
  }

  std::uint64_t at() {
    // Half the draws are small, 0 to 29. The largest value does not fit in a signed 64-bit number,
    // so reading it as signed fails or changes it.
    switch (below(4)) {
      case 0: return (std::uint64_t{1} << 53) + below(7);
      case 1: return std::numeric_limits<std::uint64_t>::max();
      default: return below(30);
    }
  }

  std::vector<WordTiming> words() {
    std::vector<WordTiming> words;
    double t = static_cast<double>(below(1000)) / 100;
    const std::size_t count = below(5);
    // Times do not run backwards: with t = 1.00 and draws of 3 and 20 the word goes from 1.03 to
    // 1.23, and the next starts at 1.23 or later. A draw of 0 makes a word without length. The
    // sums are not rounded, so they may need many decimals to print.
    for (std::size_t i = 0; i < count; ++i) {
      const double start = t + static_cast<double>(below(9)) / 100;
      const double end = start + static_cast<double>(below(40)) / 100;
      words.push_back({start, end});
      t = end;
    }
    return words;
  }

  DateTime date() {
    // Days stop at 28, so each one exists in every month. The braces fix the order of the draws
    // from left to right, which plain function arguments would not.
    return DateTime{static_cast<std::int32_t>(1990 + below(60)), static_cast<std::uint8_t>(1 + below(12)),
                    static_cast<std::uint8_t>(1 + below(28)),    static_cast<std::uint8_t>(below(24)),
                    static_cast<std::uint8_t>(below(60)),        static_cast<std::uint8_t>(below(60))};
  }

  template <class T, class F>
  std::optional<T> maybe(F make) {
    // When the answer is none, make is not called and draws nothing. T stands just in the return
    // type, so callers have to name it.
    if (chance(50)) return std::nullopt;
    return make();
  }

  std::vector<std::string> texts() {
    std::vector<std::string> out(below(4));
    for (auto& t : out) t = text();
    return out;
  }

  Notes notes() {
    Notes n;
    // The count is drawn once, as the loop starts; a draw in the loop's condition would be
    // repeated on each pass.
    for (std::size_t i = below(3); i > 0; --i) {
      Action a;
      // A tenth of the times that are set are infinite, which JSON has no number for;
      // as_read_back() gives the result to expect.
      if (chance(50)) a.at = chance(10) ? std::numeric_limits<double>::infinity() : seconds();
      if (chance(50)) a.deadline = text();
      // Three outcomes: not set, true and false.
      if (chance(50)) a.done = chance(50);
      a.owner = text();
      a.task = text();
      n.actions.push_back(std::move(a));
    }
    n.decisions = texts();
    if (chance(50)) {
      // The list exists before its entries are drawn, so it may be present and empty, which a
      // writer must keep apart from absent.
      n.names.emplace();
      for (std::size_t i = below(3); i > 0; --i) {
        n.names->push_back({text(), maybe<std::string>([&] { return text(); }), text()});
      }
    }
    for (std::size_t i = below(3); i > 0; --i) {
      Section s;
      s.heading = text();
      for (std::size_t k = below(3); k > 0; --k) {
        Item item;
        item.text = text();
        item.details = texts();
        // NaN is not equal to itself, so records holding it can't be compared until as_read_back()
        // has cleared it.
        if (chance(50)) item.at = chance(10) ? std::nan("") : seconds();
        s.items.push_back(std::move(item));
      }
      n.sections.push_back(std::move(s));
    }
    n.summary = texts();
    n.title = text();
    return n;
  }

  Meeting meeting() {
    Meeting m;
    // These lambdas draw at the moment they are called, so the order of the assignments below is
    // part of what a seed means.
    auto flag = [&] { return maybe<bool>([&] { return chance(50); }); };
    auto opt_text = [&] { return maybe<std::string>([&] { return text(); }); };
    auto opt_date = [&] { return maybe<DateTime>([&] { return date(); }); };
    auto opt_micros = [&] { return maybe<std::int64_t>([&] { return micros(); }); };
    m.agents_out = flag();
    m.app = text();
    if (chance(50)) {
      m.emails.emplace();
      // The right side of the assignment is evaluated first, so the value is drawn before its key.
      // A repeated key overwrites, so the map can end up with fewer entries than the loop made.
      for (std::size_t i = below(4); i > 0; --i) (*m.emails)[text()] = text();
    }
    m.ended_at = opt_date();
    m.event = opt_text();
    m.everything_started_at_micros = opt_micros();
    m.failure = opt_text();
    m.id = text();
    m.imported = opt_text();
    if (chance(50)) m.invitees = texts();
    m.left_out = flag();
    m.mic_started_at = opt_date();
    m.mic_started_at_micros = opt_micros();
    m.model = opt_text();
    if (chance(60)) m.notes = notes();
    m.others_silent = flag();
    m.others_started_at = opt_date();
    m.others_started_at_micros = opt_micros();
    m.recorded_by = opt_text();
    m.scratchpad = opt_text();
    m.started_at = date();
    // The cast relies on the statuses being numbered 0 to 3; a change to the enum needs a change
    // here.
    m.status = static_cast<MeetingStatus>(below(4));
    m.template_name = opt_text();
    if (chance(50)) {
      m.timings.emplace();
      for (std::size_t i = below(4); i > 0; --i) (*m.timings)[text()] = seconds();
    }
    if (chance(80)) {
      m.turns.emplace();
      for (std::size_t i = below(6); i > 0; --i) {
        Turn t;
        // Six turns in ten skip this draw and have no asides; the others have up to two.
        for (std::size_t k = chance(40) ? below(3) : 0; k > 0; --k) {
          t.asides.push_back({at(), seconds(), text(), seconds(), text(), words()});
        }
        t.end = seconds();
        t.speaker = text();
        t.start = seconds();
        t.text = text();
        t.words = words();
        m.turns->push_back(std::move(t));
      }
    }
    if (chance(60)) {
      m.voices.emplace();
      for (std::size_t i = below(4); i > 0; --i) {
        // Labels are free text here, with no tie to the speakers of the turns. written_meeting()
        // makes that tie.
        m.voices->push_back({text(), opt_text(), opt_text(), opt_text(), opt_text(), opt_text()});
      }
    }
    m.you = opt_text();
    return m;
  }

  // A call as the meeting store and the engine write it: texts of
  // well-formed UTF-8 (as every reader gives them), a real call id, a
  // recorder that is a device id (or none yet), one voice per speaker label
  // ("Me", "Speaker N", each once) and turns spoken by those labels.
  Meeting written_meeting() {
    // On for this one call, so that later calls of meeting() give ill-formed texts again.
    well_formed_ = true;
    Meeting m = meeting();
    well_formed_ = false;
    // Thirteen digits, a dash and eight hex digits padded with zeros, for example
    // 1700000000042-0a1b2c3d.
    m.id = fmt::format("{}-{:08x}", 1700000000000 + below(100000000000), static_cast<std::uint32_t>(next()));
    // meeting() may have put free text here, which is no device id.
    m.recorded_by.reset();
    if (chance(70)) {
      std::string device;
      // Four times 16 hex digits make an id of 64.
      for (int i = 0; i < 4; ++i) device += fmt::format("{:016x}", next());
      m.recorded_by = std::move(device);
    }
    std::vector<std::string> labels{"Me"};
    // One to four labels with numbers from 1 to 12, possibly repeated.
    for (std::size_t n = 1 + below(4); n > 0; --n) labels.push_back(fmt::format("Speaker {}", 1 + below(12)));
    // Sorting starts after "Me" to keep it first, and it brings equal labels together, which
    // unique needs. The order is that of text: "Speaker 10" comes before "Speaker 2".
    std::sort(labels.begin() + 1, labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    // At least one "Speaker" label remains, so the draw below is never made from an empty list.
    if (chance(30)) labels.erase(labels.begin());  // a call heard only from the others
    if (m.voices) {
      // This can only shorten the list: three voices and two labels leave two voices, and one
      // voice stays one. No label is then used twice.
      m.voices->resize(std::min(m.voices->size(), labels.size()));
      for (std::size_t i = 0; i < m.voices->size(); ++i) (*m.voices)[i].label = labels[i];
    }
    if (m.turns) {
      // Drawn from all labels, so a turn may be spoken by one that has no voice entry.
      for (Turn& t : *m.turns) t.speaker = labels[below(labels.size())];
    }
    return m;
  }

  // A value for any place of a record: of every kind, deep, malformed or
  // with ill-formed UTF-8.
  std::string hostile_value() {
    // Both deep values are well-formed JSON, 130 arrays and 127 objects inside each other, so a
    // reader's limit on depth is what can refuse them.
    static const std::string kDeep = std::string(130, '[') + std::string(130, ']');
    static const std::string kDeepObject = [] {
      std::string s;
      for (int i = 0; i < 127; ++i) s += "{\"a\":";
      s += "1";
      s += std::string(127, '}');
      return s;
    }();
    // The long numbers sit at the edges of the integer types: the largest unsigned 64-bit value
    // and one more, one above the largest signed value and one below the smallest. 1e400 is too
    // large for a double and 1e-400 too small. Entries such as 01, 1. and the string with a raw
    // tab are not JSON at all.
    static const std::string kValues[] = {"null",
                                          "true",
                                          "false",
                                          "0",
                                          "-1",
                                          "1.5",
                                          "1e6",
                                          "-0",
                                          "18446744073709551615",
                                          "18446744073709551616",
                                          "9223372036854775808",
                                          "-9223372036854775809",
                                          "1e400",
                                          "1e-400",
                                          "\"\"",
                                          "\"x\"",
                                          "\"2024-05-01T09:30:00Z\"",
                                          "\"ready\"",
                                          "{\"ready\":null}",
                                          "{\"ready\":1}",
                                          "{}",
                                          "[]",
                                          "[1,2]",
                                          "[\"a\",null]",
                                          "{\"a\":1,\"a\":2}",
                                          "{\"x\":\"y\"}",
                                          "\"\xff\"",
                                          "\"\xc3(\"",
                                          "\"\\ud800\"",
                                          "\"\\u00e9\\n\"",
                                          "\"0 50 10 40\"",
                                          "\"1 -2\"",
                                          "[{\"at\":-1}]",
                                          "[{\"text\":\"t\"},{\"at\":1.5}]",
                                          "[[3,1.5,\"s\",2,\"t\",\"0 5\"]]",
                                          kDeep,
                                          kDeepObject,
                                          "[",
                                          "{",
                                          "\"open",
                                          "01",
                                          "1.",
                                          "-",
                                          "tru",
                                          "[1,]",
                                          "{\"a\" 1}",
                                          "\"\t\""};
    return kValues[below(std::size(kValues))];
  }

  // The pretty text of `m` with a few lines changed: a value replaced by a
  // hostile one, a line repeated (a repeated key), dropped, or given bad
  // bytes, or an unknown key added.
  std::string hostile_text(const std::string& pretty) {
    std::vector<std::string> lines;
    // A final newline gives an empty last line, so joining the lines again restores an unedited
    // text exactly.
    for (std::size_t start = 0;;) {
      const std::size_t end = pretty.find('\n', start);
      lines.push_back(pretty.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    repeated_line_ = false;
    // One to three edits. The size is checked before each, because dropped lines shorten the list
    // and the draw below needs at least three.
    for (std::size_t edits = 1 + below(3); edits > 0 && lines.size() > 2; --edits) {
      // The first and last lines are left alone: of five lines, indexes 1 to 3 can be picked.
      const std::size_t i = 1 + below(lines.size() - 2);
      // A reference into the vector. Inserting or erasing makes it invalid, so those cases must
      // not touch it afterwards.
      std::string& line = lines[i];
      // Relies on the printer's blank before the colon. The pattern is four characters long, which
      // is the + 4 below.
      const std::size_t colon = line.find("\" : ");
      switch (below(6)) {
        case 0:
        case 1:
          // Only a scalar's line: its value ends on it.
          if (colon != std::string::npos && line.back() != '[' && line.back() != '{') {
            const bool comma = line.back() == ',';
            // Key and comma stay, so the line still fits its surroundings: "app" : "x", may become
            // "app" : null, and the value alone decides whether the text can be read.
            line = line.substr(0, colon + 4) + hostile_value() + (comma ? "," : "");
          }
          break;
        case 2:
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), line);
          // Stays set even if a later edit drops one of the two lines, so it means that a key may
          // be repeated, not that it is.
          repeated_line_ = true;
          break;
        case 3: lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i)); break;
        // Any position from the start to the end of the line, so the bytes may land inside a
        // string, in a key or between tokens.
        case 4: line.insert(below(line.size() + 1), chance(50) ? "\xff" : "\xe2\x82"); break;
        default: {
          // A blank line has no indent to copy and gets two spaces. The comma is added whatever
          // follows, so before a closing bracket or inside an array the text is no longer valid
          // JSON.
          const std::size_t indent = line.find_first_not_of(' ');
          lines.insert(
              lines.begin() + static_cast<std::ptrdiff_t>(i),
              std::string(indent == std::string::npos ? 2 : indent, ' ') + "\"zz\" : " + hostile_value() + ",");
        }
      }
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines[i];
    }
    return out;
  }

  // The last hostile text repeated a line, and so maybe a key: a value in
  // memory can't hold that.
  bool repeated_line() const { return repeated_line_; }

 private:
  std::uint64_t state_;
  bool well_formed_ = false;
  bool repeated_line_ = false;
};

// Where two files part, with some bytes around it, for failure messages.
inline std::string first_difference(const std::string& got, const std::string& want) {
  // Stops at the end of the shorter text. If one is the start of the other, the position is the
  // shorter length, and for equal texts it is their common length.
  const auto [a, b] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  const std::size_t at = static_cast<std::size_t>(a - got.begin());
  // Shows 80 bytes from 40 before the difference: at byte 100 that is 60 to 139. The start is
  // never past the end of either text, so substr does not throw.
  const std::size_t from = at < 40 ? 0 : at - 40;
  return fmt::format("first difference at byte {}:\n  got:  {:?}\n  want: {:?}", at, got.substr(from, 80),
                     want.substr(from, 80));
}

// The call as its file reads back: a notes time that is not finite is
// written as null, which reads as no time.
inline Meeting as_read_back(Meeting m) {
  if (!m.notes) return m;
  // Just the notes need this, as they are the one place where the generator puts times that are
  // not finite.
  for (Action& a : m.notes->actions) {
    if (a.at && !std::isfinite(*a.at)) a.at.reset();
  }
  for (Section& s : m.notes->sections) {
    for (Item& item : s.items) {
      if (item.at && !std::isfinite(*item.at)) item.at.reset();
    }
  }
  return m;
}

// The call as a read without word timings gives it.
inline Meeting without_word_timings(Meeting m) {
  if (!m.turns) return m;
  for (Turn& turn : *m.turns) {
    // Asides carry word timings of their own, so clearing those of the turn is not enough. Texts
    // and times stay.
    turn.words.clear();
    for (Aside& aside : turn.asides) aside.words.clear();
  }
  return m;
}

}  // namespace yolt::testing
