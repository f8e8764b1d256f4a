/*
 * Checks the calendar chain in the order data takes through it: time text and escapes, a whole
 * feed turned into sorted events, events joined with people and past calls into briefs, and briefs
 * written as JSON. The last tests cover the step before parsing, where a path or web address
 * becomes text or nothing. Times are offsets from one constant, kT, so an expected value can be
 * read as minutes and seconds around 09:04 UTC. The small builders fill in just the fields a test
 * needs and leave the rest at their defaults.
 */
#include "yolt/core/calendar/feed.hpp"
#include "yolt/core/calendar/answer.hpp"
#include "yolt/core/calendar/briefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "yolt/platform/testing/fake_program.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/testing/within.hpp"

namespace yolt {
namespace {

// 2024-03-05T09:04:00Z
constexpr std::int64_t kT = 1709629440;

// The body must end each of its lines itself; without a final line break, END:VEVENT would become
// part of the last property and the event would not close.
std::string event(std::string body) { return "BEGIN:VEVENT\r\n" + body + "END:VEVENT\r\n"; }

std::vector<CalendarEvent> parse(const std::string& text) { return parse_ics(text); }

TEST(Calendar, Times) {
  // The compact form may leave out the zone, the dashed form may not. An offset is taken off, so
  // 10:04 at +01:00 becomes 09:04 UTC. A fraction is dropped, but a dot needs a digit after it.
  // Days and hours that do not exist, such as 30 February or hour 25, give no value instead of
  // rolling over.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"20240305T090400Z", kT},
      {" 20240305T090400 ", kT},  // floating: taken as UTC
      {"20240305", kT - 240},     // a date: 09:00 UTC
      {"2024-03-05T10:04:00+01:00", kT},
      {"2024-03-05 09:04:00.75Z", kT},
      {"2024-03-05t09:04:00Z", kT},
      {"20240230T090000Z", std::nullopt},
      {"20240305T250000Z", std::nullopt},
      {"20240305T0904Z", std::nullopt},
      {"20240305T090400ZZ", std::nullopt},
      {"2024030", std::nullopt},
      {"2024-03-05T09:04:00", std::nullopt},
      {"2024-03-05T09:04:00.Z", std::nullopt},
      {"", std::nullopt},
  };
  // Streaming the text names the failing row, and EXPECT lets the other rows run.
  for (const auto& [text, seconds] : cases) EXPECT_EQ(parse_ics_time(text), seconds) << text;
}

TEST(Calendar, Unescape) {
  // Raw strings keep the backslashes as a feed would hold them. Both \n and \N become a line feed,
  // while an unknown escape such as \t stays as two characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(a\nb\Nc)", "a\nb\nc"},    {R"(x\, y\; z)", "x, y; z"}, {R"(back\\slash)", R"(back\slash)"},
      {R"(\\n)", "\\\n"},  // replaced in sequence: the escaped backslash does not protect the n
      {R"(plain\t)", R"(plain\t)"},
  };
  for (const auto& [text, out] : cases) EXPECT_EQ(unescape_ics(text), out) << text;
}

TEST(Calendar, EventsOfAFeed) {
  // The feed mixes both line endings, letter cases, a byte order mark and folded lines. A fold
  // loses its line break and one leading blank, so "Plan", "ning\, " and "q2" join before the
  // escape is resolved. The task and the summary outside any event must leave no trace.
  const std::string text =
      "\xEF\xBB\xBF"
      "BEGIN:VCALENDAR\r\n"
      "SUMMARY:outside any event\r\n" +
      event(
          "UID: u-1 \r\nSUMMARY:Plan\r\n ning\\, \r\n\tq2\r\nDTSTART;TZID=Europe/Berlin:20240305T090400\r\n"
          "DTEND:20240305T100400Z\r\nLOCATION:Room\\n1\r\nLOCATION: \r\n") +
      "begin:vevent\n"
      "summary:Second\n"
      "dtstart;value=date:20240305\n"
      "dtend:20240304T000000Z\n"
      "end:vevent\n" +
      event("SUMMARY:Same start as the first\r\nDTSTART:20240305T090400Z\r\n") + event("SUMMARY:No start\r\n") +
      event("DTSTART:20240305T090400Z\r\n") + event("SUMMARY:Emptied\r\nDTSTART:20240305T090400Z\r\nSUMMARY:\r\n") +
      "BEGIN:VTODO\r\nSUMMARY:A task\r\nDTSTART:20240305T090400Z\r\nEND:VTODO\r\n"
      "END:VCALENDAR";
  const auto events = parse(text);
  // Seven components shrink to three events: one has no start, one no summary, one has its summary
  // emptied by a later line, and the task is no event.
  ASSERT_EQ(events.size(), 3u);
  // The earliest start comes first although it stands second in the feed. Without a UID the id is
  // built from start and title, and an end before the start is replaced by the start plus 1800
  // seconds.
  EXPECT_EQ(events[0], (CalendarEvent{"1709629200-Second", "Second", {}, std::nullopt, kT - 240, kT - 240 + 1800}));
  // The TZID is not applied: 09:04 in Berlin is still read as 09:04 UTC. The later blank LOCATION
  // does not wipe the first one, unlike the emptied SUMMARY.
  EXPECT_EQ(events[1], (CalendarEvent{"u-1", "Planning, q2", {}, "Room\n1", kT, kT + 3600}));
  // Events with an equal start keep the order of the feed.
  EXPECT_EQ(events[2].title, "Same start as the first");
  EXPECT_EQ(events[2].end, kT + 1800);
}

