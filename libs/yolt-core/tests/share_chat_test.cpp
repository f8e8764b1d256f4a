/*
 * Turns a call document into chat text and checks the marks of each style, the cutting of long
 * items and the size limit of a whole message. A text that is too long goes through steps: items
 * are shortened, then dropped from each block, and finally shortened harder. Two units are in
 * play: items are cut in grapheme clusters, while the message is measured in UTF-16 units.
 */
#include <gtest/gtest.h>

#include <string>

#include "yolt/core/share/chat.hpp"

namespace yolt::share {
namespace {

// An empty table, with which the texts come out in English.
const qev::words::Words english{};

// The title carries outer blanks and an underscore, so one value tests both the trimming and the
// escaping.
CallDocument document(std::vector<std::string> summary, std::vector<std::string> decisions,
                      std::vector<ViewAction> steps) {
  CallDocument doc;
  doc.title = " Plan_A ";
  doc.date = "3 Mar 2025";
  doc.minutes = 30;
  doc.notes = ViewNotes{std::move(summary), {}, std::move(decisions), std::move(steps)};
  return doc;
}

ViewAction step(std::string task, std::string owner, bool done) {
  ViewAction a;
  a.task = std::move(task);
  a.owner = std::move(owner);
  a.done = done;
  return a;
}

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(ShareChat, StylesMarkAndEscape) {
  const CallDocument doc = document({"a_b *c*"}, {"Ship"}, {step("Send", "Ana", true), step("Book", "Ben", false)});
  // Style 0 adds no marks, style 1 puts single stars and underscores around headings and leaves
  // the content as it is, and style 3 uses double stars and escapes the content's own stars and
  // underscores.
  EXPECT_EQ(chat_text_for_style(doc, english, 0),
            "Plan_A\n3 Mar 2025 · 30 min\n\n📝 Summary\n• a_b *c*\n\n✅ Decisions\n• Ship\n\n"
            "👉 Next steps\n• ✓ Send (Ana)\n• Book (Ben)");
  EXPECT_EQ(chat_text_for_style(doc, english, 1),
            "*Plan_A*\n_3 Mar 2025 · 30 min_\n\n📝 *Summary*\n• a_b *c*\n\n✅ *Decisions*\n• Ship\n\n"
            "👉 *Next steps*\n• ✓ Send (Ana)\n• Book (Ben)");
  EXPECT_EQ(chat_text_for_style(doc, english, 3),
            "**Plan\\_A**\n*3 Mar 2025 · 30 min*\n\n📝 **Summary**\n• a\\_b \\*c\\*\n\n✅ **Decisions**\n• Ship\n\n"
            "👉 **Next steps**\n• ✓ Send (Ana)\n• Book (Ben)");
  // An unknown style number falls back to style 0.
  EXPECT_EQ(chat_text_for_style(doc, english, 9), chat_text_for_style(doc, english, 0));

  // A block without items loses its heading as well.
  EXPECT_EQ(chat_text_for_style(document({}, {"Ship"}, {}), english, 2),
            "Plan_A\n3 Mar 2025 · 30 min\n\n✅ Decisions\n• Ship");
  CallDocument bare = document({}, {}, {});
  bare.notes.reset();
  EXPECT_EQ(chat_text_for_style(bare, english, 4), "Plan_A\n3 Mar 2025 · 30 min");
  // The closing line about the PDF follows from the limit being given; there are no notes here to
  // cut.
  EXPECT_EQ(chat_text(bare, english, chat_style(1), {500, std::nullopt}),
            "*Plan_A*\n_3 Mar 2025 · 30 min_\n\n📄 _The full notes are in the PDF_");
}

// The ellipsis counts towards the limit, so seven letters at 6 give five and the ellipsis. With a
// limit of 10, nine clusters are kept: in "abcdef gh" the blank lies late enough to cut there, in
// "ab cdefgh" it doesn't.
TEST(ShareChat, CutsGraphemes) {
  // Two code points that form one cluster of 8 bytes. A cut by bytes or code points could split
  // it.
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  struct Case {
    std::string text;
    std::optional<std::uint64_t> limit;
    std::string want;
  } cases[] = {
      {"abcdef", std::nullopt, "abcdef"},
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcde…"},
      {"abc", 0, "…"},
      {"ab cdefghij", 10, "ab cdefgh…"},  // the blank is before the last third
      {"abcdef gh ij", 10, "abcdef…"},    // cut at the last blank in the last third
      {"abcdefg  hij", 10, "abcdefg…"},   // trailing blanks dropped
      {repeat(flag, 5), 4, repeat(flag, 3) + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_graphemes(c.text, c.limit), c.want) << c.text;
}

TEST(ShareChat, FitsTheBudget) {
  // "Plan_A\n3 Mar 2025 · 30 min\n\n📝 Summary\n• " is 41 units; the item fills up to the budget.
  const std::uint64_t head = utf16_length(chat_text(document({""}, {}, {}), english, chat_style(0), {}));
  const CallDocument fits = document({std::string(4000 - head, 'x')}, {}, {});
  EXPECT_EQ(utf16_length(chat_text_for_style(fits, english, 0)), 4000u);
  // One unit over the 4000 of style 0. The item is then cut to 500 clusters, 499 letters and the
  // ellipsis, and the PDF line is added.
  const std::string cut = chat_text_for_style(document({std::string(4001 - head, 'x')}, {}, {}), english, 0);
  EXPECT_TRUE(cut.ends_with("📄 The full notes are in the PDF"));
  EXPECT_NE(cut.find(std::string(499, 'x') + "…"), std::string::npos);

  // Many items: cutting alone can't help, so items are dropped per block.
  std::vector<std::string> many(100, std::string(100, 'y'));
  const std::string dropped = chat_text_for_style(document(many, many, {}), english, 3);
  EXPECT_LE(utf16_length(dropped), 1900u);
  const auto bullets = [](const std::string& t) {
    std::size_t n = 0;
    for (std::size_t at = t.find("•"); at != std::string::npos; at = t.find("•", at + 1)) ++n;
    return n;
  };
  // Both blocks hold the same items, so half of the bullets is the number kept in each.
  const std::size_t kept = bullets(dropped) / 2;
  // With one more item per block the text would pass 1900, so no more was dropped than needed.
  EXPECT_GT(utf16_length(chat_text(document(many, many, {}), english, chat_style(3), {140, kept + 1})), 1900u);

  // One item per block is still too long: items go to 50 clusters, returned as they are.
  const std::string heavy = "z" + repeat("\xCC\x81", 10);  // one cluster of 11 units
  // Each item has 300 clusters of 11 units. Even cut to 140 clusters, two items take about 3080
  // units, over the 1900 of style 3, so the last step to 50 clusters is reached.
  const std::string last = chat_text_for_style(document({repeat(heavy, 300)}, {repeat(heavy, 300)}, {}), english, 3);
  EXPECT_NE(last.find(repeat(heavy, 49) + "…\n"), std::string::npos);
  EXPECT_EQ(last.find(repeat(heavy, 50)), std::string::npos);
}

}  // namespace
}  // namespace yolt::share
