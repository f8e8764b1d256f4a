/*
 * Pins how a call becomes a Markdown notes file, from the quoting of single values up to the bytes
 * on disk. The small text rules are checked by tables; the body tests then spell out whole files.
 * The write tests compare the disk with a fresh notes_file_body of the same call, so they check
 * placing and replacing, and the layout itself is fixed by the body tests. Each write goes into a
 * TempFolder created by its own test or loop round, so no test depends on what another left
 * behind.
 */
#include "yolt/core/notes/notes_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_fixture.hpp"
#include "library_support.hpp"
#include "yolt/core/testing/calls.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using testing::names_in;

// The result is quoted even for plain and empty values. A backslash or quote gains a backslash,
// and a line feed becomes one blank. Nothing is trimmed, so the line feed that ends
// "two\nlines\r\n" survives as a blank before the closing quote.
TEST(NotesFile, FrontMatterQuoting) {
  struct Row {
    std::string value, quoted;
  };
  const Row rows[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\notes", "\"C:\\\\notes\""},
      {"\\\"", "\"\\\\\\\"\""},  // the backslash first, then the quote
      {"key: value", "\"key: value\""},
      {"two\nlines\r\n", "\"two lines\r \""},  // carriage returns stay
      {"caf\u00E9 \u65E5", "\"caf\u00E9 \u65E5\""},
  };
  for (const Row& r : rows) EXPECT_EQ(quote_front_matter(r.value), r.quoted) << r.value;
}

// ASCII letters and digits are kept, in lower case; a run of separators, Unicode blanks included,
// becomes one dash, and dashes at either end go. Other characters vanish without a dash, so
// "Überblick Q²" gives "berblick-q". When nothing is left, the slug is "call-notes".
TEST(NotesFile, Slugs) {
  struct Row {
    std::string title, slug;
  };
  // Longer than the limit of 56 characters. Cutting comes before the trimming of dashes: 55
  // letters and " tail" are cut to 55 letters and a dash, and then the dash goes.
  const std::string eighty(80, 'A');
  const Row rows[] = {
      {"Q3 planning: budget & hiring", "q3-planning-budget-hiring"},
      {"Weekly sync ...  ", "weekly-sync"},
      {"--a--b--", "a-b"},
      {"a.b_c/d:e-f", "a-b-c-d-e-f"},
      {"a \u00FC b", "a-b"},  // a left-out letter does not break the run of separators
      {"\u00DCberblick Q\u00B2", "berblick-q"},
      {"\u65E5\u672C\u8A9E", "call-notes"},
      {"", "call-notes"},
      {" - . ", "call-notes"},
      {"Tab\tand\u3000ideographic\u00A0spaces", "tab-and-ideographic-spaces"},
      {eighty, std::string(56, 'a')},
      {std::string(55, 'b') + " tail", std::string(55, 'b')},  // the dash that crossed the limit goes too
      {"a\xFF"
       "b",
       "ab"},
  };
  for (const Row& r : rows) EXPECT_EQ(notes_file_slug(r.title), r.slug) << r.title;
}

// A call without notes, so its title has to come from elsewhere. The expected texts below repeat
// this id and start time.
Meeting bare_call() { return testing::make_call("1740996930000-0badf00d", "", DateTime{2025, 3, 3, 10, 15, 30}); }

