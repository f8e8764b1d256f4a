/*
 * Checks what a saved call turns into when it is shared or printed: the print sheet and its JSON,
 * the Markdown, chat and transcript texts, the length shown and the suggested file name.
 * ShareWorld writes the fixture calls into a temporary folder and points an app state at it. The
 * builders take that state and a call id, so a test first changes the saved call, the clock or the
 * hour style and builds afterwards. Expected share texts come from the lower-level text functions,
 * which leaves the choice between them as the thing under test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "share_calls.hpp"
#include "yolt/core/record/call_document.hpp"
#include "yolt/core/notes/share_text.hpp"
#include "yolt/core/share/chat.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/testing/time_zone.hpp"
#include "yolt/window/notes/call_page_view.hpp"
#include "yolt/window/notes/share_views.hpp"

namespace yolt::window {
namespace {

using namespace testing;
using namespace testing::share_fixture;

// The folder is declared before the app state, so it exists before the state names it and outlives
// it.
struct ShareWorld {
  platform::TempFolder home;
  Yolt app;
  ShareWorld() {
    write_share_calls(home.path());
    app.home = home.path();
    app.words = qev::words::load_strings("yolt", "en");
    // This is 44,600 seconds before the launch call starts at 1741044600, so a length measured to
    // the clock instead of to the call's end could not come out as 15 minutes.
    app.clock = std::make_shared<FakeClock>(1'741'000'000.0);
    app.clock24 = false;
  }
  // The id has to be one of the calls written above, because the loaded value is dereferenced at
  // once.
  CallDocument document(const char* id, std::string_view date) {
    return call_document_now(app, *load_meeting_with_asides(app.home, id), date);
  }
};

TEST(PrintSheet, WrittenInItsKeyOrder) {
  ShareWorld world;
  const auto sheet = build_print_sheet(world.app, notes_ready_id, true, a4_paper);
  ASSERT_TRUE(sheet);
  // The whole string is compared, so key order, number format and nulls count as much as the
  // values. The user's own entries carry a null colour. Ana and Dee both have colour 0, so a
  // colour does not identify one person. hour12 is the opposite of clock24, which is false here.
  EXPECT_EQ(write_print_sheet(*sheet),
            R"({"title":"Launch plan","at":1741044600.0,"minutes":"15 min","people":["Kim","Ana","Ben","Cy","Dee"],)"
            R"("with":"With %@","summary_title":"Summary","summary":["Ana wants to ship"],)"
            R"("decisions_title":"Decisions","decisions":["Ship on Monday"],"steps_title":"Next steps",)"
            R"("steps":[{"task":"Write the post","owner":"Kim","colour":null,"done":false},)"
            R"({"task":"Check the numbers","owner":"Cy","colour":2,"done":true},)"
            R"({"task":"Book the room","owner":"Dee","colour":0,"done":false}],"transcript_title":"Transcript",)"
            R"("transcript":[{"name":"Ana","colour":0,"clock":"0:05","text":"we ship \"today\""},)"
            R"({"name":"Kim","colour":null,"clock":"1:15","text":"agreed"},)"
            R"({"name":"Cy","colour":2,"clock":"2:10","text":"ok"}],"footer":"Notes by Yolt",)"
            R"("paper":[595.28,841.89],"hour12":true})");
}

TEST(PrintSheet, WithoutNotesOrTranscript) {
  ShareWorld world;
  world.app.clock24 = true;
  const auto sheet = build_print_sheet(world.app, notes_short_id, false, us_letter);
  ASSERT_TRUE(sheet);
  // 40 seconds hold no whole minute, and the sheet raises the 0 to 1.
  EXPECT_EQ(sheet->minutes, "1 min");  // 40 seconds
  EXPECT_EQ(sheet->people.size(), 5u);
  EXPECT_TRUE(sheet->summary.empty());
  EXPECT_TRUE(sheet->decisions.empty());
  EXPECT_TRUE(sheet->steps.empty());
  const std::string json = write_print_sheet(*sheet);
  EXPECT_NE(json.find(R"("transcript":[],)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("paper":[612.0,792.0],"hour12":false})"), std::string::npos) << json;
  // An id with no saved call gives no sheet at all, not an empty one.
  EXPECT_FALSE(build_print_sheet(world.app, "1740996930000-deadbeef", true, a4_paper));
}

TEST(PrintSheet, PaperFollowsTheMeasurementSystem) {
  EXPECT_EQ(paper_for(platform::MeasurementSystem::us), us_letter);
  EXPECT_EQ(paper_for(platform::MeasurementSystem::metric), a4_paper);
  // An unknown measurement system falls back to A4.
  EXPECT_EQ(paper_for(std::nullopt), a4_paper);
}

TEST(ShareText, ChoosesByStatusChatAndStyle) {
  ShareWorld world;
  const auto ready = world.document(notes_ready_id, "Mar 3");
  const auto failed = world.document(notes_failed_id, "Mar 3");
  const auto& words = world.app.words;
  // Chat text needs notes and a known style: style 5 gives nothing, and a missing style gives what
  // style 3 gives for this call. Without chat the style is ignored, and a call with no notes, or a
  // failed one, falls back to its transcript. A call still recording gives nothing either way.
  struct Case {
    const char* id;
    bool chat;
    std::optional<std::uint64_t> style;
    std::optional<std::string> want;
  } cases[] = {
      {notes_ready_id, true, 4, share::chat_text_for_style(ready, words, 4)},
      {notes_ready_id, true, 0, share::chat_text_for_style(ready, words, 0)},
      {notes_ready_id, true, 5, std::nullopt},
      {notes_ready_id, true, std::nullopt, share::chat_text_for_style(ready, words, 3)},  // the call's app
      {notes_ready_id, false, std::nullopt, export_notes_markdown(ready, words, true)},
      {notes_short_id, true, 4, std::nullopt},  // no notes
      {notes_short_id, false, std::nullopt, transcript_text(world.document(notes_short_id, "Mar 3"))},
      {notes_failed_id, false, 2, transcript_text(failed)},
      {notes_failed_id, true, 2, std::nullopt},
      {notes_recording_id, false, std::nullopt, std::nullopt},
      {notes_recording_id, true, 4, std::nullopt},
      {"1740996930000-deadbeef", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_share_text(world.app, c.id, "Mar 3", c.chat, c.style), c.want)
        << c.id << " chat " << c.chat << " style " << (c.style ? int(*c.style) : -1);
  }
  // The page's date and the user's name reach the text through the document.
  const auto markdown = build_share_text(world.app, notes_ready_id, "Monday, March 3", false, std::nullopt);
  ASSERT_TRUE(markdown);
  EXPECT_NE(markdown->find("Monday, March 3"), std::string::npos) << *markdown;
  EXPECT_NE(markdown->find("Kim"), std::string::npos) << *markdown;
}

// Every shape of one call shows its length by the same rule: to `endedAt`,
// or to the app's clock while the call has no end. The call list, the call
// page and the print sheet never show less than 1 minute; the Markdown and
// chat texts write the whole minutes as they are.
TEST(ShareText, LengthRunsToTheEndOrToTheClock) {
  const double start = 1741044600.0;  // 2025-03-03T23:30:00Z, the fixture's start
  // From 23:30:00 to 23:45:40 is 940 seconds, so 15 whole minutes, and the clock a year later is
  // ignored. With no end, 1,230 seconds give 20. A clock 90 seconds early gives -1, not -2,
  // because the division drops the fraction towards zero. An end five minutes early gives -5. The
  // rows raise both negative values to 1.
  struct Case {
    const char* what;
    std::optional<DateTime> ended;
    double now;
    const char* texts;  // Markdown and chat
    const char* rows;   // call list, call page, print sheet
  } cases[] = {
      {"ended", DateTime{2025, 3, 3, 23, 45, 40}, start + 86400 * 365.0, "15 min", "15 min"},
      {"no end", std::nullopt, start + 20 * 60 + 30, "20 min", "20 min"},
      {"no end, clock before the start", std::nullopt, start - 90, "-1 min", "1 min"},
      {"end before start", DateTime{2025, 3, 3, 23, 25, 0}, start + 3600, "-5 min", "1 min"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new world for each case keeps one case's saved end time out of the next.
    ShareWorld world;
    auto call = load_meeting(world.app.home, notes_ready_id);
    ASSERT_TRUE(call);
    call->ended_at = c.ended;
    // The builders get only the id, so the changed end has to be on disk before they run.
    ASSERT_TRUE(save_meeting(world.app.home, *call));
    world.app.clock = std::make_shared<FakeClock>(c.now);

    const std::string meta = std::string("Mar 3 \u00B7 ") + c.texts;
    const auto markdown = build_share_text(world.app, notes_ready_id, "Mar 3", false, std::nullopt);
    ASSERT_TRUE(markdown);
    // The Markdown line goes on with the call's app after the length, while the chat text below
    // ends its line there.
    EXPECT_NE(markdown->find("\n\n" + meta + " \u00B7 Discord\n"), std::string::npos) << *markdown;
    const auto chat = build_share_text(world.app, notes_ready_id, "Mar 3", true, 4);
    ASSERT_TRUE(chat);
    EXPECT_NE(chat->find(meta + "\n"), std::string::npos) << *chat;

    const auto sheet = build_print_sheet(world.app, notes_ready_id, false, a4_paper);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->minutes, c.rows);
    const auto page = build_call_view(world.app, notes_ready_id, true);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->minutes, c.rows);
    const CallsList list = build_calls_list(world.app);
    const auto row = std::ranges::find(list.rows, std::string(notes_ready_id), &CallListRow::id);
    // The row is dereferenced next, so the test must stop here if the list lacks the call.
    ASSERT_NE(row, list.rows.end());
    EXPECT_EQ(row->minutes, c.rows);
  }
}

TEST(ShareText, SuggestedFileNameUsesTheLocalStartDate) {
  ShareWorld world;
  const auto call = load_meeting_with_asides(world.app.home, notes_ready_id);
  ASSERT_TRUE(call);
  // 23:30 UTC on March 3 is already March 4 an hour east.
  {
    // The inner block ends this zone before UTC is set, so the two overrides never overlap. In
    // Berlin the call starts at 00:30 on March 4.
    platform::ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(suggested_file_name(*call, world.app.words, "md"), "Launch plan - 2025-03-04.md");
  }
  platform::ScopedTimeZone utc("UTC");
  EXPECT_EQ(suggested_file_name(*call, world.app.words, "pdf"), "Launch plan - 2025-03-03.pdf");
}

}  // namespace
}  // namespace yolt::window