TEST(Calendar, Attendees) {
  struct Case {
    const char* line;
    std::optional<Attendee> attendee;
  };
  const std::vector<Case> cases = {
      {R"(ATTENDEE;CN="Ana Lima";ROLE=REQ-PARTICIPANT:MAILTO:ana@example.org)",
       Attendee{"Ana Lima", "ana@example.org"}},
      {"ATTENDEE:mailto: bo@example.org ", Attendee{"bo", "bo@example.org"}},
      {"ATTENDEE:mailto:@example.org", Attendee{"", "@example.org"}},
      {"ATTENDEE;CN=Cy:urn:uuid:1", Attendee{"Cy", std::nullopt}},
      {"ATTENDEE:urn:uuid:1", std::nullopt},
      {"ATTENDEE;CN=\"\":Mailto:dee@example.org", std::nullopt},
      // Quoted values may hold ":" and ";": before the CN, and in it.
      {R"(ATTENDEE;SENT-BY="mailto:boss@example.org";CN=Eve:mailto:eve@example.org)",
       Attendee{"Eve", "eve@example.org"}},
      {R"(ATTENDEE;CN="Lima: Ana; Dr.":mailto:ana@example.org)", Attendee{"Lima: Ana; Dr.", "ana@example.org"}},
      {R"(ATTENDEE;cn=First;CN=Second\, Jr:mailto:x@example.org)", Attendee{"Second, Jr", "x@example.org"}},
      {R"(ATTENDEE;Cn=Odd:mailto:odd@example.org)", Attendee{"odd", "odd@example.org"}},
      {R"(ATTENDEE;CN="open:mailto:x@example.org)", std::nullopt},
  };
  for (const Case& c : cases) {
    // Summary and start are added because an event lacking either is dropped, which would hide the
    // attendee result. A rejected attendee must still leave its event in place.
    const auto events = parse(event(std::string(c.line) + "\r\nSUMMARY:S\r\nDTSTART:20240305T090400Z\r\n"));
    ASSERT_EQ(events.size(), 1u) << c.line;
    const auto& got = events[0].attendees;
    if (!c.attendee) {
      EXPECT_TRUE(got.empty()) << c.line;
    } else {
      EXPECT_EQ(got, std::vector<Attendee>{*c.attendee}) << c.line;
    }
  }
}