TEST(NotesFile, BodyOfACallWithNotes) {
  Meeting m = testing::fixture_call();
  // An empty model still gets its line, unlike the blank app in the next test, which gets none.
  m.model = "";
  // A voice with a blank name is left out of the participants, while " Cy " is listed trimmed.
  m.voices->push_back(testing::make_voice("Speaker 4", "  "));
  m.voices->push_back(testing::make_voice("Speaker 5", " Cy "));
  m.scratchpad = "  my own line \n";
  // Compared as a whole, so blank lines count too. A blank section heading keeps its "##" line,
  // details are indented by two blanks, and each action shows its box, then the task, the owner in
  // parentheses and the deadline.
  EXPECT_EQ(notes_file_body(m),
            "---\n"
            "id: \"1740996930000-0badf00d\"\n"
            "title: \"Launch with [Speaker 1]\"\n"
            "date: 2025-03-03\n"
            "started_at: \"2025-03-03T10:15:30+00:00\"\n"
            "app: \"Video Call\"\n"
            "model: \"\"\n"
            "participants:\n"
            "  - \"Ana\"\n"
            "  - \"Ben\"\n"
            "  - \"Cy\"\n"
            "source: yolt\n"
            "---\n"
            "\n"
            "# Launch with [Speaker 1]\n"
            "\n"
            "## Budget\n"
            "\n"
            "- Speaker 2 checks the numbers\n"
            "  - ask [me] first\n"
            "\n"
            "##  \n"
            "\n"
            "- Open points\n"
            "\n"
            "## Decisions\n"
            "\n"
            "- Ship on Monday\n"
            "\n"
            "## Next steps\n"
            "\n"
            "- [ ] Check the numbers (Speaker 2)\n"
            "- [x] Send the deck to [speaker 1] (Me) [due: Friday ]\n"
            "- [ ] Book the room ([speaker 3])\n"
            "\n"
            "## My notes\n"
            "\n"
            "my own line\n");
  // The slug is made from the title in the body; its brackets are dropped, and the date goes in
  // front.
  EXPECT_EQ(notes_file_name(m), "2025-03-03-launch-with-speaker-1.md");
}

TEST(NotesFile, BodyOfABareCall) {
  Meeting m = bare_call();
  m.app = "  ";
  // A scratchpad of white space alone must not open a "My notes" block.
  m.scratchpad = " \n ";
  EXPECT_EQ(notes_file_body(m),
            "---\n"
            "id: \"1740996930000-0badf00d\"\n"
            "title: \"Call Notes\"\n"
            "date: 2025-03-03\n"
            "started_at: \"2025-03-03T10:15:30+00:00\"\n"
            "source: yolt\n"
            "---\n"
            "\n"
            "# Call Notes\n"
            "\n");
  EXPECT_EQ(notes_file_name(m), "2025-03-03-call-notes.md");

  // Summary lines stand without a heading, an empty summary writes nothing;
  // an action without owner or deadline ends at its task.
  m.notes = Notes{};
  // Holds a quote, a backslash and a line feed, which the two places that write the title treat
  // differently: the front matter escapes them, the heading takes them as they are.
  m.notes->title = "Say \"hi\"\\\nnow";
  const std::string head = notes_file_body(m);
  EXPECT_NE(head.find("title: \"Say \\\"hi\\\"\\\\ now\"\n"), std::string::npos);
  EXPECT_TRUE(head.ends_with("# Say \"hi\"\\\nnow\n\n"));
  m.notes->summary = {"one", "two"};
  // The values stand for time, deadline, done, owner and task. The owner is blank rather than
  // missing, and must still give no parentheses.
  m.notes->actions = {Action{std::nullopt, std::nullopt, false, " ", "Call back"}};
  EXPECT_TRUE(notes_file_body(m).ends_with("now\n\n- one\n- two\n\n## Next steps\n\n- [ ] Call back\n\n"));
}

// The title comes from the notes if there are any, else from the event, and a blank one becomes
// "Call Notes". The fraction of a second is left out at zero and otherwise has 3, 6 or 9 digits,
// as many as the value needs: 500'000'000 gives ".500", 1 gives ".000000001".
TEST(NotesFile, TitlesAndStartTimes) {
  struct Row {
    std::optional<std::string> notes_title;
    std::optional<std::string> event;
    std::uint32_t nanosecond;
    std::string title_line, started_at, file_name;
  };
  const Row rows[] = {
      {std::nullopt, "Board review", 0, "Board review", "2025-03-03T10:15:30+00:00", "2025-03-03-board-review.md"},
      {std::nullopt, " ", 500'000'000, "Call Notes", "2025-03-03T10:15:30.500+00:00", "2025-03-03-call-notes.md"},
      {"", "Board review", 123'456'000, "Call Notes", "2025-03-03T10:15:30.123456+00:00",
       "2025-03-03-call-notes.md"},  // the notes' title counts, even empty
      {"Plan", "Board review", 1, "Plan", "2025-03-03T10:15:30.000000001+00:00", "2025-03-03-plan.md"},
  };
  for (const Row& r : rows) {
    Meeting m = bare_call();
    // Notes are created just for rows with a title, which keeps "no notes" apart from "notes with
    // an empty title".
    if (r.notes_title) {
      m.notes = Notes{};
      m.notes->title = *r.notes_title;
    }
    m.event = r.event;
    m.started_at.nanosecond = r.nanosecond;
    const std::string body = notes_file_body(m);
    // The closing quote and line feed are part of the search, so a longer title cannot pass.
    EXPECT_NE(body.find("title: \"" + r.title_line + "\"\n"), std::string::npos) << body;
    EXPECT_NE(body.find("\n# " + r.title_line + "\n"), std::string::npos) << body;
    EXPECT_NE(body.find("started_at: \"" + r.started_at + "\"\n"), std::string::npos) << body;
    EXPECT_EQ(notes_file_name(m), r.file_name);
  }
}

