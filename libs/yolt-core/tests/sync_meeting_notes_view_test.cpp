/*
 * Checks which notes a call shows once versions, pins and edit rows from several devices are
 * combined. A version is chosen by take, rank and stamp unless a pin names another, and the edit
 * rows are then laid over a copy of it: added, removed and rewritten items, done marks and a
 * title. Small helpers build versions and rows whose ids, ranks and stamps are set by hand. The
 * last test feeds in rows of the wrong shape, which must not disturb the rest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yolt/core/sync/meeting/notes/view.hpp"

namespace yolt::sync {
namespace {

// The title contains the id so that a test can see from the notes alone which version was shown.
// It has to be built before the id is moved into the result.
Version version(std::string id, std::uint32_t rank, std::optional<std::string> take = std::nullopt) {
  Body body;
  body.title = "Title " + id;
  body.summary = {{"s1", "one"}, {"s2", "two"}, {"s3", "three"}};
  body.decisions = {{"d1", "yes"}};
  body.actions = {{"a1", "Bea", "write", false, 4.0, "Friday"},
                  {"a2", "Cy", "read", std::nullopt, std::nullopt, std::nullopt}};
  return {std::move(id), std::move(take), "model", rank, std::string(64, 'b'), 1.0, std::move(body)};
}

// The key's last part stays empty and the device id is one repeated byte, so devices compare by
// that byte.
SyncRow row(std::string field, json::Value value, std::uint64_t ms = 0, std::uint32_t counter = 0,
            std::uint8_t device = 1) {
  SyncRow r;
  r.key = {"meeting", "call", std::move(field), ""};
  r.value = std::move(value);
  r.ms = ms;
  r.counter = counter;
  r.device.fill(device);
  return r;
}

// The stamp belongs to the row and is not part of the version's own value.
SyncRow version_row(const Version& v, std::uint64_t ms = 0, std::uint32_t counter = 0, std::uint8_t device = 1) {
  return row("notes/versions", version_to_value(v), ms, counter, device);
}

// Joins id and text so that one comparison checks order, identity and wording together.
std::vector<std::string> texts(const std::vector<Bullet>& bullets) {
  std::vector<std::string> out;
  for (const Bullet& b : bullets) out.push_back(b.id + ":" + b.text);
  return out;
}

TEST(SyncMeetingNotesView, ChoosesByTakeThenRankThenStamp) {
  struct Case {
    const char* name;
    std::vector<StampedVersion> versions;
    std::optional<std::string_view> take;
    std::optional<std::string> chosen;
  };
  auto stamped = [](Version v, std::uint64_t ms, std::uint32_t counter, std::uint8_t device) {
    StampedVersion s{std::move(v), {}, ms, counter};
    s.device.fill(device);
    return s;
  };
  // The take narrows the candidates first, and if that leaves none, the whole list competes. Rank
  // 1 of take "T1" therefore beats rank 9 of "T0", but with no version of "T1" at hand rank 5
  // beats rank 2. Stamps matter only at equal rank and are compared part by part: 9, 0, 1 beats 8,
  // 5, 9 on the first part. The device bytes 0xf0 and 0x10 check that bytes compare as unsigned;
  // as signed ones 0xf0 would be the smaller.
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt, std::nullopt},
      {"current take beats a higher rank",
       {stamped(version("old", 9, "T0"), 1, 0, 1), stamped(version("new", 1, "T1"), 1, 0, 1)},
       "T1",
       "new"},
      {"no version of the take: highest rank of all",
       {stamped(version("a", 2, "T0"), 1, 0, 1), stamped(version("b", 5, "T2"), 1, 0, 1)},
       "T1",
       "b"},
      {"no take hash prefers versions without a take",
       {stamped(version("a", 1), 1, 0, 1), stamped(version("b", 5, "T0"), 1, 0, 1)},
       std::nullopt,
       "a"},
      {"no take hash, every version has one: all compete",
       {stamped(version("a", 1, "T0"), 1, 0, 1), stamped(version("b", 5, "T0"), 1, 0, 1)},
       std::nullopt,
       "b"},
      {"equal rank: larger milliseconds",
       {stamped(version("a", 1), 9, 0, 1), stamped(version("b", 1), 8, 5, 9)},
       std::nullopt,
       "a"},
      {"equal milliseconds: larger counter",
       {stamped(version("a", 1), 8, 6, 1), stamped(version("b", 1), 8, 5, 9)},
       std::nullopt,
       "a"},
      {"equal counter: larger device",
       {stamped(version("a", 1), 8, 5, 0xf0), stamped(version("b", 1), 8, 5, 0x10)},
       std::nullopt,
       "a"},
      {"full tie: the last listed",
       {stamped(version("a", 1), 8, 5, 1), stamped(version("b", 1), 8, 5, 1)},
       std::nullopt,
       "b"},
  };
  for (const Case& c : cases) {
    auto chosen = choose_version(c.versions, c.take);
    EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.chosen) << c.name;
  }
}

TEST(SyncMeetingNotesView, PinFallsBackWhenItNamesNoVersion) {
  const std::vector<SyncRow> base = {version_row(version("low", 1)), version_row(version("high", 2))};
  struct Case {
    const char* name;
    std::vector<SyncRow> extra;
    std::string shown;
  };
  // "high" wins by rank, so it stands for the choice made without a pin, and "low" can appear only
  // through one. A first pin that names no version ends the matter: the valid second pin is not
  // tried.
  const std::vector<Case> cases = {
      {"no pin", {}, "high"},
      {"pinned", {row("notes/pin", "low")}, "low"},
      {"unknown id", {row("notes/pin", "gone")}, "high"},
      {"a number", {row("notes/pin", 1)}, "high"},
      {"only the first pin counts", {row("notes/pin", "gone"), row("notes/pin", "low")}, "high"},
  };
  for (const Case& c : cases) {
    std::vector<SyncRow> rows = c.extra;
    rows.insert(rows.end(), base.begin(), base.end());
    auto shown = notes_from_rows(rows, std::nullopt);
    ASSERT_TRUE(shown) << c.name;
    EXPECT_EQ(shown->version.id, c.shown) << c.name;
    EXPECT_EQ(shown->notes["title"], "Title " + c.shown) << c.name;
  }
  // A pin cannot bring back a version that does not read: this row has an id but nothing else, so
  // there are no notes at all.
  EXPECT_EQ(
      notes_from_rows(std::vector<SyncRow>{row("notes/versions", {{"id", "x"}}), row("notes/pin", "x")}, std::nullopt),
      std::nullopt);
}

TEST(SyncMeetingNotesView, AddedItemsTakeTheirPlaceAmongTheVersionsItems) {
  const Version v = version("v", 1);
  // The version's own items count as positions 1, 2, 3, and an added item sorts among them by its
  // number. Equal positions are ordered by id, so at 1 the order is s0, s1, t; 1.5 falls before
  // the second item, and an item without a position goes last. The row for "gone" holds false and
  // still removes it: the row's presence counts, not its value.
  const std::vector<SyncRow> rows = {
      row("notes/added/m", {{"version", "v"}, {"section", "summary"}, {"text", "between 1 and 2"}, {"at", 1.5}}),
      row("notes/added/s0", {{"version", "v"}, {"section", "summary"}, {"text", "at 1, s0 before s1"}, {"at", 1}}),
      row("notes/added/t", {{"version", "v"}, {"section", "summary"}, {"text", "at 1, after s1"}, {"at", 1}}),
      row("notes/added/end", {{"version", "v"}, {"section", "summary"}, {"text", "no at"}}),
      row("notes/added/neg", {{"version", "v"}, {"section", "decisions"}, {"text", "first"}, {"at", -0.0}}),
      row("notes/added/other", {{"version", "w"}, {"section", "summary"}, {"text", "another version's"}, {"at", 0}}),
      row("notes/added/cap", {{"version", "v"}, {"section", "Summary"}, {"text", "ignored"}, {"at", 0}}),
      row("notes/added/gone", {{"version", "v"}, {"section", "summary"}, {"text", "removed"}, {"at", 0}}),
      row("notes/removed/gone", false),
      row("notes/removed/s2", true),
      row("notes/edit/s3", {{"text", "THREE"}}),
      row("notes/edit/s1", "a string, not an object"),
      row("notes/added/x", {{"version", "v"}, {"section", "actions"}, {"text", "new step"}, {"at", 1.5}}),
      row("notes/edit/a1", {{"text", "rewrite"}}),
      row("notes/step/a2/done", true),
      row("notes/step/a1/done", 3),
      row("notes/title", {{"version", "w"}, {"text", "other version's title"}}),
      row("notes/title", {{"version", "v"}, {"text", 5}}),
      row("notes/title", {{"version", "v"}, {"text", "never reached"}}),
  };
  // An edit's text replaces a bullet's text or an action's task. Done marks must be booleans, so
  // the 3 for a1 leaves its false in place. The title row for version "w" is skipped, but the
  // first one for "v" settles the title even though its text is a number, and the good row after
  // it is not used.
  const Body body = notes_view(v, rows);
  EXPECT_EQ(texts(body.summary), (std::vector<std::string>{"s0:at 1, s0 before s1", "s1:one", "t:at 1, after s1",
                                                           "m:between 1 and 2", "s3:THREE", "end:no at"}));
  EXPECT_EQ(texts(body.decisions), (std::vector<std::string>{"neg:first", "d1:yes"}));
  ASSERT_EQ(body.actions.size(), 3u);
  EXPECT_EQ(body.actions[0], (Step{"a1", "Bea", "rewrite", false, 4.0, "Friday"}));
  EXPECT_EQ(body.actions[1], (Step{"x", "", "new step", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(body.actions[2], (Step{"a2", "Cy", "read", true, std::nullopt, std::nullopt}));
  EXPECT_EQ(body.title, "Title v");

  // The version itself is left as stored.
  auto shown = notes_from_rows(std::vector<SyncRow>{version_row(v), rows[9]}, std::nullopt);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->version, v);
  // The removal shows in the notes while the version returned beside them still has its three
  // bullets.
  EXPECT_EQ(shown->notes["summary"], json::Value::parse(R"(["one","three"])"));
}

TEST(SyncMeetingNotesView, HostileEditRowsArePassedOver) {
  const Version v = version("v", 1);
  // An added row needs to be an object, but its parts may be bad: the one with an empty id becomes
  // an action with empty owner and task, placed last because "x" is not a position. For s2 and for
  // a1's done mark the null row is passed over and the next row for the same field takes effect,
  // unlike a title row whose text is bad.
  const std::vector<SyncRow> rows = {
      row("notes/added/", {{"version", "v"}, {"section", "actions"}, {"owner", 5}, {"at", "x"}}),
      row("notes/added/a", json::Value::array({1, 2})),
      row("notes/added/b", "text"),
      row("notes/edit/s1", {{"text", nullptr}}),
      row("notes/edit/s2", nullptr),
      row("notes/edit/s2", {{"text", "second row"}}),
      row("notes/title", json::Value::array()),
      row("notes/step/a1/done", nullptr),
      row("notes/step/a1/done", true),
  };
  const Body body = notes_view(v, rows);
  // The null text in the edit of s1 does not blank the bullet; the stored "one" stays.
  EXPECT_EQ(texts(body.summary), (std::vector<std::string>{"s1:one", "s2:second row", "s3:three"}));
  ASSERT_EQ(body.actions.size(), 3u);
  EXPECT_EQ(body.actions[0].done, true);
  EXPECT_EQ(body.actions[2], (Step{"", "", "", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(body.title, "Title v");
}

}  // namespace
}  // namespace yolt::sync