TEST(Calendar, NestedComponentsKeepTheirOwnLines) {
  // The alarm has its own summary and attendee, and a further component inside it. LOCATION comes
  // after END:VALARM to show that reading returns to the event once both inner levels are closed.
  const auto events =
      parse(event("SUMMARY:Review\r\nDTSTART:20240305T090400Z\r\nATTENDEE;CN=Ana:mailto:ana@example.org\r\n"
                  "BEGIN:VALARM\r\nACTION:EMAIL\r\nSUMMARY:Reminder: Review\r\nATTENDEE:mailto:me@example.org\r\n"
                  "BEGIN:X-INNER\r\nSUMMARY:deeper\r\nEND:X-INNER\r\nDESCRIPTION:x\r\nEND:VALARM\r\n"
                  "LOCATION:Room 2\r\n"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "Review");
  EXPECT_EQ(events[0].attendees, (std::vector<Attendee>{{"Ana", "ana@example.org"}}));
  EXPECT_EQ(events[0].location, "Room 2");

  // Components nested to the readers' depth limit drop the event.
  const auto nest = [](std::size_t levels) {
    // Begins and ends balance, so depth is the one thing that differs between the calls: 125 inner
    // levels are kept, 126 are not.
    std::string body = "SUMMARY:Deep\r\nDTSTART:20240305T090400Z\r\n";
    for (std::size_t i = 0; i < levels; ++i) body += "BEGIN:X\r\n";
    for (std::size_t i = 0; i < levels; ++i) body += "END:X\r\n";
    return event(body);
  };
  EXPECT_EQ(parse(nest(125)).size(), 1u);
  EXPECT_TRUE(parse(nest(126)).empty());
}

// Each part of the feed attacks one bound; the whole is parsed in one pass
// and what it keeps is capped.
TEST(Calendar, HostileFeedOfFiftyMegabytes) {
  std::string text = "BEGIN:VCALENDAR\n";
  // Reserving 52 MiB up front spares the many appends below from moving the text again and again.
  text.reserve(52u << 20);
  // One summary folded over 300,000 lines: longer than a line may be.
  text += "BEGIN:VEVENT\nDTSTART:20240305T090400Z\nSUMMARY:x";
  // Each fold adds six characters once joined, so the title would reach about 1.8 million; the
  // check below allows no title above 1000.
  for (int i = 0; i < 300'000; ++i) text += "\n folded";
  text += "\nEND:VEVENT\n";
  // Attendees beyond the cap.
  text += "BEGIN:VEVENT\nSUMMARY:Crowd\nDTSTART:20240305T090400Z\n";
  // The quoted name holds both separators, so each of these lines also needs the quote handling.
  for (int i = 0; i < 200'000; ++i) text += "ATTENDEE;CN=\"a;b:c\":mailto:p@example.org\n";
  text += "END:VEVENT\n";
  // Events beyond the cap.
  for (std::size_t i = 0; i < kMaxCalendarEvents + 50'000; ++i)
    text += "BEGIN:VEVENT\nSUMMARY:e\nDTSTART:20240101\nEND:VEVENT\n";
  // An unclosed quote, deep nesting, and one enormous line without a colon.
  text += "BEGIN:VEVENT\nSUMMARY;X=\"" + std::string(2u << 20, 'q') + "\nEND:VEVENT\n";
  text += "BEGIN:VEVENT\n";
  // None of these inner components is closed, so the single END:VEVENT does not match the
  // innermost one.
  for (int i = 0; i < 200'000; ++i) text += "BEGIN:X\n";
  text += "END:VEVENT\n";
  // Pads to exactly 50 MiB. The subtraction is unsigned, so everything added before must stay
  // below that size or the count would wrap.
  text += std::string((50u << 20) - text.size(), 'z');
  ASSERT_GE(text.size(), 50u << 20);

  const auto events = parse_ics(text);
  ASSERT_EQ(events.size(), kMaxCalendarEvents);
  // The crowd starts in March, after all the January events. Finding it in a full result shows
  // that the cap counts events in feed order, before sorting; capping after the sort would have
  // cut it.
  const auto crowd =
      std::find_if(events.begin(), events.end(), [](const CalendarEvent& e) { return e.title == "Crowd"; });
  ASSERT_NE(crowd, events.end());
  EXPECT_EQ(crowd->attendees.size(), kMaxAttendees);
  EXPECT_EQ(crowd->attendees[0], (Attendee{"a;b:c", "p@example.org"}));
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const CalendarEvent& e) { return e.title.size() > 1000; }));
  EXPECT_EQ(events.front().start, 1704099600);  // sorted: the 2024-01-01 events first

  // Beyond the bound a feed is not read at all.
  EXPECT_TRUE(parse_ics(std::string(kMaxCalendarBytes + 1, '\n')).empty());
}

// The title goes to the event, not to the notes, so a test can set both and see which one wins.
Meeting call(std::string id, std::vector<Voice> voices, std::optional<Notes> notes, std::optional<std::string> title) {
  Meeting m;
  m.id = std::move(id);
  m.voices = std::move(voices);
  m.notes = std::move(notes);
  m.event = std::move(title);
  return m;
}

// The done flag stays optional to let a test tell an unset flag from a plain false; the owner is
// left empty.
Notes notes(std::string title, std::vector<std::pair<std::string, std::optional<bool>>> actions) {
  Notes n;
  n.title = std::move(title);
  for (auto& [task, done] : actions) n.actions.push_back(Action{std::nullopt, std::nullopt, done, "", task});
  return n;
}

// Takes the person before the name, while Voice stores the name first. Both are optional strings,
// so a swap would compile unnoticed.
Voice voice(std::optional<std::string> person, std::optional<std::string> name) {
  return Voice{"Speaker 1", std::move(name), std::move(person), std::nullopt, std::nullopt, std::nullopt};
}

TEST(Calendar, BriefWindowEdges) {
  // If the fraction were kept, the event at 30 would be 29.1 seconds away and round to 0 minutes
  // instead of 1, and the one at -600 would fall out of the window.
  const double now = kT + 0.9;  // the fraction is dropped
  std::vector<CalendarEvent> events;
  for (std::int64_t offset : {-601, -600, -90, 29, 30, 90, 3600, 3601}) {
    events.push_back(CalendarEvent{"u", std::to_string(offset), {}, std::nullopt, kT + offset, kT + offset + 1800});
  }
  const auto briefs = build_upcoming_briefs(events, {}, {}, now, 3600);
  std::vector<std::pair<std::string, std::int64_t>> got;
  for (const Brief& b : briefs) got.emplace_back(b.title, b.minutes_until);
  // Both edges are inside the window: 600 seconds back and the given 3600 ahead. Minutes round to
  // the nearest, halves away from zero, so -90 seconds is -2 and 90 is 2.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{
                     {"-600", -10}, {"-90", -2}, {"29", 0}, {"30", 1}, {"90", 2}, {"3600", 60}}));
  // A clock that is not a number, or too large for whole seconds, gives no briefs.
  EXPECT_EQ(build_upcoming_briefs(events, {}, {}, NAN, 3600).size(), 0u);
  EXPECT_EQ(build_upcoming_briefs(events, {}, {}, 1e300, 3600).size(), 0u);
}

