/*
 * Checks how a connection gets its token and its grant. new_grant_record is fixed by its
 * arguments, so its result is pinned exactly; create_grant gives a new token each time and saves,
 * so its results are checked by form, by difference and by what lands on disk. The token itself is
 * handed back in the returned value, while grants.json holds its digest.
 */
#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

#include "yolt/core/agents/tokens.hpp"
#include "yolt/core/constants.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "library_support.hpp"

namespace yolt::agents {
namespace {

TEST(AgentsTokens, Base32AndSha256) {
  // No padding characters are written: the 8 bits of f take two characters, the second filled up
  // with zero bits, and the 48 bits of foobar take ten.
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {{"", ""}, {"f", "my"}, {"fooba", "mzxw6ytb"}, {"foobar", "mzxw6ytboi"}};
  for (const auto& c : cases) {
    auto span = std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(base32_lower(span), c.text) << c.bytes;
  }
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(AgentsTokens, NewGrantRecordIsFixedByItsInputs) {
  AgentGrants grants;
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(0xFF);
  const GrantRequest request{.name = "Desk agent", .quotes = true, .since = 5.0, .expires = 9.0, .created = 7.0};
  auto made = new_grant_record(grants, request, bytes, "00000000-0000-4000-8000-000000000000");
  // Copied out as a string, since made.token is moved from further down and reveals nothing
  // afterwards.
  const std::string token(made.token.reveal());
  // 32 bytes are 256 bits: 51 groups of five ones give 51 times 7, and the one bit left, filled up
  // with four zeros, is 16, which is q.
  EXPECT_EQ(token, std::string(kAgentTokenPrefix) + std::string(51, '7') + "q");
  EXPECT_EQ(made.grant.client.id, "g_" + sha256_hex("00000000-0000-4000-8000-000000000000").substr(0, 8));
  EXPECT_EQ(made.grant.token_sha256, sha256_hex(token));
  EXPECT_EQ(made.grant.scopes, (std::vector<std::string>{"meetings", "notes", "people", "commitments", "quotes"}));
  EXPECT_EQ(made.grant.open_app, false);
  EXPECT_EQ(made.grant.since, 5.0);
  EXPECT_EQ(made.grant.created, 7.0);
  ASSERT_EQ(grants.grants.size(), 1u);
  EXPECT_EQ(grants.grants[0], made.grant);

  AgentToken moved = std::move(made.token);
  EXPECT_EQ(moved.reveal(), token);
  EXPECT_TRUE(made.token.reveal().empty());  // NOLINT: a moved-from token holds nothing
}

TEST(AgentsTokens, ConnectsStoreOnlyDigests) {
  platform::TempFolder home;
  const FakeClock clock(1700000000.0);
  // Both connects use the same name and time, so differing ids and digests can't come from the
  // request.
  GrantRequest request;
  request.name = "Same";
  request.created = 1700000000.0;
  auto first = create_grant(home.path(), request, clock);
  auto second = create_grant(home.path(), request, clock);
  ASSERT_TRUE(first && second);

  // The last character carries a single bit of the 256, so it is a for 0 or q for 1.
  const std::regex token_form("yt_[a-z2-7]{51}[aq]");
  const std::regex id_form("g_[0-9a-f]{8}");
  for (const auto* made : {&*first, &*second}) {
    EXPECT_TRUE(std::regex_match(std::string(made->token.reveal()), token_form));
    EXPECT_TRUE(std::regex_match(made->grant.client.id, id_form));
  }
  EXPECT_NE(first->grant.client.id, second->grant.client.id);
  EXPECT_NE(first->grant.token_sha256, second->grant.token_sha256);

  const std::string file = platform::read_whole_file(grants_path(home.path())).value();
  // Searches the raw bytes, so a token would be found in whatever field it stood.
  EXPECT_EQ(file.find(first->token.reveal()), std::string::npos);
  EXPECT_EQ(file.find(second->token.reveal()), std::string::npos);
  const AgentGrants saved = load_grants(home.path());
  EXPECT_FALSE(saved.on);  // connecting does not turn agents on
  ASSERT_EQ(saved.grants.size(), 2u);
  EXPECT_EQ(saved.grants[0], first->grant);
  EXPECT_EQ(saved.grants[1], second->grant);

  // A connect over an unreadable file: the default document with this one
  // grant, agents off, and the old bytes kept beside.
  ASSERT_TRUE(platform::write_whole_file(grants_path(home.path()), "{broken"));
  auto third = create_grant(home.path(), request, clock);
  ASSERT_TRUE(third);
  const AgentGrants replaced = load_grants(home.path());
  EXPECT_FALSE(replaced.on);
  EXPECT_EQ(replaced.grants, std::vector<Grant>{third->grant});
  std::vector<std::string> kept;
  for (const auto& name : testing::names_in(agents_folder(home.path()))) {
    if (name.starts_with("grants.json.unreadable-")) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(platform::read_whole_file(agents_folder(home.path()) / kept[0]).value(), "{broken");
}

}  // namespace
}  // namespace yolt::agents
