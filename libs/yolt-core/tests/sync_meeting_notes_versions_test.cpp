/*
 * Checks how a notes version is turned into its stored value and read back, and which values are
 * refused. A full sample version is the starting point: tests alter one place in its stored form
 * and look at whether it still reads, and as what. Later tests read versions out of a list of
 * rows, both at once and through a cursor, and check the notes form, which leaves out the item
 * ids.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "yolt/core/sync/meeting/notes_versions.hpp"

namespace yolt::sync {
namespace {

const std::string kBy(64, 'a');

// The first action has its optional parts filled in and the second has none, so both written forms
// are covered. The fractions .25 and .5 are exact in binary, which lets the round trip be compared
// with plain equality.
Version sample_version() {
  Body body;
  body.title = "Plan";
  body.summary = {{"s1", "first"}, {"s2", "second"}};
  body.decisions = {{"d1", "ship"}};
  body.actions = {{"a1", "Bea", "write", true, 12.5, "Friday"},
                  {"a2", "Cy", "read", std::nullopt, std::nullopt, std::nullopt}};
  body.names = json::Value::parse(R"([{"label":"A","name":"Bea"}])");
  return {"v1", std::string(64, 'f'), "notes-large", 7, kBy, 1700000000.25, body};
}

// Takes the value by copy, so the shared base stays as it was. A key that is missing from an
// object is created, which is how the unknown-key cases add theirs.
json::Value with(json::Value value, const json::Value::json_pointer& at, json::Value replacement) {
  value[at] = std::move(replacement);
  return value;
}

SyncRow versions_row(json::Value value, std::uint64_t ms) {
  SyncRow row;
  row.key = {"meeting", "call", "notes/versions", "k"};
  row.value = std::move(value);
  row.ms = ms;
  row.device.fill(3);
  return row;
}

TEST(SyncMeetingNotesVersions, RankBoundaries) {
  struct Case {
    std::string rank;
    std::optional<std::uint32_t> read;
  };
  // A rank must be an integer literal within 32 unsigned bits: 4294967295 is the largest accepted,
  // and one more is refused instead of wrapping to 0. "2.0" and "2e0" parse as floating point and
  // are refused although their value is whole.
  const std::vector<Case> cases = {
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"-1", std::nullopt},
      {"2.0", std::nullopt},
      {"2e0", std::nullopt},
      {"\"2\"", std::nullopt},
      {"null", std::nullopt},
  };
  const json::Value base = version_to_value(sample_version());
  for (const Case& c : cases) {
    auto version = read_version(with(base, "/rank"_json_pointer, json::Value::parse(c.rank)));
    if (c.read) {
      ASSERT_TRUE(version) << c.rank << ": " << version.error().display();
      EXPECT_EQ(version->rank, *c.read);
    } else {
      EXPECT_FALSE(version) << c.rank;
    }
  }
}

TEST(SyncMeetingNotesVersions, StoredTextKeepsKeysInByteOrder) {
  const json::Value value = version_to_value(sample_version());
  // Unset optional parts are left out of the text, not written as null: the second action has just
  // its id, owner and task. Keys are sorted at each level, so equal versions give the same bytes
  // whatever the order in which their keys were set.
  EXPECT_EQ(
      value_text(value),
      R"({"body":{"actions":[{"at":12.5,"deadline":"Friday","done":true,"id":"a1","owner":"Bea","task":"write"},)"
      R"({"id":"a2","owner":"Cy","task":"read"}],"decisions":[{"id":"d1","text":"ship"}],)"
      R"("names":[{"label":"A","name":"Bea"}],"summary":[{"id":"s1","text":"first"},{"id":"s2","text":"second"}],)"
      R"("title":"Plan"},"by":")" +
          kBy +
          R"(","id":"v1","made_at":1700000000.25,"model":"notes-large","rank":7,)"
          R"("take":")" +
          std::string(64, 'f') + R"("})");
  EXPECT_EQ(read_version(value), sample_version());
}

TEST(SyncMeetingNotesVersions, ReadsWhatOtherWritersMayLeaveOut) {
  const json::Value base = version_to_value(sample_version());
  struct Case {
    const char* name;
    json::Value value;
    bool readable;
  };
  json::Value no_take = base;
  no_take.erase("take");
  no_take.erase("model");
  json::Value bare_step = base;
  bare_step["body"]["actions"][0] = {{"id", "a1"}, {"owner", "Bea"}, {"task", "write"}, {"extra", {1, 2}}};
  json::Value no_names = base;
  no_names["body"].erase("names");
  // Optional parts may be absent or null, but required ones may be neither, and key names must
  // match in case. Objects may also come as arrays in field order: a step needs its first three
  // elements, may stop early after them, and is refused with seven since it has six fields. A body
  // array may end before the names.
  const std::vector<Case> cases = {
      {"no take or model", no_take, true},
      {"null take", with(base, "/take"_json_pointer, nullptr), true},
      {"bare step", bare_step, true},
      {"null names", with(base, "/body/names"_json_pointer, nullptr), true},
      {"no names", no_names, true},
      {"integer made_at", with(base, "/made_at"_json_pointer, 1700000000), true},
      {"unknown keys", with(with(base, "/other"_json_pointer, {{"x", 1}}), "/body/summary/0/more"_json_pointer, 1),
       true},
      {"array forms",
       json::Value::parse(R"(["v",null,null,1,"b",2,["t",[["s","x"]],[],[["i","o","t"],["j","o","t",false,1.5]]]])"),
       true},
      {"null owner", with(base, "/body/actions/1/owner"_json_pointer, nullptr), false},
      {"number in a bullet", with(base, "/body/decisions/0/text"_json_pointer, 5), false},
      {"null made_at", with(base, "/made_at"_json_pointer, nullptr), false},
      {"short version array", json::Value::parse(R"(["v",null,null,1,"b",2])"), false},
      {"short bullet array", json::Value::parse(R"(["v",null,null,1,"b",2,["t",[["s"]],[],[]]])"), false},
      {"long step array", json::Value::parse(R"(["v",null,null,1,"b",2,["t",[],[],[["i","o","t",null,null,null,1]]]])"),
       false},
      {"Id capitalised", with(base, "/body/summary/0"_json_pointer, {{"Id", "s1"}, {"text", "x"}}), false},
      {"a string", json::Value("v1"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_version(c.value).has_value(), c.readable) << c.name;
  }
  // The parts missing from the bare step read as none, not as false or zero, and its extra key is
  // ignored.
  auto bare = read_version(bare_step);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->body.actions[0], (Step{"a1", "Bea", "write", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(read_version(no_take)->take, std::nullopt);
  auto nameless = read_version(with(base, "/body/names"_json_pointer, nullptr));
  EXPECT_EQ(nameless->body.names, std::nullopt);
  // Names read from null are not written back as null; the key is simply absent.
  EXPECT_FALSE(body_to_value(nameless->body).contains("names"));
  EXPECT_TRUE(read_version(with(base, "/made_at"_json_pointer, 1700000000))->made_at == 1700000000.0);
}

TEST(SyncMeetingNotesVersions, RowsGiveTheirReadableVersionsInOrder) {
  Version other = sample_version();
  other.rank = 1;
  // An action's time is optional, so one that is not finite reads as none and the version
  // survives. The creation time is required, so the version with NaN there is dropped.
  Version unfinished = sample_version();
  unfinished.body.actions[0].at = std::numeric_limits<double>::infinity();
  Version timeless = sample_version();
  timeless.made_at = std::nan("");
  std::vector<SyncRow> rows = {
      versions_row(version_to_value(sample_version()), 1),    versions_row(nullptr, 2),
      versions_row(json::Value::parse(R"({"id":"bad"})"), 3), versions_row(version_to_value(other), 4),
      versions_row(version_to_value(unfinished), 5),          versions_row(version_to_value(timeless), 6),
  };
  // A perfectly readable version under another field, which must not be picked up.
  rows.push_back(versions_row(version_to_value(sample_version()), 7));
  rows.back().key.field = "notes/pin";

  const auto versions = versions_from_rows(rows);
  // Of the seven rows those stamped 1, 4 and 5 remain: 2 is null, 3 lacks required parts, 6 has no
  // usable creation time and 7 is not a version row.
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0].version, sample_version());
  EXPECT_EQ(versions[0].ms, 1u);
  EXPECT_EQ(versions[0].device, rows[0].device);
  EXPECT_EQ(versions[1].version, other);  // same id, kept apart
  EXPECT_EQ(versions[1].ms, 4u);
  EXPECT_EQ(versions[2].version.body.actions[0].at, std::nullopt);

  // The cursor skips the same rows but hands out one version per call, and gives none when the
  // rows are used up.
  VersionCursor cursor(rows);
  EXPECT_EQ(cursor.read_versions()->ms, 1u);
  EXPECT_EQ(cursor.read_versions()->ms, 4u);
  EXPECT_EQ(cursor.read_versions()->ms, 5u);
  EXPECT_EQ(cursor.read_versions(), std::nullopt);
}

TEST(SyncMeetingNotesVersions, NotesFormHasNoIds) {
  Body body = sample_version().body;
  body.sections = json::Value::parse(R"([{"title":"T","at":3.0,"items":[{"text":"i","at":null},{"at":null},5]}])");
  Body renamed = body;
  renamed.summary[0].id = "other";
  renamed.actions[1].id = "other";
  // Ids are the sole difference between the two bodies, so equal results show that neither bullets
  // nor actions carry them into the notes form.
  EXPECT_EQ(notes_to_value(body), notes_to_value(renamed));
  // As the notes file reads its pretty text back: 3.0 as the integer 3, an
  // item's null time (how the file holds one that is not finite) as none.
  EXPECT_EQ(
      value_text(notes_to_value(body)),
      R"({"actions":[{"at":12.5,"deadline":"Friday","done":true,"owner":"Bea","task":"write"},{"owner":"Cy","task":"read"}],)"
      R"("decisions":["ship"],"names":[{"label":"A","name":"Bea"}],)"
      R"("sections":[{"at":3,"items":[{"text":"i"},{},5],"title":"T"}],)"
      R"("summary":["first","second"],"title":"Plan"})");
}

}  // namespace
}  // namespace yolt::sync