TEST(Calendar, KnownPeopleAndTheirCalls) {
  const std::vector<Stored> people = {{"P1", "Ana Lima", {}, 0, std::nullopt, {}},
                                      {"P2", "Bo", {}, 0, std::nullopt, {}},
                                      {"P3", "Ana", {}, 0, std::nullopt, {}}};
  // The order matters: earlier calls are taken as more recent. A voice belongs to a person by id
  // or by name regardless of case, but the trailing blank in c3 prevents a match.
  const std::vector<Meeting> calls = {
      call("c1", {voice("P1", std::nullopt)}, notes("", {{"a1", std::nullopt}, {"done", true}}), "Ignored"),
      call("c2", {voice(std::nullopt, "ANA LIMA")}, std::nullopt, "Sync"),
      call("c3", {voice(std::nullopt, "ana lima ")}, notes("Other", {}), std::nullopt),  // name differs
      call("c4", {voice("P1", std::nullopt)},
           notes("Old", {{"a2", false}, {"a1", std::nullopt}, {"a3", {}}, {"a4", {}}, {"a5", {}}, {"a6", {}}}), {}),
      call("c5", {voice("P2", std::nullopt)}, std::nullopt, std::nullopt),
      call("c6", {voice("P2", std::nullopt)}, std::nullopt, "Bo's call"),
  };
  const CalendarEvent planning{"u",
                               "Planning",
                               {{"ana", "ana@example.org"},      // contained in "ana lima"
                                {"", "@example.org"},            // no name: nobody
                                {"Dr. Bo Smith", std::nullopt},  // contains "bo"
                                {"ANA LIMA", std::nullopt}},     // P1 again: dropped
                               "Room",
                               kT,
                               kT + 1800};
  const auto briefs = build_upcoming_briefs(std::vector<CalendarEvent>{planning}, people, calls, kT, 3600);
  ASSERT_EQ(briefs.size(), 1u);
  const Brief& brief = briefs[0];
  EXPECT_EQ(brief.attendees, planning.attendees);
  // P3 equals "ana" exactly, yet P1 stands earlier in the list and takes the match. P1 has c1, c2
  // and c4; its last title is empty because the empty notes title of c1 beats the event. P2 skips
  // c5, which has no title at all, and takes the one from c6.
  EXPECT_EQ(brief.known_people, (std::vector<KnownPerson>{{"P1", "Ana Lima", 3, ""}, {"P2", "Bo", 2, "Bo's call"}}));
  // Actions follow the order of the calls. The finished one is left out, the repeated a1 appears
  // once, and a6 falls beyond the limit of five.
  EXPECT_EQ(brief.open_actions, (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5"}));

  // A missing email is written as null, while an empty name stays an empty string.
  EXPECT_EQ(briefs_json(briefs),
            R"([{"title":"Planning","starts_at":1709629440,"ends_at":1709631240,"minutes_until":0,"location":"Room",)"
            R"("attendees":[{"name":"ana","email":"ana@example.org"},{"name":"","email":"@example.org"},)"
            R"({"name":"Dr. Bo Smith","email":null},{"name":"ANA LIMA","email":null}],)"
            R"("known_people":[{"id":"P1","name":"Ana Lima","recent_calls":3,"last_call_title":""},)"
            R"({"id":"P2","name":"Bo","recent_calls":2,"last_call_title":"Bo's call"}],)"
            R"("open_actions":["a1","a2","a3","a4","a5"]}])");
  EXPECT_EQ(briefs_json({}), "[]");
}

TEST(Calendar, ReadingTheSource) {
  platform::TempFolder temp;
  // PATH holds the temporary folder alone, so an installed curl cannot be picked up and web reads
  // find no program until the fake one is created.
  const platform::MapEnvironment env{{"PATH", temp.path().string()}};
  std::ofstream(temp.path() / "cal.ics") << "BEGIN:VCALENDAR\r\n";
  std::ofstream(temp.path() / "bad.ics") << "BEGIN:\xFF\r\n";
  EXPECT_EQ(read_calendar_text((temp.path() / "cal.ics").string(), env), "BEGIN:VCALENDAR\r\n");
  // Invalid UTF-8 in a file gives no text at all, whereas in the web answer below the bad byte is
  // replaced by U+FFFD.
  EXPECT_EQ(read_calendar_text((temp.path() / "bad.ics").string(), env), std::nullopt);
  EXPECT_EQ(read_calendar_text((temp.path() / "none.ics").string(), env), std::nullopt);
  // Not on PATH: no text.
  EXPECT_EQ(read_calendar_text("https://example.org/cal.ics", env), std::nullopt);

  platform::FakeProgram curl(temp.path(), "curl");
  curl.answer(platform::FakeAnswer().prints("BEGIN:\xFF;x\n"));
  EXPECT_EQ(read_calendar_text("https://example.org/a b{1,2}.ics", env), "BEGIN:\xEF\xBF\xBD;x\n");
  const auto runs = curl.runs();
  ASSERT_EQ(runs.size(), 1u);
  // The address travels as one argument with its blank and braces unchanged; --globoff stops curl
  // from expanding {1,2} into two addresses. The size limit is 64 MiB in bytes.
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-fsSL", "--max-time", "5", "--max-filesize", "67108864",
                                                    "--globoff", "https://example.org/a b{1,2}.ics"}));
  // Output printed before a failing exit is discarded, so a cut-off feed is never parsed as a
  // whole one.
  curl.answer(platform::FakeAnswer().prints("partial").exits(22));
  EXPECT_EQ(read_calendar_text("http://example.org/cal.ics", env), std::nullopt);
  // A scheme in capitals is a file path.
  EXPECT_FALSE(is_web_calendar("HTTPS://example.org/cal.ics"));
  EXPECT_EQ(read_calendar_text("HTTPS://example.org/cal.ics", env), std::nullopt);
  // Still two runs: the address in capitals did not start curl.
  EXPECT_EQ(curl.runs().size(), 2u);
}