// A failed read gives a marker text, so the comparison fails with a readable message instead of
// using an empty result.
std::string read(const Path& path) {
  auto bytes = platform::read_whole_file(path);
  return bytes ? *bytes : "<unreadable>";
}

TEST(NotesFile, WritesTheNamedFileIntoANewFolderAndReplacesIt) {
  platform::TempFolder temp;
  // Neither level exists yet; the write has to create both.
  const Path folder = temp.path() / "exports" / "2025";
  Meeting m = testing::fixture_call();

  auto written = write_notes_file(folder, m);
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(*written, folder / "2025-03-03-launch-with-speaker-1.md");
  EXPECT_EQ(read(*written), notes_file_body(m));
  // The final name alone is listed, which shows that the temporary file is gone after a successful
  // write.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"2025-03-03-launch-with-speaker-1.md"}));

  // Date and title stay the same, so the second write meets the first file's name with a different
  // body.
  m.notes->decisions.push_back("Hire two");
  ASSERT_TRUE(write_notes_file(folder, m));
  EXPECT_EQ(read(*written), notes_file_body(m));
  EXPECT_EQ(names_in(folder).size(), 1u);
}

// The id has no part in the final name; it is used for the temporary name alone. An id unfit for a
// file name must therefore neither fail the write nor change where the file lands.
TEST(NotesFile, AHostileIdNeverReachesAPath) {
  for (std::string id : {"../../escape", "a/b", "a\\", "..", "", "x\n", "C:evil", "/abs"}) {
    platform::TempFolder temp;
    const Path folder = temp.path() / "exports";
    Meeting m = bare_call();
    m.id = id;
    auto written = write_notes_file(folder, m);
    ASSERT_TRUE(written) << id;
    EXPECT_EQ(*written, folder / "2025-03-03-call-notes.md") << id;
    // Looks one level above the export folder, where "../" in an id would have left something.
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"exports"})) << id;
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"2025-03-03-call-notes.md"})) << id;
  }
  // A plain id becomes part of the temporary name; a refused one is replaced by the word "call".
  EXPECT_EQ(notes_file_temp_name("1740996930000-0badf00d"), ".yolt-export-1740996930000-0badf00d.tmp");
  EXPECT_EQ(notes_file_temp_name("a\\"), ".yolt-export-call.tmp");
}

TEST(NotesFile, FailuresAreReportedAndKeepTheWrittenTemporary) {
  platform::TempFolder temp;
  const Path folder = temp.path() / "exports";
  Meeting m = bare_call();

  // A folder in the final name's place: the rename fails.
  ASSERT_TRUE(create_folders(folder / "2025-03-03-call-notes.md" / "inside"));
  auto written = write_notes_file(folder, m);
  ASSERT_FALSE(written);
  // The body is written in full before the rename, so a failed rename reports its code and the
  // text can still be found under the temporary name.
  EXPECT_NE(written.error().code, 0);
  EXPECT_EQ(read(folder / ".yolt-export-1740996930000-0badf00d.tmp"), notes_file_body(m));

  // The same for a refused id: its temporary keeps the fixed name.
  m.id = "../x";
  ASSERT_FALSE(write_notes_file(folder, m));
  EXPECT_EQ(read(folder / ".yolt-export-call.tmp"), notes_file_body(m));

  // A file where the folder should be.
  ASSERT_TRUE(platform::write_whole_file(temp.path() / "plain", "x"));
  // A plain file stands in the middle of the path, so the folder cannot be created.
  EXPECT_FALSE(write_notes_file(temp.path() / "plain" / "exports", m));
}

}  // namespace
}  // namespace yolt
