// The agents commands as the settings page sends them, over a real data
// home, with the engine's tray host window recorded.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_support.hpp"
#include "yolt/core/agents/grants.hpp"
#include "yolt/core/agents/tokens.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/time_zone.hpp"
#include "yolt/platform/tray_host.hpp"

namespace yolt::window {
namespace {

using json::Value;
using testing::CommandWorld;

constexpr double kNow = 1'700'000'000.0;  // 2023-11-14T22:13:20Z

// Gives each test its own world with a tray window of the engine's class, so a change that signals
// the engine leaves a recorded post. A test runs a command, then checks the answer, the grants on
// disk and the count of posts.
struct AgentsCommands : ::testing::Test {
  // Built before world and destroyed after it, as members are, so local midnight and the clock
  // texts below come out in UTC.
  platform::ScopedTimeZone utc{"UTC0"};
  CommandWorld world;
  AgentsCommands() { world.shell.tray->add_window(std::string(platform::tray_host_class)); }

  // Loads from disk again on each call, so a test sees what was saved and not what the answer
  // claims.
  agents::AgentGrants grants() const { return agents::load_grants(world.home.path()); }
  // Counts the posts since the test began, so the expected numbers add up over a test's commands.
  // Each post is checked on the way for its window class and message.
  std::size_t nudges() const {
    std::size_t n = 0;
    for (const auto& posted : world.shell.tray->posted()) {
      EXPECT_EQ(posted.window_class, "YoltTrayHost");
      EXPECT_EQ(posted.message, (platform::WindowMessage{0x8003, 0, 0}));
      ++n;
    }
    return n;
  }
  // A failed answer is reported with EXPECT, since gtest's ASSERT macros cannot stand in a
  // function that returns a value.
  Value pane(const webview::PageAnswer& answer) const {
    EXPECT_TRUE(answer.ok) << answer.json;
    return Value::parse(answer.json);
  }
  // Leaves a grants file cut off in the middle of its array, over whatever was there. A failed
  // ASSERT here ends this helper and not the calling test.
  void break_grants() {
    ASSERT_TRUE(platform::make_folder(world.home.path() / "agents"));
    ASSERT_TRUE(platform::write_whole_file(agents::grants_path(world.home.path()), "{\"grants\": ["));
  }
  webview::PageAnswer connect(std::string name, std::string preset = "notes", std::string since = "now",
                              std::string lasts = "days30") {
    return world.run("connect",
                     Value::object({{"name", name}, {"preset", preset}, {"since", since}, {"lasts", lasts}}));
  }
};

TEST_F(AgentsCommands, AgentsReadsWithoutWritingOrNudging) {
  EXPECT_FALSE(pane(world.run("agents"))["on"].get<bool>());
  EXPECT_FALSE(platform::path_exists(agents::grants_path(world.home.path())));
  EXPECT_EQ(nudges(), 0u);
}

TEST_F(AgentsCommands, SwitchCopiesTheMemorySwitchAndKeepsGrants) {
  ASSERT_TRUE(connect("Claude").ok);
  Prefs prefs;
  prefs.memory = false;
  // Saved straight to the preferences without a command, which adds no post; set_on has to pick
  // the value up from there.
  ASSERT_TRUE(save_prefs(world.home.path(), prefs, *world.clock));

  const auto on = pane(world.run("set_on", Value::object({{"on", true}})));
  EXPECT_TRUE(on["on"].get<bool>());
  EXPECT_EQ(on["memory_off"], "Memory is off: agents get nothing until it is on.");
  EXPECT_FALSE(grants().memory);

  const auto off = pane(world.run("set_on", Value::object({{"on", false}})));
  EXPECT_FALSE(off["on"].get<bool>());
  EXPECT_EQ(off["grants"].size(), 1u);
  EXPECT_EQ(nudges(), 3u);  // the connection and both switches
}

TEST_F(AgentsCommands, PauseChoicesAndRefusals) {
  const auto hour = pane(world.run("pause", Value::object({{"choice", "hour"}})));
  EXPECT_EQ(hour["pause"]["until"]["text"], "Until Tue, Nov 14 at 23:13");
  EXPECT_EQ(grants().paused_until, kNow + 3600);

  EXPECT_EQ(pane(world.run("pause", Value::object({{"choice", "resume"}})))["pause"]["until"]["text"],
            "Until you resume");
  // Resuming by hand is stored as an end too, one in the year 4001, so the field is set for each
  // kind of pause.
  EXPECT_EQ(grants().paused_until, 64092211200.0);

  world.run("pause", Value::object({{"choice", "tomorrow"}}));
  EXPECT_EQ(grants().paused_until, 1'700'006'400.0);  // midnight UTC after now

  // Choices match by exact case, and a refused one must leave the pause from tomorrow in place and
  // post nothing: the count of 3 is the three accepted pauses.
  for (const char* choice : {"Hour", "week"}) {
    const auto refused = world.run("pause", Value::object({{"choice", choice}}));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(Value::parse(refused.json), std::string("no such pause: ") + choice);
  }
  EXPECT_EQ(grants().paused_until, 1'700'006'400.0);
  EXPECT_EQ(nudges(), 3u);

  EXPECT_EQ(pane(world.run("unpause"))["pause"]["kind"], "menu");
  // Lifting a pause that is already lifted still answers and posts, which takes the count from 3
  // to 5.
  EXPECT_EQ(pane(world.run("unpause"))["pause"]["kind"], "menu");
  EXPECT_FALSE(grants().paused_until);
  EXPECT_EQ(nudges(), 5u);
}

TEST_F(AgentsCommands, RevokeRemovesByIdAndSavesEvenWhenNoneMatched) {
  ASSERT_TRUE(connect("Claude").ok);
  ASSERT_TRUE(connect("Claude").ok);
  const auto before = grants();
  ASSERT_EQ(before.grants.size(), 2u);
  EXPECT_NE(before.grants[0].client.id, before.grants[1].client.id);

  const auto same = pane(world.run("revoke", Value::object({{"id", "g_nothing"}})));
  EXPECT_EQ(same["grants"].size(), 2u);
  const auto after = pane(world.run("revoke", Value::object({{"id", before.grants[0].client.id}})));
  ASSERT_EQ(after["grants"].size(), 1u);
  EXPECT_EQ(after["grants"][0]["id"], before.grants[1].client.id);
  // Two connections and two revokes: the one that matched no grant posts as well.
  EXPECT_EQ(nudges(), 4u);
}

TEST_F(AgentsCommands, ConnectStoresTheGrantAndShowsTheTokenOnce) {
  const auto answer = connect("  Claude  ", "quotes", "now", "days30");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto reply = Value::parse(answer.json);
  const std::string token = reply["token"].get<std::string>();
  EXPECT_EQ(token.size(), 55u);
  EXPECT_NE(reply["claude_code"].get<std::string>().find("YOLT_TOKEN=" + token + " -- \""), std::string::npos);
  EXPECT_NE(reply["mcp_config"].get<std::string>().find("\"YOLT_TOKEN\" : \"" + token + "\""), std::string::npos);

  const auto stored = grants();
  ASSERT_EQ(stored.grants.size(), 1u);
  const auto& g = stored.grants[0];
  EXPECT_EQ(g.client.name, "Claude");
  EXPECT_EQ(g.scopes.size(), 5u);
  EXPECT_EQ(g.since, kNow);
  // 30 days of 86,400 seconds are 2,592,000, counted from the exact moment and not from midnight.
  EXPECT_EQ(g.expires, kNow + 2'592'000.0);
  EXPECT_EQ(g.token_sha256, agents::sha256_hex(token));
  const auto file = platform::read_whole_file(agents::grants_path(world.home.path())).value();
  // What is stored is the token's SHA-256, so a lost token cannot be read back from the file.
  EXPECT_EQ(file.find(token), std::string::npos);
  EXPECT_EQ(nudges(), 1u);
}

TEST_F(AgentsCommands, ConnectSinceAndLastsTable) {
  // The two limits round differently. For days90, kNow less 7,776,000 is 1,692,224,000, at
  // 22:13:20; taking off those 80,000 seconds gives the midnight 1,692,144,000. The end keeps the
  // time of day: kNow plus 7,776,000. With all and always, the fields are left unset and hold no
  // far date.
  const struct {
    const char* since;
    const char* lasts;
    std::optional<double> since_at;
    std::optional<double> expires;
  } cases[] = {
      {"days90", "days90", 1'692'144'000.0, kNow + 7'776'000.0},  // local midnight 90 days back
      {"all", "always", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(connect("Zed", "notes", c.since, c.lasts).ok) << c.since;
    const auto g = grants().grants.back();
    EXPECT_EQ(g.since, c.since_at) << c.since;
    EXPECT_EQ(g.expires, c.expires) << c.since;
    EXPECT_EQ(g.scopes.size(), 4u);
  }
}

TEST_F(AgentsCommands, ConnectRefusalsInOrderWriteNothing) {
  // The first row is wrong in all four fields and yields the name error alone, so the name is
  // checked first; the later rows each spoil one field. Preset ids match by exact case.
  const struct {
    const char* name;
    const char* preset;
    const char* since;
    const char* lasts;
    const char* error;
  } cases[] = {
      {"   ", "x", "y", "z", "no name"},
      {"Zed", "Notes", "now", "always", "no such preset: Notes"},
      {"Zed", "notes", "today", "always", "no such since: today"},
      {"Zed", "notes", "now", "ever", "no such length: ever"},
  };
  for (const auto& c : cases) {
    const auto answer = connect(c.name, c.preset, c.since, c.lasts);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(Value::parse(answer.json), c.error);
  }
  EXPECT_FALSE(world.run("connect", Value::object({{"name", "Zed"}})).ok);
  EXPECT_FALSE(platform::path_exists(agents::grants_path(world.home.path())));
  EXPECT_EQ(nudges(), 0u);
}

// A grants.json that does not read: readers let no agent in, and the next
// change replaces it after keeping its bytes beside, so the pane recovers
// and turning memory off reaches the engine's copy.
TEST_F(AgentsCommands, AFileThatDoesNotReadIsKeptBesideAndTheChangeIsMade) {
  // The standard directory_iterator throws when the folder is missing, so this is called after
  // break_grants has made it.
  const auto kept_files = [&] {
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(agents::agents_folder(world.home.path()))) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("grants.json.unreadable-")) kept.push_back(name);
    }
    return kept;
  };
  const std::string broken = "{\"grants\": [";
  break_grants();
  EXPECT_FALSE(pane(world.run("agents"))["on"].get<bool>());
  EXPECT_EQ(nudges(), 0u);

  ASSERT_TRUE(
      world.run("memory_change", Value::object({{"change", Value::object({{"change", "on"}, {"on", false}})}})).ok);
  EXPECT_FALSE(grants().memory);
  auto kept = kept_files();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(platform::read_whole_file(agents::agents_folder(world.home.path()) / kept[0]).value(), broken);

  break_grants();
  EXPECT_TRUE(pane(world.run("set_on", Value::object({{"on", true}})))["on"].get<bool>());
  EXPECT_TRUE(grants().on);
  // This post comes from set_on: memory_change before it added none.
  EXPECT_EQ(nudges(), 1u);
  // Each break leaves a copy of its own, so a new copy must not take the name of an earlier one.
  EXPECT_EQ(kept_files().size(), 2u);

  break_grants();
  const auto made = connect("Claude");
  ASSERT_TRUE(made.ok) << made.json;
  ASSERT_EQ(grants().grants.size(), 1u);
  EXPECT_FALSE(grants().on);  // the default document, with this one grant
  EXPECT_EQ(nudges(), 2u);
  EXPECT_EQ(kept_files().size(), 3u);
}

// Numbers with exponents of many digits, as a damaged or hostile file may
// hold them: the grants do not read, the log line is passed over, and both
// readers answer.
TEST_F(AgentsCommands, ExponentsOfManyDigitsInTheAgentsFilesStillAnswer) {
  ASSERT_TRUE(platform::make_folder(agents::agents_folder(world.home.path())));
  ASSERT_TRUE(
      platform::write_whole_file(agents::grants_path(world.home.path()),
                                 "{\"version\":1e99999999999999999999,\"on\":true,\"memory\":true,\"grants\":[]}"));
  ASSERT_TRUE(platform::write_whole_file(
      agents::agents_folder(world.home.path()) / "log.jsonl",
      "{\"t\":\"2023-11-14T22:00:00Z\",\"grant\":\"g_1\",\"ok\":1e99999999999999999999}\n"
      "{\"t\":\"2023-11-14T22:10:00Z\",\"grant\":\"g_1\",\"ok\":1e-99999999999999999999}\n"));
  // The file says on is true, yet one number out of range makes the whole document unreadable, and
  // that counts as off.
  EXPECT_FALSE(pane(world.run("agents"))["on"].get<bool>());
  const Value log = pane(world.run("log"));
  // The two log lines fare differently: the exponent that overflows costs its line, while the
  // hugely negative one leaves its row. That row is the 22:10:00 line, 200 seconds before kNow.
  ASSERT_EQ(log["rows"].size(), 1u) << log.dump();
  EXPECT_EQ(log["rows"][0]["at"], 1'700'000'000.0 - 200);
}

TEST_F(AgentsCommands, WithoutTheEngineTheChangeStillAnswers) {
  // With no tray window to post to, the change is saved and answered all the same.
  world.shell.tray->remove_window(platform::tray_host_class);
  EXPECT_TRUE(pane(world.run("set_on", Value::object({{"on", true}})))["on"].get<bool>());
  EXPECT_TRUE(grants().on);
  EXPECT_EQ(nudges(), 0u);
}

TEST_F(AgentsCommands, NameSheetAndLogAnswer) {
  // The answer is JSON: the trimmed name, or null when blanks are all there is. A line feed is not
  // one of the blanks, so it comes back as a name.
  const struct {
    const char* typed;
    const char* answer;
  } names[] = {{"  Ada  ", "\"Ada\""}, {"   ", "null"}, {"\t\u00A0", "null"}, {"\n", "\"\\n\""}};
  for (const auto& c : names) {
    const auto answer = world.run("connect_name", Value::object({{"typed", c.typed}}));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, c.answer) << c.typed;
  }
  EXPECT_FALSE(world.run("connect_name", Value::object({{"typed", 3}})).ok);
  EXPECT_EQ(pane(world.run("connect_sheet"))["chosen"]["since"], "days90");
  EXPECT_EQ(pane(world.run("log"))["empty"], "Nothing read yet.");
}

}  // namespace
}  // namespace yolt::window
