/*
 * Checks the memory settings pane: the JSON it answers with, the rule for showing a pause, the
 * reader of change requests, the date arithmetic behind a pause, and the commands that store a
 * change. The command tests run "memory_pane" or "memory_change" in a CommandWorld, then compare
 * the answer with what is left in its home: settings, grants, index, people and log. RebuildStarts
 * replaces the rebuild hook, so rebuilds are recorded instead of run; the last test installs the
 * real thread starter and waits for its log line. Tests that check local times fix the time zone
 * first.
 */
#include "yolt/window/settings/memory_pane.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_support.hpp"
#include "yolt/core/agents/grants.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/testing/calls.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/time_zone.hpp"
#include "yolt/window/startup/routing.hpp"

namespace yolt::window {
namespace {

using json::Value;
using testing::CommandWorld;

// The command tests depend on CommandWorld's clock standing at this same second: an hour's pause
// must be stored as 1700003600 and shown as 23:13 in UTC.
constexpr double kNow = 1'700'000'000.0;  // 2023-11-14T22:13:20Z

// The expected JSON is joined from pieces. This one opens the object and ends in a comma, so a
// case goes straight on with its "on" member.
const std::string kHead =
    R"({"lang":"en","remember":{"title":"Remember across calls","text":"Search your calls, who you met and what )"
    R"(is still to do, and a brief before a meeting with people Yolt knows. From your notes, on this PC."},)";
// A whole JSON value without a trailing comma; it fills "pause" when memory is on and no pause is
// running.
const std::string kMenu = R"({"kind":"menu","title":"Pause","choices":[{"id":"hour","title":"For an hour"},)"
                          R"({"id":"tomorrow","title":"Until tomorrow"},{"id":"resume","title":"Until I resume"}]})";
// Begins at "forget" and ends in a comma, because "voices" follows it in all three cases.
const std::string kConfirmAndFooter =
    R"("forget":"Forget everything…","confirm":{"title":"Forget everything Yolt remembers?",)"
    R"("message":"The index of your calls goes, and memory turns off. The notes stay.",)"
    R"("button":"Forget everything","cancel":"Cancel"},"footer":"Calls taken while paused stay out of memory. )"
    R"(Leave one call out from its notes; delete a call to forget it. Copies in old backups stay until those )"
    R"(backups go.",)";

// A finished call that names no one.
Meeting plain_call(std::string id) {
  Meeting m = yolt::testing::make_call(std::move(id), "Chat", DateTime{2023, 11, 1, 9});
  m.turns = std::vector<Turn>{yolt::testing::make_turn("Me", 0, 3, "the budget for spring")};
  return m;
}

// Returns void because ASSERT_TRUE needs that. A failed write marks the test as failed but leaves
// only this helper, not the test that called it.
void write_settings(const CommandWorld& world, const std::string& text) {
  ASSERT_TRUE(platform::write_whole_file(world.home.path() / "settings.json", text));
}

// A log that does not exist yet reads as empty text, so a test can poll it before the first line
// is written.
std::string log_of(const CommandWorld& world) {
  return platform::read_whole_file(world.home.path() / "yolt.log").value_or("");
}

// Every start of a rebuild the commands ask for.
struct RebuildStarts {
  // Shared with the hook, which holds its own reference: the list stays valid whichever of the
  // hook and this object goes first.
  std::shared_ptr<std::vector<platform::Path>> homes = std::make_shared<std::vector<platform::Path>>();
  explicit RebuildStarts(CommandWorld& world) {
    // The hook must be replaced before a command runs. It records the home and starts nothing, so
    // the size of the list is the number of rebuilds asked for.
    world.env->start_memory_rebuild = [homes = homes](platform::Path home, std::shared_ptr<const Clock>,
                                                      std::shared_ptr<std::mutex>) {
      homes->push_back(std::move(home));
    };
  }
};

