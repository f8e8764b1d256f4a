#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "generated_calls.hpp"
#include "memory/index_internal.hpp"
#include "yolt/core/record/call_document.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/index_search.hpp"
#include "yolt/core/memory/index_write.hpp"
#include "yolt/core/testing/calls.hpp"
#include "memory_index_support.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using platform::TempFolder;

using testing::NoNames;

Turn turn(std::string speaker, double start, std::string text) {
  return testing::make_turn(std::move(speaker), start, start + 5, std::move(text));
}

Meeting call(std::string id, int day, std::vector<Turn> turns, std::optional<Notes> notes = std::nullopt) {
  Meeting m = testing::make_call(std::move(id), "Chat", DateTime{2025, 3, static_cast<std::uint8_t>(day), 9});
  m.turns = std::move(turns);
  m.notes = std::move(notes);
  return m;
}

std::string words(int from, int to, std::string_view prefix = "wd") {
  std::string out;
  for (int i = from; i <= to; ++i) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}{:03}", prefix, i);
  }
  return out;
}

TEST(MemoryIndexSearch, TokensQuoteEveryWordAndOnlyWords) {
  const struct {
    std::string_view text;
    std::optional<std::string> query;
  } cases[] = {
      {"", std::nullopt},
      {"  ,.!? \"* -:() ", std::nullopt},
      {"budget", "\"budget\"*"},
      {"ship  it", "\"ship\" \"it\"*"},
      {"\"unbalanced", "\"unbalanced\"*"},
      {"NEAR(a b", "\"NEAR\" \"a\" \"b\"*"},
      {"a OR b", "\"a\" \"OR\" \"b\"*"},
      {"-x col:val y*", "\"x\" \"col\" \"val\" \"y\"*"},
      {"Café no\u00b712", "\"Café\" \"no\" \"12\"*"},
      {"bad\xff"
       "byte",
       "\"bad\" \"byte\"*"},
  };
  for (const auto& c : cases) EXPECT_EQ(search_tokens(c.text), c.query) << c.text;
}

TEST(MemoryIndexSearch, Snippets) {
  const std::string long_text =
      "\x01"
      "wd001\x02 " +
      words(2, 20);
  const std::string forty = words(1, 39) + " \x01wd040\x02 " + words(41, 60);
  const std::string letters = "a b c d e f g h i j k l m";
  const struct {
    std::string text;
    std::size_t from;
    std::string snippet;
  } cases[] = {
      {"", 0, ""},
      {long_text, 0, "\x01wd001\x02 " + words(2, 14) + "\u2026"},
      {forty, 0, "\u2026" + words(37, 39) + " \x01wd040\x02 " + words(41, 50) + "\u2026"},
      {words(1, 39) + " \x01wd040\x02", 0, "\u2026" + words(37, 39) + " \x01wd040\x02"},
      {letters + " \x01n o\x02 p q r s", 0, letters + " \x01n o\x02\u2026"},
      {letters + " \x01n o p", 0, letters + " \x01n o p"},
      {"one two three four", 8, "three four"},
      {"one  two\tthree", 0, "one two three"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_snippet(c.text, c.from), c.snippet) << c.text;
}

// The search finds something for `text` and answers as the same search
// reading whole records; `refined` counts the texts whose hits the records
// moved into their turns (an answer that differs from not reading them).
void expect_the_whole_records_search(MemoryIndex& index, std::string_view text, int& refined) {
  const auto no_call = [](const Path&, std::string_view) { return std::optional<Meeting>(); };
  const auto full = search_passages_reading(index, text, 200, load_meeting);
  ASSERT_TRUE(full) << index_error_text(full.error());
  ASSERT_FALSE(full->empty());
  EXPECT_EQ(search_passages(index, text, 200), full);
  if (search_passages_reading(index, text, 200, no_call) != full) ++refined;
}

struct Library {
  TempFolder home;
  MemoryIndex index = ensure_memory_index(home.path(), default_call_labels()).value();

  void add(const Meeting& m) {
    ASSERT_TRUE(create_meeting(home.path(), m));
    ASSERT_TRUE(index_meeting(index, m, {}, 1, 0, NoNames{}, false));
  }
};

TEST(MemoryIndexSearch, PrefixOrderLeftOutAndTheTurnThatHoldsTheMatch) {
  Library lib;
  Notes notes;
  notes.title = "Weekly";
  notes.summary = {"the budget is approved"};
  lib.add(call("c1", 3,
               {turn("Me", 0, "hello there"), turn("Speaker 1", 10, "budgets again"), turn("Me", 20, "fine"),
                turn("Me", 100, "last budget word")},
               notes));
  Meeting hidden = call("c2", 4, {turn("Me", 0, "budget budget budget")});
  hidden.left_out = true;
  lib.add(hidden);
  lib.add(call("c3", 5, {turn("Me", 0, "nothing here")}));

  auto found = search_passages(lib.index, "BUDG", kSearchPassageLimit);
  ASSERT_TRUE(found) << index_error_text(found.error());
  ASSERT_EQ(found->size(), 1u);
  const auto& hits = found->front();
  EXPECT_EQ(hits.id, "c1");
  EXPECT_EQ(hits.title, "Weekly");
  EXPECT_EQ(hits.started, 1740992400.0);
  const std::vector<PassageHit> want = {
      {std::nullopt, "summary",
       "the \x01"
       "budget\x02 is approved"},
      {10.0, "transcript",
       "\x01"
       "budgets\x02 again fine"},
      {100.0, "transcript",
       "last \x01"
       "budget\x02 word"},
  };
  EXPECT_EQ(hits.hits, want);

  // Two words: both must occur, the second as a prefix.
  auto both = search_passages(lib.index, "last bud", kSearchPassageLimit);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 1u);
  EXPECT_EQ(both->front().hits.size(), 1u);
  EXPECT_TRUE(search_passages(lib.index, "hello last", kSearchPassageLimit)->empty());
}

