// The agents pane, its sheets and their rules, read from a real data home.

#include "yolt/window/settings/agents_pane.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_support.hpp"
#include "yolt/core/agents/date.hpp"
#include "yolt/core/agents/grants.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/time_zone.hpp"

namespace yolt::window {
namespace {

using testing::CommandWorld;

constexpr double kNow = 1'700'000'000.0;  // 2023-11-14T22:13:20Z

std::string pane_json(const Yolt& app, double now = kNow) {
  std::string out;
  write_agents_pane(build_agents_pane(app, now), out);
  return out;
}

// since and expires stay unset, which the pane words as All calls and Until revoked.
agents::Grant grant(std::string id, std::string name, std::vector<std::string> scopes) {
  agents::Grant g;
  g.client.id = std::move(id);
  g.client.name = std::move(name);
  g.scopes = std::move(scopes);
  return g;
}

// Writes the whole log at once, over any earlier one, so a test passes all its lines in one
// string.
void write_log(const platform::Path& home, const std::string& lines) {
  ASSERT_TRUE(platform::make_folder(home / "agents"));
  ASSERT_TRUE(platform::write_whole_file(home / "agents" / "log.jsonl", lines));
}

// The text in more goes in just ahead of the closing brace, so it has to start with a comma.
std::string log_line(double t, std::string_view grant, std::string_view more = "") {
  return "{\"t\":\"" + agents::format_iso_time(t) + "\",\"grant\":\"" + std::string(grant) + "\"" + std::string(more) +
         "}\n";
}

// The goldens are compared as exact text, so key order and spacing count. This head opens the
// object and ends in a comma, kMenu is a complete value, and kPaneTail closes the object.
const std::string kPaneHead =
    R"({"lang":"en","title":"Agents","switch_title":"Let agents read your calls","switch_explain":"Agents on )"
    R"(this PC, like Claude, read your calls through Yolt: only what you allow each one, and never change them.",)";
const std::string kMenu = R"({"kind":"menu","title":"Pause","choices":[{"id":"hour","title":"For an hour"},)"
                          R"({"id":"tomorrow","title":"Until tomorrow"},{"id":"resume","title":"Until I resume"}]})";
const std::string kPaneTail =
    R"("connect":"Connect an agent…","log":"Access log…","footer":"Agents you connect usually send what they )"
    R"(read to their model's company. Yolt sends nothing itself. Programs on this PC that run as you can read )"
    R"(Yolt's folder; a grant only controls what they get through Yolt.","confirm_message":"It can't read your )"
    R"(calls any more. To connect it again, it needs a new key.","revoke":"Revoke","cancel":"Cancel",)"
    R"("hour12":false})";

// Covers a home with nothing saved, then one with the switch on, memory off, a pause running and
// two grants. The fixed zone makes the pause text come out as 23:13.
TEST(AgentsPane, GoldenStates) {
  const platform::ScopedTimeZone utc("UTC0");
  {
    CommandWorld world;
    EXPECT_EQ(pane_json(world.state()), kPaneHead + R"("on":false,"memory_off":null,"pause_title":"Pause","pause":)" +
                                            kMenu + R"(,"empty":"No agent connected yet.","grants":[],)" + kPaneTail);
  }
  {
    CommandWorld world;
    agents::AgentGrants doc;
    doc.on = true;
    doc.memory = false;
    doc.paused_until = kNow + 3600;
    // These four scopes show as the preset title Notes. The quotes in the name check escaping, in
    // the name itself and again inside the confirm question.
    doc.grants.push_back(grant("g_0000000a", "Claude \"code\"", {"meetings", "notes", "people", "commitments"}));
    // These two scopes match no preset, so they are listed by name in their stored order, people
    // before meetings. With since and expires set, the pane gives day runs that carry the raw time
    // and a style, not finished text.
    auto quotes = grant("g_0000000b", "Desk", {"people", "meetings"});
    quotes.since = 1'690'000'000.0;
    quotes.expires = 1'710'000'000.0;
    doc.grants.push_back(quotes);
    ASSERT_TRUE(agents::save_grants(world.home.path(), doc, *world.clock));
    // The age is taken from the newest line for the grant: 90 seconds make 1m, not the 2h of the
    // older line. Desk has no line and shows Not read yet.
    write_log(world.home.path(), log_line(kNow - 7200, "g_0000000a") + log_line(kNow - 90, "g_0000000a"));
    EXPECT_EQ(pane_json(world.state()),
              kPaneHead +
                  R"("on":true,"memory_off":"Memory is off: agents get nothing until it is on.",)"
                  R"("pause_title":"Pause","pause":{"kind":"paused","until":{"kind":"text",)"
                  R"("text":"Until Tue, Nov 14 at 23:13"},"resume":"Resume"},"empty":null,"grants":[)"
                  R"({"id":"g_0000000a","name":"Claude \"code\"","line":[{"kind":"text","text":"Notes"},)"
                  R"({"kind":"text","text":"All calls"},{"kind":"text","text":"Until revoked"},)"
                  R"({"kind":"text","text":"Last read 1m"}],"revoke":"Revoke","confirm":"Revoke Claude \"code\"?"},)"
                  R"({"id":"g_0000000b","name":"Desk","line":[{"kind":"text","text":"people, meetings"},)"
                  R"({"kind":"day","before":"Since ","after":"","at":1690000000.0,"style":"yMMMd"},)"
                  R"({"kind":"day","before":"Until ","after":"","at":1710000000.0,"style":"yMMMd"},)"
                  R"({"kind":"text","text":"Not read yet"}],"revoke":"Revoke","confirm":"Revoke Desk?"}],)" +
                  kPaneTail);
  }
}