// Compares whole answers as text, so the order of members, the escaping and the difference between
// null and a missing member all count. Every case gets a fresh world, and nothing carries over
// from one to the next.
TEST(MemoryPane, GoldenStates) {
  // The pause text shows a local time; without a fixed zone "23:13" would depend on the computer
  // running the test.
  const platform::ScopedTimeZone utc("UTC0");
  struct Case {
    const char* name;
    std::string settings;  // empty: no file
    bool person;
    std::string expected;
  };
  // The delimiter R"~( is needed where the text itself holds a bracket followed by a quote, as
  // after "(if you like": a plain raw string would end there.
  const std::vector<Case> cases = {
      {"empty home", "", false,
       kHead + R"("on":true,"pause_title":"Pause","pause":)" + kMenu + R"(,"memory":"Memory","rebuild":"Rebuild",)" +
           kConfirmAndFooter +
           R"("voices":{"title":"Voices Yolt knows","text":"Name a voice in your notes, and Yolt knows it next )"
           R"(time.","show":"Show people…","people":false},"calendar_ics":{"title":"Calendar",)"
           R"~("hint":"Your calendar (if you like)","brief_title":"Brief","value":""},"hour12":false})~"},
      {"off, whatever pause is stored", R"({"memory":false,"memoryPausedUntil":1700003600.0})", false,
       kHead + R"("on":false,"pause_title":"Pause","pause":null,"memory":"Memory","rebuild":null,)" +
           kConfirmAndFooter +
           R"("voices":{"title":"Voices Yolt knows","text":"Name a voice in your notes, and Yolt knows it next )"
           R"(time.","show":"Show people…","people":false},"calendar_ics":{"title":"Calendar",)"
           R"~("hint":"Your calendar (if you like)","brief_title":"Brief","value":""},"hour12":false})~"},
      {"paused for an hour, a person known, a calendar",
       R"({"memory":true,"memoryPausedUntil":1700003600.0,"calendarIcsUrl":"https://example.org/a \"b\".ics"})", true,
       kHead +
           R"("on":true,"pause_title":"Pause","pause":{"kind":"paused","until":{"kind":"text",)"
           R"("text":"Until Tue, Nov 14 at 23:13"},"resume":"Resume"},"memory":"Memory","rebuild":"Rebuild",)" +
           kConfirmAndFooter +
           R"("voices":{"title":"Voices Yolt knows","text":null,"show":"Show people…","people":true},)"
           R"~("calendar_ics":{"title":"Calendar","hint":"Your calendar (if you like)","brief_title":"Brief",)~"
           R"("value":"https://example.org/a \"b\".ics"},"hour12":false})"},
  };
  for (const auto& c : cases) {
    CommandWorld world;
    // With no text given the file is not created at all, which tests the defaults: memory on and
    // no pause.
    if (!c.settings.empty()) write_settings(world, c.settings);
    // One saved person changes two members of "voices": the hint becomes null and "people" becomes
    // true.
    if (c.person) {
      Stored ada;
      ada.id = "p1";
      ada.name = "Ada";
      ASSERT_TRUE(save_people(world.home.path(), {ada}));
    }
    const auto answer = world.run("memory_pane");
    EXPECT_TRUE(answer.ok) << c.name;
    EXPECT_EQ(answer.json, c.expected) << c.name;
  }
}

// Feeds stored ends straight to memory_pause_state. An end that is missing, past or exactly now
// gives the menu; one second ahead gives a pause. Very distant ends read as open: 3649 days ahead
// still shows a date, 3651 days no longer does.
TEST(MemoryPane, PauseRuleByStoredEnd) {
  const platform::ScopedTimeZone utc("UTC0");
  const auto words = qev::words::load_strings("yolt", "en");
  const DateText date = [](double at) { return fmt::format("<{}>", at); };
  // Reduces a state to one comparable text and checks the rest on the way: the resume label of a
  // pause, or the three choices of the menu. std::get throws if the state is neither, which fails
  // the test.
  const auto until_text = [&](std::optional<double> until) -> std::string {
    const auto state = memory_pause_state(words, until, kNow, date);
    if (const auto* paused = std::get_if<PauseState::Paused>(&state.state)) {
      EXPECT_EQ(paused->resume, "Resume");
      return std::get<TextRun::Plain>(paused->until.run).text;
    }
    EXPECT_EQ(std::get<PauseState::Menu>(state.state).choices.size(), 3u);
    return "menu";
  };
  const struct {
    std::optional<double> until;
    std::string shown;
  } cases[] = {
      {std::nullopt, "menu"},
      {kNow - 10, "menu"},
      {kNow, "menu"},
      {kNow + 1, "Until <1700000001>"},
      {pause_until_resumed, "Until you resume"},
      {64092211199.0, "Until you resume"},
      {kNow + 3651.0 * 86400, "Until you resume"},
      {kNow + 3649.0 * 86400, "Until <2015273600>"},
  };
  for (const auto& c : cases) EXPECT_EQ(until_text(c.until), c.shown) << c.until.value_or(-1);

  // The date is the local date and time, floored to the second.
  Yolt app;
  app.words = words;
  // 22:13:20 plus 59.9 seconds is 22:14:19.9, so the minute shown is 22:14.
  const auto pane = memory_pause_state(words, kNow + 59.9, kNow, date_time_text_closure(app));
  EXPECT_EQ(std::get<TextRun::Plain>(std::get<PauseState::Paused>(pane.state).until.run).text,
            "Until Tue, Nov 14 at 22:14");
}

