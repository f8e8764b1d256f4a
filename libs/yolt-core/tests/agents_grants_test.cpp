/*
 * Pins how the agents' grants document is read, written and changed on disk, and what happens when
 * it can't be read. Some tests pass texts through parse_grants and write_grants; the others give
 * each change a temporary home folder and a fixed clock, then look at the loaded document and the
 * raw bytes. A missing or refused file loads as the default document, so loading alone can't prove
 * that a file was written.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "yolt/core/agents/date.hpp"
#include "yolt/core/agents/grants.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/failing_files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "library_support.hpp"

namespace yolt::agents {
namespace {

// The exact bytes of a default document: sorted keys, a space on both sides of each colon, a blank
// line inside the empty array and no newline at the end.
constexpr const char* kDefaultDocument =
    "{\n  \"grants\" : [\n\n  ],\n  \"memory\" : true,\n  \"on\" : false,\n  \"version\" : 1\n}";

const FakeClock clock_at(1714555800.0);  // 2024-05-01T09:30:00Z

std::string read(const Path& path) { return platform::read_whole_file(path).value_or("<none>"); }

// Returns void because the ASSERT macros return from the function they stand in; a failure here
// ends this helper, not the test that called it.
void write(const Path& home, std::string_view text) {
  ASSERT_TRUE(create_folders(agents_folder(home)));
  ASSERT_TRUE(platform::write_whole_file(grants_path(home), text));
}

// The extra text lands inside the grant, right after its scopes, so it must be empty or begin with
// a comma.
std::string grant_json(std::string_view extra) {
  return "{\"version\":1,\"on\":true,\"memory\":true,\"grants\":[{\"client\":{\"id\":\"g_1\",\"name\":\"A\"},"
         "\"scopes\":[]" +
         std::string(extra) + "}]}";
}

TEST(AgentsGrants, EmptyHomeGivesTheDefaultAndSetOnWritesItsBytes) {
  platform::TempFolder home;
  EXPECT_EQ(load_grants(home.path()), AgentGrants{});
  EXPECT_EQ(write_grants(AgentGrants{}), kDefaultDocument);

  auto saved = set_agents_on(home.path(), true, clock_at);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->on);
  EXPECT_EQ(read(grants_path(home.path())),
            "{\n  \"grants\" : [\n\n  ],\n  \"memory\" : true,\n  \"on\" : true,\n  \"version\" : 1\n}");
  EXPECT_EQ(load_grants(home.path()), *saved);

  // The memory copy follows the settings' switch.
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json", "{\"memory\": false}"));
  // The saved file still has memory true at this point, so the false must come from settings.json,
  // read during the change.
  EXPECT_FALSE(set_agents_on(home.path(), false, clock_at)->memory);
}

// One bad field refuses the document as a whole; nothing is dropped or repaired. The list covers a
// missing grants array, a version that is fractional or too large, a switch given as text, denied
// entries that aren't objects, times that don't parse, a client without a name and a grant without
// scopes.
TEST(AgentsGrants, RefusesTheWholeDocument) {
  const std::string refused[] = {
      "{\"version\":1,\"on\":true,\"memory\":true}",
      "{\"version\":1.5,\"on\":true,\"memory\":true,\"grants\":[]}",
      "{\"version\":1e99999999999999999999,\"on\":true,\"memory\":true,\"grants\":[]}",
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
  // Null counts as absent for an optional field, though the same open_app with the value 1 is
  // refused above.
  EXPECT_TRUE(parse_grants(grant_json(",\"open_app\":null,\"since\":null")));
}

TEST(AgentsGrants, WritesBackWhatItReads) {
  // Each oddity has its counterpart in the expected bytes: 2e0 becomes 2, the unknown extra is
  // dropped, the keys are sorted, the slash gains an escape and the .6 of a second is cut.
  // Optional fields that the text lacks, such as since, aren't written at all.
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
  ASSERT_TRUE(sync_agents_memory_flag(home.path(), false, clock_at));
  EXPECT_FALSE(platform::path_exists(grants_path(home.path())));

  auto paused = set_agents_pause(home.path(), 64092211200.0, clock_at);
  ASSERT_TRUE(paused);
  EXPECT_NE(read(grants_path(home.path())).find("\"paused_until\" : \"4001-01-01T00:00:00Z\""), std::string::npos);
  EXPECT_EQ(load_grants(home.path()).paused_until, 64092211200.0);
  EXPECT_FALSE(set_agents_pause(home.path(), std::nullopt, clock_at)->paused_until);

  // The same call as at the start, but the pause has created the file by now, so the flag is
  // written.
  ASSERT_TRUE(sync_agents_memory_flag(home.path(), false, clock_at));
  EXPECT_FALSE(load_grants(home.path()).memory);

  AgentGrants grants;
  // The first two ids are one text in two Unicode spellings: é as a single code point, and e with
  // a combining accent. Removing by the first spelling takes out both, while G_2 leaves g_2 in
  // place, so case still matters.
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

std::vector<std::string> kept_files(const Path& home) {
  std::vector<std::string> kept;
  for (auto& name : testing::names_in(agents_folder(home))) {
    if (name.starts_with("grants.json.unreadable-")) kept.push_back(name);
  }
  return kept;
}

// Every change replaces a grants.json that does not read, from the default
// document, and keeps its bytes beside first: readers let no agent in, the
// pane can recover and nothing is lost.
TEST(AgentsGrants, AChangeKeepsAnUnreadableFileBesideAndReplacesIt) {
  // The refused text has agents on and holds a grant g_1, so anything carried over from it would
  // show up in the comparisons with c.want.
  const std::string broken = grant_json(",\"open_app\":1");
  using Change = std::function<bool(const Path&)>;
  struct Case {
    const char* name;
    Change change;
    AgentGrants want;
  };
  AgentGrants on;
  on.on = true;
  AgentGrants paused;
  paused.paused_until = 1.0;
  AgentGrants memory_off;
  memory_off.memory = false;
  const Case cases[] = {
      {"set_on", [](const Path& h) { return set_agents_on(h, true, clock_at).has_value(); }, on},
      {"pause", [](const Path& h) { return set_agents_pause(h, 1.0, clock_at).has_value(); }, paused},
      {"memory", [](const Path& h) { return sync_agents_memory_flag(h, false, clock_at).has_value(); }, memory_off},
      {"revoke", [](const Path& h) { return revoke_grant(h, "g_1", clock_at).has_value(); }, AgentGrants{}},
      {"save", [](const Path& h) { return save_grants(h, AgentGrants{}, clock_at).has_value(); }, AgentGrants{}},
  };
  for (const Case& c : cases) {
    platform::TempFolder home;
    write(home.path(), broken);
    EXPECT_EQ(load_grants(home.path()), AgentGrants{});  // readers fail safe: no grant, no agent

    ASSERT_TRUE(c.change(home.path())) << c.name;
    EXPECT_EQ(load_grants(home.path()), c.want) << c.name;
    // For revoke and save the expected document equals what an unreadable file loads as, so it
    // takes the bytes to prove that the file was really replaced.
    EXPECT_EQ(read(grants_path(home.path())), write_grants(c.want)) << c.name;
    const auto kept = kept_files(home.path());
    ASSERT_EQ(kept.size(), 1u) << c.name;
    EXPECT_EQ(read(agents_folder(home.path()) / kept[0]), broken) << c.name;
    // The whole log is one line, stamped by clock_at and naming the kept file relative to the home
    // folder, with a forward slash.
    EXPECT_EQ(read(home.path() / "yolt.log"),
              "2024-05-01T09:30:00Z grants kept unreadable file=agents/" + kept[0] + "\n")
        << c.name;

    // The file reads now: the next change keeps nothing more.
    ASSERT_TRUE(set_agents_pause(home.path(), 2.0, clock_at)) << c.name;
    EXPECT_EQ(kept_files(home.path()).size(), 1u) << c.name;
  }

  // Turning memory on over an unreadable file changes nothing (the default
  // has memory on), so the file stays as it is.
  platform::TempFolder home;
  write(home.path(), broken);
  ASSERT_TRUE(sync_agents_memory_flag(home.path(), true, clock_at));
  EXPECT_EQ(read(grants_path(home.path())), broken);
  EXPECT_TRUE(kept_files(home.path()).empty());

  // A folder in the file's place is left alone, and the change fails.
  platform::TempFolder other;
  ASSERT_TRUE(create_folders(grants_path(other.path())));
  EXPECT_FALSE(set_agents_on(other.path(), true, clock_at));
  EXPECT_TRUE(platform::is_folder(grants_path(other.path())));
  EXPECT_TRUE(kept_files(other.path()).empty());
}

TEST(AgentsGrants, AFileThatCannotBeOpenedIsMovedAside) {
  platform::TempFolder home;
  write(home.path(), grant_json(""));
  // The file can't be read, as one of mode 0: every read of it is refused.
  platform::FailingFiles files;
  files.fail_at(1, EACCES, platform::FileStep::read);
  EXPECT_EQ(load_grants(home.path(), files), AgentGrants{});

  AgentGrants on;
  on.on = true;
  files.fail_at(1, EACCES, platform::FileStep::read);
  ASSERT_TRUE(save_grants(home.path(), on, clock_at, files));
  // The one write is the new document's; copying the old bytes would have added a second.
  EXPECT_EQ(files.count(platform::FileStep::write), 1u);  // moved, not copied
  EXPECT_EQ(load_grants(home.path()), on);
  const auto kept = kept_files(home.path());
  ASSERT_EQ(kept.size(), 1u);
  const Path aside = agents_folder(home.path()) / kept[0];
  EXPECT_EQ(read(aside), grant_json(""));
}

// Texts that are not well-formed UTF-8 are written as U+FFFD, so a saved
// document always reads back instead of turning into the default one.
TEST(AgentsGrants, IllFormedTextsStillReadBack) {
  platform::TempFolder home;
  AgentGrants doc;
  doc.on = true;
  Grant grant;
  grant.client.id = "g_1";
  // FF can't start a sequence, C3 lacks its second byte and E2 82 lacks its third. Each becomes a
  // single U+FFFD, even the two bytes of the last.
  grant.client.name = "Desk \xFF";
  grant.client.path = "C:\\\xC3";
  grant.scopes = {"notes\xE2\x82"};
  doc.grants.push_back(grant);
  ASSERT_TRUE(save_grants(home.path(), doc, clock_at));
  const AgentGrants back = load_grants(home.path());
  // A refused document would load as the default, which has no grants.
  ASSERT_EQ(back.grants.size(), 1u);
  EXPECT_TRUE(back.on);
  EXPECT_EQ(back.grants[0].client.name, "Desk \xEF\xBF\xBD");
  EXPECT_EQ(back.grants[0].client.path, "C:\\\xEF\xBF\xBD");
  EXPECT_EQ(back.grants[0].scopes, std::vector<std::string>{"notes\xEF\xBF\xBD"});
}

TEST(AgentsGrants, ScopePresetsAndUuids) {
  using V = std::vector<std::string>;
  // Order and repeats don't matter: the four basic scopes give 0, the same four with quotes give
  // 1, and the other sets tried here give 2.
  EXPECT_EQ(scope_preset_of(V{"notes", "people", "meetings", "commitments", "notes"}), 0);
  EXPECT_EQ(scope_preset_of(V{"quotes", "notes", "people", "meetings", "commitments"}), 1);
  EXPECT_EQ(scope_preset_of(V{}), 2);
  EXPECT_EQ(scope_preset_of(V{"meetings"}), 2);

  std::array<std::uint8_t, 16> bytes;
  // All ones and all zeros show which bits are forced: the version digit becomes 4, and the top
  // two bits of the ninth byte become 10, turning FF into BF and 00 into 80.
  bytes.fill(0xFF);
  EXPECT_EQ(uuid_v4_text(bytes), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
  bytes.fill(0x00);
  EXPECT_EQ(uuid_v4_text(bytes), "00000000-0000-4000-8000-000000000000");
}

}  // namespace
}  // namespace yolt::agents
