/*
 * Rebuilds a call's meeting value from sync rows and checks what each kind of row contributes.
 * Plain registers become top-level keys, the chosen notes version gives the notes and possibly the
 * model, and the take supplies turns, voice labels and context. The people directory is applied on
 * the way, renaming merged people and taking out removed ones. The last tests cover finding the
 * take's hash and turning the finished value into file text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yolt/foundation/json_write.hpp"
#include "yolt/core/sync/meeting/from_rows.hpp"

namespace yolt::sync {
namespace {

// The stamp fields keep their defaults, so in these tests the order of rows in the list is what
// tells two rows for the same field apart.
SyncRow row(std::string field, json::Value value, ValueType ty = ValueType::register_) {
  SyncRow r;
  r.key = {"meeting", "call", std::move(field), ""};
  r.value = std::move(value);
  r.ty = ty;
  return r;
}

// A missing model is written as an explicit null, which lets a test check that such a version does
// not wipe out the model register.
SyncRow version_row(std::string id, std::optional<std::string> model) {
  return row("notes/versions",
             {{"id", id},
              {"take", nullptr},
              {"model", model ? json::Value(*model) : json::Value()},
              {"rank", 1},
              {"by", std::string(64, 'a')},
              {"made_at", 1.0},
              {"body",
               {{"title", "T"},
                {"summary", json::Value::array()},
                {"decisions", json::Value::array()},
                {"actions", json::Value::array()}}}},
             ValueType::set);
}

const PeopleDirectory kNoPeople;

// A failed rebuild comes back as the string "nothing". A rebuilt meeting is an object, so one
// expected value per case covers both outcomes without confusion.
json::Value rebuilt(const std::vector<SyncRow>& rows, const std::optional<Take>& take = std::nullopt,
                    const PeopleDirectory& directory = kNoPeople) {
  auto files = meeting_value_from_rows("call", rows, take, std::nullopt, directory);
  return files ? files->meeting : json::Value("nothing");
}

TEST(SyncMeetingFromRows, RegistersAndNotesGiveTheKeys) {
  const SyncRow started = row("startedAt", "2024-05-01T09:30:00Z");
  struct Case {
    const char* name;
    std::vector<SyncRow> rows;
    json::Value meeting;
  };
  // A start row must exist for a call to be built, but its value may be null: the call is then
  // built without that key. Names such as "turns" or "voices" are reserved and ignored as
  // registers, as are fields with a slash, null values and the title row of type max. The id comes
  // from the argument, not from the "id" row, and of two "app" rows the later one, "b", wins.
  const std::vector<Case> cases = {
      {"a tombstone among rows", {started, row("deleted", true, ValueType::tombstone)}, "nothing"},
      {"no start", {row("app", "a")}, "nothing"},
      {"null start", {row("startedAt", nullptr), row("app", "a")}, {{"id", "call"}, {"app", "a"}}},
      {"reserved and null registers",
       {started, row("id", "x"), row("turns", 1), row("notes", 1), row("voices", 1), row("deleted", 1),
        row("voice/A/name", "N"), row("notes/pin", "v"), row("event", nullptr), row("title", 2, ValueType::max),
        row("app", "a"), row("app", "b")},
       {{"id", "call"}, {"startedAt", "2024-05-01T09:30:00Z"}, {"app", "b"}}},
      {"the chosen version's model replaces the register",
       {started, row("model", "m0"), version_row("v", "m1")},
       {{"id", "call"},
        {"startedAt", "2024-05-01T09:30:00Z"},
        {"model", "m1"},
        {"notes",
         {{"title", "T"},
          {"summary", json::Value::array()},
          {"decisions", json::Value::array()},
          {"actions", json::Value::array()}}}}},
      {"a version without a model keeps it",
       {started, row("model", "m0"), version_row("v", std::nullopt)},
       {{"id", "call"},
        {"startedAt", "2024-05-01T09:30:00Z"},
        {"model", "m0"},
        {"notes",
         {{"title", "T"},
          {"summary", json::Value::array()},
          {"decisions", json::Value::array()},
          {"actions", json::Value::array()}}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(rebuilt(c.rows), c.meeting) << c.name;
}

// Voice rows hold facts per label, but the labels themselves come from the take. Without a label
// list the result has no voices key, however many voice rows there are.
TEST(SyncMeetingFromRows, TheTakeGivesTurnsVoicesAndContext) {
  PeopleDirectory directory;
  // The alias leads from the merged id to the surviving one, whose current name "Bea Now" should
  // replace the name stored with the call.
  directory.aliases["p-old"] = "p-new";
  directory.persons["p-new"].id = "p-new";
  directory.persons["p-new"].name = "Bea Now";
  // Label B has a known person but no stored name, and the result adds none: the directory's name
  // replaces an existing name and does not fill a gap. For C the directory knows nobody, so the
  // stored name stays. The numeric person of D is passed through as it is.
  const std::vector<SyncRow> rows = {
      row("startedAt", "s"),
      row("voice/A/person", "p-old"),
      row("voice/A/name", "Bea Then"),
      row("voice/A/why", nullptr),
      row("voice/A/why", "voice", ValueType::max),
      row("voice/B/person", "p-old"),
      row("voice/C/person", "p-unknown"),
      row("voice/C/name", "Cy"),
      row("voice/D/person", 7),
      row("voice/D/name", "Dee"),
  };
  struct Case {
    const char* name;
    std::optional<Take> take;
    json::Value turns;
    json::Value voices;
  };
  // Being a string, this marker tells a missing key from an empty array, which the "empty labels"
  // case expects.
  const json::Value absent = "absent";
  // Labels are followed in order and repeats are kept, so the second "A" yields a second full
  // voice. "E" has no rows and yields just its label.
  const std::vector<Case> cases = {
      {"no take", std::nullopt, absent, absent},
      {"null turns, no labels", Take{json::Value(), std::nullopt, std::nullopt}, absent, absent},
      {"empty labels", Take{json::Value::array(), std::vector<std::string>{}, "ctx"}, json::Value::array(),
       json::Value::array()},
      {"labels",
       Take{json::Value::parse(R"([{"text":"hi"}])"), std::vector<std::string>{"A", "B", "C", "D", "E", "A"}, "ctx"},
       json::Value::parse(R"([{"text":"hi"}])"), json::Value::parse(R"([
         {"label":"A","person":"p-new","name":"Bea Now","why":"voice"},
         {"label":"B","person":"p-new"},
         {"label":"C","person":"p-unknown","name":"Cy"},
         {"label":"D","person":7,"name":"Dee"},
         {"label":"E"},
         {"label":"A","person":"p-new","name":"Bea Now","why":"voice"}])")},
  };
  for (const Case& c : cases) {
    auto files = meeting_value_from_rows("call", rows, c.take, "prints", directory);
    ASSERT_TRUE(files) << c.name;
    EXPECT_EQ(files->meeting.value("turns", absent), c.turns) << c.name;
    EXPECT_EQ(files->meeting.value("voices", absent), c.voices) << c.name;
    // The context comes from the take alone, while the voice prints are passed through even when
    // there is no take.
    EXPECT_EQ(files->context, c.take ? c.take->context : std::nullopt) << c.name;
    EXPECT_EQ(files->voice_prints, "prints") << c.name;
  }
}

TEST(SyncMeetingFromRows, ARemovedPersonLeavesTheRebuiltCall) {
  PeopleDirectory directory;
  // There are no forgotten names in this directory, so whatever is taken out follows from the
  // removed id alone. The alias of voice C must be resolved before the removed ids are looked up,
  // otherwise "p-old" would slip through with its name and link.
  directory.removed.insert("p-gone");
  directory.aliases["p-old"] = "p-gone";  // merged, and then the survivor removed
  const std::vector<SyncRow> rows = {
      row("startedAt", "s"),        row("voice/A/person", "p-gone"),     row("voice/A/name", "Bea"),
      row("voice/A/why", "voice"),  row("voice/A/link", "mailto:b@y.z"), row("voice/A/suggestion", "Cy"),
      row("voice/B/name", "Dee"),   row("voice/B/link", "mailto:b@y.z"), row("voice/C/person", "p-old"),
      row("voice/C/name", "Old"),   row("voice/C/link", "tel:3"),        row("voice/D/person", "p-kept"),
      row("voice/D/link", "tel:4"),
  };
  const Take take{json::Value::array(), std::vector<std::string>{"A", "B", "C", "D"},
                  R"({"links":{"Bea":"mailto:b@y.z","Dee":"tel:4","Old":"tel:3"},"title":"Sync"})"};
  auto files = meeting_value_from_rows("call", rows, take, std::nullopt, directory);
  ASSERT_TRUE(files);
  // B is not a removed person and keeps the name "Dee", but its link is the one voice A had, so it
  // goes. Voice D shows that a kept person's link stays.
  EXPECT_EQ(files->meeting["voices"], json::Value::parse(R"([
    {"label":"A","suggestion":"Cy"},
    {"label":"B","name":"Dee"},
    {"label":"C"},
    {"label":"D","person":"p-kept","link":"tel:4"}])"));
  std::string context;
  json::write_json_pretty(json::Value::parse(R"({"links":{"Dee":"tel:4"},"title":"Sync"})"), 0, context);
  EXPECT_EQ(files->context, context);
}

TEST(SyncMeetingFromRows, TheTakeHashIsTheFirstTakeRowsText) {
  EXPECT_EQ(take_hash_of_rows(std::vector<SyncRow>{}), std::nullopt);
  EXPECT_EQ(take_hash_of_rows(std::vector<SyncRow>{row("take", "h1", ValueType::blob), row("take", "h2")}), "h1");
  // The first take row decides. When its value is not a string the answer is none, and the search
  // does not go on to "h2".
  EXPECT_EQ(take_hash_of_rows(std::vector<SyncRow>{row("take", 5), row("take", "h2")}), std::nullopt);
}

TEST(SyncMeetingFromRows, FileBytesFallBackToTheValue) {
  const json::Value typed =
      json::Value::parse(R"({"app":"a","id":"call","startedAt":"2024-05-01T09:30:00Z","status":"ready","unknown":1})");
  json::Value bad_status = typed;
  bad_status["status"] = "paused";
  json::Value no_start = typed;
  no_start.erase("startedAt");
  auto pretty = [](const json::Value& v) {
    std::string out;
    json::write_json_pretty(v, 0, out);
    return out;
  };
  EXPECT_EQ(meeting_file_bytes(typed, false), pretty(typed));
  // With the flag set the value goes through the typed meeting, which drops the unknown key. A
  // value that does not fit, here through a bad status or a missing start, is written as it
  // stands, so nothing of it is lost.
  const std::string written = meeting_file_bytes(typed, true);
  EXPECT_EQ(written.find("unknown"), std::string::npos) << written;
  EXPECT_NE(written.find("\"status\""), std::string::npos) << written;
  EXPECT_EQ(meeting_file_bytes(bad_status, true), pretty(bad_status));
  EXPECT_EQ(meeting_file_bytes(no_start, true), pretty(no_start));
}

}  // namespace
}  // namespace yolt::sync
