/*
 * Checks what build_people_from_rows makes of a store's rows: persons grouped under their smallest
 * id, aliases, removed ids, forgotten names and texts, and the fingerprint taken over the result.
 * The tests commit edits with write, which moves the clock on by a second per batch, and then call
 * directory() to build everything again from the store. A later batch wins over an earlier one, so
 * which edits share a write call matters to the outcome.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "sync_people_support.hpp"
#include "yolt/core/sync/people_fingerprint.hpp"

namespace yolt::sync {
namespace {

using testing::edit;
using testing::exec;

class Directory : public testing::PeopleRows {};

TEST_F(Directory, AnEmptyStoreHasNobody) {
  auto d = directory();
  EXPECT_TRUE(d.persons.empty() && d.aliases.empty() && d.removed.empty());
  EXPECT_TRUE(d.forgotten_names.empty() && d.forgotten_texts.empty());
  EXPECT_FALSE(d.me || d.reset_stamp);
  // Pins the fingerprint of an empty directory to a fixed value, so a change in how it is computed
  // shows up here even if all comparisons between two fingerprints still hold.
  EXPECT_EQ(people_fingerprint(d), "fc085be683f7d07ad0f4ba298541bbb5fa1fe08755bdadf3ccaa5202b42cdcd8");
}

// The smallest id becomes the root whichever side of the plus it stands on: "b+a" puts both ids
// under "a".
TEST_F(Directory, SmallerRootsWinOverMergeChains) {
  using Aliases = std::map<std::string, std::string>;
  using Groups = std::map<std::string, std::vector<std::string>>;
  struct Case {
    const char* what;
    // Keys of the same_as rows. A key joins what stands before its first plus with all that
    // follows, so "a+b+c" joins "a" with "b+c", and "ab" joins nothing.
    std::vector<std::string> same_as;
    // Ids that get a name row. An id without one can still be a root, as "a" is in "root without
    // rows".
    std::vector<std::string> named;
    // Expected root of each id, roots themselves included. The loop adds "c" where a case does not
    // list it.
    Aliases aliases;
    // Expected merged ids by root. A group in which nobody has a name gets aliases but no person.
    Groups persons;
  };
  // In "roots joined later" no key names both "a" and "c". They meet only through "d", so "c" has
  // to move to the smaller root along with it.
  const std::vector<Case> cases = {
      {"chain", {"b+a", "c+b"}, {"a", "b", "c"}, {{"a", "a"}, {"b", "a"}, {"c", "a"}}, {{"a", {"a", "b", "c"}}}},
      {"three-way key splits at the first plus", {"a+b+c"}, {"a"}, {{"a", "a"}, {"b+c", "a"}}, {{"a", {"a", "b+c"}}}},
      {"root without rows", {"b+a"}, {"b"}, {{"a", "a"}, {"b", "a"}}, {{"a", {"a", "b"}}}},
      {"roots joined later",
       {"d+c", "d+a"},
       {"a", "c", "d"},
       {{"a", "a"}, {"c", "a"}, {"d", "a"}},
       {{"a", {"a", "c", "d"}}}},
      {"key without plus", {"ab"}, {"a"}, {{"a", "a"}}, {{"a", {"a"}}}},
      {"unnamed group", {"b+c"}, {"a"}, {{"a", "a"}, {"b", "b"}, {"c", "b"}}, {{"a", {"a"}}}},
  };
  for (const auto& c : cases) {
    // The cases share one store and the same ids, so links left from one case would merge people
    // in the next.
    exec(store, "DELETE FROM rows");
    std::vector<RowEdit> edits;
    for (const auto& key : c.same_as) edits.push_back(library("same_as", true, key));
    for (const auto& id : c.named) edits.push_back(edit("person", id, "name", "N " + id));
    // Gives "c" a row in every case without giving it a name: it is then known as an alias, but
    // does not become a person by this alone.
    edits.push_back(edit("person", "c", "since", 1));
    write(std::move(edits));
    auto d = directory();
    Aliases aliases = c.aliases;
    if (!aliases.contains("c")) aliases["c"] = "c";
    EXPECT_EQ(d.aliases, aliases) << c.what;
    Groups groups;
    for (const auto& [root, person] : d.persons) groups[root] = person.merged_ids;
    EXPECT_EQ(groups, c.persons) << c.what;
    // Goes over the expected aliases, so the lookup is tried for merged ids as well as for roots.
    for (const auto& [id, root] : aliases) {
      EXPECT_EQ(resolve_person_id(d, id), root) << c.what;
      if (c.persons.contains(root)) {
        // Compares addresses: the lookup has to return the entry inside d.persons, not a copy. The
        // check above it keeps at() from throwing for a group without a person.
        EXPECT_EQ(person_by_id(d, id), &d.persons.at(root)) << c.what;
      }
    }
  }
}

TEST_F(Directory, PersonFieldsMergeByTheirRules) {
  write({library("same_as", true, "a+b"), edit("person", "a", "name", "Old"), edit("person", "a", "since", 50.0),
         edit("person", "b", "since", 20), edit("person", "a", "lastHeard", 9.0), edit("person", "b", "lastHeard", 7),
         edit("person", "b", "agentsOut", true), edit("person", "a", "agentsOut", "yes"), library("me", "b")});
  // A batch of its own, so that b's name is a second newer than a's and wins although "a" is the
  // root.
  write({edit("person", "b", "name", "New")});
  auto d = directory();
  const auto& person = d.persons.at("a");
  EXPECT_EQ(person.name, "New");
  // The earliest since of the group counts, here 20 out of 50.0 and 20, and an integer serves as
  // well as a float. For last_heard it is the latest, 9.0 out of 9.0 and 7.
  EXPECT_EQ(person.since, 20.0);
  EXPECT_EQ(person.last_heard, 9.0);
  // One member's true is enough: b holds true, while a holds the text "yes", which is no boolean.
  EXPECT_TRUE(person.agents_out);
  // The me row names "b", and the directory gives the root of b's group.
  EXPECT_EQ(d.me, "a");
}

// Both name rows carry the same time, so the larger device bytes win: 02 beats 01 on either side.
// With equal devices too, the name of "a" is taken.
TEST_F(Directory, OnEqualTimesTheDeviceBytesDecideTheName) {
  struct Case {
    const char* device_a;
    const char* device_b;
    const char* name;
  };
  const std::vector<Case> cases = {{"02", "01", "A"}, {"01", "02", "B"}, {"01", "01", "A"}};
  for (const auto& c : cases) {
    exec(store, "DELETE FROM rows");
    write({library("same_as", true, "a+b")});
    for (auto [id, name, device] : {std::tuple{"a", "A", c.device_a}, std::tuple{"b", "B", c.device_b}}) {
      std::string hex;
      for (int i = 0; i < 32; ++i) hex += device;
      // apply_row_batch takes no device, so rows that seem to come from two devices at one moment
      // are inserted directly. The two hex digits repeated 32 times make a 32-byte device id.
      exec(store,
           fmt::format("INSERT INTO rows VALUES ('person', '{}', 'name', '', 0, '\"{}\"', 10, 0, x'{}', 1, NULL)", id,
                       name, hex));
    }
    EXPECT_EQ(directory().persons.at("a").name, c.name) << c.device_a << " " << c.device_b;
  }
}

// Deleting one member removes the whole group: "a" still has its name row, yet both ids count as
// removed.
TEST_F(Directory, ARemovedGroupLeavesItsLinksAsForgottenTexts) {
  write({library("same_as", true, "a+b"), edit("person", "a", "name", "A"), edit("person", "b", "name", "B")});
  write({edit("person", "b", "deleted", json::Value{{"salt", "s"}, {"links", {"x", 1}}})});
  auto d = directory();
  EXPECT_TRUE(d.persons.empty());
  EXPECT_EQ(d.removed, (std::set<std::string>{"a", "b"}));
  for (auto id : {"a", "b"}) EXPECT_TRUE(is_person_removed(d, id));
  ASSERT_EQ(d.forgotten_texts.size(), 2u);
  EXPECT_EQ(d.forgotten_texts[0].salt + "/" + d.forgotten_texts[0].digest, "s/x");
  // The second link is the number 1, not text. It still takes up an entry, with an empty digest.
  EXPECT_EQ(d.forgotten_texts[1].salt + "/" + d.forgotten_texts[1].digest, "s/");
}

// Three batches, because their order in time matters: "old" is written before the reset and drops
// out, the other four come after it and stay.
TEST_F(Directory, ForgottenNamesAfterTheResetInOrder) {
  auto entry = [](json::Value order) { return json::Value{{"salt", "s"}, {"hash", "h"}, {"order", order}}; };
  write({library("forgotten", entry(0), "old")});
  write({library("memory_reset", 1.0)});
  write({library("forgotten", entry(2), "z"), library("forgotten", entry(1.0), "b"),
         library("forgotten", entry(1), "a"), library("forgotten", "junk", "c")});
  auto d = directory();
  std::vector<std::string> keys;
  for (const auto& name : d.forgotten_names) keys.push_back(name.key);
  // "c" has no readable order and comes first. "b" and "a" tie, since 1.0 equals 1, and are sorted
  // by key; "z" with order 2 is last.
  EXPECT_EQ(keys, (std::vector<std::string>{"c", "a", "b", "z"}));
  EXPECT_TRUE(d.forgotten_names[0].salt.empty() && d.forgotten_names[0].hash.empty());
  EXPECT_TRUE(d.reset_stamp);
}

// Names are compared without regard to case: the digest of "Ann" also leaves out "ann". "Bob" is
// forgotten too, but a live person is named "bob", so the name is kept.
TEST_F(Directory, ForgottenLookups) {
  const std::string salt = "salt";
  write(
      {library("forgotten", json::Value{{"salt", salt}, {"hash", forget_digest(salt, "Ann")}, {"order", 0}}, "k1"),
       library("forgotten", json::Value{{"salt", salt}, {"hash", forget_digest(salt, "Bob")}, {"order", 1}}, "k2"),
       edit("person", "p", "name", "bob"),
       edit("person", "q", "deleted", json::Value{{"salt", salt}, {"links", {forget_digest(salt, "mailto:x@y.z")}}})});
  auto d = directory();
  auto filter = directory_name_filter(d);
  struct Case {
    std::optional<std::string_view> name;
    bool forgotten;
  };
  const std::vector<Case> cases = {{"Ann", true}, {"ann", true}, {"Bob", false},
                                   {"Cy", false}, {"", false},   {std::nullopt, false}};
  for (const auto& c : cases) EXPECT_EQ(filter.leaves_out(c.name), c.forgotten) << c.name.value_or("<none>");
  // The digest was made from the lower-case link, and a query in capitals still finds it.
  EXPECT_TRUE(matches_forgotten_lowercase(d, "MAILTO:X@Y.Z"));
  EXPECT_FALSE(matches_forgotten_lowercase(d, "mailto:w@y.z"));
}

// Each step is compared with the one before it, so every change has to move the fingerprint by
// itself. The first name holds a quote, a backslash and a line break, characters that need
// escaping in JSON text.
TEST_F(Directory, TheFingerprintFollowsNamesMergesAndForgetting) {
  write({edit("person", "a", "name", "A \"q\" \\ \n"), edit("person", "b", "name", "B")});
  const std::string first = people_fingerprint(directory());
  // Links, lastHeard and agentsOut change the directory but must leave the fingerprint as it was.
  write({edit("person", "a", "links", json::Value{{"order", 0}}, "l"), edit("person", "a", "lastHeard", 5.0),
         edit("person", "a", "agentsOut", true)});
  EXPECT_EQ(people_fingerprint(directory()), first);
  write({edit("person", "b", "name", "C")});
  const std::string renamed = people_fingerprint(directory());
  EXPECT_NE(renamed, first);
  write({library("forgotten", json::Value{{"salt", "s"}, {"hash", "h"}, {"order", 3}}, "s:h")});
  const std::string forgot = people_fingerprint(directory());
  EXPECT_NE(forgot, renamed);
  write({library("same_as", true, "a+b")});
  EXPECT_NE(people_fingerprint(directory()), forgot);
}

}  // namespace
}  // namespace yolt::sync
