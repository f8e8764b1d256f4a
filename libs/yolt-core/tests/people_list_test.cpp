// The People tab's rows: their lines and their order, with memory on and off.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "person_views_support.hpp"
#include "yolt/core/memory/index_search.hpp"
#include "yolt/core/memory/people_list.hpp"
#include "yolt/core/memory/person_card.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {
namespace {

using namespace yolt::testing;

struct Row {
  std::string id;
  std::string key;
  std::optional<std::uint64_t> count;
  std::optional<double> date;
  std::optional<std::string> last_call;
  std::uint64_t calls = 0;
  friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rows_of(const std::vector<PeopleRow>& rows) {
  std::vector<Row> out;
  for (const PeopleRow& r : rows) out.push_back({r.id, r.line.key, r.line.count, r.line.date, r.last_call, r.calls});
  return out;
}

// Together: A in c10 (day 10); D in c04 (day 4) with three left out. Left
// out only: B in two calls. E ties with C on last heard and follows it.
void fill(PersonLibrary& lib) {
  lib.save({person("A", "Ana", march(2)), person("B", "Bo", march(6)), person("C", "Cy", march(8)),
            person("D", "Di", march(30)), person("E", "Ed", march(8))});
  lib.add(call_with("c10", 10, "A"));
  lib.add(call_with("c04", 4, "D"));
  for (auto [id, day, who] :
       {std::tuple{"o1", 11, "B"}, {"o2", 12, "B"}, {"o3", 13, "D"}, {"o4", 14, "D"}, {"o5", 15, "D"}}) {
    Meeting m = call_with(id, day, who);
    m.left_out = true;
    lib.add(m);
  }
}

TEST(PeopleList, WithMemory) {
  PersonLibrary lib;
  fill(lib);
  auto rows = build_people_list(lib.home.path(), &lib.index, "Me");
  ASSERT_TRUE(rows) << index_error_text(rows.error());
  const std::vector<Row> want = {
      {"A", "Last call %@", std::nullopt, march(10), "c10", 1},
      {"C", "No call together yet", std::nullopt, std::nullopt, std::nullopt, 0},
      {"E", "No call together yet", std::nullopt, std::nullopt, std::nullopt, 0},
      {"B", "%@ calls with them are left out of memory", 2, std::nullopt, std::nullopt, 0},
      // Ranked by the call together, not by being heard later; the three
      // left out are the card's to tell.
      {"D", "Last call %@", std::nullopt, march(4), "c04", 1},
  };
  EXPECT_EQ(rows_of(*rows), want);
  EXPECT_EQ(localize_with_args({"en", {}, {}}, rows->front().line.key, person_text_args(rows->front().line),
                               fixed_formatters()),
            "Last call at 2025-03-10T09:00:00Z");
}

TEST(PeopleList, MemoryOffRanksByLastHeard) {
  PersonLibrary lib;
  fill(lib);
  auto rows = build_people_list(lib.home.path(), nullptr, "Me");
  ASSERT_TRUE(rows);
  std::vector<std::string> order;
  for (const PeopleRow& r : *rows) {
    order.push_back(r.id);
    EXPECT_EQ(r.line, (TextRequest{std::nullopt, std::nullopt, "No call together yet"}));
    EXPECT_EQ(r.last_call, std::nullopt);
    EXPECT_EQ(r.calls, 0u);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"D", "C", "E", "B", "A"}));
}

TEST(PeopleList, OneLeftOutAndErrors) {
  PersonLibrary lib;
  lib.save({person("A", "Ana", march(2))});
  Meeting m = call_with("o1", 11, "A");
  m.left_out = true;
  lib.add(m);
  auto rows = build_people_list(lib.home.path(), &lib.index, "Me");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().line.key, "1 call with them is left out of memory");

  ASSERT_TRUE(lib.index.lock()->execute_batch("DROP TABLE participants"));
  EXPECT_FALSE(build_people_list(lib.home.path(), &lib.index, "Me"));
  EXPECT_EQ(build_people_list(PersonLibrary().home.path(), nullptr, "Me").value(), std::vector<PeopleRow>{});
}