// Memory is off in both rounds; with the switch off as well, the note has to stay away.
TEST(AgentsPane, MemoryNoteOnlyWhileOn) {
  for (const bool on : {true, false}) {
    CommandWorld world;
    agents::AgentGrants doc;
    doc.on = on;
    doc.memory = false;
    ASSERT_TRUE(agents::save_grants(world.home.path(), doc, *world.clock));
    EXPECT_EQ(build_agents_pane(world.state(), kNow).memory_off.has_value(), on);
  }
}

// The rows sit on both sides of the boundaries, as ages are cut down to whole units: 3,599 seconds
// give 59m and 86,399 give 23h. From 86,400, one day, the run carries a date, by weekday until
// 518,400, six days, and then by day and month. A time 30 seconds in the future reads as now.
TEST(AgentsPane, LastReadByAge) {
  const auto words = qev::words::load_strings("yolt", "en");
  // std::get throws when the run holds the other kind, so a plain run where a day is expected
  // fails the test.
  const auto text = [](const TextRun& run) { return std::get<TextRun::Plain>(run.run).text; };
  const auto style = [](const TextRun& run) { return std::get<TextRun::Day>(run.run).style; };
  const struct {
    double age;
    const char* shown;  // null: a dated run
    DateStyle style = DateStyle::weekday;
  } cases[] = {
      {-30, "Last read now"},  {59, "Last read now"},  {60, "Last read 1m"},
      {3599, "Last read 59m"}, {3600, "Last read 1h"}, {86399, "Last read 23h"},
      {86400, nullptr},        {518399, nullptr},      {518400, nullptr, DateStyle::day_month},
  };
  for (const auto& c : cases) {
    const auto run = last_read_run(words, kNow - c.age, kNow);
    if (c.shown) {
      EXPECT_EQ(text(run), c.shown) << c.age;
    } else {
      EXPECT_EQ(style(run), c.style) << c.age;
      EXPECT_EQ(std::get<TextRun::Day>(run.run).before, "Last read ") << c.age;
      EXPECT_EQ(std::get<TextRun::Day>(run.run).at, kNow - c.age) << c.age;
    }
  }
}

// It is the translation that is cut, not the source: the key is looked up first, and the text
// around its %@ becomes before and after. A translation without the placeholder goes whole into
// before, so no words are dropped.
TEST(AgentsPane, DayRunCutsAroundThePlaceholder) {
  qev::words::Words words;
  words.base = {{"Since %@", "Seit dem %@ an"}, {"Until %@", "Bis dann"}};
  const auto cut = [&](std::string_view source) {
    return std::get<TextRun::Day>(day_run(words, source, 5, DateStyle::weekday).run);
  };
  EXPECT_EQ(cut("Since %@").before, "Seit dem ");
  EXPECT_EQ(cut("Since %@").after, " an");
  EXPECT_EQ(cut("Until %@").before, "Bis dann");
  EXPECT_EQ(cut("Until %@").after, "");
}

