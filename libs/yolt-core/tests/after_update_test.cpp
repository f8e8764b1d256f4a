// A command's reading of the index beside the bringing up to date: the
// person card and the people list it gives are the ones read after it.

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "person_views_support.hpp"
#include "yolt/core/memory/after_update.hpp"
#include "yolt/core/memory/people_list.hpp"
#include "yolt/core/memory/person_card.hpp"

namespace yolt {
namespace {

using namespace yolt::testing;

// Ana in two indexed calls, and a third call whose folder is written but
// which only the update indexes (as bringing the index up to date does).
struct Beside {
  PersonLibrary lib;
  Meeting late = call_with("c03", 3, "P1", {theirs("send the deck")});
  Beside() {
    lib.save({person("P1", "Ana Lima", march(1)), person("P2", "Bo Chen", march(2))});
    lib.add(call_with("c01", 1, "P1", {theirs("check the figures")}));
    lib.add(call_with("c02", 2, "P2"));
    EXPECT_TRUE(create_meeting(lib.home.path(), late));
  }
  bool index_late() { return index_meeting(lib.index, late, {}, 1, 0, NoNames{}, false).has_value(); }
};

// `read` (MemoryIndex* -> IndexResult<T>): an update that commits nothing
// leaves the early reading standing (read once); one that commits while
// the reading runs beside it has it read again, and the answer is the one
// after the update, not the early one; a failed update gives none.
template <class Read>
void expect_the_answer_after_the_update(Read read) {
  Beside beside;
  MemoryIndex& index = beside.lib.index;
  int reads = 0;
  std::promise<void> reading;
  auto counted = [&](MemoryIndex& on) {
    if (++reads == 1) reading.set_value();
    return read(&on);
  };

  const auto before = read(&index).value();
  auto unchanged = after_update(
      index, [] { return true; }, counted);
  ASSERT_TRUE(unchanged && *unchanged);
  EXPECT_EQ(**unchanged, before);
  EXPECT_EQ(reads, 1);

  reads = 0;
  reading = {};
  auto changed = after_update(
      index,
      [&] {
        reading.get_future().wait();
        return beside.index_late();
      },
      counted);
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ(reads, 2);
  const auto after = read(&index).value();
  EXPECT_EQ(**changed, after);
  EXPECT_NE(after, before);

  reads = 0;
  reading = {};
  EXPECT_FALSE(after_update(
      index, [] { return false; }, counted));
}

TEST(AfterUpdate, ThePersonAndThePeopleBesideTheUpdateAreTheOnesAfterIt) {
  for (std::optional<std::string_view> from :
       {std::optional<std::string_view>(), std::optional<std::string_view>("c03")}) {
    SCOPED_TRACE(from.value_or("plain"));
    expect_the_answer_after_the_update(
        [&](MemoryIndex* on) { return build_person_card(on->home(), "P1", on, "Sam", from); });
  }
  expect_the_answer_after_the_update([](MemoryIndex* on) { return build_people_list(on->home(), on, "Sam"); });
}

// Asked for, the reading's connection comes back still open (the caller
// closes it after its answer), whether its early reading stood or not;
// the answers are those without it.
TEST(AfterUpdate, TheReadingsConnectionCanBeLeftOpenForTheCaller) {
  Beside beside;
  MemoryIndex& index = beside.lib.index;
  const auto read = [](MemoryIndex& on) { return build_people_list(on.home(), &on, "Sam"); };
  const auto before = read(index).value();
  std::optional<MemoryIndex> reader;
  auto unchanged = after_update(
      index, [] { return true; }, read, &reader);
  ASSERT_TRUE(unchanged && *unchanged);
  EXPECT_EQ(**unchanged, before);
  ASSERT_TRUE(reader);
  EXPECT_EQ(read(*reader).value(), before);

  reader.reset();
  auto changed = after_update(
      index, [&] { return beside.index_late(); }, read, &reader);
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ(**changed, read(index).value());
  ASSERT_TRUE(reader);
  EXPECT_EQ(read(*reader).value(), **changed);
}

}  // namespace
}  // namespace yolt
