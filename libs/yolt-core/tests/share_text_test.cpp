/*
 * Exports a call view as Markdown notes, with or without the transcript, and as a plain
 * transcript, and compares the results byte for byte. One path starts from the fixture call and
 * goes through the same composing step as the page; the other builds small views by hand to reach
 * the empty cases. Headings are looked up in the table of words handed in, while the content of
 * the notes passes through unchanged.
 */
#include "yolt/core/notes/share_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "call_fixture.hpp"
#include "yolt/core/record/naming.hpp"

namespace yolt {
namespace {

// The tables are loaded once and live until the program ends, so the returned reference stays
// valid. Any code other than "fr" gives English.
const qev::words::Words& language(std::string_view code) {
  static const qev::words::Words en = qev::words::load_strings("yolt", "en");
  static const qev::words::Words fr = qev::words::load_strings("yolt", "fr");
  return code == "fr" ? fr : en;
}

// The fixture call as the call page shows it to Dana on 3 March.
CallView fixture_view(const qev::words::Words& words) {
  // Static because input.notes points into it.
  static const Meeting m = testing::fixture_call();
  // Speaker tags in the stored title are turned into names before the view is composed, so the
  // heading reads "Launch with Ana".
  const std::string title = rewrite_speaker_tags_for_call("", *m.voices, m.notes->title, words);
  CallViewInput input;
  input.title = title;
  input.date = "3 March";
  // The blanks are deliberate: the name must come out trimmed, as in "Dana, Friday".
  input.user_name = " Dana ";
  input.speakers = *m.voices;
  input.turns = *m.turns;
  input.notes = &*m.notes;
  // 730 seconds are 12 full minutes and 10 seconds, shown as 12 min.
  input.duration = 730;
  return compose_call_view(input, words);
}

// Ends without a line break. The transcript part starts with two, so joining them leaves one blank
// line between.
constexpr std::string_view kFixtureNotes =
    "# Launch with Ana\n"
    "\n"
    "3 March \u00B7 12 min\n"
    "Dana, [Ana](https://example.com/ana), Ben, Speaker 3\n"
    "\n"
    "## Budget\n"
    "- Ben checks the numbers\n"
    "  - ask Dana first\n"
    "\n"
    "## Summary\n"
    "- Open points\n"
    "\n"
    "## Decisions\n"
    "- Ship on Monday\n"
    "\n"
    "## Next steps\n"
    "- [ ] Check the numbers (Ben)\n"
    "- [x] Send the deck to Ana (Dana, Friday)\n"
    "- [ ] Book the room (Speaker 3)";

// The two blanks after each time are a Markdown line break, which keeps the spoken text on its own
// line under the name.
constexpr std::string_view kFixtureTranscript =
    "\n"
    "\n"
    "## Transcript\n"
    "\n"
    "**Ana** 0:05  \n"
    "we should ship (Ben: yes) it\n"
    "\n"
    "**Dana** 1:15  \n"
    "I can draft the notes\n"
    "\n"
    "**Speaker 3** 1:02:05  \n"
    "sounds good\n";

TEST(ShareText, TheFixtureCallsNotesAndTranscriptByteForByte) {
  const CallView view = fixture_view(language("en"));
  EXPECT_EQ(export_notes_markdown(view, language("en"), false), kFixtureNotes);
  EXPECT_EQ(export_notes_markdown(view, language("en"), true),
            std::string(kFixtureNotes) + std::string(kFixtureTranscript));
  // Hours appear only when needed: 1:15 stays short, while a turn after the first hour reads
  // 1:02:05.
  EXPECT_EQ(transcript_text(view),
            "[0:05] Ana: we should ship (Ben: yes) it\n"
            "\n"
            "[1:15] Dana: I can draft the notes\n"
            "\n"
            "[1:02:05] Speaker 3: sounds good\n");
}

TEST(ShareText, LayoutCases) {
  CallView weekly;
  weekly.title = "Weekly sync";
  weekly.date = "3 March";
  weekly.minutes = 12;
  weekly.people = {{"Ana", "https://example.com/ana"}, {"Ben", std::nullopt}};
  // Summary and decisions are empty here and their headings don't appear, because the view has a
  // section to show.
  weekly.notes = ViewNotes{{},
                           {Section{"Budget", {Item{"Fund the pilot", {"from Q3"}, 10.0}}}},
                           {},
                           {ViewAction{5.0, "Send the plan", "Ben", "Speaker 2", std::nullopt, false}}};

  CallView bare;  // no notes, no people, no lines
  bare.title = "Call";
  bare.date = "today";
  bare.minutes = 0;
  bare.source = "memo.m4a";

  CallView empty_summary = bare;
  // Notes that are present but empty differ from no notes at all: this view still gets a Summary
  // heading, the bare one above gets none.
  empty_summary.notes = ViewNotes{};

  struct Row {
    const char* what;
    CallView view;
    bool with_transcript;
    std::string markdown;
  };
  const Row rows[] = {
      {"the weekly sync", weekly, false,
       "# Weekly sync\n\n3 March \u00B7 12 min\n[Ana](https://example.com/ana), Ben\n\n## Budget\n- Fund the pilot\n"
       "  - from Q3\n\n## Next steps\n- [ ] Send the plan (Ben)"},
      {"a view without notes, transcript asked but no lines", bare, true,
       "# Call\n\ntoday \u00B7 0 min \u00B7 memo.m4a"},
      {"no sections and an empty summary", empty_summary, false,
       "# Call\n\ntoday \u00B7 0 min \u00B7 memo.m4a\n\n## Summary"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(export_notes_markdown(r.view, language("en"), r.with_transcript), r.markdown) << r.what;

  // With no lines the text is a single line break and not empty.
  EXPECT_EQ(transcript_text(bare), "\n");
}

TEST(ShareText, HeadingsComeFromTheBaseTableOrStayEnglish) {
  const std::string french = export_notes_markdown(fixture_view(language("fr")), language("fr"), true);
  for (std::string_view heading :
       {"\n## R\u00E9sum\u00E9\n", "\n## D\u00E9cisions\n", "\n## Prochaines \u00E9tapes\n", "\n## Transcription\n"}) {
    EXPECT_NE(french.find(heading), std::string::npos) << heading;
  }
  // Friday comes from the notes themselves, so it stays English among French headings.
  EXPECT_NE(french.find("(Dana, Friday)"), std::string::npos);

  // The first table translates Summary and the second one Decisions. Only the first counts for
  // headings, so Decisions stays English, as do the two headings found in neither.
  qev::words::Words partial{"xx", {{"Summary", "Sommaire"}}, {{"Decisions", "from the overlay"}}};
  const std::string text = export_notes_markdown(fixture_view(partial), partial, true);
  for (std::string_view heading : {"\n## Sommaire\n", "\n## Decisions\n", "\n## Next steps\n", "\n## Transcript\n"}) {
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  }
}

}  // namespace
}  // namespace yolt