// Whether a pause shows a date depends on how far its end lies from now, and not on the stored
// number. An end 3,649 days off is dated, one 3,651 days off reads Until you resume, and kResume
// itself is dated when seen from one day before.
TEST(AgentsPane, PauseRuleHasNoTestAtTheYear4001) {
  const auto words = qev::words::load_strings("yolt", "en");
  // Takes the place of a real formatter, so the outcome shows the rule and no date text.
  const DateText date = [](double) { return std::string("then"); };
  const auto shown = [&](std::optional<double> until, double now) {
    const auto state = agents_pause_state(words, until, now, date);
    if (const auto* paused = std::get_if<PauseState::Paused>(&state.state)) {
      return std::get<TextRun::Plain>(paused->until.run).text;
    }
    return std::string("menu");
  };
  constexpr double kResume = 64092211200.0;
  EXPECT_EQ(shown(std::nullopt, kNow), "menu");
  // An end equal to now counts as passed, so the menu is back.
  EXPECT_EQ(shown(kNow, kNow), "menu");
  EXPECT_EQ(shown(kNow + 3600, kNow), "Until then");
  EXPECT_EQ(shown(kResume, kNow), "Until you resume");
  EXPECT_EQ(shown(kNow + 3651.0 * 86400, kNow), "Until you resume");
  EXPECT_EQ(shown(kNow + 3649.0 * 86400, kNow), "Until then");
  // Near the year 4001 the stored end is a date like any other.
  EXPECT_EQ(shown(kResume, kResume - 86400), "Until then");
}

TEST(AgentsPane, TheSheetAndTheAnswerGolden) {
  const auto words = qev::words::load_strings("yolt", "en");
  std::string sheet;
  write_connect_sheet(build_connect_sheet(words), sheet);
  EXPECT_EQ(sheet,
            R"({"title":"Connect an agent","name":"Name","prompt":"Its name, like Claude","reads":"What it reads",)"
            R"("presets":[{"id":"notes","title":"Notes"},{"id":"quotes","title":"Notes and quotes"}],)"
            R"("calls":"Calls","since":[{"id":"days90","title":"From the last 90 days"},{"id":"all","title":"All"},)"
            R"({"id":"now","title":"From now on"}],"lasts_title":"For","lasts":[{"id":"days30","title":"30 days"},)"
            R"({"id":"days90","title":"90 days"},{"id":"always","title":"Until I revoke it"}],)"
            R"("chosen":{"preset":"notes","since":"days90","lasts":"days90"},"cancel":"Cancel",)"
            R"("connect":"Connect","key":"Its key, shown only this once: copy it now.",)"
            R"("claude":"In Claude Code, run in a terminal:","others":"In other apps that speak MCP, add to their )"
            R"(settings:","copy":"Copy","copied":"Copied","done":"Done"})");

  std::string answer;
  // The command path is bin/yolt in the folder of the given program: /opt/Yolt App/yolt-window
  // gives /opt/Yolt App/bin/yolt. It is quoted because of the space.
  write_connect_answer(connect_answer("yt_abc", platform::Path("/opt/Yolt App/yolt-window")), answer);
  // mcp_config is itself a JSON text carried as a string, so its quotes and line breaks appear
  // here as escapes.
  EXPECT_EQ(answer,
            R"({"token":"yt_abc","claude_code":"claude mcp add --scope user yolt -e YOLT_TOKEN=yt_abc -- )"
            R"(\"/opt/Yolt App/bin/yolt\" mcp","mcp_config":"{\n  \"mcpServers\" : {\n    \"yolt\" : {\n      )"
            R"(\"args\" : [\n        \"mcp\"\n      ],\n      \"command\" : \"/opt/Yolt App/bin/yolt\",\n      )"
            R"(\"env\" : {\n        \"YOLT_TOKEN\" : \"yt_abc\"\n      }\n    }\n  }\n}"})");
  // With no program path, the command falls back to the relative bin/yolt.
  EXPECT_EQ(connect_answer("t", std::nullopt).claude_code,
            "claude mcp add --scope user yolt -e YOLT_TOKEN=t -- \"bin/yolt\" mcp");
}

