/*
 * Checks that a meeting record survives JSON reading and writing, and that bad input is refused
 * with exact messages. Reading has two routes, straight from the text and from an already parsed
 * value tree; read_both runs both on one text and returns a status per route, "ok" or a message,
 * next to the records. Tests assert that status before they dereference from_bytes or from_value.
 * Tables list the texts where the routes agree and where they differ, and the writing tests save
 * records and compare the text or read it back.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "meeting_both.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/meeting.hpp"

namespace yolt {
namespace {

using testing::meeting_with;
using testing::read_both;

// Every key, notes with every part, asides and word timings, empty lists,
// escapes and the number forms of the pretty writer.
constexpr std::string_view kCanonical = R"({
  "agentsOut" : false,
  "app" : "Video Call",
  "emails" : {
    "Ana Ruiz" : "ana@example.com",
    "bo" : "bo\/x@example.org"
  },
  "endedAt" : "2024-05-01T10:30:00Z",
  "event" : "Weekly sync",
  "everythingStartedAtMicros" : 1714555800123456,
  "failure" : "",
  "id" : "1714555800123-0badf00d",
  "imported" : "call.wav",
  "invitees" : [
    "Ana Ruiz",
    "Bo"
  ],
  "leftOut" : true,
  "micStartedAt" : "2024-05-01T09:30:01Z",
  "micStartedAtMicros" : 1714555801000000,
  "model" : "notes-small",
  "notes" : {
    "actions" : [
      {
        "at" : 65,
        "deadline" : "Friday",
        "done" : true,
        "owner" : "Me",
        "task" : "Send the draft"
      },
      {
        "owner" : "Speaker 1",
        "task" : "Book the room"
      }
    ],
    "decisions" : [

    ],
    "names" : [
      {
        "evidence" : "said \"I'm Ana\"",
        "name" : "Ana",
        "speaker" : "Speaker 1"
      },
      {
        "evidence" : "no name heard",
        "speaker" : "Speaker 2"
      }
    ],
    "sections" : [
      {
        "heading" : "Plan",
        "items" : [
          {
            "at" : 12.5,
            "details" : [
              "first",
              "second"
            ],
            "text" : "Draft"
          },
          {
            "text" : "Review"
          }
        ]
      },
      {
        "heading" : "Empty",
        "items" : [

        ]
      }
    ],
    "summary" : [
      "We planned the release."
    ],
    "title" : "Release plan"
  },
  "othersSilent" : false,
  "othersStartedAt" : "2024-05-01T09:30:02Z",
  "othersStartedAtMicros" : -5,
  "recordedBy" : "laptop",
  "scratchpad" : "line one\nline two\ttab \u0001 é",
  "startedAt" : "2024-05-01T09:30:00Z",
  "status" : "ready",
  "template" : "standup",
  "timings" : {
    "asr" : 12.25,
    "notes" : 3,
    "tiny" : 1e-05
  },
  "turns" : [
    {
      "asides" : [
        {
          "at" : 2,
          "end" : 1.5,
          "speaker" : "Speaker 1",
          "start" : 1.2,
          "text" : "right",
          "words" : "120 30"
        },
        {
          "at" : 0,
          "end" : 0,
          "speaker" : "",
          "start" : 0,
          "text" : ""
        }
      ],
      "end" : 2.5,
      "speaker" : "Me",
      "start" : 0.5,
      "text" : "Hello there everyone",
      "words" : "50 40 10 25 5 120"
    },
    {
      "end" : 9.75,
      "speaker" : "Speaker 1",
      "start" : 3,
      "text" : "Fine thanks",
      "words" : "300 40 -5 25"
    },
    {
      "end" : 11,
      "speaker" : "Speaker 2",
      "start" : 10,
      "text" : "no timings"
    }
  ],
  "voices" : [
    {
      "label" : "Me"
    },
    {
      "label" : "Speaker 1",
      "link" : "https:\/\/example.com\/ana",
      "name" : "Ana",
      "person" : "0F8FAD5B-D9CB-469F-A165-70867728950E",
      "suggestion" : "Ana Ruiz",
      "why" : "sounds like Ana"
    },
    {
      "label" : "Speaker 2",
      "name" : ""
    }
  ],
  "you" : "Me"
})";

// The canonical text has its keys sorted, slashes written as \/, and empty lists with a blank line
// between the brackets. The writer must reproduce all of that, so a change in spacing, key order
// or number form fails here even when the data is still right.
TEST(Meeting, CanonicalFileIsByteIdenticalAfterLoadThenSave) {
  auto both = read_both(kCanonical);
  ASSERT_EQ(both.bytes, "ok");
  ASSERT_EQ(both.value, "ok");
  // Compares the records of the two routes first, so the field checks below on the record from the
  // bytes hold for the other route as well.
  EXPECT_EQ(*both.from_bytes, *both.from_value);

  auto saved = meeting_to_json(*both.from_bytes);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(*saved, kCanonical);

  const Meeting& m = *both.from_bytes;
  // An absent flag would not compare equal to false, so this also proves that an explicit false is
  // kept as a value.
  EXPECT_EQ(m.agents_out, false);
  EXPECT_EQ(m.others_started_at_micros, -5);
  EXPECT_EQ(m.status, MeetingStatus::ready);
  // The file holds bo\/x, and the escape is undone on reading; the writer puts it back, as the
  // byte comparison above requires.
  EXPECT_EQ(m.emails->at("bo"), "bo/x@example.org");
  EXPECT_EQ(m.scratchpad, "line one\nline two\ttab \x01 \xC3\xA9");
  EXPECT_EQ(m.timings->at("notes"), 3.0);
  ASSERT_EQ(m.turns->size(), 3u);
  const Turn& first = (*m.turns)[0];
  ASSERT_EQ(first.words.size(), 3u);
  // The words text holds pairs of gap and length in hundredths of a second, each gap counted from
  // the end of the previous word and the first from zero. For "50 40 10 25 5 120" the words run
  // 0.50 to 0.90, 1.00 to 1.25 and 1.30 to 2.50.
  EXPECT_EQ(first.words[2], (WordTiming{1.3, 2.5}));
  ASSERT_EQ(first.asides.size(), 2u);
  EXPECT_EQ(first.asides[0].at, 2u);
  // A gap may be negative when words overlap. In "300 40 -5 25" the first word runs 3.00 to 3.40,
  // so the second starts at 3.40 - 0.05 = 3.35 and ends at 3.60.
  EXPECT_EQ((*m.turns)[1].words[1], (WordTiming{3.35, 3.6}));
  EXPECT_EQ(m.notes->actions[0].done, true);
  // A key missing from the file stays nullopt rather than turning into false, otherwise saving
  // would add a "done" line that was not there.
  EXPECT_EQ(m.notes->actions[1].done, std::nullopt);
  EXPECT_EQ(m.notes->names->at(1).name, std::nullopt);
  // An empty name and a missing name are different states: the third voice has "name" : "" and the
  // first has no such key. Merging them would break the byte-identical save.
  EXPECT_EQ((*m.voices)[2].name, "");
  EXPECT_EQ((*m.voices)[0].name, std::nullopt);
}

// Pins the wording of each refusal on both routes. Where the value column differs, the tree either
// could not be built at all, shown as "unparsed", or had lost a detail of the text, such as a
// repeated key.
TEST(Meeting, RefusalsOnBothPaths) {
  struct Case {
    std::string text;
    const char* bytes;
    const char* value;  // nullptr: the same as the bytes
  };
  // 200 nested lists are deeper than the reader allows inside known keys, yet the byte route skips
  // them under an unknown key. Building a value tree from the same text fails, hence "unparsed" in
  // that row.
  const std::string deep_unknown = std::string(200, '[') + std::string(200, ']');
  // Missing fields are reported in key order, whatever the order in the text: {} names app
  // although four keys are missing. A null counts as a first occurrence of event, so the second
  // one is a duplicate, while null for a required key is a wrong type and not a missing field. For
  // the integer keys 1e6 is refused as a floating point number, and 9223372036854775808 is one
  // above the largest int64.
  const Case cases[] = {
      {"{}", "missing field `app`", nullptr},
      {R"({"app":"a"})", "missing field `id`", nullptr},
      {R"({"app":"a","id":"i","startedAt":"2024-05-01T09:30:00Z"})", "missing field `status`", nullptr},
      {R"({"status":"ready","id":"i","app":"a"})", "missing field `startedAt`", nullptr},
      {meeting_with(R"("event":null,"x":1,"event":"Sync")"), "duplicate field `event`", "ok"},
      {meeting_with(R"("app":"b")"), "duplicate field `app`", "ok"},
      {R"({"app":null,"id":"i","startedAt":"2024-05-01T09:30:00Z","status":"ready"})",
       "invalid type: null, expected a string", nullptr},
      {R"({"app":"a","id":"i","startedAt":"soon","status":"ready"})", "not a date: soon", nullptr},
      {R"({"app":"a","id":"i","startedAt":null,"status":"ready"})", "invalid type: null, expected a string", nullptr},
      {meeting_with(R"("endedAt":"2024-05-01T09:30:00.5Z")"), "not a date: 2024-05-01T09:30:00.5Z", nullptr},
      // status
      {R"({"app":"a","id":"i","startedAt":"2024-05-01T09:30:00Z","status":"Ready"})",
       "unknown variant `Ready`, expected one of `recording`, `processing`, `ready`, `failed`", nullptr},
      {R"({"app":"a","id":"i","startedAt":"2024-05-01T09:30:00Z","status":"done"})",
       "unknown variant `done`, expected one of `recording`, `processing`, `ready`, `failed`", nullptr},
      {R"({"app":"a","id":"i","startedAt":"2024-05-01T09:30:00Z","status":{"failed":null}})", "ok", nullptr},
      {R"({"app":"a","id":"i","startedAt":"2024-05-01T09:30:00Z","status":{}})",
       "invalid value: map, expected map with a single key", nullptr},
      {R"({"app":"a","id":"i","startedAt":"2024-05-01T09:30:00Z","status":{"ready":null,"failed":null}})",
       "invalid value: map, expected map with a single key", nullptr},
      {R"({"app":"a","id":"i","startedAt":"2024-05-01T09:30:00Z","status":3})",
       "invalid type: integer `3`, expected enum MeetingStatus", "invalid type: integer `3`, expected string or map"},
      {R"({"app":"a","id":"i","startedAt":"2024-05-01T09:30:00Z","status":null})",
       "invalid type: null, expected enum MeetingStatus", "invalid type: null, expected string or map"},
      // integers
      {meeting_with(R"("micStartedAtMicros":-5)"), "ok", nullptr},
      {meeting_with(R"("micStartedAtMicros":1.5)"), "invalid type: floating point `1.5`, expected i64", nullptr},
      {meeting_with(R"("micStartedAtMicros":1e6)"), "invalid type: floating point `1000000.0`, expected i64", nullptr},
      {meeting_with(R"("micStartedAtMicros":9223372036854775808)"),
       "invalid value: integer `9223372036854775808`, expected i64", nullptr},
      {meeting_with(R"("micStartedAtMicros":"5")"), "invalid type: string \"5\", expected i64", nullptr},
      // maps and lists
      {meeting_with(R"("timings":{"a":null})"), "invalid type: null, expected f64", nullptr},
      {meeting_with(R"("timings":{"a":"1"})"), "invalid type: string \"1\", expected f64", nullptr},
      {meeting_with(R"("timings":[])"), "invalid type: sequence, expected a map", nullptr},
      {meeting_with(R"("emails":{"x":1})"), "invalid type: integer `1`, expected a string", nullptr},
      {meeting_with(R"("invitees":["a",null])"), "invalid type: null, expected a string", nullptr},
      {meeting_with(R"("invitees":"a")"), "invalid type: string \"a\", expected a sequence", nullptr},
      {meeting_with(R"("agentsOut":"yes")"), "invalid type: string \"yes\", expected a boolean", nullptr},
      {meeting_with(R"("turns":5)"), "invalid type: integer `5`, expected a sequence", nullptr},
      {meeting_with(R"("voices":{})"), "invalid type: map, expected a sequence", nullptr},
      {meeting_with(R"("notes":[])"), "invalid length 0, expected struct Notes with 6 elements", nullptr},
      // unknown keys: skipped however deep, but must be well formed
      {meeting_with(R"("other":)" + deep_unknown), "ok", "unparsed"},
      {meeting_with(R"("other":[1,}])"), "expected value", "unparsed"},
      // around the record
      {meeting_with("") + " \n\t\r\n", "ok", nullptr},
      {meeting_with("") + " x", "trailing characters", "unparsed"},
      {"\xEF\xBB\xBF" + meeting_with(""), "expected value", "unparsed"},
      {R"("meeting")", "invalid type: string \"meeting\", expected struct Meeting", nullptr},
      {"null", "invalid type: null, expected struct Meeting", nullptr},
      {"12", "invalid type: integer `12`, expected struct Meeting", nullptr},
      {"", "EOF while parsing a value", "unparsed"},
      {"x", "expected value", "unparsed"},
  };
  for (const auto& c : cases) {
    const auto got = read_both(c.text);
    EXPECT_EQ(got.bytes, c.bytes) << c.text;
    // The expected texts leave out the line and column, so their presence is checked through this
    // flag instead. It has to be true for the "ok" rows too.
    EXPECT_TRUE(got.bytes_had_place) << c.text;
    EXPECT_EQ(got.value, c.value ? c.value : c.bytes) << c.text;
  }
}

TEST(Meeting, ByteMessagesCarryTheirPlace) {
  auto r = parse_meeting("{\n  \"app\" : \"a\",\n  \"app\" : \"b\"\n}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "duplicate field `app` at line 3 column 9");
  // A value tree has no lines or columns, so the message must end right after the field name.
  auto v = meeting_from_value(json::Value::object());
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "missing field `app`");
}

// Shows that the depth is counted across the whole record and does not start again in each part.
// The limit lies at 127 levels: 3 + 124 passes and 3 + 125 is refused.
TEST(Meeting, NestingCountsThroughTheRecordsParts) {
  // The record is level 1, `turns` 2, the turn 3: asides may open 124 more
  // levels and no 125th.
  auto with_asides = [](int levels) {
    // The first bracket is the asides list itself and the others nest inside it. Such lists are
    // not valid asides, yet the reader does not refuse their shape, so the depth alone decides the
    // result.
    return meeting_with(R"("turns":[{"end":1,"speaker":"Me","start":0,"text":"hi","asides":)" +
                        std::string(static_cast<std::size_t>(levels), '[') +
                        std::string(static_cast<std::size_t>(levels), ']') + "}]");
  };
  EXPECT_EQ(read_both(with_asides(124)).bytes, "ok");
  EXPECT_EQ(read_both(with_asides(125)).bytes, "recursion limit exceeded");
}

// The array form: the value of position p is element p.
std::string meeting_array(std::size_t count) {
  // Positions follow the sorted order of the 27 keys: 1 is app, 7 id, 20 startedAt, 21 status, 24
  // turns and 26 you. The 28th value, at position 27, belongs to no key and exists only to make
  // the array too long. A new key in the record shifts the positions after it.
  std::vector<std::string> values(28, "null");
  values[1] = R"("a")";
  values[7] = R"("i")";
  values[20] = R"("2024-05-01T09:30:00Z")";
  values[21] = R"("processing")";
  values[24] = R"([])";
  values[26] = R"("Me")";
  std::string text = "[";
  for (std::size_t p = 0; p < count; ++p) {
    if (p > 0) text += ",";
    text += values[p];
  }
  return text + "]";
}

// An array must reach turns at position 24, so 25 elements are the least that pass, even though 22
// already hold the four required values. The trailing voices and you may be left off.
TEST(Meeting, ArrayForm) {
  struct Case {
    std::size_t count;
    const char* bytes;
    const char* value;
  };
  // The length in the message is not always the count given: 3 elements are reported as 4 and 22
  // as 23, while 0, 23 and 24 appear unchanged. With 28 elements the byte route stops after the
  // 27th and finds text where the bracket should close, whereas the value route knows the full
  // length.
  const Case cases[] = {
      {0, "invalid length 0, expected struct Meeting with 27 elements", nullptr},
      {3, "invalid length 4, expected struct Meeting with 27 elements", nullptr},
      {22, "invalid length 23, expected struct Meeting with 27 elements", nullptr},
      {23, "invalid length 23, expected struct Meeting with 27 elements", nullptr},
      {24, "invalid length 24, expected struct Meeting with 27 elements", nullptr},
      {25, "ok", nullptr},
      {26, "ok", nullptr},
      {27, "ok", nullptr},
      {28, "trailing characters", "invalid length 28, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    const auto got = read_both(meeting_array(c.count));
    EXPECT_EQ(got.bytes, c.bytes) << c.count;
    EXPECT_EQ(got.value, c.value ? c.value : c.bytes) << c.count;
  }

  const auto got = read_both(meeting_array(25));
  ASSERT_TRUE(got.from_bytes);
  EXPECT_EQ(*got.from_bytes, *got.from_value);
  Meeting expected;
  expected.app = "a";
  expected.id = "i";
  expected.started_at = DateTime{2024, 5, 1, 9, 30, 0};
  expected.status = MeetingStatus::processing;
  // Position 24 holds [], which must be read as a present but empty list. Leaving turns unset here
  // would make the comparison fail, while the null positions do stay unset.
  expected.turns = std::vector<Turn>();
  EXPECT_EQ(*got.from_bytes, expected);
  // 27 elements are needed to reach position 26, the last key.
  EXPECT_EQ(read_both(meeting_array(27)).from_bytes->you, "Me");
}

TEST(Meeting, NullOptionalsReadAsAbsentAndAreNotWritten) {
  // These are the 23 keys that may be absent; the other four, app, id, startedAt and status, are
  // supplied by meeting_with. A new optional key belongs in this list, or its null handling goes
  // untested.
  const char* optional_keys[] = {"agentsOut",
                                 "emails",
                                 "endedAt",
                                 "event",
                                 "everythingStartedAtMicros",
                                 "failure",
                                 "imported",
                                 "invitees",
                                 "leftOut",
                                 "micStartedAt",
                                 "micStartedAtMicros",
                                 "model",
                                 "notes",
                                 "othersSilent",
                                 "othersStartedAt",
                                 "othersStartedAtMicros",
                                 "recordedBy",
                                 "scratchpad",
                                 "template",
                                 "timings",
                                 "turns",
                                 "voices",
                                 "you"};
  std::string members;
  for (const char* key : optional_keys) {
    if (!members.empty()) members += ",";
    members += std::string("\"") + key + "\":null";
  }
  const auto got = read_both(meeting_with(members));
  ASSERT_EQ(got.bytes, "ok");
  ASSERT_EQ(got.value, "ok");
  EXPECT_EQ(*got.from_bytes, *got.from_value);
  // Only the four required keys come back, so null is not kept apart from absent and a null in a
  // file disappears on the next save.
  EXPECT_EQ(*meeting_to_json(*got.from_bytes),
            "{\n  \"app\" : \"a\",\n  \"id\" : \"i\",\n  \"startedAt\" : \"2024-05-01T09:30:00Z\",\n"
            "  \"status\" : \"ready\"\n}");
}

TEST(Meeting, KeptValuesAndDroppedKeys) {
  // false flags, empty lists and maps, integer timings and repeated map keys.
  const auto got = read_both(meeting_with(
      R"("agentsOut":false,"turns":[],"emails":{"x":"one@a.b","x":"two@a.b"},"timings":{"a":1},"other":{"k":[1]})"));
  ASSERT_EQ(got.bytes, "ok");
  const Meeting& m = *got.from_bytes;
  EXPECT_EQ(m.agents_out, false);
  // Inside a map a repeated key is no error and the last value wins, unlike a repeated key of the
  // record itself, which the byte route refuses.
  EXPECT_EQ(m.emails->at("x"), "two@a.b");
  EXPECT_EQ(m.timings->at("a"), 1.0);
  // The unknown key "other" is gone after saving, while the false flag and the empty turns list
  // are still written. The timing 1 is held as a double but comes out without a decimal point.
  EXPECT_EQ(*meeting_to_json(m),
            "{\n  \"agentsOut\" : false,\n  \"app\" : \"a\",\n  \"emails\" : {\n    \"x\" : \"two@a.b\"\n  },\n"
            "  \"id\" : \"i\",\n  \"startedAt\" : \"2024-05-01T09:30:00Z\",\n  \"status\" : \"ready\",\n"
            "  \"timings\" : {\n    \"a\" : 1\n  },\n  \"turns\" : [\n\n  ]\n}");
}

// JSON has no form for NaN or infinity, so saving must fail instead of writing a file that cannot
// be read. The message gives the path to the bad number, with list indexes and map keys.
TEST(Meeting, SavingRefusesWhatTheReaderWouldRefuse) {
  Meeting base;
  base.app = "a";
  base.id = "i";
  base.turns = std::vector<Turn>{Turn{{}, 2.0, "Me", 1.0, "hi", {}}};
  // Proves that the unchanged record can be saved, so each refusal below comes from the one change
  // its case makes.
  ASSERT_TRUE(meeting_to_json(base));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::function<void(Meeting&)> change;
    const char* message;
  };
  // Aside is filled by position as at, end, speaker, start, text, words. End comes before start,
  // which is why inf in second place is reported as end and nan in fourth place as start.
  const Case cases[] = {
      {[&](Meeting& m) { (*m.turns)[0].start = nan; }, "not a finite time: turns[0].start"},
      {[&](Meeting& m) { (*m.turns)[0].end = -inf; }, "not a finite time: turns[0].end"},
      {[&](Meeting& m) {
         (*m.turns)[0].asides = {Aside{0, inf, "S", 0, "x", {}}};
       },
       "not a finite time: turns[0].asides[0].end"},
      {[&](Meeting& m) {
         (*m.turns)[0].asides = {Aside{0, 1, "S", nan, "x", {}}};
       },
       "not a finite time: turns[0].asides[0].start"},
      {[&](Meeting& m) {
         m.timings = std::map<std::string, double>{{"asr", nan}};
       },
       "not a finite number: timings.asr"},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh copy; on a shared record the first bad number would remain and
    // hide the later ones.
    Meeting m = base;
    c.change(m);
    auto r = meeting_to_json(m);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(Meeting, LargeIntegersOfTheIntegerKeysAreWrittenExactly) {
  // From 2^53 up the number text would round them to a float text that their
  // readers refuse, and the call could never be saved again.
  constexpr std::int64_t kTwo53 = std::int64_t{1} << 53;
  // Takes both sides of 2^53 = 9007199254740992, above which a double cannot hold every integer,
  // and both ends of the int64 range.
  const std::int64_t micros[] = {kTwo53 - 1,
                                 kTwo53,
                                 kTwo53 + 1,
                                 -kTwo53,
                                 -kTwo53 - 1,
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
  // The largest uint64 does not fit in an int64, so an aside's at has to be written and read as
  // unsigned all the way.
  const std::uint64_t ats[] = {0, (std::uint64_t{1} << 53) + 1, std::numeric_limits<std::uint64_t>::max()};
  for (const std::int64_t value : micros) {
    for (const std::uint64_t at : ats) {
      Meeting m;
      m.app = "a";
      m.id = "i";
      m.everything_started_at_micros = value;
      m.mic_started_at_micros = value;
      m.others_started_at_micros = value;
      m.turns = std::vector<Turn>{Turn{{Aside{at, 1, "S", 0, "x", {}}}, 2.0, "Me", 1.0, "hi", {}}};
      const std::string text = meeting_to_json(m).value();
      // The comma in the searched text closes the number, so a longer number that merely begins
      // with the same digits would not match. The other two micros keys are covered by the
      // read-back comparison below.
      EXPECT_NE(text.find(fmt::format("\"micStartedAtMicros\" : {},", value)), std::string::npos) << text;
      EXPECT_NE(text.find(fmt::format("\"at\" : {},", at)), std::string::npos) << text;
      auto back = parse_meeting(text);
      ASSERT_TRUE(back) << back.error().message;
      EXPECT_EQ(*back, m);
    }
  }
  // Every other number keeps its pretty text: the notes' `at` is seconds.
  Meeting m;
  m.app = "a";
  m.id = "i";
  // An action's at is a double, and the literal 2^53 + 1 already rounds to 9007199254740992 before
  // saving. The exponent form is therefore right here, and the exact integer writing must not
  // spread to this key.
  m.notes = Notes{{Action{9007199254740993.0, {}, {}, "o", "t"}}, {}, {}, {}, {}, "T"};
  EXPECT_NE(meeting_to_json(m).value().find("\"at\" : 9.007199254740992e+15,"), std::string::npos);
}

// These are the same lower-case words that the reader accepts for status and lists in its unknown
// variant message, so changing one here alone would make saved files unreadable.
TEST(Meeting, StatusTexts) {
  EXPECT_EQ(meeting_status_text(MeetingStatus::recording), "recording");
  EXPECT_EQ(meeting_status_text(MeetingStatus::processing), "processing");
  EXPECT_EQ(meeting_status_text(MeetingStatus::ready), "ready");
  EXPECT_EQ(meeting_status_text(MeetingStatus::failed), "failed");
}

}  // namespace
}  // namespace yolt
