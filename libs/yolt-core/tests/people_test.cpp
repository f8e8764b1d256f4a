#include "yolt/core/memory/people.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

// 2024-03-05T09:04:00Z
constexpr double kHeard = 1709629440;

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

TEST(People, OlderSingleLinkBecomesTheList) {
  auto only_legacy = read_stored(
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","link":"mailto:ana@example.org"}])");
  ASSERT_TRUE(only_legacy) << only_legacy.error().message;
  EXPECT_EQ((*only_legacy)[0].links,
            (std::vector<Link>{{LinkKind::email, "mailto:ana@example.org", "ana@example.org", std::nullopt, kHeard}}));

  auto both = read_stored(
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","link":"https://t.me/x","links":[]}])");
  ASSERT_TRUE(both) << both.error().message;
  EXPECT_TRUE((*both)[0].links.empty());
}

TEST(People, OneBadPersonRefusesTheFile) {
  const char* good = R"({"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z"})";
  const std::vector<std::string> refused = {
      R"([{"id":"A","name":"Ana","prints":[]}])",                                          // no lastHeard
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00.5Z"}])",     // a fraction
      R"([{"id":"A","id":"B","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z"}])",
      R"([{"id":"A","name":"Ana","prints":null,"lastHeard":"2024-03-05T09:04:00Z"}])",
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","links":[{"kind":1,"url":"u","handle":"h"}]}])",
      R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z","links":[{"kind":"web","url":"u"}]}])",
      std::string("[") + good + ",7]",
      std::string("\xEF\xBB\xBF[") + good + "]",  // a byte-order mark
      std::string("[") + good + "] x",
      R"({"people":[]})",
  };
  for (const auto& text : refused) EXPECT_FALSE(read_stored(text)) << text;
  EXPECT_TRUE(read_stored(std::string("[") + good + "]"));
}

TEST(People, LoadGivesNobodyForAMissingOrBrokenFile) {
  platform::TempFolder home;
  EXPECT_TRUE(load_people(home.path()).empty());
  std::ofstream(home.path() / "people.json") << R"([{"id":"A","name":"Ana","prints":[]}])";
  EXPECT_TRUE(load_people(home.path()).empty());
  std::ofstream(home.path() / "people.json")
      << R"([{"id":"A","name":"Ana","prints":[],"lastHeard":"2024-03-05T09:04:00Z"},)"
      << R"({"id":"B","name":"Bo","prints":[],"lastHeard":"2024-03-05T09:04:00Z"}])";
  EXPECT_EQ(load_people(home.path()).size(), 2u);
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