// Turns each parsed change, or the reader's error, into one text so that accepted and refused
// requests share a table. The tag may stand after the other members, names are matched with their
// case, and a member the chosen change does not use is not checked: "resume" accepts a "pause" of
// "week".
TEST(MemoryChangeReader, ReadsTheFiveChangesAndRefusesTheRest) {
  const struct {
    const char* request;
    const char* result;  // the change read, or the reader's message
  } cases[] = {
      {R"({"change":"on","on":false})", "on false"},
      {R"({"on":true,"change":"on"})", "on true"},
      {R"({"change":"pause","pause":"tomorrow"})", "pause 1"},
      {R"({"change":"resume","pause":"week"})", "resume"},
      {R"({"change":"rebuild"})", "rebuild"},
      {R"({"change":"forgetEverything"})", "forgetEverything"},
      {R"({"change":"pause","pause":"week"})", "unknown variant `week`, expected one of `hour`, `tomorrow`, `resume`"},
      {R"({"change":"Pause","pause":"hour"})",
       "unknown variant `Pause`, expected one of `on`, `pause`, `resume`, `rebuild`, `forgetEverything`"},
      {R"({"pause":"hour"})", "missing field `change`"},
      {R"({"change":"on"})", "missing field `on`"},
      {R"({"change":"on","on":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"change":"pause"})", "missing field `pause`"},
      {R"({"change":7})", "invalid type: integer `7`, expected variant identifier"},
      {R"("rebuild")", "invalid type: string \"rebuild\", expected internally tagged enum MemoryChange"},
  };
  for (const auto& c : cases) {
    const auto read = read_memory_change(Value::parse(c.request));
    std::string got;
    if (!read) {
      got = read.error().message;
    } else if (const auto* on = std::get_if<MemoryChange::On>(&read->change)) {
      got = on->on ? "on true" : "on false";
    } else if (const auto* pause = std::get_if<MemoryChange::Pause>(&read->change)) {
      // Prints the enum's number, so "pause 1" in the table ties PauseChoice::tomorrow to the
      // value 1; reordering the enum breaks that row.
      got = "pause " + std::to_string(static_cast<int>(pause->pause));
    } else {
      // The last label is what remains after the other four types are ruled out. A new kind of
      // change would be reported as "forgetEverything" until it gets its own branch.
      got = std::holds_alternative<MemoryChange::Resume>(read->change)    ? "resume"
            : std::holds_alternative<MemoryChange::Rebuild>(read->change) ? "rebuild"
                                                                          : "forgetEverything";
    }
    EXPECT_EQ(got, c.result) << c.request;
  }
}

