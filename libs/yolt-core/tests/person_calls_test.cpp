/*
 * Checks the count, per person, of the calls that are left out of memory. The index supplies the
 * ids of those calls, and meetings_with_person then reads each one's record under `Meetings` and
 * counts the persons its voices name, for everyone or for one id. The fixture gives each test a
 * fresh folder and a fake index, so a test must both write a record and list its id before the
 * call can count.
 */
#include "yolt/core/memory/person_calls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_support.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using platform::TempFolder;
using testing::call_record;
using testing::put_record;
using testing::put_record_text;

struct FakeIndexError {
  std::string message;
  friend bool operator==(const FakeIndexError&, const FakeIndexError&) = default;
};

class FakeIndex final : public LeftOutMeetings<FakeIndexError> {
 public:
  // Counts the request before looking at `failure`, so a request that fails is counted too.
  std::expected<std::vector<std::string>, FakeIndexError> left_out_meeting_ids() override {
    ++asked;
    if (failure) return std::unexpected(FakeIndexError{*failure});
    return ids;
  }
  std::vector<std::string> ids;
  std::optional<std::string> failure;
  int asked = 0;
};

Voice named(std::string label, std::optional<std::string> person) {
  return Voice{std::move(label), std::nullopt, std::move(person), std::nullopt, std::nullopt, std::nullopt};
}

class PersonCalls : public ::testing::Test {
 protected:
  // An empty `notes_text` leaves the notes as call_record made them; otherwise they are replaced
  // by notes with that one summary line.
  void put(const std::string& id, std::vector<Voice> voices, std::string notes_text = "") {
    Meeting m = call_record(id);
    m.voices = std::move(voices);
    if (!notes_text.empty()) {
      m.notes = Notes{};
      m.notes->summary = {notes_text};
    }
    put_record(dir.path() / "Meetings" / id, m);
  }
  std::expected<PersonCallCounts, FakeIndexError> count(std::optional<std::string_view> person) {
    return meetings_with_person(dir.path(), index, person);
  }

  TempFolder dir;
  FakeIndex index;
};

TEST_F(PersonCalls, NoCallsLeftOut) {
  // The record names p1, but the index lists no id, so the folder alone doesn't make a call count.
  put("1-00000001", {named("Speaker 1", "p1")});
  EXPECT_EQ(count(std::nullopt), PersonCallCounts{});
  EXPECT_EQ(count("p1"), PersonCallCounts{});
}

TEST_F(PersonCalls, EachCallCountsOncePerPerson) {
  put("1-00000001", {named("Speaker 1", "p1"), named("Speaker 2", "p1"), named("Speaker 3", "p2"), named("Me", {})});
  put("2-00000002", {named("Speaker 1", "p2")});
  put("3-00000003", {named("Speaker 1", "p1")});                                               // not left out
  put("4-00000004", {named("Speaker 1", "p3")}, "p1 said they would call");                    // p1 only in the notes
  put_record_text(dir.path() / "Meetings" / "5-00000005", R"({"voices":[{"person":"p1"})");    // cut short
  put_record_text(dir.path() / "Meetings" / "6-00000006", R"({"voices":[{"person":"P1"}]})");  // another case
  index.ids = {"1-00000001", "2-00000002", "4-00000004", "5-00000005", "6-00000006", "deleted-call", ".."};
  // From `Meetings`, the id `..` leads back to the home folder, where this record is put. If that
  // id were followed, p1 would come to 2 below.
  Meeting bait = call_record("..");
  bait.voices = std::vector<Voice>{named("Speaker 1", "p1")};
  put_record(dir.path(), bait);  // what ".." would reach

  // p1 has two voices in the first call but counts once; p2 is in the first two calls. The record
  // cut short and the id without a folder add nothing and cause no error, and P1 is a person apart
  // from p1.
  EXPECT_EQ(count(std::nullopt), (PersonCallCounts{{"P1", 1}, {"p1", 1}, {"p2", 2}, {"p3", 1}}));
  EXPECT_EQ(count("p1"), (PersonCallCounts{{"p1", 1}}));
  EXPECT_EQ(count("p2"), (PersonCallCounts{{"p2", 2}}));
  EXPECT_EQ(count("nobody"), PersonCallCounts{});
}

TEST_F(PersonCalls, TheLightReadingIsAllThatMatters) {
  // Not a call record at all for the store, but its voices read.
  put_record_text(dir.path() / "Meetings" / "1-00000001", R"({"status":"unknown","voices":[["p1"]]})");
  // The id written with an escape: the byte check must not pass it over.
  put_record_text(dir.path() / "Meetings" / "2-00000002", R"({"voices":[{"person":"\u0070\u0031"}]})");
  index.ids = {"1-00000001", "2-00000002"};
  EXPECT_EQ(count("p1"), (PersonCallCounts{{"p1", 2}}));
  EXPECT_EQ(count(std::nullopt), (PersonCallCounts{{"p1", 2}}));
}

// Asked for one person, a record is passed over by its bytes only when no
// string of it can be the id; the count is always the light reading's.
TEST_F(PersonCalls, OnePersonCountsAsEveryonesCount) {
  struct Case {
    std::string person;
    std::string record;
    std::uint64_t count;
  };
  const std::vector<Case> cases = {
      {"p1", R"({"voices":[{"person":"p1"}]})", 1},      {"p1", R"({"voices":[{"person":"\u0070\u0031"}]})", 1},
      {"p1", R"({"voices":[{"person":"\u00701"}]})", 1}, {"p1", R"({"voices":[{"person":"p2","name":"a\nb"}]})", 0},
      {"a/b", R"({"voices":[{"person":"a\/b"}]})", 1},   {"q\"1", R"({"voices":[{"person":"q\"1"}]})", 1},
      {"t\t1", R"({"voices":[{"person":"t\t1"}]})", 1},  {"p1", R"({"voices":[{"name":"p1"}]})", 0},
  };
  for (const Case& c : cases) {
    put_record_text(dir.path() / "Meetings" / "1-00000001", c.record);
    index.ids = {"1-00000001"};
    const PersonCallCounts want = c.count ? PersonCallCounts{{c.person, c.count}} : PersonCallCounts{};
    EXPECT_EQ(count(c.person), want) << c.record;
    // Someone absent from everyone's count reads as 0 here, while the count for one person must be
    // empty, without a zero entry.
    EXPECT_EQ(count(std::nullopt).value()[c.person], c.count) << c.record;
    EXPECT_EQ(record_names_person(c.record, c.person), c.count == 1) << c.record;
  }
}

TEST_F(PersonCalls, AFailingIndexIsTheOnlyError) {
  put("1-00000001", {named("Speaker 1", "p1")});
  index.ids = {"1-00000001"};
  index.failure = "sqlite: disk I/O error";
  // The index's error comes back unchanged, and `asked` shows that the failed request isn't
  // repeated.
  auto result = count(std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "sqlite: disk I/O error");
  EXPECT_EQ(index.asked, 1);
}

}  // namespace
}  // namespace yolt
