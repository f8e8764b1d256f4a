/*
 * Builds the labels of the share menu from what a call has, and checks the file names and size
 * texts that go with them. A label that doesn't apply is left out as an empty optional, so the
 * caller can show what is present without further rules. Names and sizes are computed from plain
 * values, with no file behind them.
 */
#include <gtest/gtest.h>

#include <string>

#include "yolt/core/share/menu.hpp"

namespace yolt::share {
namespace {

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The draft names its app by number: 1 is WhatsApp in the list above it, which gives "Send to Ana
// on WhatsApp".
ShareTargets targets(bool notes, bool transcript) {
  ShareTargets t;
  t.targets = {{0, "Telegram"}, {1, "WhatsApp"}, {2, "Slack"}, {3, "Discord"}, {4, "Plain Text"}};
  t.drafts = {{"Ana", {}, 1}};
  t.has_notes = notes;
  t.has_transcript = transcript;
  return t;
}

TEST(ShareMenu, LabelsFollowWhatTheCallHas) {
  const qev::words::Words english{};
  const ShareMenu full = share_menu(english, targets(true, true), 12.5, true);
  EXPECT_EQ(full.share, (std::vector<std::string>{"Share PDF", "Share Markdown"}));
  EXPECT_EQ(full.save_pdf, "Save as PDF…");
  EXPECT_EQ(full.transcript, "Include the Transcript");
  EXPECT_EQ(full.copy_markdown, "Copy as Markdown");
  EXPECT_EQ(full.apps.back(), "Plain Text");
  EXPECT_EQ(full.drafts, std::vector<std::string>{"Send to Ana on WhatsApp"});
  EXPECT_EQ(full.at, 12.5);
  // The last argument switches the share entries off even when notes and transcript are both
  // there.
  EXPECT_FALSE(share_menu(english, targets(true, true), 0, false).share);

  const ShareMenu bare = share_menu(english, targets(false, false), 0, true);
  EXPECT_FALSE(bare.share || bare.save_pdf || bare.transcript);
  EXPECT_FALSE(bare.notes);
  EXPECT_EQ(bare.save_markdown, "Save as Markdown…");
  // Without notes the same entry offers the transcript, so its label changes and doesn't
  // disappear.
  EXPECT_EQ(bare.copy_markdown, "Copy Transcript");

  const qev::words::Words german = qev::words::load_strings("yolt", "de");
  // Compared through the same lookup, so the test doesn't depend on the wording of the
  // translation.
  EXPECT_EQ(share_menu(german, targets(true, true), 0, true).copied, qev::words::localize(german, "Copied"));
}

// Characters unfit for a file name become blanks, runs of blanks shrink to one, and a title with
// nothing left becomes "Yolt". The title part is limited to 100 characters, not bytes: 200
// two-byte letters are cut to 100.
TEST(ShareMenu, FileNames) {
  const CalendarDate march7{2025, 3, 7};
  // The joiner counts as an invisible character and becomes a blank, so the one picture falls
  // apart into two.
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman ZWJ girl
  struct Case {
    std::string title;
    std::string want;
  } cases[] = {
      {"Q3: plan/budget?", "Q3 plan budget - 2025-03-07.md"},
      {"...  ", "Yolt - 2025-03-07.md"},
      {"\\/:*?\"<>|", "Yolt - 2025-03-07.md"},
      {". word", " word - 2025-03-07.md"},
      {"a\nb\tc\x7F"
       "d\xC2\x85"
       "e",
       "a b c d e - 2025-03-07.md"},
      {"soft\xC2\xADhy\xE2\x80\x8Bphen\xEF\xBB\xBF", "soft hy phen - 2025-03-07.md"},
      {"x" + family, "x\xF0\x9F\x91\xA9 \xF0\x9F\x91\xA7 - 2025-03-07.md"},
      {"\xE2\x80\xA8"
       "a\xE2\x80\xA9"
       "b",
       "a b - 2025-03-07.md"},
      {repeat("ab ", 40), repeat("ab ", 33) + "a - 2025-03-07.md"},
      {". " + repeat("x", 120), repeat("x", 99) + " - 2025-03-07.md"},
      {repeat("\xC3\xA9", 200), repeat("\xC3\xA9", 100) + " - 2025-03-07.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(share_file_name(c.title, march7, "md"), c.want) << c.title;
  // The year is padded to four digits.
  EXPECT_EQ(share_file_name("x", {987, 1, 2}, "pdf"), "x - 0987-01-02.pdf");
}

// Sizes count in thousands, with whole megabytes and one decimal for gigabytes. The switch follows
// the rounded value: 999'499'999 still rounds to 999 MB, while 999'500'000 would round to 1000 and
// is shown as 1.0 GB. The language picks the decimal mark, the unit and the blank before it, which
// Korean leaves out.
TEST(ShareMenu, SizeTexts) {
  struct Case {
    const char* language;
    std::uint64_t bytes;
    const char* want;
  } cases[] = {
      {"en", 999'499'999, "999 MB"},
      {"en", 999'500'000, "1.0 GB"},
      {"en", 1'234'567'890, "1.2 GB"},
      {"fr", 1'234'567'890, "1,2\xE2\x80\xAFGo"},
      {"fr", 5'000'000, "5\xE2\x80\xAFMo"},
      {"de", 1'234'567'890, "1,2\xC2\xA0GB"},
      {"de", 5'000'000, "5 MB"},
      {"es", 1'234'567'890, "1,2 GB"},
      {"it", 2'000'000'000, "2,0 GB"},
      {"pt", 1'500'000'000, "1,5 GB"},
      {"ko", 1'234'567'890, "1.2GB"},
      {"ja", 1'234'567'890, "1.2 GB"},
      {"nl", 499'999, "0 MB"},
      {"zh-Hans", 1'234'567'890, "1.2 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(size_text(c.language, c.bytes), c.want) << c.language << " " << c.bytes;
}

}  // namespace
}  // namespace yolt::share
