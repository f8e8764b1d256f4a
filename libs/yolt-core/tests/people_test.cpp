/*
 * Checks how the persons in people.json are read, written, searched and changed. read_stored turns
 * text into Stored values and people_bytes turns them back into exact bytes; load_people and
 * save_people do the same for a file in a home folder. For a file that doesn't read, load_people
 * gives an empty list, while the functions that change the file return a PeopleError and leave it
 * alone. Tests that need files make their own temporary folders, so no state passes between tests.
 */
#include "yolt/core/memory/people.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/testing/within.hpp"

namespace yolt {
namespace {

// 2024-03-05T09:04:00Z
constexpr double kHeard = 1709629440;

// Blanks around the array and members the reader doesn't know (`extra`, `odd`) are accepted. A
// null `agentsOut` or `links` reads like a member that isn't there, so Bo has no value and an
// empty list.
TEST(People, ReadsPersonsWithTheirLinks) {
  const auto got = read_stored(
      R"( [{"name":"Ana","id":"A-1","prints":[[0.5,-0.25,1],[]],"lastHeard":"2024-03-05T09:04:00Z",)"
      R"("agentsOut":true,"extra":{"deep":[1,2]},)"
      R"("links":[{"kind":"Telegram","url":"https://t.me/ana","handle":"@ana","call":"c1",)"
      R"("seen":"2024-03-05T09:04:00Z","odd":1}]},)"
      R"({"id":"B","name":"Bo","prints":[],"lastHeard":"2024-03-05T09:04:00Z","agentsOut":null,"links":null}] )"
      "\n");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 2u);
  const Stored& ana = (*got)[0];
  EXPECT_EQ(ana.id, "A-1");
  EXPECT_EQ(ana.prints, (std::vector<std::vector<float>>{{0.5f, -0.25f, 1.0f}, {}}));
  EXPECT_EQ(ana.last_heard, kHeard);
  EXPECT_EQ(ana.agents_out, true);
  ASSERT_EQ(ana.links.size(), 1u);
  // Only the exact lower-case words name a kind.
  EXPECT_EQ(ana.links[0], (Link{LinkKind::web, "https://t.me/ana", "@ana", "c1", kHeard}));
  EXPECT_EQ((*got)[1], (Stored{"B", "Bo", {}, kHeard, std::nullopt, {}}));
}

// The single `link` member becomes a list of one. Its kind and handle are worked out from the
// address, and `seen` takes the person's lastHeard, as the old member has no time of its own.
TEST(People, OlderSingleLinkBecomesTheList) {
  auto only_legacy = read_stored(
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","link":"mailto:ana@example.org"}])");
  ASSERT_TRUE(only_legacy) << only_legacy.error().message;
  EXPECT_EQ((*only_legacy)[0].links,
            (std::vector<Link>{{LinkKind::email, "mailto:ana@example.org", "ana@example.org", std::nullopt, kHeard}}));

  auto both = read_stored(
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","link":"https://t.me/x","links":[]}])");
  // Once `links` is there it decides alone, even when empty; falling back to `link` would undo an
  // emptied list.
  ASSERT_TRUE(both) << both.error().message;
  EXPECT_TRUE((*both)[0].links.empty());
}

TEST(People, OneBadPersonRefusesTheFile) {
  const char* good = R"({"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z"})";
  const std::vector<std::string> refused = {
      R"([{"id":"A","name":"Ana","prints":[]}])",                                       // no lastHeard
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00.5Z"}])",  // a fraction
      R"([{"id":"A","id":"B","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z"}])",
      R"([{"id":"A","name":"Ana","prints":null,"lastHeard":"2024-03-05T09:04:00Z"}])",
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","links":[{"kind":1,"url":"u","handle":"h"}]}])",
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","links":[{"kind":"web","url":"u"}]}])",
      std::string("[") + good + ",7]",
      std::string("\xEF\xBB\xBF[") + good + "]",  // a byte-order mark
      std::string("[") + good + "] x",
      R"({"people":[]})",
      R"([{"id":"A","name":"Ana","prints":[["x"]],"lastHeard":"2024-03-05T09:04:00Z"}])",
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","agentsOut":"yes"}])",
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","link":7}])",
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05 09:04:00Z"}])",
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","links":[)"
      R"({"kind":"web","url":"u","handle":"h","seen":"yesterday"}]}])",
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","links":[)"
      R"({"kind":"web","url":"u","url":"v","handle":"h"}]}])",
      R"([{"id":"A","name":7,"prints":[],"lastHeard":"2024-03-05T09:04:00Z"}])",
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z"})",
  };
  for (const auto& text : refused) EXPECT_FALSE(read_stored(text)) << text;
  // The control: the person used in the texts with 7, the byte-order mark and the trailing x reads
  // when left alone, so those refusals come from what was added.
  EXPECT_TRUE(read_stored(std::string("[") + good + "]"));
}

TEST(People, LoadGivesNobodyForAMissingOrBrokenFile) {
  platform::TempFolder home;
  // A missing file and a refused one look the same in this result. Code that means to write the
  // list back has to load through load_people_to_change, which reports the refused one.
  EXPECT_TRUE(load_people(home.path()).empty());
  std::ofstream(home.path() / "people.json") << R"([{"id":"A","name":"Ana","prints":[]}])";
  EXPECT_TRUE(load_people(home.path()).empty());
  std::ofstream(home.path() / "people.json")
      << R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z"},)"
      << R"({"id":"B","name":"Bo","prints":[],"lastHeard":"2024-03-05T09:04:00Z"}])";
  EXPECT_EQ(load_people(home.path()).size(), 2u);
}

std::string read_bytes(const platform::Path& path) { return platform::read_whole_file(path).value_or("<none>"); }

TEST(People, WrittenBytesAndReadBack) {
  // The values sit on both sides of the points where the notation changes: 1e-6 is written
  // 0.000001 but 1e-7 keeps its exponent, and 1e12 is written out in full but 1e13 becomes 1e+13.
  // The digits are just enough to read back as the same 32-bit float.
  const std::vector<float> print = {0.0f,    -0.0f,        0.5f,    -0.25f,     1.0f,       12.5f, 1500.0f,
                                    0.1f,    1e-6f,        1e-7f,   2.5e-7f,    1e12f,      1e13f, -1e13f,
                                    FLT_MAX, FLT_TRUE_MIN, FLT_MIN, 123456.79f, 0.00012345f};
  const std::vector<Stored> people = {
      {"A-1",
       "A\"\\/\b\t\n\f\r\x01\x1F\xC3\xA9",
       {print, {}},
       kHeard,
       false,
       {{LinkKind::email, "mailto:a@b.c", "a@b.c", std::nullopt, std::nullopt},
        {LinkKind::telegram, "https://t.me/ana", "@ana", "c1", kHeard + 0.9}}},
      {"B", "Bo", {}, kHeard, std::nullopt, {}},
  };
  const std::string bytes = people_bytes(people);
  EXPECT_EQ(
      bytes,
      R"([{"id":"A-1","name":"A\"\\/\b\t\n\f\r\u0001\u001fé","prints":[[0.0,-0.0,0.5,-0.25,1.0,12.5,)"
      R"(1500.0,0.1,0.000001,1e-7,2.5e-7,1000000000000.0,1e+13,-1e+13,3.4028235e+38,1e-45,1.1754944e-38,)"
      R"(123456.79,0.00012345],[]],"lastHeard":"2024-03-05T09:04:00Z","agentsOut":false,"links":[)"
      R"({"kind":"email","url":"mailto:a@b.c","handle":"a@b.c"},)"
      R"({"kind":"telegram","url":"https://t.me/ana","handle":"@ana","call":"c1","seen":"2024-03-05T09:04:00Z"}]},)"
      R"({"id":"B","name":"Bo","prints":[],"lastHeard":"2024-03-05T09:04:00Z"}])");
  auto back = read_stored(bytes);
  ASSERT_TRUE(back) << back.error().message;
  std::vector<Stored> expected = people;
  expected[0].links[1].seen = kHeard;  // the file keeps whole seconds
  EXPECT_EQ(*back, expected);
  // -0.0f equals 0.0f, so the comparison above would pass with the sign lost; the sign bit shows
  // that it was kept.
  EXPECT_TRUE(std::signbit((*back)[0].prints[0][1]));
  EXPECT_EQ(people_bytes({}), "[]");

  // Values a print can't hold in the file become the nearest that it can,
  // so one bad value can't make every person unreadable.
  const std::vector<Stored> odd = {{"C", "C", {{NAN, INFINITY, -INFINITY}}, NAN, true, {}}};
  // NaN becomes 0.0, each infinity the largest finite float with its sign, and a time of NaN
  // second 0, the start of 1970.
  EXPECT_EQ(people_bytes(odd), R"([{"id":"C","name":"C","prints":[[0.0,3.4028235e+38,-3.4028235e+38]],)"
                               R"("lastHeard":"1970-01-01T00:00:00Z","agentsOut":true}])");
  EXPECT_TRUE(read_stored(people_bytes(odd)));
}

TEST(People, SaveCreatesTheHomeAndLoadsBack) {
  platform::TempFolder temp;
  const platform::Path home = temp.path() / "a" / "home";
  ASSERT_TRUE(save_people(home, {{"A", "Ana", {{1.0f}}, kHeard, std::nullopt, {}}}));
  EXPECT_EQ(read_bytes(home / "people.json"),
            R"([{"id":"A","name":"Ana","prints":[[1.0]],"lastHeard":"2024-03-05T09:04:00Z"}])");
  EXPECT_EQ(load_people(home).size(), 1u);
}

// Every change refuses a people.json that is there but does not read, and
// leaves it byte for byte; readers still see nobody.
TEST(People, UnreadableFileSurvivesEveryChange) {
  platform::TempFolder temp;
  const platform::Path file = temp.path() / "people.json";
  const std::string broken =
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z"},{"id":"B","name":"Bo"}])";
  std::ofstream(file) << broken;

  // Person A is complete here and B isn't. The change to A below is still refused, because writing
  // back just what could be read would drop B from the file.
  EXPECT_TRUE(load_people(temp.path()).empty());
  const auto agents = set_person_agents_out(temp.path(), "A", true);
  ASSERT_FALSE(agents);
  EXPECT_EQ(agents.error().kind, PeopleError::Kind::unreadable);
  // Columns count from 1, and a missing member is noticed when its object closes: the brace that
  // ends B is character 94.
  EXPECT_EQ(agents.error().display(), "people.json does not read: missing field `prints` at line 1 column 94");
  const auto named = person_for_voice_name(temp.path(), "Ana", std::vector<float>{1.0f}, std::nullopt,
                                           LinkOffer{"https://t.me/ana", "c1", kHeard}, kHeard);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().kind, PeopleError::Kind::unreadable);
  EXPECT_FALSE(load_people_to_change(temp.path()));
  EXPECT_EQ(read_bytes(file), broken);

  // A people.json that can't even be read (here a folder) is refused too.
  platform::TempFolder other;
  std::filesystem::create_directory(other.path() / "people.json");
  const auto folder = set_person_agents_out(other.path(), "A", false);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, PeopleError::Kind::file);
}

// A named pipe as people.json once held `people` at its open for ever, and
// one linked to /dev/zero grew the process without end: each reads at once
// as a file that can't be read, nobody for the readers and a refusal for
// the changes.
TEST(People, AFileThatIsNotARegularFileReadsAsNobodyAtOnce) {
  platform::TempFolder pipe_home, zero_home;
  ASSERT_EQ(::mkfifo((pipe_home.path() / "people.json").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", zero_home.path() / "people.json");
  for (const platform::Path& home : {pipe_home.path(), zero_home.path()}) {
    SCOPED_TRACE(home.string());
    // Opening a pipe to read normally waits for a writer, and none comes here. The limit turns
    // such a wait into a failed test, not a hung run.
    const auto read = platform::result_within(platform::kNeverBlocksLimit, [home] {
      const auto change = set_person_agents_out(home, "A", true);
      // A change that goes through is turned into `unreadable`, which the check below doesn't
      // accept, so success can't pass for the expected refusal.
      return std::pair{load_people(home).size(), change ? PeopleError::Kind::unreadable : change.error().kind};
    });
    ASSERT_TRUE(read) << "a reader waited";
    EXPECT_EQ(read->first, 0u);
    EXPECT_EQ(read->second, PeopleError::Kind::file);
  }
}

TEST(People, FailedWriteIsReportedAndNoPersonHandedBack) {
  platform::TempFolder temp;
  std::ofstream(temp.path() / "file") << "x";
  const platform::Path home = temp.path() / "file" / "home";  // under a file: no folder can be made
  const auto named = person_for_voice_name(home, "Ana", std::nullopt, std::nullopt, std::nullopt, kHeard);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().kind, PeopleError::Kind::file);
  EXPECT_NE(named.error().code, 0);
  EXPECT_FALSE(set_person_agents_out(home, "A", true));
}

TEST(People, AgentsOutIsSetAndCleared) {
  platform::TempFolder temp;
  // Two persons share the id A: a change by id must reach both, not just the first match.
  ASSERT_TRUE(save_people(temp.path(), {{"A", "Ana", {}, kHeard, std::nullopt, {}},
                                        {"B", "Bo", {}, kHeard, true, {}},
                                        {"A", "Ana 2", {}, kHeard, false, {}}}));
  ASSERT_TRUE(set_person_agents_out(temp.path(), "A", true));
  ASSERT_TRUE(set_person_agents_out(temp.path(), "B", false));
  const auto people = load_people(temp.path());
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ(people[0].agents_out, true);
  // Setting false stores no value, so afterwards B can't be told from a person who never had the
  // flag.
  EXPECT_EQ(people[1].agents_out, std::nullopt);
  EXPECT_EQ(people[2].agents_out, true);
  // The brace straight after lastHeard matters: the text is found only if no agentsOut member was
  // written for B.
  EXPECT_EQ(
      read_bytes(temp.path() / "people.json")
              .find(R"("id":"B","name":"Bo","prints":[],"lastHeard":"2024-03-05T09:04:00Z"})") != std::string::npos,
      true);
  // No match still writes the (unchanged) list; a missing file becomes "[]".
  platform::TempFolder empty;
  ASSERT_TRUE(set_person_agents_out(empty.path(), "X", true));
  EXPECT_EQ(read_bytes(empty.path() / "people.json"), "[]");
}

TEST(People, FindingPersons) {
  const std::vector<Stored> people = {{"1", "José García", {}, 0, std::nullopt, {}},
                                      {"2", "Bo", {}, 0, std::nullopt, {}},
                                      {"3", "BO ", {}, 0, std::nullopt, {}}};
  // Names are compared with case, accents and extra blanks evened out. The result points into
  // `people`, so it must not be used after that list is gone.
  EXPECT_EQ(person_by_unique_name("jose  GARCIA", people), &people[0]);
  EXPECT_EQ(person_by_unique_name("bo", people), nullptr);  // two persons share it
  EXPECT_EQ(person_by_unique_name("Ana", people), nullptr);
  EXPECT_EQ(find_person(people, "2", std::nullopt), nullptr);  // no name, no person
  // With a name given, a stored id settles the search whatever the name says. An unknown id, like
  // 9 below, falls back to the name, which must then belong to one person alone; Bo and `BO `
  // count as the same name.
  EXPECT_EQ(find_person(people, "3", "anything"), &people[2]);
  EXPECT_EQ(find_person(people, "9", "Jose Garcia"), &people[0]);
  EXPECT_EQ(find_person(people, std::nullopt, "Bo"), nullptr);
}

TEST(People, NewIdsAreVersionFourInUpperCase) {
  const std::string a = new_person_id();
  const std::string b = new_person_id();
  EXPECT_NE(a, b);
  for (const std::string& id : {a, b}) {
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-') << id;
    // In a version 4 UUID character 14 is the version digit, and the top two bits of character 19
    // are fixed to 1 and 0, leaving 8, 9, A or B.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string_view("89AB").find(id[19]), std::string_view::npos) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << id;
  }
}

TEST(People, SimilarityInThirtyTwoBitFloats) {
  const std::vector<float> a = {1, 0}, b = {0.6f, 0.8f}, zero = {0, 0};
  EXPECT_FLOAT_EQ(print_similarity(a, a), 1.0f);
  // Both prints have length 1 (0.36 + 0.64 = 1 for b), so the result is 1 * 0.6 + 0 * 0.8.
  EXPECT_EQ(print_similarity(a, b), 0.6f);
  // Zeros, different lengths and empty prints all give 0. NaN equals nothing, so these checks also
  // rule out 0 divided by 0.
  EXPECT_EQ(print_similarity(a, zero), 0.0f);
  EXPECT_EQ(print_similarity(a, std::vector<float>{1, 0, 0}), 0.0f);
  EXPECT_EQ(print_similarity({}, {}), 0.0f);
}

TEST(People, NamingAVoice) {
  platform::TempFolder temp;
  const platform::Path home = temp.path();
  // F and N share a name once case is evened out, but their prints stand at right angles, so the
  // print has to choose. Each call below saves the list that the next one loads, so their order
  // matters.
  ASSERT_TRUE(save_people(home, {{"G", "José García", {}, 5, std::nullopt, {}},
                                 {"F", "Far", {{0, 1}}, 5, std::nullopt, {}},
                                 {"N", "far", {{1, 0}}, 5, std::nullopt, {}}}));

  // The same normalised name without prints: that person, renamed as given.
  auto jose = person_for_voice_name(home, "Jose Garcia", std::nullopt, std::nullopt,
                                    LinkOffer{"https://t.me/jose", "c1", 7}, 3);
  ASSERT_TRUE(jose) << jose.error().display();
  EXPECT_EQ(jose->id, "G");
  EXPECT_EQ(jose->name, "Jose Garcia");
  EXPECT_EQ(jose->last_heard, 3);  // also when earlier than the stored time
  EXPECT_EQ(jose->links, (std::vector<Link>{{LinkKind::telegram, "https://t.me/jose", "@jose", "c1", 7.0}}));

  // The first of the name whose prints are too far apart is passed over...
  auto near = person_for_voice_name(home, "FAR", std::vector<float>{1, 0.1f}, std::nullopt, std::nullopt, 8);
  ASSERT_TRUE(near);
  // Against F the cosine is 0.1 / 1.005, about 0.1; against N it is 1 / 1.005, about 0.995. N is
  // taken and keeps its stored print beside the new one.
  EXPECT_EQ(near->id, "N");
  EXPECT_EQ(near->prints.size(), 2u);
  // ... and when none is close, a new person of that name comes at the end.
  auto fresh = person_for_voice_name(home, "far", std::vector<float>{-1, -1}, std::nullopt, std::nullopt, 9);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->id.size(), 36u);
  EXPECT_TRUE(fresh->links.empty());
  EXPECT_EQ(fresh->agents_out, std::nullopt);

  // An id wins over the name; a seventh print pushes out the oldest.
  for (int i = 0; i < 7; ++i) {
    // Rounds 0 to 6 offer {0, 1} to {6, 1}. G started without prints, so six are held after round
    // 5, and round 6 drops {0, 1} from the front.
    ASSERT_TRUE(person_for_voice_name(home, "Other", std::vector<float>{float(i), 1}, "G", std::nullopt, 10));
  }
  const auto people = load_people(home);
  ASSERT_EQ(people.size(), 4u);
  EXPECT_EQ(people[0].name, "Other");
  ASSERT_EQ(people[0].prints.size(), 6u);
  EXPECT_EQ(people[0].prints.front(), (std::vector<float>{1, 1}));
  EXPECT_EQ(people[0].prints.back(), (std::vector<float>{6, 1}));
  // What was handed back earlier equals what the file now holds, so the changes to G left this
  // person alone.
  EXPECT_EQ(people[3], *fresh);
}

TEST(LinkText, KindAndHandle) {
  struct Case {
    const char* link;
    LinkKind kind;
    const char* handle;
  };
  const std::vector<Case> cases = {
      {"mailto:", LinkKind::email, ""},
      {"mailto:mailto:ana@example.org", LinkKind::email, "ana@example.org"},
      {"MAILTO:ana@example.org", LinkKind::web, "MAILTO:ana@example.org"},
      {"https://t.me/ana?start=1#x", LinkKind::telegram, "@ana"},
      {"https://user@t.me:443/ana", LinkKind::telegram, "@user@t.me:443/ana"},
      {"https://T.me/ana", LinkKind::web, "T.me/ana"},
      {"HTTPS://t.me/ana", LinkKind::web, "t.me/ana"},
      {"https://wa.me/4915112345", LinkKind::whatsapp, "+4915112345"},
      {"https://example.org/a/b//", LinkKind::web, "example.org/a/b"},
      {"t.me/x", LinkKind::web, "t.me/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(link_kind(c.link), c.kind) << c.link;
    EXPECT_EQ(link_handle(c.link), c.handle) << c.link;
  }
}

}  // namespace
}  // namespace yolt
