#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yolt/core/notes/vocab.hpp"

namespace yolt::notes {
namespace {

using Words = std::vector<std::string>;

TEST(NotesVocab, LearnsFromOneChangedLine) {
  struct Case {
    const char* old_line;
    const char* new_line;
    Words learned;
  };
  const Case cases[] = {
      {"We moved the data to post gress yesterday", "We moved the data to Postgres yesterday", {"Postgres"}},
      {"order 5 gee bee of memory today", "order 5 GB of memory today", {"5 GB"}},
      {"Jon said it works", "John said it works", {}},          // a capital at the start alone
      {"jon said it works", "J0n said it works", {"J0n"}},      // a digit is reason enough
      {"mac said it works", "McKay said it works", {"McKay"}},  // so is a capital inside
      {"call with acme corp on monday", "call with akme corp on monday", {"akme"}},
      {"we talked about the budget today", "we talked about the plan today", {}},
      {"we reviewed a plan for launch", "we reviewed The plan for launch", {}},
      {"our group met at the paris office today", "our group met at the Paris office today", {"Paris"}},
      {"we use the new tool daily", "we use the New York office daily", {"New York office"}},
      {"send it to bob at noon", "send it to bob@x.io at noon", {"bob@x.io"}},
      {"we met kubernet users today", "we met kubernetes users today", {"kubernetes"}},  // same start
      {"ping the team lead now", "ping the tech lead now", {"tech"}},
      {"ping the team lead now", "ping the tea lead now", {}},  // under four characters
      {"ping the one lead now", "ping the dans lead now", {}},  // a stopword
      // Nothing to learn: short lines, insertions, deletions, long changes.
      {"ok then", "OK Then", {}},
      {"we will ship it", "we will ship Kubernetes it", {}},
      {"we will ship Kubernetes it", "we will ship it", {}},
      {"one two three four five six seven", "one Two Three Four Five Six seven", {}},
      {"a b c d e f g", "a b c X d e f g", {}},
      {"ship the thing now", "ship the A now", {}},  // one character
      {"ship the thing now",
       "ship the "
       "Abcdefghijklmnopqrstuvwxyzabcdefghijklmno now",
       {}},  // 41
      {"ship the thing now",
       "ship the "
       "Abcdefghijklmnopqrstuvwxyzabcdefghijklmn now",
       {"Abcdefghijklmnopqrstuvwxyzabcdefghijklmn"}},
      {"the answer is forty two", "the answer is 42", {}},  // no letter
      {"the meeting is at ten today", "the meeting is at 10am today", {"10am"}},
      {"Re-indenting changes nothing here", "   Re-indenting changes nothing here  ", {}},
      {"word «pseudo» stays", "word «Pseudo» stays", {"Pseudo"}},  // edge marks are cut
      {"We saw ÉLAN yesterday", "We saw Élan yesterday", {"Élan"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(learn_words_from_edit(c.old_line, c.new_line, {}), c.learned) << c.old_line << " -> " << c.new_line;
  }
}

TEST(NotesVocab, DictionaryRepeatsAndTheCap) {
  const char* old_line = "We moved the data to post gress yesterday";
  const char* new_line = "We moved the data to Postgres yesterday";
  EXPECT_EQ(learn_words_from_edit(old_line, new_line, {" postgres "}), Words{});
  EXPECT_EQ(learn_words_from_edit(old_line, new_line, {"POSTGRES"}), Words{});

  // The same word in two places, or in two cases, is learned once, as first met.
  EXPECT_EQ(learn_words_from_edit("use post gress now\nthe post gress db is up\nask about kubernet today",
                                  "use Postgres now\nthe postgres db is up\nask about kubernetes today", {}),
            (Words{"Postgres", "kubernetes"}));

  std::string before, after;
  for (int i = 0; i < 7; ++i) {
    before += "line " + std::to_string(i) + " mentions acme here\n";
    after += "line " + std::to_string(i) + " mentions Acme" + std::to_string(i) + " here\n";
  }
  EXPECT_EQ(learn_words_from_edit(before, after, {}), (Words{"Acme0", "Acme1", "Acme2", "Acme3", "Acme4"}));
}

TEST(NotesVocab, PairsLinesWhenTheCountChanges) {
  // A blank line is no line: pairs stay by position.
  EXPECT_EQ(
      learn_words_from_edit("# Title\nwe met with acme corp today", "# Title\n\n  \nwe met with Akme corp today\n", {}),
      Words{"Akme"});
  // A new line shifts the rest: lines pair by shared words instead.
  EXPECT_EQ(learn_words_from_edit("# Title\nwe met with acme corp today\nthe budget looks fine for now",
                                  "# Title\nA brand new first line here\nwe met with Akme corp today\n"
                                  "the budget looks fine for now",
                                  {}),
            Words{"Akme"});
  // Of two qualifying lines the one sharing more words wins, then the later.
  EXPECT_EQ(
      learn_words_from_edit("x\nwe met with acme corp today",
                            "we met with Bcme corp\nwe met with Ccme corp today\nwe met with Dcme corp today", {}),
      Words{"Dcme"});
  // Lines sharing too few words are not paired.
  EXPECT_EQ(learn_words_from_edit("x\nwe met with acme corp today", "a\nb\nthey saw Akme folks", {}), Words{});
}

TEST(NotesVocab, WordsAndStopwords) {
  using Views = std::vector<std::string_view>;
  EXPECT_EQ(text_words("  \"Hello,\" (don't) e-mail 0:42 — [x] «» “quoted”…\u00A0end."),
            (Views{"Hello", "don't", "e-mail", "0:42", "—", "x", "quoted”…", "end"}));
  EXPECT_EQ(text_words("\u2022 item\u2003two\u2019"), (Views{"item", "two"}));
  EXPECT_EQ(text_words("a\xFF b"), (Views{"a\xFF", "b"}));
  for (const char* w : {"the", "The", "THE", "vous", "Votre", "a", "et"}) EXPECT_TRUE(is_stopword(w)) << w;
  for (const char* w : {"thé", "them!", "", "Paris", "ÉT", "theirs"}) EXPECT_FALSE(is_stopword(w)) << w;
}

}  // namespace
}  // namespace yolt::notes