// The lines are written oldest first and must come out newest first, from kNow - 10 to kNow - 40.
// A refusal gets a reason for the code expired, while the unknown nope leaves a plain Refused.
TEST(AccessLog, RowsNamesRefusalsAndCalls) {
  CommandWorld world;
  const auto home = world.home.path();
  agents::AgentGrants doc;
  // g_00000000 is left out of the document, so its line has to read a revoked agent.
  doc.grants.push_back(grant("g_0000000a", "Claude", {"notes"}));
  ASSERT_TRUE(agents::save_grants(home, doc, *world.clock));
  Meeting call;
  call.id = "1700000000000-0000000a";
  call.app = "Chat";
  call.event = "Budget review";
  call.started_at = DateTime{2023, 11, 1, 9};
  ASSERT_TRUE(create_meeting(home, call));
  // The first line names one call twice around an id with no meeting: the titles keep the log's
  // order and the repeat, and the missing one reads a deleted call.
  write_log(home, log_line(kNow - 40, "g_0000000a",
                           R"(,"tool":"read","meetings":["1700000000000-0000000a","gone","1700000000000-0000000a"])") +
                      log_line(kNow - 30, "g_00000000", R"(,"ok":false)") +
                      log_line(kNow - 20, "g_0000000a", R"(,"ok":false,"code":"expired","tool":"search")") +
                      log_line(kNow - 10, "g_0000000a", R"(,"ok":false,"code":"nope")"));
  std::string out;
  write_access_log(build_access_log(world.state()), out);
  // The second row needs the ~ delimiter, as the bracket and quote after access ended would close
  // a plain raw string.
  EXPECT_EQ(out,
            R"({"lang":"en","title":"Access Log","empty":null,"rows":[)"
            R"({"who":"Claude","tool":"","at":1699999990.0,"refused":"Refused","calls":""},)"
            R"~({"who":"Claude","tool":"search","at":1699999980.0,"refused":"Refused (access ended)","calls":""},)~"
            R"({"who":"a revoked agent","tool":"","at":1699999970.0,"refused":"Refused","calls":""},)"
            R"({"who":"Claude","tool":"read","at":1699999960.0,"refused":null,)"
            R"("calls":"Budget review, a deleted call, Budget review"}],"done":"Done","hour12":false})");
}

TEST(AccessLog, EmptyAndBoundedToTheNewest) {
  CommandWorld world;
  const auto empty = build_access_log(world.state());
  EXPECT_EQ(empty.empty, "Nothing read yet.");
  EXPECT_TRUE(empty.rows.empty());

  std::string lines;
  // 600 lines one second apart against a bound of 500: the rows run from i = 599 down to i = 100,
  // and the oldest hundred are dropped.
  for (int i = 0; i < 600; ++i) lines += log_line(1'600'000'000.0 + i, "g_0000000a");
  write_log(world.home.path(), lines);
  const auto sheet = build_access_log(world.state());
  ASSERT_EQ(sheet.rows.size(), 500u);
  EXPECT_EQ(sheet.rows.front().at, 1'600'000'599.0);
  EXPECT_EQ(sheet.rows.back().at, 1'600'000'100.0);
  EXPECT_FALSE(sheet.empty);
}

// Blanks are cut at both ends and kept inside. They take in the tab and the no-break, ideographic
// and zero-width spaces but not the line feed, and a name with nothing left is nullopt. The lone
// byte C3 is broken UTF-8 and must come through unchanged.
TEST(AgentName, TrimsOnlyItsBlanks) {
  const struct {
    std::string typed;
    std::optional<std::string> name;
  } cases[] = {
      {"  Claude  ", "Claude"},
      {"   ", std::nullopt},
      {"\t\u00A0", std::nullopt},
      {"\u3000\u2000Zed\u200B\u202F\u205F\u1680", "Zed"},
      {"\n", "\n"},
      {" a b ", "a b"},
      {"\xC3 x", "\xC3 x"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_agent_name(c.typed), c.name) << c.typed;
}

}  // namespace
}  // namespace yolt::window