TEST(MemoryIndexSearch, HostileTextsAreOnlyWords) {
  Library lib;
  lib.add(call("c1", 3, {turn("Me", 0, "near or not col val")}));
  for (std::string_view text : {"\"", "*", "NEAR(", "NEAR(near or", "OR", "or OR", "-near", "col:val", "\"near",
                                "near\"\"or", "'; DROP TABLE meetings; --", "^near", "{col}:val"}) {
    auto found = search_passages(lib.index, text, kSearchPassageLimit);
    ASSERT_TRUE(found) << text << ": " << index_error_text(found.error());
  }
  EXPECT_EQ(search_passages(lib.index, "NEAR(near or", 80)->size(), 1u);
  EXPECT_EQ(search_passages(lib.index, "col:val", 80)->size(), 1u);
  EXPECT_EQ(lib.index.lock()->query_int("SELECT count(*) FROM meetings").value(), 1);
}

TEST(MemoryIndexSearch, PersonRowsAndLeftOutIds) {
  Library lib;
  auto with = [](Meeting m, std::vector<Action> actions, std::optional<std::string> person) {
    Voice v;
    v.label = "Speaker 1";
    v.name = "Ana";
    v.person = std::move(person);
    m.voices = std::vector<Voice>{v};
    Notes notes;
    notes.title = "With [Me]";
    notes.summary = {"Me and Ana"};
    notes.actions = std::move(actions);
    m.notes = notes;
    return m;
  };
  const Action mine{std::nullopt, std::nullopt, std::nullopt, "Me", "send [Me] notes"};
  const Action theirs{std::nullopt, std::nullopt, std::nullopt, "Speaker 1", "reply"};
  const Action done{std::nullopt, std::nullopt, true, "Speaker 1", "done already"};
  lib.add(with(call("old", 3, {turn("Speaker 1", 0, "hi"), turn("Me", 10, "yo")}), {mine, theirs, done}, "P1"));
  lib.add(with(call("new", 6, {turn("Speaker 1", 0, "again")}), {theirs}, "P1"));
  Meeting out = with(call("out", 9, {turn("Speaker 1", 0, "hidden")}), {theirs, mine}, "P1");
  out.left_out = true;
  lib.add(out);
  lib.add(with(call("other", 7, {turn("Me", 0, "x")}), {mine}, "P2"));

  auto rows = person_index_rows(lib.index, "P1", "Ana", "Sam");
  ASSERT_TRUE(rows) << index_error_text(rows.error());
  EXPECT_EQ(rows->id, "P1");
  EXPECT_EQ(rows->name, "Ana");
  ASSERT_EQ(rows->calls.size(), 2u);
  EXPECT_EQ(rows->calls[0].id, "new");
  EXPECT_EQ(rows->calls[1].id, "old");
  EXPECT_EQ(rows->calls[1].title, "With Sam");
  EXPECT_EQ(rows->calls[1].summary, "Sam and Ana");
  EXPECT_EQ(rows->calls[1].seconds, 5);
  EXPECT_EQ(rows->seconds, 10);
  ASSERT_EQ(rows->theirs.size(), 2u);
  EXPECT_EQ(rows->theirs[0].id, "new/a0");
  EXPECT_EQ(rows->theirs[1].id, "old/a1");
  EXPECT_EQ(rows->theirs[1].owner_label, "Speaker 1");
  ASSERT_EQ(rows->mine.size(), 1u);
  EXPECT_EQ(rows->mine[0].id, "old/a0");
  EXPECT_EQ(rows->mine[0].text, "send Sam notes");
  EXPECT_EQ(rows->mine[0].owner_person, "me");

  // Only the first row of each list is named for the user, the others keep
  // the stored texts; the rows are the same.
  auto first = person_index_rows(lib.index, "P1", "Ana", "Sam", 1).value();
  EXPECT_EQ(first.calls[1].title, "With Me");
  EXPECT_EQ(first.calls[1].summary, "Me and Ana");
  EXPECT_EQ(first.theirs[1].title, "With Me");
  first.calls[1] = rows->calls[1];
  first.theirs[1] = rows->theirs[1];
  EXPECT_EQ(first, *rows);

  auto nobody = person_index_rows(lib.index, "P9", "Nobody", "Sam");
  ASSERT_TRUE(nobody);
  EXPECT_TRUE(nobody->calls.empty());
  EXPECT_EQ(nobody->seconds, 0);

  LeftOutMeetings<IndexError>& left_out = lib.index;
  EXPECT_EQ(left_out.left_out_meeting_ids().value(), std::vector<std::string>{"out"});
  Meeting newest = call("out2", 20, {});
  newest.left_out = true;
  lib.add(newest);
  EXPECT_EQ(left_out.left_out_meeting_ids().value(), (std::vector<std::string>{"out2", "out"}));
}

