/*
 * Covers both directions between the people file and the rows: people_edits compares a list of
 * people with the directory and returns the row edits, and people_from_rows builds such a list
 * back out of the directory. record commits the edits it gets, so the next recording is compared
 * with what the last one left, while edits_for only computes them. The tests check the edits by
 * their order, keys and values, and the way back by comparing bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sync_people_support.hpp"
#include "yolt/core/sync/people_records.hpp"

namespace yolt::sync {
namespace {

using testing::device_of;
using testing::edit;

class PeopleRecords : public testing::PeopleRows {
 protected:
  // Compares the people with the store as it is now and commits nothing. The callback names device
  // 1 whatever hash it is asked about, and "salt" is what a deletion row will carry.
  std::vector<RowEdit> edits_for(const std::vector<Stored>& people) {
    PeopleEditsInput input{"m", "salt", false, now, [](std::string_view) { return hex_encode(device_of(1)); }};
    return people_edits(people, directory(), input);
  }
  // One recording of people.json: its edits, committed with their blobs.
  std::vector<RowEdit> record(const std::vector<Stored>& people) {
    auto edits = edits_for(people);
    std::vector<Bytes> blobs;
    for (const auto& person : people) {
      for (const auto& print : person.prints) blobs.push_back(print_blob_bytes("m", print));
    }
    // An empty batch is not written, because write would still move the clock, and the clock goes
    // into since values and into the order of added links.
    if (!edits.empty()) write(edits, blobs);
    return edits;
  }
  // One line per edit, with the key in brackets if there is one. The value of a print is shortened
  // to the word "print".
  static std::string described(const std::vector<RowEdit>& edits) {
    std::string out;
    for (const auto& e : edits) {
      out += e.key.object + " " + e.key.field + (e.key.key.empty() ? "" : "[" + e.key.key + "]") + "=" +
             (e.key.field == "prints" ? "print" : value_text(e.value)) + "\n";
    }
    return out;
  }
};

Link link(std::string url) { return new_link(url, std::nullopt, 1700000000.0); }

// Recording the same file settles after two rounds: the first writes all fields, the second writes
// the links again with float orders, and the third finds nothing to do.
TEST_F(PeopleRecords, ANewPersonThenItsSecondAndThirdRecording) {
  const std::vector<Stored> file = {
      Stored{"P1", "Ann", {}, 1500.0, std::nullopt, {link("mailto:Ann@X.org"), link("https://t.me/ann")}}};
  // Has to be taken before record, whose write moves the clock. It is in milliseconds:
  // 1700000000.0 seconds become 1700000000000.
  const std::string since = value_text(json::Value(now * 1000));
  const auto first = record(file);
  const std::string l0 = value_text(link_to_value(file[0].links[0]));
  const std::string l1 = value_text(link_to_value(file[0].links[1]));
  EXPECT_EQ(described(first), "P1 since=" + since + "\nP1 name=\"Ann\"\nP1 lastHeard=1500.0\n" +
                                  "P1 links[mailto:ann@x.org]={\"link\":" + l0 + ",\"order\":0}\n" +
                                  "P1 links[https://t.me/ann]={\"link\":" + l1 + ",\"order\":1}\n");
  EXPECT_EQ(described(record(file)), "P1 links[mailto:ann@x.org]={\"link\":" + l0 + ",\"order\":0.0}\n" +
                                         "P1 links[https://t.me/ann]={\"link\":" + l1 + ",\"order\":1.0}\n");
  EXPECT_EQ(described(record(file)), "");
}

TEST_F(PeopleRecords, ChangesOfAnExistingPerson) {
  std::vector<Stored> file = {Stored{"A", "Ann", {{1.0f}, {2.0f}}, 100.0, true, {link("https://a.example/")}},
                              Stored{"B", "Bob", {}, 100.0, std::nullopt, {}}};
  record(file);
  write({library("same_as", true, "A+Z")});
  write({edit("person", "Z", "agentsOut", true)});
  file[0].id = "Z";  // the file may name the group by a merged id
  // Drops {1}, keeps {2} and adds {3}, so exactly one print is added and one withdrawn.
  file[0].prints = {{2.0f}, {3.0f}};
  // Earlier than the stored 100.0, so it gives no edit: lastHeard does not move back.
  file[0].last_heard = 50.0;
  // Both A and Z hold true by now, and either would keep the flag set for the group, so both rows
  // have to be set to null.
  file[0].agents_out.reset();
  file[0].links.push_back(link("https://b.example/"));
  // Bob is no longer in the file, which becomes a deleted row. He had no links, so its list is
  // empty.
  file.pop_back();
  const auto edits = edits_for(file);
  const std::string added = blob_hash(print_blob_bytes("m", std::vector<float>{3.0f}));
  const std::string withdrawn = blob_hash(print_blob_bytes("m", std::vector<float>{1.0f}));
  ASSERT_EQ(edits.size(), 7u) << described(edits);
  EXPECT_EQ(described({edits[0], edits[1]}), "A agentsOut=null\nZ agentsOut=null\n");
  // New rows go under Z, the id the file uses. A withdrawal has to name the row that holds the
  // print, and that one is under A.
  EXPECT_EQ(edits[2].key, row_key("person", "Z", "prints", added));
  EXPECT_EQ(edits[3].key, row_key("person", "A", "prints", withdrawn));
  EXPECT_TRUE(edits[3].value.is_null());
  EXPECT_EQ(edits[4].key, row_key("person", "Z", "links", "https://a.example/"));
  EXPECT_EQ(edits[5].key, row_key("person", "Z", "links", "https://b.example/"));
  // Nothing was committed after edits_for, so now is still the time it used. Three writes have
  // moved it to 1700000003, which makes the order 1700000003001.
  EXPECT_EQ(edits[5].value["order"], json::Value(1 + now * 1000));
  EXPECT_EQ(edits[6].key, row_key("person", "B", "deleted"));
  EXPECT_EQ(value_text(edits[6].value), R"({"links":[],"salt":"salt"})");
}

TEST_F(PeopleRecords, TheWayBackWritesThePeopleStoresBytes) {
  const std::vector<Stored> file = {
      Stored{"A",
             "Ann",
             {{0.25f, -1.5f}, {3.0f, 1e-7f}},
             1700000100.5,
             true,
             {link("https://t.me/ann"), link("mailto:Ann@X.org")}},
      Stored{"B", "Bob \"B\"", {}, 0.0, std::nullopt, {}},
  };
  record(file);
  // The person that the me row names has a name and a row like the others, but must not appear in
  // the list written back.
  write({library("me", "ME"), edit("person", "ME", "name", "Me"), edit("person", "ME", "since", 0)});
  EXPECT_EQ(people_bytes(people_from_rows(directory(), "m")), people_bytes(file));
  // Prints belong to one model. Asked for another, the person still comes out, only without
  // prints.
  EXPECT_TRUE(people_from_rows(directory(), "another model")[0].prints.empty());
}

// The blob can hold any float, but JSON has no NaN or infinity. On the way through the text NaN
// becomes 0, and the infinities become the largest and lowest finite floats.
TEST_F(PeopleRecords, APrintThatIsNotFiniteStillReadsBack) {
  const std::vector<float> print{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
  Bytes blob = print_blob_bytes("m", print);
  write({edit("person", "A", "name", "Ann"),
         edit("person", "A", "prints", print_row_value("m", 3, 1.0, hex_encode(device_of(2))), blob_hash(blob))},
        {blob});
  auto people = people_from_rows(directory(), "m");
  auto read = read_stored(people_bytes(people));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->at(0).prints.size(), 1u);
  EXPECT_EQ(read->at(0).prints[0],
            (std::vector<float>{0.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()}));
}

}  // namespace
}  // namespace yolt::sync
