// The person card: its facts from people.json, the memory index and the call
// folders, and its texts and JSON.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "person_views_support.hpp"
#include "yolt/core/memory/person_card.hpp"
#include "yolt/core/memory/person_card_text.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {
namespace {

using namespace yolt::testing;

const qev::words::Words kEnglish{"en", {}, {}};

// Ana: six links of every sort, seven calls together and two left out, six
// open actions of hers and two of the user's, and two invitations naming her.
void fill_ana(PersonLibrary& lib) {
  Stored ana = person("P1", "Ana Lima", march(20),
                      {new_link("https://t.me/a", std::nullopt, std::nullopt),
                       new_link("mailto:Ana@Example.com", std::nullopt, march(5)),
                       new_link("https://example.com/ana/", "c06", march(15)),
                       new_link("https://wa.me/4915112345678", std::nullopt, std::nullopt),
                       new_link("https://t.me/ana_lima", "c06", march(12)),
                       new_link("mailto:not an@address.example", std::nullopt, march(19))});
  ana.prints = {{0.5f, 0.25f}};
  ana.agents_out = true;
  lib.save({ana, person("P2", "Bo Chen", march(1))});

  const std::vector<std::vector<Action>> actions = {
      {theirs("send the deck"), mine("book the room")},
      {theirs("check the figures")},
      {theirs("call the bank"), {std::nullopt, std::nullopt, true, "Speaker 1", "done already"}},
      {},
      {theirs("share the notes"), mine("read the draft")},
      {theirs("write to Bo")},
      {theirs("fix the date")},
  };
  for (int day = 1; day <= 7; ++day) {
    Meeting m = call_with(fmt::format("c{:02}", day), day, "P1", actions[day - 1]);
    if (day == 3) m.emails = std::map<std::string, std::string>{{"Ana Lima", "ana@old.example"}};
    if (day == 7) {
      m.emails = std::map<std::string, std::string>{
          {"ana lima", "ANA@example.com"}, {"\u00c1na  LIMA", "ana.lima@work.example"}, {"Bo Chen", "bo@x.example"}};
    }
    lib.add(m);
  }
  for (int day : {8, 9}) {
    Meeting m = call_with(fmt::format("c{:02}", day), day, "P1");
    m.left_out = true;
    lib.add(m);
  }
}

std::string card_json(PersonCardData data, std::optional<std::string_view> send_title, bool agents_on = true) {
  PersonCard card = localize_person_card(kEnglish, data, agents_on, send_title, fixed_formatters());
  card.send_at = march(7);
  card.hour12 = true;
  return person_card_json(card);
}

TEST(PersonCard, GoldenCard) {
  PersonLibrary lib;
  fill_ana(lib);
  auto data = build_person_card(lib.home.path(), "P1", &lib.index, "Sam", std::nullopt);
  ASSERT_TRUE(data) << index_error_text(data.error());
  ASSERT_TRUE(data->has_value());
  const Together& together = *(*data)->together;
  EXPECT_EQ(together.calls_count, 7u);
  EXPECT_EQ(together.left_out_count, 2u);
  EXPECT_EQ(together.theirs_more, 1u);
  EXPECT_EQ(together.mine_more, 0u);
  EXPECT_EQ((*data)->send_call, "c07");

  const auto golden = platform::read_whole_file(Path(YOLT_TEST_DATA) / "person_card" / "card.json");
  ASSERT_TRUE(golden);
  EXPECT_EQ(card_json(**data, "Call 7"), *golden);
}

TEST(PersonCard, MemoryOffGivesTheNullForms) {
  PersonLibrary lib;
  fill_ana(lib);
  Meeting recording = call_with("c10", 10, "P1");
  recording.status = MeetingStatus::processing;
  lib.add(recording);
  Meeting bare = call_with("c11", 11, "P1");
  bare.notes.reset();
  lib.add(bare);

  const struct {
    std::optional<std::string_view> from;
    std::optional<std::string> send;
  } cases[] = {
      {std::nullopt, std::nullopt},  // no index, so no newest call either
      {"c05", "c05"},
      {"c10", std::nullopt},  // not ready
      {"c11", std::nullopt},  // no notes
      {"missing", std::nullopt},
      {"../Meetings/c05", std::nullopt},
      {"c05/../c05", std::nullopt},
  };
  for (const auto& c : cases) {
    auto data = build_person_card(lib.home.path(), "P1", nullptr, "Sam", c.from);
    ASSERT_TRUE(data && data->has_value());
    EXPECT_EQ((*data)->send_call, c.send) << c.from.value_or("none");
    EXPECT_FALSE((*data)->together);
    // The stored links only: no invitation is read without memory.
    ASSERT_EQ((*data)->links.size(), 4u);
    EXPECT_EQ((*data)->links[1].url, "mailto:Ana@Example.com");
  }

  auto data = build_person_card(lib.home.path(), "P1", nullptr, "Sam", "c05").value().value();
  const std::string json = card_json(data, "Call 5");
  EXPECT_NE(json.find("\"together\":null,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"send_help\":\"The notes of Call 5, ready in the chat\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"send\":\"Send Notes\""), std::string::npos) << json;
  // Without a title for the send call nothing offers to send.
  const std::string untitled = card_json(data, std::nullopt);
  EXPECT_EQ(untitled.find("Send Notes"), std::string::npos);
  EXPECT_NE(untitled.find("\"send_help\":null,"), std::string::npos);
}

TEST(PersonCard, NoPersonAndIndexErrors) {
  PersonLibrary lib;
  fill_ana(lib);
  auto nobody = build_person_card(lib.home.path(), "p1", &lib.index, "Sam", std::nullopt);
  ASSERT_TRUE(nobody);
  EXPECT_FALSE(nobody->has_value());

  // Bo: no prints, no links, no call.
  auto bo = build_person_card(lib.home.path(), "P2", &lib.index, "Sam", std::nullopt).value().value();
  EXPECT_FALSE(bo.voice_known);
  EXPECT_TRUE(bo.links.empty());
  EXPECT_EQ(bo.send_call, std::nullopt);
  EXPECT_EQ(bo.together->lines, calls_together_text(0, std::nullopt, 0));
  EXPECT_TRUE(bo.together->calls.empty());

  ASSERT_TRUE(lib.index.lock()->execute_batch("DROP TABLE items"));
  auto broken = build_person_card(lib.home.path(), "P1", &lib.index, "Sam", std::nullopt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, IndexError::Kind::sqlite);
}

TEST(PersonCard, InvitationsOnlyForANameThatIsTheirsAlone) {
  PersonLibrary lib;
  fill_ana(lib);
  auto people = load_people(lib.home.path());
  people.push_back(person("P3", "ana  lima", march(2)));
  lib.save(people);
  auto data = build_person_card(lib.home.path(), "P1", &lib.index, "Sam", std::nullopt).value().value();
  for (const CardLink& link : data.links) EXPECT_FALSE(link.call == "c07" || link.call == "c03") << link.url;
  EXPECT_EQ(data.links.size(), 4u);
  // The calls left out are still read for their count.
  ASSERT_TRUE(data.together);
  EXPECT_EQ(data.together->left_out_count, 2u);
}

TEST(PersonCard, InvitationReadingSkipsWhatDoesNotRead) {
  const struct {
    std::string_view bytes;
    bool reads;
    std::size_t emails;
  } cases[] = {
      {R"({"id":"x","emails":{"A":"a@b.c","B":"b@c.d"},"turns":[1,2]})", true, 2},
      {R"({"emails":null})", true, 0},
      {R"({"id":"x"})", true, 0},
      {R"({"emails":{"A":5}})", false, 0},
      {R"({"emails":["a@b.c"]})", false, 0},
      {R"({"emails":{"A":"a@b.c"}} x)", false, 0},
      {R"({"emails":{"A":"a@b.c"})", false, 0},
  };
  for (const auto& c : cases) {
    auto read = read_invitations(c.bytes);
    ASSERT_EQ(read.has_value(), c.reads) << c.bytes;
    if (read) {
      EXPECT_EQ(read->emails ? read->emails->size() : 0u, c.emails) << c.bytes;
    }
  }
}

// The card reads a call's invitations up to the `emails` member first; a
// record refused after it must still give nothing, however new its address.
TEST(PersonCard, InvitationOfARecordRefusedAfterItsEmailsGivesNothing) {
  PersonLibrary lib;
  lib.save({person("P1", "Ana Lima", march(20))});
  const struct {
    int day;
    const char* address;
    const char* spoil;  // put in at `where` of the written record: "" keeps it whole
    bool at_end;
  } calls[] = {
      {5, "ana@new.example", " x", true},                                                 // text after the record
      {4, "ana@old.example", "", true},                                                   // the one that reads
      {3, "ANA@OLD.example", " x", true},                                                 // already on the card
      {2, "ana@dup.example", "\"emails\":{\"Ana Lima\":\"ana@first.example\"},", false},  // a second `emails`
      {1, "ana@late.example", "\"id\":tru,", false},                                      // a bad value after it
  };
  for (const auto& c : calls) {
    Meeting m = call_with(fmt::format("c{:02}", c.day), c.day, "P1");
    m.emails = std::map<std::string, std::string>{{"Ana Lima", c.address}};
    lib.add(m);
    const Path file = meeting_folder(lib.home.path(), m.id) / "meeting.json";
    std::string bytes = platform::read_whole_file(file).value();
    if (c.at_end) {
      bytes += c.spoil;
    } else if (std::string_view(c.address) == "ana@dup.example") {
      bytes.insert(1, c.spoil);
    } else {
      bytes.insert(bytes.rfind('}'), std::string(",") + std::string(c.spoil, std::strlen(c.spoil) - 1));
    }
    ASSERT_TRUE(platform::write_whole_file(file, bytes));
  }
  auto data = build_person_card(lib.home.path(), "P1", &lib.index, "Me", std::nullopt).value().value();
  ASSERT_EQ(data.links.size(), 1u);
  EXPECT_EQ(data.links[0].url, "mailto:ana@old.example");
  EXPECT_EQ(data.links[0].call, "c04");
  EXPECT_EQ(data.links[0].seen, march(4));
}

// A record longer than the first bytes the card reads for its `emails`
// member gives what a short one gives: the member found past them, a nested
// `emails` key passed over, and a record refused after its member refused.
TEST(PersonCard, InvitationsOfLongRecordsAsOfShortOnes) {
  const std::string far(20 * 1024, 'x');
  struct Case {
    std::string before;  // members put in first
    std::string after;   // text put after the record
    std::optional<std::string> address;
    bool emails_last = false;                          // the member written last instead
    std::optional<std::size_t> key_at = std::nullopt;  // `before` padded so that the key starts there
  };
  std::vector<Case> cases = {
      {"", "", "mailto:ana@x.example"},
      {"", " x", std::nullopt},
      {"\"aaa\":\"" + far + "\",", "", "mailto:ana@x.example"},
      {"\"aaa\":\"" + far + "\",", " x", std::nullopt},
      {"\"aab\":{\"emails\":{\"Ana Lima\":\"ana@nested.example\"}},", "", "mailto:ana@x.example"},
      {"\"aab\":{\"emails\":{\"Ana Lima\":\"ana@nested.example\"}},", " x", std::nullopt},
      {"", "", "mailto:ana@x.example", true},
      {"", "  ", "mailto:ana@x.example", true},
  };
  // The key at every place of a sixteen-, thirty-two- and sixty-four-byte
  // step, past the first bytes, and as the last member at every length of
  // the steps' tail.
  for (std::size_t pad = 0; pad < 65; ++pad) {
    cases.push_back({"\"aaa\":\"" + far + std::string(pad, 'y') + "\",", "", "mailto:ana@x.example"});
    cases.push_back({"\"aaa\":\"" + std::string(pad, 'y') + "\",", "", "mailto:ana@x.example", true});
  }
  // The key across the end of the first bytes (16 KiB), and just inside.
  const std::string near(15 * 1024, 'x');
  for (std::size_t back = 0; back <= 9; ++back) {
    cases.push_back({"\"aaa\":\"" + near + "\",", "", "mailto:ana@x.example", false, 16 * 1024 - back});
  }
  for (const auto& c : cases) {
    PersonLibrary lib;
    lib.save({person("P1", "Ana Lima", march(20))});
    Meeting m = call_with("c05", 5, "P1");
    if (!c.emails_last) m.emails = std::map<std::string, std::string>{{"Ana Lima", "ana@x.example"}};
    std::vector<Turn> turns;
    for (int i = 0; i < 400; ++i) turns.push_back(make_turn("Speaker 1", i * 10.0, i * 10.0 + 5, "a few words said"));
    m.turns = std::move(turns);
    lib.add(m);
    const Path file = meeting_folder(lib.home.path(), m.id) / "meeting.json";
    std::string bytes = platform::read_whole_file(file).value();
    ASSERT_GT(bytes.size(), 32u * 1024);
    bytes.insert(1, c.before);
    if (c.key_at) {
      const std::size_t at = bytes.find("\"emails\"", 1 + c.before.size());
      ASSERT_LE(at, *c.key_at);
      bytes.insert(c.before.size() - 1, *c.key_at - at, 'y');  // inside the string before it
      ASSERT_EQ(bytes.find("\"emails\""), *c.key_at);
    }
    if (c.emails_last) bytes.insert(bytes.rfind('}'), ",\"emails\":{\"Ana Lima\":\"ana@x.example\"}");
    bytes += c.after;
    ASSERT_TRUE(platform::write_whole_file(file, bytes));
    auto data = build_person_card(lib.home.path(), "P1", &lib.index, "Me", std::nullopt).value().value();
    std::optional<std::string> address;
    if (!data.links.empty()) address = data.links.front().url;
    EXPECT_EQ(address, c.address) << c.before.size() << " | " << c.after << " | " << c.emails_last;
    EXPECT_LE(data.links.size(), 1u);
  }
}

TEST(PersonCard, TogetherLines) {
  using Lines = std::vector<TextRequest>;
  const double at = march(7);
  const struct {
    std::uint64_t calls, left_out;
    Lines lines;
  } cases[] = {
      {0, 0, {{std::nullopt, std::nullopt, "No call together yet"}}},
      {0, 1, {{std::nullopt, std::nullopt, "1 call with them is left out of memory"}}},
      {0, 3, {{3, std::nullopt, "%@ calls with them are left out of memory"}}},
      {1, 0, {{std::nullopt, at, "1 call, on %@"}}},
      {1, 1, {{std::nullopt, at, "1 call, on %@"}, {std::nullopt, std::nullopt, "And 1 left out of memory"}}},
      {7, 2, {{7, at, "%@ calls, the last on %@"}, {2, std::nullopt, "And %@ left out of memory"}}},
  };
  for (const auto& c : cases) {
    const std::optional<double> newest = c.calls ? std::optional(at) : std::nullopt;
    EXPECT_EQ(calls_together_text(c.calls, newest, c.left_out), c.lines) << c.calls << " " << c.left_out;
  }
}

}  // namespace
}  // namespace yolt