// The open actions are reached through the person's calls, not by a scan
// of every item; they must be the rows of the query that scans, in its
// order: calls that start together, a call indexed again (its items then
// come after a later call's), two voices of one person, an invitee who is
// the person, an owner no voice has, a call where the user never spoke, and
// the person id "me" itself.
TEST(MemoryIndexSearch, PersonActionsAreTheScanningQuerysRows) {
  Library lib;
  auto action = [](std::string owner, std::string task, bool done = false) {
    return Action{std::nullopt, std::nullopt, done ? std::optional(true) : std::nullopt, std::move(owner),
                  std::move(task)};
  };
  auto with = [&](Meeting m, std::vector<std::pair<std::string, std::optional<std::string>>> voices) {
    std::vector<Voice> vs;
    for (auto& [label, person] : voices) {
      Voice v;
      v.label = label;
      v.person = person;
      vs.push_back(v);
    }
    m.voices = std::move(vs);
    Notes notes;
    notes.title = m.id;
    for (const auto& [label, person] : voices) {
      notes.actions.push_back(action(label, label + " in " + m.id));
      notes.actions.push_back(action("Me", "mine for " + label + " in " + m.id));
      notes.actions.push_back(action(label, "done by " + label, true));
    }
    notes.actions.push_back(action("Nobody", "no voice's in " + m.id));
    m.notes = std::move(notes);
    return m;
  };
  Stored invitee;
  invitee.id = "P3";
  invitee.name = "Cy Invited";
  const std::vector<Stored> people = {invitee};
  auto add = [&](const Meeting& m) {
    ASSERT_TRUE(create_meeting(lib.home.path(), m));
    ASSERT_TRUE(index_meeting(lib.index, m, people, 1, 0, NoNames{}, true));
  };
  const Meeting first = with(call("a", 3, {turn("Me", 0, "hi")}), {{"Speaker 1", "P1"}, {"Speaker 2", "P2"}});
  add(first);
  add(with(call("b", 3, {turn("Speaker 1", 0, "no word of mine")}), {{"Speaker 1", "P1"}, {"Speaker 2", "P1"}}));
  Meeting invited = with(call("c", 5, {turn("Me", 0, "x")}), {{"Speaker 1", "P2"}, {"Speaker 2", std::nullopt}});
  invited.invitees = std::vector<std::string>{"Cy Invited"};
  add(invited);
  add(with(call("d", 3, {turn("Me", 0, "y")}), {{"Speaker 1", "me"}, {"Speaker 2", "P2"}}));
  Meeting out = with(call("e", 9, {turn("Me", 0, "z")}), {{"Speaker 1", "P1"}});
  out.left_out = true;
  add(out);
  add(first);  // "a" again: its items now after those of "b" and "d"

  constexpr std::string_view scanning =
      "SELECT items.meeting, meetings.title, meetings.started, items.text, items.owner_person, items.id, "
      "items.owner_label FROM items JOIN meetings ON meetings.id = items.meeting "
      "WHERE items.kind = 'action' AND items.done = 0 AND meetings.left_out = 0 "
      "AND (items.owner_person = ?1 OR (items.owner_person = 'me' AND items.meeting IN (SELECT meeting FROM "
      "participants WHERE person = ?1))) ORDER BY meetings.started DESC";
  for (std::string_view person : {"P1", "P2", "P3", "me", "P9"}) {
    // The query's rows, an owner "me" to mine and every other to theirs.
    std::vector<std::string> want_theirs, want_mine;
    {
      auto locked = lib.index.lock();
      auto s = locked->cached(scanning);
      ASSERT_TRUE(s && (*s)->bind(1, person));
      while ((*s)->step().value()) {
        const bool is_mine = (*s)->column_optional_text(4).value() == "me";
        (is_mine ? want_mine : want_theirs).push_back((*s)->column_text(5).value());
      }
    }
    auto rows = person_index_rows(lib.index, person, "Someone", "Me");
    ASSERT_TRUE(rows) << index_error_text(rows.error());
    std::vector<std::string> theirs, mine;
    for (const auto& a : rows->theirs) theirs.push_back(a.id);
    for (const auto& a : rows->mine) mine.push_back(a.id);
    EXPECT_EQ(theirs, want_theirs) << person;
    EXPECT_EQ(mine, want_mine) << person;
  }
  // The fixture holds what it says: ties on the start, the invitee's call,
  // and the user's actions in a call where they never spoke ("b"), with the
  // voice whose person is "me" in "d".
  EXPECT_EQ(person_index_rows(lib.index, "P1", "", "Me").value().theirs.size(), 3u);
  EXPECT_EQ(person_index_rows(lib.index, "P3", "", "Me").value().mine.size(), 2u);
  EXPECT_EQ(person_index_rows(lib.index, "me", "", "Me").value().mine.size(), 9u);
}

