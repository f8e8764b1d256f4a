/*
 * Checks the configuration text for an MCP client, the wording of agent errors and the access log.
 * Log lines are parsed one by one, so a damaged line costs itself and not its neighbours, and
 * agent_activity reduces the usable ones to a latest time for each grant.
 */
#include <gtest/gtest.h>

#include <string>

#include "yolt/core/agents/access_log.hpp"
#include "yolt/core/agents/date.hpp"
#include "yolt/core/agents/mcp.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::agents {
namespace {

TEST(AgentsMcp, ConfigurationGolden) {
  // Keys are sorted and backslashes doubled, but the slash in Yolt/bin stays bare, unlike in the
  // grants document.
  EXPECT_EQ(mcp_client_config("C:\\Program Files\\Yolt/bin\\yolt.exe", "yt_t\xC3\xA9"),
            "{\n"
            "  \"mcpServers\" : {\n"
            "    \"yolt\" : {\n"
            "      \"args\" : [\n"
            "        \"mcp\"\n"
            "      ],\n"
            "      \"command\" : \"C:\\\\Program Files\\\\Yolt/bin\\\\yolt.exe\",\n"
            "      \"env\" : {\n"
            "        \"YOLT_TOKEN\" : \"yt_t\xC3\xA9\"\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}");
  // The folder alone is compared: bin beside the given program, or a relative bin when there is no
  // program path.
  EXPECT_EQ(mcp_engine_path(platform::Path("/opt/yolt/yolt-window")).parent_path(), platform::Path("/opt/yolt/bin"));
  EXPECT_EQ(mcp_engine_path(std::nullopt).parent_path(), platform::Path("bin"));
}

TEST(AgentsMcp, ErrorTexts) {
  EXPECT_EQ(agent_error_text("bad_cursor"), "bad request");
  EXPECT_EQ(agent_error_text("needs_app"), "needs Yolt");
  for (const char* code : {"Paused", "unknown", ""}) EXPECT_FALSE(agent_error_text(code)) << code;
}

TEST(AgentsLog, ReadsEachUsableLine) {
  // Without a usable t and grant the line is dropped, while a wrong type in another field falls
  // back to its default. A numeric ok is false for zero and true for 2, and one entry that isn't
  // text empties meetings. Of two ok fields the first counts: "no" isn't a switch, so ok stays
  // true.
  struct Case {
    const char* line;
    std::optional<AgentLogEntry> want;
  } cases[] = {
      {R"({"t":"2024-01-01T00:00:00Z","grant":"g_1"})", AgentLogEntry{1704067200, "g_1", "", {}, true, {}}},
      {R"({"t":"2024-01-01T00:00:00Z","grant":"g_1","ok":0.0,"code":"off","tool":"x","meetings":["a","b"]})",
       AgentLogEntry{1704067200, "g_1", "x", {"a", "b"}, false, "off"}},
      {R"({"t":"2024-01-01T00:00:00Z","grant":"g_1","ok":2,"tool":3,"meetings":["a",1],"code":1})",
       AgentLogEntry{1704067200, "g_1", "", {}, true, {}}},
      {R"({"t":"2024-01-01T00:00:00Z","grant":"g_1","ok":"no","ok":false})",
       AgentLogEntry{1704067200, "g_1", "", {}, true, {}}},
      {R"({"t":"2024-01-01T00:00:00","grant":"g_1"})", std::nullopt},
      {R"({"t":"2024-01-01T00:00:00Z","grant":1})", std::nullopt},
      {R"(["t"])", std::nullopt},
      // Exponents of many digits: too large refuses the line, too small is 0.
      {R"({"t":"2024-01-01T00:00:00Z","grant":"g_1","ok":1e99999999999999999999})", std::nullopt},
      {R"({"t":"2024-01-01T00:00:00Z","grant":"g_1","ok":1e-99999999999999999999})",
       AgentLogEntry{1704067200, "g_1", "", {}, false, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_agent_log_entry(c.line), c.want) << c.line;
}

TEST(AgentsLog, SummaryOverADamagedLog) {
  platform::TempFolder home;
  EXPECT_TRUE(load_agent_log(home.path()).empty());
  ASSERT_TRUE(create_folders(home.path() / "agents"));
  // Four of the seven lines survive: the blank one, the one starting with a stray C3 and the cut
  // last one are lost, while a carriage return and a byte order mark do no harm.
  const std::string log =
      "{\"t\":\"2024-01-01T00:00:05Z\",\"grant\":\"g_\xC3\xA9\"}\r\n"
      "\n"
      "\xEF\xBB\xBF{\"t\":\"2024-01-01T00:00:09Z\",\"grant\":\"g_2\",\"ok\":false}\n"
      "\xC3({\"t\":\"2024-01-01T00:00:10Z\",\"grant\":\"g_2\"}\n"
      "{\"t\":\"2024-01-01T00:00:01Z\",\"grant\":\"g_e\xCC\x81\"}\n"
      "{\"t\":\"2024-01-01T00:00:03Z\",\"grant\":\"g_2\"}\n"
      "{\"t\":\"2024-01-01T00:00:07Z\",\"gra";
  ASSERT_TRUE(platform::write_whole_file(home.path() / "agents" / "log.jsonl", log));
  const auto entries = load_agent_log(home.path());
  ASSERT_EQ(entries.size(), 4u);
  // Entries come back in reverse file order, not by time: the last usable line is :03, though :09
  // is the latest.
  EXPECT_EQ(entries[0].grant, "g_2");
  EXPECT_EQ(entries[0].t, 1704067203);
  const double base = *parse_iso_time("2024-01-01T00:00:00Z");
  // The two spellings of é count as one grant, shown as in its last line, with :05 as the later of
  // :05 and :01. A call that failed counts too, which gives g_2 its :09.
  EXPECT_EQ(agent_activity(home.path()), (std::vector<GrantActivity>{{"g_2", base + 9}, {"g_e\xCC\x81", base + 5}}));
}

}  // namespace
}  // namespace yolt::agents
