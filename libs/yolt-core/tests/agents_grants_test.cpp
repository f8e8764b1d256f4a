#include <gtest/gtest.h>

#include <string>

#include "yolt/core/agents/date.hpp"
#include "yolt/core/agents/grants.hpp"
#include "yolt/core/library_files.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::agents {
namespace {

constexpr const char* kDefaultDocument =
    "{\n  \"grants\" : [\n\n  ],\n  \"memory\" : true,\n  \"on\" : false,\n  \"version\" : 1\n}";

std::string read(const Path& path) { return platform::read_whole_file(path).value_or("<none>"); }

void write(const Path& home, std::string_view text) {
  ASSERT_TRUE(create_folders(agents_folder(home)));
  ASSERT_TRUE(platform::write_whole_file(grants_path(home), text));
}

std::string grant_json(std::string_view extra) {
  return "{\"version\":1,\"on\":true,\"memory\":true,\"grants\":[{\"client\":{\"id\":\"g_1\",\"name\":\"A\"},"
         "\"scopes\":[]" + std::string(extra) + "}]}";
}

TEST(AgentsGrants, EmptyHomeGivesTheDefaultAndSetOnWritesItsBytes) {
  platform::TempFolder home;
  EXPECT_EQ(load_grants(home.path()), AgentGrants{});
  EXPECT_EQ(write_grants(AgentGrants{}), kDefaultDocument);

  auto saved = set_agents_on(home.path(), true);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->on);
  EXPECT_EQ(read(grants_path(home.path())),
            "{\n  \"grants\" : [\n\n  ],\n  \"memory\" : true,\n  \"on\" : true,\n  \"version\" : 1\n}");
  EXPECT_EQ(load_grants(home.path()), *saved);

  // The memory copy follows the settings' switch.
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json", "{\"memory\": false}"));
  EXPECT_FALSE(set_agents_on(home.path(), false)->memory);
}

TEST(AgentsGrants, RefusesTheWholeDocument) {
  const std::string refused[] = {
      "{\"version\":1,\"on\":true,\"memory\":true}",
      "{\"version\":1.5,\"on\":true,\"memory\":true,\"grants\":[]}",
      "{\"version\":1,\"on\":\"true\",\"memory\":true,\"grants\":[]}",
      "{\"version\":1,\"on\":true,\"memory\":true,\"grants\":[],\"denied\":[1]}",
      "{\"version\":1,\"on\":true,\"memory\":true,\"grants\":[],\"denied\":{}}",
      "{\"version\":1,\"on\":true,\"memory\":true,\"grants\":[],\"paused_until\":\"soon\"}",
      grant_json(",\"open_app\":1"),
      grant_json(",\"since\":\"yesterday\""),
      grant_json(",\"token_sha256\":5"),
      "{\"version\":1,\"on\":true,\"memory\":true,\"grants\":[{\"client\":{\"id\":\"g_1\"},\"scopes\":[]}]}",
      "{\"version\":1,\"on\":true,\"memory\":true,\"grants\":[{\"client\":{\"id\":\"g_1\",\"name\":\"A\"}}]}",
  };
  for (const auto& text : refused) EXPECT_FALSE(parse_grants(text)) << text;
  EXPECT_TRUE(parse_grants(grant_json(",\"open_app\":null,\"since\":null")));
}

TEST(AgentsGrants, WritesBackWhatItReads) {
  const std::string text =
      "{\"version\":2e0,\"on\":false,\"memory\":false,\"denied\":[{}],\"extra\":1,"
      "\"grants\":[{\"client\":{\"id\":\"g_1\",\"name\":\"A\",\"path\":\"C:\\\\Apps/a\",\"team\":\"T\"},"
      "\"scopes\":[\"notes\"],\"open_app\":false,\"transcripts_until\":\"2024-01-01T00:00:00.6Z\"}]}";
  auto grants = parse_grants(text);
  ASSERT_TRUE(grants);
  EXPECT_EQ(grants->version, 2);
  EXPECT_EQ(write_grants(*grants),
            "{\n"
            "  \"denied\" : [\n    {\n\n    }\n  ],\n"
            "  \"grants\" : [\n    {\n"
            "      \"client\" : {\n        \"id\" : \"g_1\",\n        \"name\" : \"A\",\n"
            "        \"path\" : \"C:\\\\Apps\\/a\",\n        \"team\" : \"T\"\n      },\n"
            "      \"open_app\" : false,\n"
            "      \"scopes\" : [\n        \"notes\"\n      ],\n"
            "      \"transcripts_until\" : \"2024-01-01T00:00:00Z\"\n"
            "    }\n  ],\n"
            "  \"memory\" : false,\n  \"on\" : false,\n  \"version\" : 2\n}");
}