// The card lists the first few actions of each list and counts the rest:
// the lists must be the first `listed` of `whole`'s (`listed` also being
// the rows named for the user), the counts the whole lists' lengths.
void expect_the_listed_actions(MemoryIndex& index, const PersonIndexRows& whole, std::size_t listed) {
  auto first = [&](const std::vector<PersonAction>& list) {
    return std::vector<PersonAction>(list.begin(),
                                     list.begin() + static_cast<std::ptrdiff_t>(std::min(listed, list.size())));
  };
  const PersonActionCounts counts{whole.theirs.size(), whole.mine.size()};
  PersonIndexRows rows{whole.id, whole.name, whole.calls, whole.seconds, {}, {}};
  auto added = add_listed_person_actions(index, rows, "Sam", listed);
  ASSERT_TRUE(added) << index_error_text(added.error());
  EXPECT_EQ(*added, counts) << whole.id << " " << listed;
  EXPECT_EQ(rows.theirs, first(whole.theirs)) << whole.id << " " << listed;
  EXPECT_EQ(rows.mine, first(whole.mine)) << whole.id << " " << listed;
}

// The card asks for the calls, then for the open actions while it reads the
// call folders: the two steps must give person_index_rows' rows, whatever
// the starts (distinct, tied, or NULL after an edit).
TEST(MemoryIndexSearch, TheCardsTwoStepsAreTheRows) {
  Library lib;
  auto with = [](Meeting m, std::optional<std::string> second) {
    std::vector<Voice> voices(2);
    voices[0].label = "Speaker 1";
    voices[0].person = "P1";
    voices[1].label = "Speaker 2";
    voices[1].person = std::move(second);
    m.voices = std::move(voices);
    Notes notes;
    notes.title = "[Me] and " + m.id;
    for (int i = 0; i < 3; ++i) {
      notes.actions.push_back(
          {std::nullopt, std::nullopt, std::nullopt, "Speaker 1", fmt::format("{} [Me] {}", m.id, i)});
      notes.actions.push_back({std::nullopt, std::nullopt, std::nullopt, "Me", fmt::format("mine {} {}", m.id, i)});
    }
    notes.actions.push_back({std::nullopt, std::nullopt, std::nullopt, "Speaker 2", "theirs of two"});
    m.notes = std::move(notes);
    return m;
  };
  auto add = [&](const Meeting& m) {
    ASSERT_TRUE(create_meeting(lib.home.path(), m));
    ASSERT_TRUE(index_meeting(lib.index, m, {}, 1, 0, NoNames{}, true));
  };
  auto agree = [&](std::string_view stage) {
    for (std::string_view person : {"P1", "P2", "me", "P9"}) {
      for (std::size_t rewritten : {std::size_t{0}, std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
        auto rows = person_call_rows(lib.index, person, "Ana", "Sam", rewritten);
        ASSERT_TRUE(rows) << index_error_text(rows.error());
        EXPECT_TRUE(rows->theirs.empty() && rows->mine.empty());
        ASSERT_TRUE(add_person_actions(lib.index, *rows, "Sam", rewritten));
        EXPECT_EQ(*rows, person_index_rows(lib.index, person, "Ana", "Sam", rewritten).value())
            << stage << " " << person << " " << rewritten;
        expect_the_listed_actions(lib.index, *rows, rewritten);
      }
      // The walk that starts the card's reading names those calls, each
      // as often as the person has voices in it, in batches of at most its
      // size.
      const auto rows = person_call_rows(lib.index, person, "Ana", "Sam").value();
      std::set<std::string> want;
      for (const PersonCall& c : rows.calls) want.insert(c.id);
      for (const std::size_t batch : {std::size_t{1}, std::size_t{3}}) {
        std::set<std::string> walked;
        bool small = true;
        ASSERT_TRUE(each_person_call_id(lib.index, person, batch, [&](std::vector<std::string> ids) {
          small = small && !ids.empty() && ids.size() <= batch;
          walked.insert(ids.begin(), ids.end());
        }));
        EXPECT_EQ(walked, want) << stage << " " << person << " " << batch;
        EXPECT_TRUE(small) << stage << " " << person << " " << batch;
      }
    }
  };
  const Meeting first = with(call("a", 3, {turn("Me", 0, "hi")}), "P2");
  add(first);
  add(with(call("b", 4, {turn("Speaker 1", 0, "hello")}), std::nullopt));
  add(with(call("c", 6, {turn("Me", 0, "x")}), "P2"));
  Meeting out = with(call("d", 9, {turn("Me", 0, "z")}), "P2");
  out.left_out = true;
  add(out);
  add(first);  // "a" again: its items now after those of "b" and "c"
  agree("distinct");
  add(with(call("e", 4, {turn("Me", 0, "y")}), "P2"));
  agree("tied");
  ASSERT_TRUE(lib.index.lock()->execute_batch("UPDATE meetings SET started = NULL WHERE id = 'e'"));
  agree("null");
  ASSERT_TRUE(lib.index.lock()->execute_batch("UPDATE meetings SET started = 0 WHERE id = 'e'"));
  agree("zero");
}

// A value the rows' reader refuses, in a row the card would only count,
// refuses the listed actions with the whole read's own error; one that
// keeps its row out of the query (a call id that is a blob joins no call)
// leaves it out of both.
TEST(MemoryIndexSearch, ListedActionsRefuseAsTheWholeRead) {
  Library lib;
  Meeting m = call("a", 3, {turn("Me", 0, "hi")});
  Voice voice;
  voice.label = "Speaker 1";
  voice.person = "P1";
  m.voices = std::vector<Voice>{voice};
  Notes notes;
  for (int i = 0; i < 8; ++i) {
    notes.actions.push_back({std::nullopt, std::nullopt, std::nullopt, "Speaker 1", fmt::format("theirs {}", i)});
    notes.actions.push_back({std::nullopt, std::nullopt, std::nullopt, "Me", fmt::format("mine {}", i)});
  }
  m.notes = std::move(notes);
  lib.add(m);
  const struct {
    std::string_view name;
    std::string_view edit;
  } cases[] = {
      {"a blob text", "UPDATE items SET text = x'00' WHERE id = 'a/a14'"},
      {"a blob id", "UPDATE items SET id = x'01' WHERE id = 'a/a13'"},
      {"a blob owner label", "UPDATE items SET owner_label = x'02' WHERE id = 'a/a15'"},
      {"an empty blob text", "UPDATE items SET text = x'' WHERE id = 'a/a12'"},
      {"a blob call id", "UPDATE items SET meeting = CAST(meeting AS BLOB) WHERE id = 'a/a10'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Library edited;
    edited.add(m);
    ASSERT_TRUE(edited.index.lock()->execute_batch(c.edit));
    auto whole = person_call_rows(edited.index, "P1", "Ana", "Sam");
    ASSERT_TRUE(whole);
    PersonIndexRows rows = *whole;
    auto want = add_person_actions(edited.index, rows, "Sam");
    if (want) {  // the value leaves its row out of the query
      expect_the_listed_actions(edited.index, rows, 2);
      continue;
    }
    rows = *whole;
    auto got = add_listed_person_actions(edited.index, rows, "Sam", 2);
    ASSERT_FALSE(got);
    EXPECT_EQ(index_error_text(got.error()), index_error_text(want.error()));
  }
  // Unedited, the same rows read.
  expect_the_listed_actions(lib.index, person_index_rows(lib.index, "P1", "Ana", "Sam", 2).value(), 2);
}

// Titles made where the records are read are those of the records the
// search otherwise hands back (none where a record does not read), and no
// record is kept.
void expect_titles_where_read(MemoryIndex& index, std::string_view text) {
  const RecordTitle title_of = [](const Meeting& m) { return m.id + ": " + call_title_plain(m); };
  const auto kept = search_passages(index, text, kSearchPassageLimit);
  const auto titled = search_passages(index, text, kSearchPassageLimit, title_of);
  ASSERT_TRUE(kept && titled);
  EXPECT_EQ(*titled, *kept);
  ASSERT_EQ(titled->size(), kept->size());
  for (std::size_t i = 0; i < kept->size(); ++i) {
    const CallHits& call = (*kept)[i];
    EXPECT_EQ((*titled)[i].record, nullptr);
    EXPECT_EQ((*titled)[i].record_title, call.record ? std::optional(title_of(*call.record)) : std::nullopt) << call.id;
  }
}

// The search ranks before it reads the passages, and reads hit calls
// without their word timings; over generated calls, some of whose files
// were then damaged, it must find what the one query and the full record
// give.
TEST(MemoryIndexSearch, LightReadOfTheCallsGivesTheFullReadsHits) {
  Library lib;
  for (int seed = 0; seed < 400; ++seed) {
    testing::CallGenerator gen(static_cast<std::uint64_t>(seed));
    Meeting m = gen.meeting();
    m.id = fmt::format("call{}", seed);
    ASSERT_TRUE(index_meeting(lib.index, m, {}, 1, 0, NoNames{}, true));
    const auto pretty = meeting_to_json(m);
    if (!pretty) continue;
    const std::string text = gen.chance(30) ? gen.hostile_text(*pretty) : *pretty;
    const Path folder = meeting_folder(lib.home.path(), m.id);
    ASSERT_TRUE(create_folders(folder));
    ASSERT_TRUE(platform::write_whole_file(folder / "meeting.json", text));
  }
  int refined = 0;
  for (std::string_view text : {"we", "ship", "monday", "a", "b c d", "speaker 1", "me", "e", "日本", "h"}) {
    SCOPED_TRACE(text);
    expect_the_whole_records_search(lib.index, text, refined);
    expect_titles_where_read(lib.index, text);
    const std::string query = *search_tokens(text);
    for (std::int64_t limit : {200, 80, 3}) {
      EXPECT_EQ(search_rows(lib.index, query, limit), search_rows_in_one_query(lib.index, query, limit)) << limit;
    }
  }
  // The library exercises the reading: records moved hits to their turns.
  EXPECT_GT(refined, 5);
}

// The search builds only the turns of a call's hit windows, cut from every
// turn's start as the index cut them: over transcripts whose windows hold
// many turns (at a window's edge, out of order, tied, with asides), every
// hit is placed in the turn the whole record places it in.
TEST(MemoryIndexSearch, HitWindowsAloneArePlacedAsTheWholeRecordPlacesThem) {
  struct Layout {
    std::string_view name;
    std::vector<double> starts;
  };
  std::vector<double> steady;
  for (int i = 0; i < 90; ++i) steady.push_back(i * 7.0);
  const std::vector<Layout> layouts = {
      {"every 7 s", steady},
      {"at the edges", {0, 30, 59.99, 60, 90, 119.98, 120, 179.99, 180, 180, 240}},
      {"out of order", {0, 50, 20, 70, 65, 130, 10, 131, 200, 199, 260, 255}},
      {"tied", {5, 5, 5, 65, 65, 64.5, 125, 125}},
  };
  Library lib;
  int n = 0;
  for (const auto& layout : layouts) {
    std::vector<Turn> turns;
    for (std::size_t i = 0; i < layout.starts.size(); ++i) {
      // Words that tie the turns together (every third, every fifth) and
      // one of the turn's own; some turns have asides.
      std::string text = fmt::format("own{:03} {}{}", n++, i % 3 == 0 ? "third " : "", i % 5 == 0 ? "fifth" : "plain");
      std::vector<Aside> asides;
      if (i % 4 == 1) asides.push_back(testing::make_aside(2, "Speaker 1", fmt::format("aside fifth {}", i)));
      turns.push_back(
          testing::make_turn(i % 2 ? "Me" : "Speaker 1", layout.starts[i], layout.starts[i] + 3, text, asides));
    }
    lib.add(call(fmt::format("layout{}", &layout - layouts.data()), 3, turns));
  }
  int refined = 0;
  std::vector<std::string> texts = {"third", "fifth", "plain", "aside", "third fifth", "own"};
  for (int i = 0; i < n; i += 7) texts.push_back(fmt::format("own{:03}", i));
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    expect_the_whole_records_search(lib.index, text, refined);
  }
  EXPECT_GT(refined, 8);
}

// The passages' marks are highlight()'s own, whoever makes them: passages
// in one call's notes, each beside every question.
TEST(MemoryIndexSearch, MarksAreTheFullTextIndexsOwn) {
  Library lib;
  lib.add(call("c1", 3, {turn("Me", 0, "hello")}));
  const std::vector<std::string> texts = {
      "Budget BUDGET budget's budgets, budget.",
      "the then there them other",
      "the the the, then",
      "a1b2 A1B2c 12 123 x12",
      "tab\tnew\nline  double  space new-line",
      "budget-plan budget_plan budget.plan plan",
      "BUDGETS Budget PLANS budgetplan",
      "caf\u00e9 budget na\u00efve",
      "naive budget \u2019quoted\u2019 plan",
      "\x01odd\x02 budget \x02odd",
      "pre prefix prefixed prefix",
      std::string(300, 'x') + " budget x",
      "budget",
      // Tokens as long as the plain marking takes and one byte longer; a
      // term's letters inside a token or after a digit; a byte above 0x7F
      // at the end of a longer text.
      std::string(256, 'y') + " budget " + std::string(256, 'b'),
      "budget " + std::string(257, 'b'),
      "budget z " + std::string(250, 'z') + std::string(20, 'q'),
      "abudget budget xbudget Budget1 1budget",
      "budget plan caf\u00e9",
      "budget plan " + std::string(40, '.') + "\u00e9",
  };
  for (const auto& text : texts) {
    auto locked = lib.index.lock();
    auto insert = locked->cached("INSERT INTO passages(text, meeting, at, kind) VALUES(?, 'c1', NULL, 'notes')");
    ASSERT_TRUE(insert && (*insert)->bind_all(text) && (*insert)->run());
  }
  for (std::string_view question : {"budget", "budget plan", "BUDG", "the", "the the", "12", "a1b2", "new line",
                                    "naive", "na\u00efve", "x", "prefix pre", "odd", "plan budget", "quoted"}) {
    const std::string query = *search_tokens(question);
    const auto one = search_rows_in_one_query(lib.index, query, 200);
    ASSERT_TRUE(one) << index_error_text(one.error());
    EXPECT_EQ(search_rows(lib.index, query, 200), one) << question;
  }
}

// The search beside the bringing up to date answers as the search after
// it: the same when nothing changed, with what the update indexed (here
// written after the search beside it has read), none when it failed.
TEST(MemoryIndexSearch, TheSearchBesideTheUpdateIsTheSearchAfterIt) {
  Library lib;
  lib.add(call("c1", 3, {turn("Me", 0, "budget talk"), turn("Me", 100, "the budget again")}));
  const auto before = search_passages(lib.index, "budget", kSearchPassageLimit).value();
  auto unchanged = search_passages_after(lib.index, "budget", kSearchPassageLimit, [] { return true; });
  ASSERT_TRUE(unchanged && *unchanged);
  EXPECT_EQ(**unchanged, before);

  auto changed = search_passages_after(lib.index, "budget", kSearchPassageLimit, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lib.add(call("c2", 4, {turn("Me", 0, "budget budget budget")}));
    return true;
  });
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ(**changed, search_passages(lib.index, "budget", kSearchPassageLimit).value());
  EXPECT_EQ((*changed)->size(), 2u);

  EXPECT_FALSE(search_passages_after(lib.index, "budget", kSearchPassageLimit, [] { return false; }));
  auto nothing = search_passages_after(lib.index, "!!", kSearchPassageLimit, [] { return true; });
  ASSERT_TRUE(nothing && *nothing);
  EXPECT_TRUE((*nothing)->empty());
}