// Uses POSIX zone rules written out in full, so these cases need no zone database. The expected
// value is the first moment of the next local date, which is not necessarily 00:00.
TEST(MemoryPause, TomorrowStartsAtTheComingLocalMidnight) {
  const struct {
    const char* zone;
    double now;
    double expected;
  } cases[] = {
      // 2023-11-14 23:59:30 UTC: the midnight half a minute later.
      {"UTC0", 1'700'006'370.0, 1'700'006'400.0},
      // 00:01 local (UTC-5): the midnight almost a day later.
      {"EST5", 1'700'024'460.0, 1'700'110'800.0},
      // Clocks jump from 00:00 to 01:00 on Sunday 2024-03-10: 01:00 local
      // (05:00 UTC, the first hour that exists) from 2024-03-09 12:00 local.
      {"GAP5DST,M3.2.0/0,M11.1.0/1", 1'710'003'600.0, 1'710'046'800.0},
      // Clocks go back from 01:00 to 00:00 on 2024-11-03: the earlier midnight.
      {"GAP5DST,M3.2.0/0,M11.1.0/1", 1'730'563'200.0, 1'730'606'400.0},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so each row is computed under its own zone.
    const platform::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(tomorrow_start(c.now), c.expected) << c.zone << " " << c.now;
  }
  // An hour is plain addition of 3600 seconds, with no calendar involved.
  EXPECT_EQ(pause_end(PauseChoice::hour, kNow), 1'700'003'600.0);
  // A pause without a chosen end is still stored as a number. It is one second past the
  // 64092211199 that PauseRuleByStoredEnd expects to read as "Until you resume".
  EXPECT_EQ(pause_end(PauseChoice::resume, kNow), 64'092'211'200.0);
}

// Each zone's two changes of the year, from the first half hour of the
// 25-hour day and the last half hour before the 23-hour day, where a day of
// seconds lands on the wrong date; Santiago skips its midnight in September.
TEST(MemoryPause, TomorrowAndTodayStartOnTheLocalCalendarAcrossClockChanges) {
  // Berlin's 2024-10-27 runs from 1729980000 to 1730070000, which is 90000 seconds or 25 hours.
  // Adding 86400 to 00:30 gives 1730068200, still 23:30 on the same date, so the next day has to
  // be found through the calendar.
  const struct {
    const char* zone;
    const char* local;  // `now` as the wall shows it, for the failure message
    double now;
    double tomorrow;
    double today;
  } cases[] = {
      {"Europe/Berlin", "2024-10-27 00:30 +02", 1'729'981'800.0, 1'730'070'000.0, 1'729'980'000.0},
      {"Europe/Berlin", "2024-03-30 23:30 +01", 1'711'837'800.0, 1'711'839'600.0, 1'711'753'200.0},
      {"America/New_York", "2024-11-03 00:30 -04", 1'730'608'200.0, 1'730'696'400.0, 1'730'606'400.0},
      {"America/New_York", "2024-03-09 23:30 -05", 1'710'045'000.0, 1'710'046'800.0, 1'709'960'400.0},
      {"Australia/Sydney", "2024-04-07 00:30 +11", 1'712'410'200.0, 1'712'498'400.0, 1'712'408'400.0},
      {"Australia/Sydney", "2024-10-05 23:30 +10", 1'728'135'000.0, 1'728'136'800.0, 1'728'050'400.0},
      {"America/Santiago", "2024-04-06 00:30 -03", 1'712'374'200.0, 1'712'462'400.0, 1'712'372'400.0},
      // The 8th starts at 01:00 -03, half an hour after 23:30 -04.
      {"America/Santiago", "2024-09-07 23:30 -04", 1'725'766'200.0, 1'725'768'000.0, 1'725'681'600.0},
      {"America/Santiago", "2024-09-08 12:00 -03", 1'725'807'600.0, 1'725'850'800.0, 1'725'768'000.0},
  };
  for (const auto& c : cases) {
    const platform::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(tomorrow_start(c.now), c.tomorrow) << c.zone << " " << c.local;
    // Choosing "tomorrow" must end the pause at the very moment tomorrow_start gives, in all zones
    // of the table.
    EXPECT_EQ(pause_end(PauseChoice::tomorrow, c.now), c.tomorrow) << c.zone << " " << c.local;
    EXPECT_EQ(local_day_start(c.now), c.today) << c.zone << " " << c.local;
  }
}

// Follows one home through a series of changes, so the steps depend on their order: each looks at
// the settings left by the one before.
TEST(MemoryCommands, PauseAndResumeStoreTheEndOfThePause) {
  const platform::ScopedTimeZone utc("UTC0");
  CommandWorld world;
  RebuildStarts starts(world);
  // The word "change" occurs twice in a request: outside as the name of the command's argument,
  // inside as the tag that selects the kind of change.
  const auto change = [&](Value c) { return world.run("memory_change", {{"change", std::move(c)}}); };

  auto answer = change({{"change", "pause"}, {"pause", "hour"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(load_prefs(world.home.path()).memory_paused_until, 1'700'003'600.0);
  EXPECT_EQ(answer.value()["pause"]["until"]["text"], "Until Tue, Nov 14 at 23:13");

  answer = change({{"change", "pause"}, {"pause", "resume"}});
  EXPECT_EQ(load_prefs(world.home.path()).memory_paused_until, 64'092'211'200.0);
  EXPECT_EQ(answer.value()["pause"]["until"]["text"], "Until you resume");

  // An unknown member is ignored. The plain resume after it finds no pause left to end and still
  // succeeds.
  answer = change({{"change", "resume"}, {"extra", 1}});
  EXPECT_EQ(answer.value()["pause"]["kind"], "menu");
  answer = change({{"change", "resume"}});
  ASSERT_TRUE(answer.ok);
  // Resuming takes the key out of the file; it does not leave a past time or null behind.
  const auto file = platform::read_whole_file(world.home.path() / "settings.json").value_or("");
  EXPECT_EQ(file.find("memoryPausedUntil"), std::string::npos) << file;

  // A pause stored while memory is off shows once memory is on again.
  write_settings(world, R"({"memory":false})");
  // The answer hides the pause because memory is off, yet the end is saved; the next change brings
  // it to light.
  EXPECT_TRUE(change({{"change", "pause"}, {"pause", "hour"}}).value()["pause"].is_null());
  answer = change({{"change", "on"}, {"on", true}});
  EXPECT_EQ(answer.value()["pause"]["kind"], "paused");
  // Exactly one rebuild, from switching memory on. The pauses and resumes before it asked for
  // none.
  EXPECT_EQ(*starts.homes, std::vector<platform::Path>{world.home.path()});
}

// The switch lives in two places, the settings and the agents' grants, and both must follow it.
// The steps run off, rebuild while off, on, rebuild while on, and the recorded starts are checked
// in between.
TEST(MemoryCommands, SwitchOffAndOnKeepsTheAgentsCopyAndRebuildsOnlyWhenOn) {
  CommandWorld world;
  RebuildStarts starts(world);
  const auto home = world.home.path();
  ASSERT_TRUE(agents::save_grants(home, agents::AgentGrants{}, *world.clock));
  ASSERT_TRUE(create_meeting(home, plain_call("1700000000000-0000000a")));
  // The index has to exist beforehand, or the later checks that it is kept and then removed would
  // prove nothing.
  ASSERT_TRUE(ensure_memory_index(home, default_call_labels()));

  auto answer = world.run("memory_change", {{"change", {{"change", "on"}, {"on", false}}}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_FALSE(answer.value()["on"]);
  EXPECT_TRUE(answer.value()["pause"].is_null());
  EXPECT_TRUE(answer.value()["rebuild"].is_null());
  EXPECT_EQ(load_prefs(home).memory, false);
  EXPECT_FALSE(agents::load_grants(home).memory);
  EXPECT_TRUE(platform::path_exists(memory_index_path(home)));  // off leaves the index

  // Rebuild while off: the index goes and nothing is started.
  ASSERT_TRUE(world.run("memory_change", {{"change", {{"change", "rebuild"}}}}).ok);
  EXPECT_FALSE(platform::path_exists(memory_index_path(home)));
  EXPECT_TRUE(starts.homes->empty());

  answer = world.run("memory_change", {{"change", {{"change", "on"}, {"on", true}}}});
  EXPECT_TRUE(answer.value()["on"]);
  EXPECT_EQ(load_prefs(home).memory, true);  // written even though it is the default
  EXPECT_TRUE(agents::load_grants(home).memory);
  ASSERT_TRUE(world.run("memory_change", {{"change", {{"change", "rebuild"}}}}).ok);
  // One start for switching on and one for the explicit rebuild; the rebuild asked for while
  // memory was off added none.
  EXPECT_EQ(starts.homes->size(), 2u);
}

// Sets up what must go and what must stay before the command runs. The memory folder disappears
// and the switch turns off, while the saved people and the stored end of the pause survive.
TEST(MemoryCommands, ForgetEverythingWipesTheFolderAndTurnsMemoryOff) {
  CommandWorld world;
  RebuildStarts starts(world);
  const auto home = world.home.path();
  ASSERT_TRUE(forget_name(home, "Bob"));
  ASSERT_TRUE(ensure_memory_index(home, default_call_labels()));
  Stored ada;
  ada.id = "p1";
  ada.name = "Ada";
  ASSERT_TRUE(save_people(home, {ada}));
  write_settings(world, R"({"memoryPausedUntil":1700003600.0})");

  const auto answer = world.run("memory_change", {{"change", {{"change", "forgetEverything"}}}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_FALSE(answer.value()["on"]);
  EXPECT_FALSE(platform::path_exists(home / "memory"));
  const Prefs prefs = load_prefs(home);
  EXPECT_EQ(prefs.memory, false);
  EXPECT_EQ(prefs.memory_paused_until, 1'700'003'600.0);
  EXPECT_EQ(load_people(home).size(), 1u);
  // Compares the whole log, so a second line, or a line naming what was forgotten, would fail
  // here. The time comes from the world's clock.
  EXPECT_EQ(log_of(world), "2023-11-14T22:13:20Z memory forgot=everything\n");
  EXPECT_TRUE(starts.homes->empty());
}

// First come requests refused while reading the argument, then one that reads well but cannot be
// saved. Neither kind may leave a partial change or start a rebuild.
TEST(MemoryCommands, FailuresAnswerOneTextAndTouchNothingElse) {
  CommandWorld world;
  RebuildStarts starts(world);
  const auto home = world.home.path();
  const struct {
    Value args;
    const char* error;
  } refused[] = {
      {Value::object(), "command `memory_change`: missing argument `change`"},
      {{{"change", {{"change", "pause"}, {"pause", "week"}}}},
       "command `memory_change`: invalid argument `change`: unknown variant `week`, expected one of `hour`, "
       "`tomorrow`, `resume`"},
  };
  for (const auto& c : refused) {
    const auto answer = world.run("memory_change", c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value(), c.error);
  }
  // Refused requests must not even create the settings file.
  EXPECT_FALSE(platform::path_exists(home / "settings.json"));

  // settings.json can't be replaced: the save's text, and the agents' copy
  // of the switch is left as it was.
  ASSERT_TRUE(agents::save_grants(home, agents::AgentGrants{}, *world.clock));
  // A folder with something in it cannot be replaced by a file, so the save is certain to fail.
  std::filesystem::create_directories(home / "settings.json" / "in the way");
  const auto answer = world.run("memory_change", {{"change", {{"change", "on"}, {"on", false}}}});
  EXPECT_FALSE(answer.ok);
  // Looks for a fragment only, since the rest of the message depends on the operating system.
  EXPECT_NE(answer.json.find("os error"), std::string::npos) << answer.json;
  // Settings must be saved before the grants are touched: in the other order a failed save would
  // leave the two copies of the switch disagreeing.
  EXPECT_TRUE(agents::load_grants(home).memory);
  EXPECT_TRUE(starts.homes->empty());
}

// Runs the real rebuild, which the other tests replace with a recorder, and so has to wait for
// another thread.
TEST(MemoryCommands, SwitchingOnRebuildsTheIndexOnItsOwnThread) {
  CommandWorld world;
  world.env->start_memory_rebuild = start_memory_rebuild_thread;
  const auto home = world.home.path();
  // Memory starts off, so that the change below really switches it on.
  write_settings(world, R"({"memory":false})");
  ASSERT_TRUE(create_meeting(home, plain_call("1700000000000-0000000b")));

  ASSERT_TRUE(world.run("memory_change", {{"change", {{"change", "on"}, {"on", true}}}}).ok);
  // The answer does not wait; the rebuild's own log line says it is done.
  for (int i = 0; i < 1000 && log_of(world).find("memory indexed=1") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(log_of(world).find("memory indexed=1"), std::string::npos) << log_of(world);
  EXPECT_TRUE(platform::path_exists(memory_index_path(home)));
}

}  // namespace
}  // namespace yolt::window