TEST(AgentsGrants, PauseRevokeAndMemoryFlag) {
  platform::TempFolder home;
  // No file: turning memory off creates none.
  ASSERT_TRUE(sync_agents_memory_flag(home.path(), false));
  EXPECT_FALSE(platform::path_exists(grants_path(home.path())));

  auto paused = set_agents_pause(home.path(), 64092211200.0);
  ASSERT_TRUE(paused);
  EXPECT_NE(read(grants_path(home.path())).find("\"paused_until\" : \"4001-01-01T00:00:00Z\""), std::string::npos);
  EXPECT_EQ(load_grants(home.path()).paused_until, 64092211200.0);
  EXPECT_FALSE(set_agents_pause(home.path(), std::nullopt)->paused_until);

  ASSERT_TRUE(sync_agents_memory_flag(home.path(), false));
  EXPECT_FALSE(load_grants(home.path()).memory);

  AgentGrants grants;
  for (const char* id : {"g_\xC3\xA9", "g_e\xCC\x81", "g_2"}) {
    Grant grant;
    grant.client.id = id;
    grants.grants.push_back(grant);
  }
  remove_grants_with_id(grants, "g_\xC3\xA9");
  ASSERT_EQ(grants.grants.size(), 1u);
  EXPECT_EQ(grants.grants[0].client.id, "g_2");
  remove_grants_with_id(grants, "G_2");
  EXPECT_EQ(grants.grants.size(), 1u);
}

TEST(AgentsGrants, AnUnreadableFileSurvivesEveryChange) {
  platform::TempFolder home;
  const std::string broken = grant_json(",\"open_app\":1");
  write(home.path(), broken);
  EXPECT_EQ(load_grants(home.path()), AgentGrants{});  // readers fail safe: no grant, no agent

  EXPECT_EQ(set_agents_on(home.path(), true).error().kind, AgentsError::Kind::unreadable);
  EXPECT_FALSE(set_agents_pause(home.path(), 1.0));
  EXPECT_FALSE(sync_agents_memory_flag(home.path(), false));
  EXPECT_FALSE(revoke_grant(home.path(), "g_1"));
  EXPECT_FALSE(save_grants(home.path(), AgentGrants{}));
  EXPECT_EQ(read(grants_path(home.path())), broken);
  EXPECT_FALSE(set_agents_on(home.path(), true).error().display().empty());

  // A folder in the file's place can't be read either.
  platform::TempFolder other;
  ASSERT_TRUE(create_folders(grants_path(other.path())));
  EXPECT_FALSE(set_agents_on(other.path(), true));
  EXPECT_TRUE(platform::is_folder(grants_path(other.path())));
}

TEST(AgentsGrants, ScopePresetsAndUuids) {
  using V = std::vector<std::string>;
  EXPECT_EQ(scope_preset_of(V{"notes", "people", "meetings", "commitments", "notes"}), 0);
  EXPECT_EQ(scope_preset_of(V{"quotes", "notes", "people", "meetings", "commitments"}), 1);
  EXPECT_EQ(scope_preset_of(V{}), 2);
  EXPECT_EQ(scope_preset_of(V{"meetings"}), 2);

  std::array<std::uint8_t, 16> bytes;
  bytes.fill(0xFF);
  EXPECT_EQ(uuid_v4_text(bytes), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
  bytes.fill(0x00);
  EXPECT_EQ(uuid_v4_text(bytes), "00000000-0000-4000-8000-000000000000");
}

}  // namespace
}  // namespace yolt::agents