// The hit calls are read while the ranked rows arrive, each once the rows
// move on to another call. A call whose rows come apart (here c1's second
// window written again after c2's passages, and so read after them) or
// whose passages the full-text index itself marks (c3's) is still placed
// as the whole record places it.
TEST(MemoryIndexSearch, CallsReadAsTheirRowsArriveArePlacedAsTheWholeRecordPlacesThem) {
  Library lib;
  lib.add(
      call("c1", 3, {turn("Me", 0, "budget talk"), turn("Me", 1000, "plain start"), turn("Me", 1010, "then budget")}));
  lib.add(call("c2", 4, {turn("Me", 0, "budget budget"), turn("Me", 10, "and the budget")}));
  lib.add(call("c3", 5, {turn("Me", 0, "caf\u00e9 first"), turn("Me", 10, "the budget there")}));
  ASSERT_TRUE(lib.index.lock()->execute_batch(
      "INSERT INTO passages(text, meeting, at, kind)"
      " SELECT text, meeting, at, kind FROM passages WHERE meeting = 'c1' AND at = 1000;"
      "DELETE FROM passages WHERE rowid = (SELECT MIN(rowid) FROM passages WHERE meeting = 'c1' AND at = 1000);"));
  for (std::string_view text : {"budget", "the budget", "budg", "then"}) {
    SCOPED_TRACE(text);
    int refined = 0;
    expect_the_whole_records_search(lib.index, text, refined);
    EXPECT_EQ(refined, 1);
  }
  // Both searches above read the calls so: each call's hits, where they lie.
  const auto found = search_passages(lib.index, "budget", kSearchPassageLimit);
  ASSERT_TRUE(found);
  std::map<std::string, std::vector<std::optional<double>>> ats;
  for (const CallHits& hits : *found) {
    for (const PassageHit& hit : hits.hits) ats[hits.id].push_back(hit.at);
  }
  using Ats = std::vector<std::optional<double>>;
  EXPECT_EQ(ats, (std::map<std::string, Ats>{{"c1", Ats{0.0, 1010.0}}, {"c2", Ats{0.0}}, {"c3", Ats{10.0}}}));
}