// The list reads everyone's calls in one pass; each row must say what the
// person's own query says: the count, the newest call and its start. The
// cases the pass hands back to that query are here too: two newest calls
// that start together (whichever the query puts first), starts edited to
// NULL, to an integer and to text (which the query refuses).
TEST(PeopleList, OnePassAgreesWithEachPersonsQuery) {
  struct Case {
    const char* name;
    const char* edit;  // run on the index after the calls are in
    bool refused;
  };
  const Case cases[] = {
      {"as written", "", false},
      {"a NULL start", "UPDATE meetings SET started = NULL WHERE id = 'k07'", false},
      {"every start of a person NULL", "UPDATE meetings SET started = NULL WHERE id IN ('k01', 'k04', 'k10')", false},
      {"an integer start", "UPDATE meetings SET started = 1 WHERE id = 'k05'", false},
      {"two newest at one time",
       "UPDATE meetings SET started = (SELECT started FROM meetings WHERE id = 'k11') "
       "WHERE id = 'k08'",
       false},
      {"a text start", "UPDATE meetings SET started = 'soon' WHERE id = 'k02'", true},
      {"a blob title", "UPDATE meetings SET title = x'00' WHERE id = 'k03'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PersonLibrary lib;
    lib.save({person("A", "Ana", march(1)), person("B", "Bo", march(2)), person("C", "Cy", march(3)),
              person("Z", "Zed", march(4))});
    // Person of call k<n>: A, B, C in turn; C's calls also name A, k06 names
    // A twice; k12 is left out.
    for (int n = 1; n <= 12; ++n) {
      Meeting m = call_with(fmt::format("k{:02}", n), n, std::string(1, "ABC"[n % 3]));
      if (n % 3 == 2) m.voices->push_back(Voice{"Speaker 2", "Ana", "A", std::nullopt, std::nullopt, std::nullopt});
      if (n == 6) m.voices->push_back(Voice{"Speaker 3", "Ana", "A", std::nullopt, std::nullopt, std::nullopt});
      if (n == 12) m.left_out = true;
      lib.add(m);
    }
    if (*c.edit) {
      ASSERT_TRUE(lib.index.lock()->execute_batch(c.edit));
    }
    auto rows = build_people_list(lib.home.path(), &lib.index, "Me");
    ASSERT_EQ(rows.has_value(), !c.refused);
    if (c.refused) continue;
    for (const PeopleRow& row : *rows) {
      SCOPED_TRACE(row.id);
      const auto alone = person_index_rows(lib.index, row.id, row.name, "Me").value();
      ASSERT_EQ(row.calls, alone.calls.size());
      if (alone.calls.empty()) {
        EXPECT_EQ(row.last_call, std::nullopt);
        continue;
      }
      EXPECT_EQ(row.last_call, alone.calls.front().id);
      EXPECT_EQ(row.line.date, alone.calls.front().started);
    }
  }
}

// The list and the card count the calls left out that name a person from
// the records as they read, so an id written with escapes (the pretty
// writer's own "\/", or "\u" and four digits) counts on both alike.
TEST(PeopleList, TheListAndTheCardCountTheCallsLeftOutAlike) {
  struct Case {
    std::string id;
    std::string written;  // how the record's file spells the id
  };
  const std::vector<Case> cases = {
      {"person-1", "person-1"},
      {"person-1", "\\u0070erson-1"},
      {"team/7", "team\\/7"},
  };
  for (const Case& c : cases) {
    PersonLibrary lib;
    lib.save({person(c.id, "Ana", march(2))});
    for (const char* id : {"o1", "o2"}) {
      Meeting m = call_with(id, 11, c.id);
      m.left_out = true;
      lib.add(m);
    }
    // o2 spells the id as the case says.
    const Path file = meeting_folder(lib.home.path(), "o2") / "meeting.json";
    std::string bytes = platform::read_whole_file(file).value();
    constexpr std::string_view key = "\"person\" : \"";
    const std::string as_written = fmt::format("{}{}\"", key, c.written);
    const auto at = bytes.find(key);
    ASSERT_NE(at, std::string::npos) << bytes;
    bytes.replace(at, bytes.find('"', at + key.size()) + 1 - at, as_written);
    ASSERT_NE(bytes.find(as_written), std::string::npos) << bytes;
    ASSERT_TRUE(platform::write_whole_file(file, bytes));

    auto rows = build_people_list(lib.home.path(), &lib.index, "Me");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().line, (TextRequest{2, std::nullopt, "%@ calls with them are left out of memory"}))
        << c.written;
    auto card = build_person_card(lib.home.path(), c.id, &lib.index, "Me", std::nullopt);
    ASSERT_TRUE(card && *card && (*card)->together);
    EXPECT_EQ((*card)->together->left_out_count, 2u) << c.written;
  }
}

}  // namespace
}  // namespace yolt
