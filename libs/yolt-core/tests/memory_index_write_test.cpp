/*
 * Checks what indexing a call writes: its row in meetings, its items, its participants and its
 * full-text passages. Most tests start from sample_call, change a field or two, pass it to
 * index_meeting and read the tables back; others call the pure helpers behind passages,
 * participants and windows directly. A thread through them is that names are resolved in the
 * meetings and items rows, while passages keep speaker tags. Passages can therefore stay as they
 * are when a call is indexed again without force.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "generated_calls.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/core/testing/calls.hpp"
#include "yolt/core/turns/speaker_tags.hpp"
#include "memory_index_support.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using platform::TempFolder;

using testing::make_aside;
using testing::make_turn;
using testing::NoNames;

class LeavesOut final : public NameFilter {
 public:
  explicit LeavesOut(std::string name) : name_(std::move(name)) {}
  // An absent name never equals the stored string, so it is not left out. The comparison is exact,
  // including case.
  bool leaves_out(std::optional<std::string_view> name) const override { return name == name_; }

 private:
  std::string name_;
};

Voice voice(std::string label, std::optional<std::string> name, std::optional<std::string> person = std::nullopt,
            std::optional<std::string> why = std::nullopt) {
  Voice v;
  v.label = std::move(label);
  v.name = std::move(name);
  v.person = std::move(person);
  v.why = std::move(why);
  return v;
}

// A call whose parts each aim at one rule: Speaker 2 has a person but no name, Speaker 9 owns an
// action but has no voice, and one action is done while the others leave that unset.
Meeting sample_call() {
  Meeting m =
      testing::make_call("1740996930000-0badf00d", "Video Call", DateTime{2025, 3, 3, 10, 15, 30, false, 123'456'789});
  m.ended_at = DateTime{2025, 3, 3, 10, 45, 30};
  m.voices = std::vector<Voice>{voice("Speaker 1", "Ana", "P-ANA"), voice("Speaker 2", std::nullopt, "P-BEN")};
  // The turns at 59.9 and 60 sit on either side of the minute boundary. The first one ends at 62,
  // which shows that the start alone picks the window.
  m.turns = std::vector<Turn>{make_turn("Speaker 1", 0, 10, "we ship the budget"), make_turn("Me", 30, 40, "agreed"),
                              make_turn("Speaker 2", 59.9, 62, "fine"), make_turn("Speaker 1", 60, 65, "next topic")};
  Notes notes;
  notes.title = "Budget with [Speaker 1]";
  notes.summary = {"[Speaker 1] wants the budget", "second line"};
  notes.decisions = {"ship it", "hire one more"};
  notes.actions = {Action{std::nullopt, std::nullopt, std::nullopt, "Me", "send the deck"},
                   Action{std::nullopt, std::nullopt, true, "Speaker 1", "book a room"},
                   Action{std::nullopt, std::nullopt, std::nullopt, "Speaker 9", "call [Speaker 1]"}};
  m.notes = notes;
  return m;
}

using PassageRow = std::tuple<std::int64_t, std::string, std::string>;

// Includes the rowid, so comparing two results also catches passages that were written again under
// other ids.
std::vector<PassageRow> passage_rows(MemoryIndex& index) {
  auto locked = index.lock();
  auto s = locked->prepare("SELECT rowid, kind, text FROM passages ORDER BY rowid");
  std::vector<PassageRow> rows;
  while (s->step().value())
    rows.emplace_back(s->column_int(0).value(), s->column_text(1).value(), s->column_text(2).value());
  return rows;
}

std::int64_t count(MemoryIndex& index, const std::string& table) {
  // The table name is joined into the SQL because SQLite can't bind a name as a parameter. The
  // first value() unwraps the query's result, the second the number inside it.
  return index.lock()->query_int("SELECT count(*) FROM " + table).value().value();
}

// The order of the members matters: home must exist before index is opened in it, and index is
// destroyed first, before its folder goes.
struct Fixture {
  TempFolder home;
  MemoryIndex index = ensure_memory_index(home.path(), default_call_labels()).value();
};

TEST(MemoryIndexWrite, RowsOfACall) {
  Fixture f;
  const Meeting m = sample_call();
  ASSERT_TRUE(index_meeting(f.index, m, {}, 42.5, 0, NoNames{}, false));
  auto locked = f.index.lock();
  auto row = locked->prepare("SELECT id, started, title, app, minutes, left_out, summary, stamp FROM meetings");
  ASSERT_TRUE(row->step().value());
  EXPECT_EQ(row->column_text(0).value(), m.id);
  // The start is kept to the millisecond: 123'456'789 nanoseconds become .123 and the rest is
  // dropped.
  EXPECT_DOUBLE_EQ(row->column_real(1).value(), 1740996930.123);
  EXPECT_EQ(row->column_text(2).value(), "Budget with Ana");
  EXPECT_EQ(row->column_text(3).value(), "Video Call");
  // The length runs from that fractional start to the end in whole seconds: 1799.877 s / 60, just
  // under 30 minutes.
  EXPECT_DOUBLE_EQ(row->column_real(4).value(), (1740998730.0 - 1740996930.123) / 60);
  EXPECT_EQ(row->column_int(5).value(), 0);
  // Only the first summary line goes into the row, with its tag replaced by the voice's name; the
  // second line is found only among the passages.
  EXPECT_EQ(row->column_text(6).value(), "Ana wants the budget");
  EXPECT_EQ(row->column_real(7).value(), 42.5);

  auto items = locked->prepare("SELECT id, kind, owner_label, owner_person, text, done FROM items ORDER BY rowid");
  using Item = std::tuple<std::string, std::string, std::optional<std::string>, std::optional<std::string>, std::string,
                          std::optional<std::int64_t>>;
  std::vector<Item> got;
  while (items->step().value()) {
    got.emplace_back(items->column_text(0).value(), items->column_text(1).value(),
                     items->column_optional_text(2).value(), items->column_optional_text(3).value(),
                     items->column_text(4).value(), items->column_optional_int(5).value());
  }
  const std::string id = m.id;
  // An id is the call's id, then /a or /d and the position in its list. Owner "Me" becomes person
  // "me", Speaker 1 gets P-ANA through its voice, and Speaker 9 has no voice and so no person. An
  // action with done unset is stored as 0, while a decision has no done value at all.
  const std::vector<Item> want = {
      {id + "/a0", "action", "Me", "me", "send the deck", 0},
      {id + "/a1", "action", "Speaker 1", "P-ANA", "book a room", 1},
      {id + "/a2", "action", "Speaker 9", std::nullopt, "call Ana", 0},
      {id + "/d0", "decision", std::nullopt, std::nullopt, "ship it", std::nullopt},
      {id + "/d1", "decision", std::nullopt, std::nullopt, "hire one more", std::nullopt},
  };
  EXPECT_EQ(got, want);
}

TEST(MemoryIndexWrite, PassagesKeepTagsAndWindowByMinute) {
  // Passages come in the order title, summary, decisions, actions, transcript; those from the
  // notes have no time. The turns starting at 0, 30 and 59.9 are joined into one text, and the
  // turn at 60 opens the next.
  const auto passages = meeting_passages(sample_call(), kPassageWindowSeconds);
  // Tags are only normalised: no voice name enters the full-text table.
  const std::vector<Passage> want = {
      {std::nullopt, normalize_speaker_tags("Budget with [Speaker 1]"), "title"},
      {std::nullopt, normalize_speaker_tags("[Speaker 1] wants the budget"), "summary"},
      {std::nullopt, "second line", "summary"},
      {std::nullopt, "ship it", "decision"},
      {std::nullopt, "hire one more", "decision"},
      {std::nullopt, "send the deck", "action"},
      {std::nullopt, "book a room", "action"},
      {std::nullopt, normalize_speaker_tags("call [Speaker 1]"), "action"},
      {0.0, "we ship the budget agreed fine", "transcript"},
      {60.0, "next topic", "transcript"},
  };
  EXPECT_EQ(passages, want);
  for (const auto& p : passages) EXPECT_EQ(p.text.find("Ana"), std::string::npos) << p.text;
}

TEST(MemoryIndexWrite, TitlesWithoutNotes) {
  const struct {
    std::optional<std::string> event;
    std::string app;
    std::string title;
    bool title_passage;
  } cases[] = {
      {std::nullopt, "", "Untitled call", false},
      {std::nullopt, "Chat 100%", "Call on Chat 100%", false},
      {"Weekly sync", "Chat", "Weekly sync", true},
  };
  // Without notes the title falls back to the event, then to the label with the app's name, then
  // to "Untitled call". Only the event's title becomes a passage. The percent sign in "Chat 100%"
  // must come through unchanged.
  for (const auto& c : cases) {
    Fixture f;
    Meeting m = sample_call();
    m.notes.reset();
    // Without turns there are no transcript passages, so the count below sees the title alone.
    m.turns.reset();
    m.event = c.event;
    m.app = c.app;
    ASSERT_TRUE(index_meeting(f.index, m, {}, 1, 0, NoNames{}, false));
    EXPECT_EQ(f.index.lock()->query_text("SELECT title FROM meetings").value(), c.title);
    EXPECT_EQ(f.index.lock()->query_int("SELECT summary IS NULL FROM meetings").value(), 1);
    EXPECT_EQ(count(f.index, "passages"), c.title_passage ? 1 : 0) << c.title;
  }
  // Both %1$@ and %@ take the app's name, %% gives one percent sign, and an unknown sequence such
  // as %x is copied as it stands.
  CallLabels labels{"u", "%1$@ / %% / %@ / %x", "k"};
  TempFolder home;
  auto index = open_memory_index(home.path(), labels).value();
  Meeting m = sample_call();
  m.notes.reset();
  ASSERT_TRUE(index_meeting(index, m, {}, 1, 0, NoNames{}, false));
  EXPECT_EQ(index.lock()->query_text("SELECT title FROM meetings").value(), "Video Call / % / Video Call / %x");
}

TEST(MemoryIndexWrite, SecondIndexingWithoutForceKeepsPassagesAndLeftOutKeepsOnlyItsRow) {
  Fixture f;
  Meeting m = sample_call();
  ASSERT_TRUE(index_meeting(f.index, m, {}, 1, 0, NoNames{}, false));
  const auto before = passage_rows(f.index);
  // One title, two summary lines, two decisions, three actions and two transcript windows.
  ASSERT_EQ(before.size(), 10u);
  m.notes->title = "Changed title";  // names only would change; passages stay
  ASSERT_TRUE(index_meeting(f.index, m, {}, 2, 0, NoNames{}, false));
  EXPECT_EQ(passage_rows(f.index), before);
  EXPECT_EQ(f.index.lock()->query_text("SELECT title FROM meetings").value(), "Changed title");
  // Items and participants are replaced, not added to: still three actions plus two decisions, and
  // still Me, Speaker 1 and Speaker 2. Owning an action does not make Speaker 9 a participant.
  EXPECT_EQ(count(f.index, "items"), 5);
  EXPECT_EQ(count(f.index, "participants"), 3);

  // The last argument forces the passages to be written again, so the changed title now reaches
  // the full-text table.
  ASSERT_TRUE(index_meeting(f.index, m, {}, 3, 0, NoNames{}, true));
  const auto forced = passage_rows(f.index);
  ASSERT_EQ(forced.size(), before.size());
  EXPECT_EQ(std::get<2>(forced.front()), "Changed title");

  // Marking a call as left out must also clear what earlier runs wrote, passages included, even
  // without force. Its row stays and carries the flag.
  m.left_out = true;
  ASSERT_TRUE(index_meeting(f.index, m, {}, 4, 0, NoNames{}, false));
  EXPECT_EQ(f.index.lock()->query_int("SELECT left_out FROM meetings").value(), 1);
  for (std::string table : {"participants", "items", "passages"}) EXPECT_EQ(count(f.index, table), 0) << table;
}

TEST(MemoryIndexWrite, Participants) {
  Meeting m;
  // An aside's time moves from the turn's speaker to its own: Speaker 1 talks for 10 s, less the 3
  // s of the aside, which leaves 7 for it and 3 for Me. A turn that ends before it starts counts
  // 0, and Speaker 7, without a voice, gets no row.
  m.turns = std::vector<Turn>{make_turn("Speaker 1", 10, 20, "a b c", {make_aside(1, "Me", "yes", 12, 15)}),
                              make_turn("Speaker 3", 20, 18, "backwards"), make_turn("Speaker 7", 0, 4, "no voice")};
  // The reason decides the source: a known voice gives "voice", a name shown by the app gives
  // "app". Without a reason, a person gives "voice" and a bare name gives "you".
  m.voices = std::vector<Voice>{voice("Speaker 1", "Ana", "P-ANA", "Known voice"),
                                voice("Speaker 2", "Ben", std::nullopt, "Shown by the app"),
                                voice("Speaker 3", std::nullopt, "P-C"), voice("Speaker 4", "Dee")};
  // "ANA" matches the voice Ana regardless of case and adds no second row. The filter removes
  // "Forgotten One". "Gus" finds one stored person and takes that id but keeps the invitee's
  // spelling; "Hal" fits two people, so no id is chosen.
  m.invitees = std::vector<std::string>{"ANA", "Eve", "Forgotten One", "Gus", "Hal"};
  std::vector<Stored> people(3);
  people[0].id = "P-GUS";
  people[0].name = "gus";
  people[1].id = "P-HAL1";
  people[1].name = "Hal";
  people[2].id = "P-HAL2";
  people[2].name = "hal";
  const auto rows = meeting_participants(m, people, LeavesOut("Forgotten One"), "Voix connue");
  // Rows come in the order Me, voices, invitees. Invitees have no speaker label and no talking
  // time.
  const std::vector<ParticipantRow> want = {
      {"Me", "me", std::nullopt, "you", 3},          {"Speaker 1", "P-ANA", "Ana", "voice", 7},
      {"Speaker 2", std::nullopt, "Ben", "app", 0},  {"Speaker 3", "P-C", std::nullopt, "voice", 0},
      {"Speaker 4", std::nullopt, "Dee", "you", 0},  {std::nullopt, std::nullopt, "Eve", "calendar", 0},
      {std::nullopt, "P-GUS", "Gus", "calendar", 0}, {std::nullopt, std::nullopt, "Hal", "calendar", 0},
  };
  EXPECT_EQ(rows, want);
}

TEST(MemoryIndexWrite, TurnTextWithAsidesAndWindows) {
  EXPECT_EQ(turn_text_with_asides(make_turn("Speaker 1", 0, 1, "one two three")), "one two three");
  // The 2 is the number of words of the turn that come before the aside, so "yes" lands between
  // "two" and "three".
  EXPECT_EQ(turn_text_with_asides(make_turn("Speaker 1", 0, 1, "one two three", {make_aside(2, "Me", "yes", 0, 1)})),
            "one two yes three");
  Meeting m;
  // A start that is not a number must neither be lost nor pull its neighbours along: "e" gets a
  // window to itself between those of "d" and "f".
  m.turns = std::vector<Turn>{
      make_turn("A", 0, 1, "a"),   make_turn("A", 30, 31, "b"),          make_turn("A", 59.9, 60, "c"),
      make_turn("A", 60, 61, "d"), make_turn("A", std::nan(""), 0, "e"), make_turn("A", 125, 126, "f")};
  std::vector<std::vector<std::string>> texts;
  for (const auto& window : transcript_windows(m, 60)) {
    texts.emplace_back();
    for (const auto& t : window) texts.back().push_back(t.text);
  }
  EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{{"a", "b", "c"}, {"d"}, {"e"}, {"f"}}));
  EXPECT_TRUE(transcript_windows(Meeting{}, 60).empty());
}

// Indexing reads records without their word timings: what it writes of a
// call's turns must not depend on them.
TEST(MemoryIndexWrite, WordTimingsChangeNothingWritten) {
  // The seed alone feeds the generator, so the number printed on a failure is enough to build the
  // same call again.
  for (int seed = 0; seed < 500; ++seed) {
    testing::CallGenerator gen(static_cast<std::uint64_t>(seed));
    const Meeting full = gen.meeting();
    const Meeting bare = testing::without_word_timings(full);
    ASSERT_EQ(meeting_passages(bare, kPassageWindowSeconds), meeting_passages(full, kPassageWindowSeconds)) << seed;
    // With no stored people and no name filtered out, the two results can differ only through the
    // word timings.
    ASSERT_EQ(meeting_participants(bare, {}, NoNames{}, "Known voice"),
              meeting_participants(full, {}, NoNames{}, "Known voice"))
        << seed;
  }
}

}  // namespace
}  // namespace yolt