// Passages whose call has no row, or is left out, can only be a damaged
// index: they still never show, and the others keep their order.
TEST(MemoryIndexSearch, StrayPassagesNeverShow) {
  Library lib;
  lib.add(call("c1", 3, {turn("Me", 0, "budget talk"), turn("Me", 100, "budget budget again")}));
  Meeting out = call("out", 4, {});
  out.left_out = true;
  lib.add(out);
  const auto before = search_passages(lib.index, "budget", kSearchPassageLimit).value();
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(before.front().hits.size(), 2u);
  ASSERT_TRUE(lib.index.lock()->execute_batch(
      "INSERT INTO passages(text, meeting, at, kind) VALUES('budget budget budget', 'gone', 0, 'transcript');"
      "INSERT INTO passages(text, meeting, at, kind) VALUES('budget budget budget', 'out', 0, 'transcript');"));
  EXPECT_EQ(search_passages(lib.index, "budget", kSearchPassageLimit).value(), before);
  EXPECT_EQ(search_passages(lib.index, "budget", 1).value().front().hits.size(), 1u);
}

TEST(MemoryIndexSearch, NoLeftOutCallsIsEmpty) {
  Library lib;
  lib.add(call("c1", 3, {turn("Me", 0, "x")}));
  EXPECT_TRUE(lib.index.left_out_meeting_ids().value().empty());
}

}  // namespace
}  // namespace yolt
