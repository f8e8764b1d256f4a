// The calendar commands of the memory pane, through the framework's bridge:
// the source stored in settings.json, and the briefs read from a calendar
// file or fetched by curl (a fake program on the test's own PATH).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "settings/calendar_commands.hpp"
#include "command_support.hpp"
#include "yolt/core/calendar/feed.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/within.hpp"

namespace yolt::window {
namespace {

using json::Value;
using testing::CommandWorld;

// Each test builds a world with its own data home, stores a calendar source in its prefs, runs a
// command and checks the JSON that comes back. Event times are offsets from this constant, so the
// expected minutes and epoch seconds can be worked out by hand. The world's PATH decides which
// curl a web source runs. People and earlier calls must be saved before the command runs, since
// the briefs look them up in the same data home.
constexpr double kNow = 1'700'000'000.0;  // the world's clock

// Writes UTC, marked by the closing Z, so the text doesn't depend on the machine's time zone.
// 1'700'000'000 gives 20231114T221320Z; tm counts years from 1900 and months from 0, hence the two
// additions.
std::string ics_time(double at) {
  const std::time_t t = static_cast<std::time_t>(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

// The event lasts 1800 seconds. extra goes in right before END:VEVENT, so each line in it must
// bring its own CRLF.
std::string event(const std::string& title, double start, const std::string& extra = "") {
  return "BEGIN:VEVENT\r\nSUMMARY:" + title + "\r\nDTSTART:" + ics_time(start) + "\r\nDTEND:" + ics_time(start + 1800) +
         "\r\n" + extra + "END:VEVENT\r\n";
}

std::string calendar(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + events + "END:VCALENDAR\r\n";
}

// tools has to stay declared before curl and environment, whose initialisers use its path: members
// are built in declaration order. PATH holds that one folder, so a lookup through this environment
// finds the fake curl.
struct CalendarWorld : CommandWorld {
  platform::TempFolder tools;
  platform::FakeProgram curl{tools.path(), "curl"};
  platform::MapEnvironment environment{{"PATH", tools.path().string()}};

  CalendarWorld() {
    // The lambda keeps a pointer to this world, so the world must stay where it was built while
    // commands run.
    env->read_calendar = [this](std::string_view source) { return read_calendar_text(source, environment); };
  }
  const platform::Path& data() const { return home.path(); }
  // Writes the prefs directly, past the trimming in set_calendar_ics, so a test can store a blank
  // source. Loading first keeps the other settings. A failed ASSERT ends this helper but not the
  // test that called it.
  void source(const std::string& text) {
    Prefs prefs = load_prefs(data());
    prefs.calendar_ics_url = text;
    ASSERT_TRUE(save_prefs(data(), prefs, *clock));
  }
  platform::Path calendar_file(const std::string& text) {
    const auto path = data() / "cal.ics";
    EXPECT_TRUE(platform::write_whole_file(path, text));
    return path;
  }
  std::vector<std::string> titles(Value args = Value::object()) {
    const auto answer = run("upcoming_briefs", std::move(args));
    EXPECT_TRUE(answer.ok) << answer.json;
    std::vector<std::string> out;
    for (const auto& brief : answer.value()) out.push_back(brief["title"]);
    return out;
  }
};

TEST(SetCalendarIcs, StoresTheTrimmedSourceOrClearsIt) {
  // One world serves the three cases in turn, so the blank source has to clear the address stored
  // by the case before it.
  CalendarWorld world;
  const struct {
    const char* source;
    const char* answer;
    std::optional<std::string> stored;
  } cases[] = {
      {"  /home/me/cal.ics \t", R"("/home/me/cal.ics")", "/home/me/cal.ics"},
      {"https://example.org/a \"b\".ics", R"("https://example.org/a \"b\".ics")", "https://example.org/a \"b\".ics"},
      {" \t\n ", "null", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(world.run("set_calendar_ics", {{"source", c.source}}).json, c.answer) << c.source;
    EXPECT_EQ(load_prefs(world.data()).calendar_ics_url, c.stored) << c.source;
  }
  const auto bytes = platform::read_whole_file(world.data() / "settings.json").value();
  EXPECT_THAT(bytes, ::testing::Not(::testing::HasSubstr("calendarIcsUrl")));

  // The source becomes a path or an argument: a NUL is refused, nothing stored.
  EXPECT_FALSE(world.run("set_calendar_ics", {{"source", std::string("a\0b", 3)}}).ok);
  // The last case left the store empty, so a value found here could come from the refused call
  // alone. The length 3 in that call keeps the string from ending at its NUL.
  EXPECT_FALSE(load_prefs(world.data()).calendar_ics_url);
}

TEST(UpcomingBriefs, TheWindowAndTheHorizon) {
  CalendarWorld world;
  // Events stand just either side of each limit: 11 and 9 minutes ago for how long a started event
  // still counts, 59 and 61 minutes for the default horizon, 23 and 25 hours for the longest one.
  world.source(world
                   .calendar_file(calendar(event("began 11 min ago", kNow - 660) +
                                           event("began 9 min ago", kNow - 540) + event("in 4 min", kNow + 240) +
                                           event("in 59 min", kNow + 3540) + event("in 61 min", kNow + 3660) +
                                           event("in 23 h", kNow + 23 * 3600) + event("in 25 h", kNow + 25 * 3600)))
                   .string());
  const std::vector<std::string> short_ones = {"began 9 min ago", "in 4 min"};
  const std::vector<std::string> hour = {"began 9 min ago", "in 4 min", "in 59 min"};
  const std::vector<std::string> day = {"began 9 min ago", "in 4 min", "in 59 min", "in 61 min", "in 23 h"};
  EXPECT_EQ(world.titles(), hour);
  EXPECT_EQ(world.titles({{"horizonMinutes", nullptr}}), hour);
  EXPECT_EQ(world.titles({{"horizon_minutes", 2000}}), hour);  // not the key: the default
  // A horizon of 0 still lets in the event 4 minutes ahead, so small values are raised to a
  // minimum.
  EXPECT_EQ(world.titles({{"horizonMinutes", 0}}), short_ones);
  // 2000 minutes would reach the event at 25 hours, which is 1500 minutes away. It stays out
  // because the horizon is capped, and the answer is the same as for 1440.
  EXPECT_EQ(world.titles({{"horizonMinutes", 2000}}), day);
  EXPECT_EQ(world.titles({{"horizonMinutes", 1440}}), day);

  const auto began = world.run("upcoming_briefs").value()[0];
  EXPECT_EQ(began["minutes_until"], -9);

  // Values that are too small or too large are brought into range, but a negative one fails the
  // command.
  const auto negative = world.run("upcoming_briefs", {{"horizonMinutes", -1}});
  EXPECT_FALSE(negative.ok);
  EXPECT_THAT(negative.value().get<std::string>(),
              ::testing::StartsWith("command `upcoming_briefs`: invalid argument `horizonMinutes`"));
}

TEST(UpcomingBriefs, GoldenBriefWithAKnownPerson) {
  CalendarWorld world;
  Stored ada;
  // She is stored without an address, so the name in the attendee's CN is what ties her to the
  // event. The id P1 ties her to the voice in the call below.
  ada.id = "P1";
  ada.name = "Ada Byron";
  ASSERT_TRUE(save_people(world.data(), {ada}));
  Meeting m;
  m.id = "1699990000000-0000abcd";
  m.app = "Chat";
  m.started_at = DateTime{2023, 11, 14, 19};
  m.status = MeetingStatus::ready;
  Voice v;
  v.label = "Speaker 1";
  v.person = "P1";
  m.voices = std::vector<Voice>{v};
  Notes notes;
  notes.title = "Planning";
  notes.actions = {{std::nullopt, std::nullopt, std::nullopt, "Speaker 1", "send the deck"},
                   {std::nullopt, std::nullopt, true, "Me", "done already"}};
  m.notes = notes;
  ASSERT_TRUE(create_meeting(world.data(), m));
  // The second attendee has no CN, so the name becomes the part of the address before the @.
  world.source(world
                   .calendar_file(calendar(event("Review", kNow + 1200,
                                                 "LOCATION:Room 2\r\nATTENDEE;CN=Ada Byron:mailto:ada@example.com\r\n"
                                                 "ATTENDEE:MAILTO:bo@example.com\r\n")))
                   .string());
  // starts_at is 1'700'000'000 + 1200, ends_at is 1800 later, and 1200 / 60 gives 20 minutes.
  // Comparing one string pins the key order too.
  EXPECT_EQ(world.run("upcoming_briefs").json,
            R"([{"title":"Review","starts_at":1700001200,"ends_at":1700003000,"minutes_until":20,)"
            R"("location":"Room 2","attendees":[{"name":"Ada Byron","email":"ada@example.com"},)"
            R"({"name":"bo","email":"bo@example.com"}],"known_people":[{"id":"P1","name":"Ada Byron",)"
            R"("recent_calls":1,"last_call_title":"Planning"}],"open_actions":["send the deck"]}])");
}

// A left-out call is in no brief: not its title, not its actions, and it
// takes none of the forty places of the history.
TEST(UpcomingBriefs, LeftOutCallsAreNotInTheBriefs) {
  CalendarWorld world;
  Stored ada;
  ada.id = "P1";
  ada.name = "Ada Byron";
  ASSERT_TRUE(save_people(world.data(), {ada}));
  const auto call = [&](std::int64_t ms, const char* title, const char* action, bool left_out) {
    Meeting m;
    m.id = fmt::format("{}-0000abcd", ms);
    m.app = "Chat";
    m.started_at = DateTime{2023, 11, 14, 19};
    m.status = MeetingStatus::ready;
    if (left_out) m.left_out = true;
    Voice v;
    v.label = "Speaker 1";
    v.person = "P1";
    m.voices = std::vector<Voice>{v};
    Notes notes;
    notes.title = title;
    notes.actions = {{std::nullopt, std::nullopt, std::nullopt, "Speaker 1", action}};
    m.notes = notes;
    ASSERT_TRUE(create_meeting(world.data(), m));
  };
  // Fills the forty places exactly, with ids a second apart. If the left-out call with its later
  // id took a place, recent_calls would drop to 39.
  for (std::int64_t n = 0; n < 40; ++n) call(1'699'000'000'000 + n * 1000, "Planning", "send the deck", false);
  call(1'699'990'000'000, "Private", "keep it quiet", true);
  world.source(
      world.calendar_file(calendar(event("Review", kNow + 1200, "ATTENDEE;CN=Ada Byron:mailto:a@b.c\r\n"))).string());
  const auto brief = world.run("upcoming_briefs").value()[0];
  EXPECT_EQ(brief["known_people"][0]["last_call_title"], "Planning");
  EXPECT_EQ(brief["known_people"][0]["recent_calls"], 40);
  // Forty calls carry this action, yet it is listed once.
  EXPECT_EQ(brief["open_actions"], Value::parse(R"(["send the deck"])"));
}

TEST(UpcomingBriefs, EmptyWhenThereIsNothingToRead) {
  CalendarWorld world;
  EXPECT_EQ(world.run("upcoming_briefs").json, "[]");  // no source
  // Stored untrimmed, so the reading side has to treat a blank source as none.
  world.source("   ");
  EXPECT_EQ(world.run("upcoming_briefs").json, "[]");
  world.source((world.data() / "missing.ics").string());
  EXPECT_EQ(world.run("upcoming_briefs").json, "[]");
  world.source(world.calendar_file("BEGIN:VCALENDAR\r\nSUMMARY:\xff\r\n").string());  // not UTF-8
  EXPECT_EQ(world.run("upcoming_briefs").json, "[]");
  world.source("HTTPS://example.org/cal.ics");  // a file path, not fetched
  EXPECT_EQ(world.run("upcoming_briefs").json, "[]");
  EXPECT_TRUE(world.curl.runs().empty());
}

// A named pipe as the calendar, or as people.json, once held the command at
// its open for ever: the first gives no briefs, the second no known people.
TEST(UpcomingBriefs, APipeAsTheCalendarOrAsPeopleIsNotWaitedFor) {
  CalendarWorld world;
  const platform::Path pipe = world.data() / "pipe.ics";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((world.data() / "people.json").c_str(), 0600), 0);
  const std::string calendar_path =
      world.calendar_file(calendar(event("Sync", kNow + 600, "ATTENDEE;CN=Ana:mailto:ana@example.org\r\n"))).string();

  CalendarWorld* at = &world;
  // Both runs share one time limit. If it passes, answers is empty, so it is asserted before it is
  // read.
  const auto answers = platform::result_within(platform::kNeverBlocksLimit, [at, pipe, calendar_path] {
    at->source(pipe.string());
    const std::string from_pipe = at->run("upcoming_briefs").json;
    at->source(calendar_path);
    return std::pair{from_pipe, at->run("upcoming_briefs").value()};
  });
  ASSERT_TRUE(answers) << "the command waited";
  EXPECT_EQ(answers->first, "[]");
  ASSERT_EQ(answers->second.size(), 1u);
  EXPECT_EQ(answers->second[0]["title"], "Sync");
  EXPECT_TRUE(answers->second[0]["known_people"].empty());
}

TEST(UpcomingBriefs, AWebCalendarIsFetchedByCurl) {
  CalendarWorld world;
  // A shell would act on the &, the space and the $(x), so getting the address back whole shows
  // that it was passed on as it is.
  const std::string address = "https://example.org/cal.ics?a=1&b=[2] $(x)";
  world.source(address);
  world.curl.answer(platform::FakeAnswer().prints(calendar(event("Standup", kNow + 600))));
  EXPECT_EQ(world.titles(), std::vector<std::string>{"Standup"});
  const auto runs = world.curl.runs();
  ASSERT_EQ(runs.size(), 1u);
  // -f turns an HTTP error status into a failed exit, -L follows redirects, and --max-time ends
  // the transfer after 5 seconds. IsSupersetOf ignores order, so the place of the address is
  // checked separately.
  EXPECT_THAT(runs[0].args, ::testing::IsSupersetOf({"-fsSL", "--max-time", "5"}));
  EXPECT_EQ(runs[0].args.back(), address);  // one argument, no shell

  // 6 is curl's exit code for a host it couldn't resolve. A failed fetch ends as an empty list.
  world.curl.answer(platform::FakeAnswer().complains("could not resolve").exits(6));
  EXPECT_EQ(world.run("upcoming_briefs").json, "[]");
}

}  // namespace
}  // namespace yolt::window