// A named pipe as the calendar once held `upcoming_briefs` at its open for
// ever; it, a device and a folder give no text at once, and a file over the
// limit is refused by its length (this one is sparse: nothing is on disk).
TEST(Calendar, ASourceThatIsNotARegularFileOrTooLargeGivesNoTextAtOnce) {
  platform::TempFolder temp;
  const platform::Path pipe = temp.path() / "pipe.ics", zero = temp.path() / "zero.ics",
                       large = temp.path() / "large.ics";
  // Opening a pipe for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The link has an ordinary name but leads to a device without end, so the kind of the target has
  // to count.
  std::filesystem::create_symlink("/dev/zero", zero);
  std::ofstream(large) << "BEGIN:VCALENDAR\r\n";
  // Sets the length to 16 GiB without writing the data.
  std::filesystem::resize_file(large, std::uint64_t{1} << 34);
  for (const platform::Path& source : {pipe, zero, large, temp.path()}) {
    SCOPED_TRACE(source.string());
    const auto text = platform::result_within(platform::kNeverBlocksLimit, [source] {
      return read_calendar_text(source.string(), platform::MapEnvironment{});
    });
    // There are two layers: the outer optional tells whether the read ended in time, the inner one
    // whether it gave text.
    ASSERT_TRUE(text) << "the read waited";
    EXPECT_EQ(*text, std::nullopt);
  }
}

}  // namespace
}  // namespace yolt
