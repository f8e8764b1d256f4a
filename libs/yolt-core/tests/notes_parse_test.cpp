/*
 * Checks how loosely formed Markdown is read into Notes: titles, sections, decisions and actions,
 * with their times, owners and ticks. Most tests give parse_notes_output a short text, flatten the
 * result with describe and compare one line, so an unexpected extra part fails a case as surely as
 * a missing one. The summary is not in that line and has its own test, as has the stripping of
 * think blocks and fences. The last two tests use random and very large texts, where mostly
 * general properties are checked rather than full results.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <string>

#include "yolt/core/notes/v2/parse.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt::notes {
namespace {

// A missing time prints nothing, while a time of zero prints "@0", so the two stay distinct. Whole
// seconds print without a fraction: [12:30] shows as "@750".
std::string seconds(const std::optional<double>& at) { return at ? fmt::format("@{}", *at) : ""; }

// A compact, complete picture of parsed notes (the summary aside), so that a
// case is one line: T title, S heading{item@at(detail,...);...}, D decisions,
// A owner|task|deadline@at+x (ticked) or +o (unticked).
std::string describe(const std::optional<Notes>& notes) {
  // Kept apart from notes that exist but are empty, which would give an empty string.
  if (!notes) return "none";
  std::string out;
  // Puts a blank between parts but not before the first, so the expected lines need no padding.
  const auto part = [&](const std::string& piece) { out += (out.empty() ? "" : " ") + piece; };
  if (!notes->title.empty()) part("T:" + notes->title);
  for (const Section& s : notes->sections) {
    std::string p = "S:" + s.heading + "{";
    for (std::size_t i = 0; i < s.items.size(); ++i) {
      const Item& it = s.items[i];
      p += (i ? ";" : "") + it.text + seconds(it.at);
      if (!it.details.empty()) p += "(" + fmt::format("{}", fmt::join(it.details, ",")) + ")";
    }
    // A section without a heading still prints, as "S:{a}"; this is how bullets before the first
    // heading show up.
    part(p + "}");
  }
  if (!notes->decisions.empty()) part("D:" + fmt::format("{}", fmt::join(notes->decisions, ";")));
  for (const Action& a : notes->actions) {
    std::string p = "A:" + a.owner + "|" + a.task;
    if (a.deadline) p += "|" + *a.deadline;
    p += seconds(a.at);
    // Three states: an unset done adds nothing, so a case also tells "unticked" from "not stated".
    if (a.done) p += *a.done ? "+x" : "+o";
    part(p);
  }
  // No expected line contains this mark, so a parser that filled in names would fail the case at
  // once.
  if (notes->names) part("names!");
  return out;
}

struct Case {
  std::string text;
  std::string notes;
};

// Without a transcript the parser gets nullopt, not an empty text, and the quotes of actions are
// then not checked.
void expect_cases(std::initializer_list<Case> cases, const std::optional<std::string>& transcript = {}) {
  for (const Case& c : cases) {
    const auto t = transcript ? std::optional<std::string_view>(*transcript) : std::nullopt;
    EXPECT_EQ(describe(parse_notes_output(c.text, t)), c.notes) << c.text;
  }
}

// A heading opens a block if its words match a known phrase in one of several languages. Case is
// ignored beyond ASCII ("DECISÕES"), and so are bold marks, parentheses around it and a final
// colon or exclamation mark. Blanks inside are not collapsed, so "Next  steps" with two blanks is
// an ordinary section.
TEST(NotesParse, Headings) {
  // Each heading over one bullet: the block it opens, or the section it adds.
  struct Heading {
    const char* heading;
    const char* block;  // "D", "A", or the section heading
  };
  const Heading headings[] = {
      {"## Decisions", "D"},
      {"### decision", "D"},
      {"## DECISÕES", "D"},
      {"## Decisioni", "D"},
      {"## Decisiones:", "D"},
      {"## **Entscheidungen**", "D"},
      {"## 決定事項", "D"},
      {"## Decisions -", "Decisions -"},
      {"## Next Steps:", "A"},
      {"## **Next steps**", "A"},
      {"### Next step", "A"},
      {"## Actions", "A"},
      {"## Tâches", "A"},
      {"## Follow-ups", "A"},
      {"## follow ups", "A"},
      {"## Action Items", "A"},
      {"## Próximos pasos", "A"},
      {"## Prossimi passi", "A"},
      {"## Prochaine étape", "A"},
      {"## Actions à mener", "A"},
      {"## Próximas etapas", "A"},
      {"## Nächste Schritte", "A"},
      {"## Prochaines étapes!", "A"},
      {"## (Actions)", "A"},
      {"## Next  steps", "Next  steps"},
      {"## Nachste Schritte ✅", "Nachste Schritte ✅"},
      {"## Summary", "Summary"},
      {"## **Budget**", "Budget"},
      {"##   Spaced  ", "Spaced"},
  };
  for (const Heading& h : headings) {
    // Made a std::string because comparing the const char* with "D" would compare addresses, not
    // text.
    const std::string block = h.block;
    const std::string want = block == "D"   ? "D:Thing one"
                             : block == "A" ? "A:everyone|Thing one"
                                            : "S:" + block + "{Thing one}";
    // The bullet is needed: a heading with nothing under it gives no notes. In an actions block it
    // has no owner, hence "everyone".
    EXPECT_EQ(describe(parse_notes_output(std::string(h.heading) + "\n- Thing one")), want) << h.heading;
  }
  // What a plain line becomes depends on what came before. With no title and no entry yet it is
  // the title; after an item it is another item; after a decision it is dropped. Sections that
  // stay empty vanish, as "Two" does between "One" and "Three".
  expect_cases({
      // Not headings: "##" without a blank and "####" are plain lines.
      {"##Decisions\n- a", "T:##Decisions S:{a}"},
      {"#### Decisions\n- a", "T:#### Decisions S:{a}"},
      {"- a\n#### Later", "S:{a;#### Later}"},
      {"## Decisions\n- a\n#### Later", "D:a"},
      // An empty heading changes nothing.
      {"## Decisions\n## ****\n- a", "D:a"},
      // Headings alone say nothing, unless there is a title.
      {"## One\n## Two\n### Decisions", "none"},
      {"# Title\n## One\n## Two", "T:Title"},
      {"## One\n- a\n## Two\n## Three\n- b", "S:One{a} S:Three{b}"},
  });
}

// A bullet is a mark, or one to three digits with "." or ")", followed by a blank and some text.
// "4444. i", "-a" and a lone "*" fail this and are read as plain lines, marks included. Two blanks
// or a tab in front make a bullet a detail; one blank does not.
TEST(NotesParse, BulletsAndNesting) {
  // Many texts begin with "# T" because the title is then taken, and a line that is no bullet
  // shows up as an item instead of becoming the title. In the timed case "first" has no time and
  // takes 5 from its first detail; "DETAIL" and the later "detail [0:09]" are repeats and change
  // nothing. An item with its own time keeps it, as "item@1" does against 0:09.
  expect_cases({
      {"# T\n- a\n* b\n• c\n◦ d\n▪ e\n1. f\n22) g\n333. h\n4444. i", "T:T S:{a;b;c;d;e;f;g;h;4444. i}"},
      {"# T\n- [ ] a\n- [x] b\n- [X] c\n-a\n- \n*", "T:T S:{a;b;c;-a;-;*}"},
      {"# T\n- Budget:\n  - approved\n\t- signed\n - one blank is no nesting",
       "T:T S:{Budget:(approved,signed);one blank is no nesting}"},
      // A nested bullet right after a heading is an item; details repeat
      // only once, in any ASCII case; an untimed item takes a detail's time.
      {"## H\n  - first\n  - detail [0:05]\n  - DETAIL\n  - detail [0:09]", "S:H{first@5(detail)}"},
      {"## H\n- item [0:01]\n  - d [0:09]", "S:H{item@1(d)}"},
      // Items are never compared for repeats; empty markers are dropped.
      {"## H\n- same\n- same\n- None.\n  - n/a\n- ...", "S:H{same;same}"},
      {"## H\n- Review the budget [12:30]", "S:H{Review the budget@750}"},
      // A plain line is an item in the items block, a detail never.
      {"## H\n- a\n    plain and indented", "S:H{a;plain and indented}"},
      {"## H\n- a\n  None", "S:H{a;None}"},
      {"---\n***\n# Title\n# Second title\nplain", "T:Title S:{plain}"},
      {"First plain line\n# Ignored title\n- item", "T:First plain line S:{item}"},
      {"**Bold title**\nnext", "T:Bold title S:{next}"},
      {"## Decisions\nplain becomes the title\n- d", "T:plain becomes the title D:d"},
      {"## Decisions\n- d\nplain is ignored", "D:d"},
  });
}

// A decision holds text alone, so its time tag is removed before repeats are compared: "Ship on
// Friday [12:30]" and "ship on friday" are one decision, while the "!" makes another. Phrases
// saying that nothing was decided are dropped, and if no entry is left there are no notes. A text
// that just begins in a similar way, such as "No decisions block here? kept", stays.
TEST(NotesParse, Decisions) {
  expect_cases({
      {"## Decisions\n- Ship on Friday [12:30]\n- ship on friday\n- Ship on Friday!",
       "D:Ship on Friday;Ship on Friday!"},
      {"## Decisions\n- No decision was made.\n- None\n- none decided yet\n- No final decision\n"
       "- no formal decision\n- Aucune décision\n- Pas de décision\n- nothing.",
       "none"},
      {"## Decisions\n- Decision: ship\n- No decisions block here? kept", "D:Decision: ship"},
      {"## Decisions\n- ÉTÉ plan\n- été plan", "D:ÉTÉ plan;été plan"},  // ASCII case only
  });
}

// Pipes are looked for first, then an owner in brackets in front, then one in parentheses at the
// end; with none of these the owner is "everyone". In "[Bob] (Carol)" the front one wins and
// "(Carol)" is the task. An owner is split off only if a real task remains, so "(Carol)" and
// "[Bob] none" stay whole.
TEST(NotesParse, ActionOwnerForms) {
  // The pipe fields are owner, task, deadline and quote; a fifth is ignored, and an empty task
  // drops the action. The time may stand in the middle field: [1:02:03] is 3600 + 120 + 3 = 3723.
  // It is removed before the owner is looked for, so "(Bob) [0:42]" still ends in an owner.
  // Repeats need the same owner letter for letter, which is why "bob" stays beside "Bob".
  expect_cases({
      {"## Next steps\n- Alice | Send the deck | Friday", "A:Alice|Send the deck|Friday"},
      {"## Next steps\n- Send the deck", "A:everyone|Send the deck"},
      {"## Next steps\n- [Bob] - Send the deck", "A:Bob|Send the deck"},
      {"## Next steps\n- [Bob]: -  Send it", "A:Bob|Send it"},
      {"## Next steps\n- Send the deck (Carol)", "A:Carol|Send the deck"},
      {"## Next steps\n- Send the deck ([Speaker 2])", "A:Speaker 2|Send the deck"},
      {"## Next steps\n- Send the deck ()", "A:everyone|Send the deck ()"},
      {"## Next steps\n- Send (the) deck (Dan)", "A:Dan|Send (the) deck"},
      {"## Next steps\n- [] task", "A:everyone|[] task"},
      {"## Next steps\n- [Bob] none", "A:everyone|[Bob] none"},
      {"## Next steps\n- [Bob] (Carol)", "A:Bob|(Carol)"},
      {"## Next steps\n- (Carol)", "A:everyone|(Carol)"},
      // The pipe form: bold and brackets unwrapped, empty markers.
      {"## Next steps\n- **[Me]** | **Send** | **Fri**", "A:Me|Send|Fri"},
      {"## Next steps\n- none | Send it | n/a", "A:everyone|Send it"},
      {"## Next steps\n-  | Send it |", "A:everyone|Send it"},
      {"## Next steps\n- Bob | none | Friday\n- Bob |", "none"},
      {"## Next steps\n- Bob | Send it | Fri | \"quote\" | extra", "A:Bob|Send it|Fri"},
      {"## Next steps\n- Bob | Send it [1:02:03] | Fri", "A:Bob|Send it|Fri@3723"},
      {"## Actions\n- Send it (Bob) [0:42]", "A:Bob|Send it@42"},
      // Repeats: the same owner, the task in another ASCII case.
      {"## Next steps\n- Bob | Send it\n- Bob | send IT\n- bob | Send it\n- [Bob] Send it ",
       "A:Bob|Send it A:bob|Send it"},
      {"## Next steps\n- None\n- n/a.\nplain before anything", "T:plain before anything"},
  });
}

// The box is part of the bullet after "- " alone. After "*", "1." or a first box it remains in the
// text, where it ticks the action and is then read like other brackets: without pipes, "[X]" in
// front becomes the owner "X". Without a blank after it, "[x]Send it" names an owner but ticks
// nothing. An empty box is neither owner nor tick, and done stays unset.
TEST(NotesParse, TickedBoxes) {
  expect_cases({
      // The bullet form swallows its box and leaves done unset.
      {"## Next steps\n- [x] Bob | Send it", "A:Bob|Send it"},
      {"## Next steps\n- [ ] Bob | Send it", "A:Bob|Send it"},
      // A box the bullet did not take ticks the action and stays in the text.
      {"## Next steps\n* [x] Bob | Send it", "A:[x] Bob|Send it+x"},
      {"## Next steps\n* [X] Send it", "A:X|Send it+x"},
      {"## Next steps\n- [x] [x] Send it", "A:x|Send it+x"},
      {"## Next steps\n1. [x] Send it (Bob)", "A:x|Send it (Bob)+x"},
      {"## Next steps\n* [x]Send it", "A:x|Send it"},
      {"## Next steps\n* [ ] Send it", "A:everyone|[ ] Send it"},
  });
}

// The fourth field quotes the words an action rests on. With a transcript, an action whose quote
// is not found there is dropped; "none" and an empty pair of quotes count as no quote, so those
// actions stay.
TEST(NotesParse, QuotesAgainstTheTranscript) {
  const std::string transcript = "Bob: I will send the deck tomorrow\nAlice: thanks\n";
  const std::string text =
      "## Next steps\n- Bob | Send the deck | | \"I will send the deck\"\n"
      "- Alice | Book a room | | «we need a room for Friday»\n"
      "- Carol | Call back | | none\n"
      "- Dan | Write up | | \"\"";
  // Bob's quote is part of the first transcript line, while Alice's words about Friday are nowhere
  // in it.
  EXPECT_EQ(describe(parse_notes_output(text, transcript)), "A:Bob|Send the deck A:Carol|Call back A:Dan|Write up");
  // The same text without a transcript: there is nothing to compare with, so Alice's action stays.
  EXPECT_EQ(describe(parse_notes_output(text)),
            "A:Bob|Send the deck A:Alice|Book a room A:Carol|Call back A:Dan|Write up");
}

// Blocks are removed until none is left, an unclosed one up to the end of the text, and tags match
// in lower case alone. In "<thi<think>x</think>nk>y</think>z" removing the inner block joins
// "<thi" and "nk>" into a new opening tag, so a second pass leaves "z". The fence comes after
// that, and is unwrapped only where the text begins with one.
TEST(NotesParse, ThinkBlocksAndFences) {
  struct Strip {
    const char* in;
    const char* out;
  };
  const Strip strips[] = {
      {"  <think>why</think>\n## Decisions\n- a ", "## Decisions\n- a"},
      {"a<think>1</think>b<think>2</think>c", "abc"},
      {"a <think>never closed\n- b", "a"},
      {"<think>only", ""},
      {"a </think> b", "a </think> b"},
      {"<THINK>kept</THINK>", "<THINK>kept</THINK>"},
      {"<thi<think>x</think>nk>y</think>z", "z"},  // the join forms a new block
      {"<thi<think>x</think>nk>y", ""},
      {"```markdown\n# T\n- a\n```", "# T\n- a"},
      {"```# T```", "# T"},
      {"```", ""},
      {"# T\n- a\n```", "# T\n- a\n```"},
      {"<think>x</think>\n```\n- a\n```\n", "- a"},
  };
  for (const Strip& s : strips) EXPECT_EQ(strip_think_blocks(s.in), s.out) << s.in;
  // The same through the whole parser: text inside an unclosed block must not turn into decisions,
  // and a carriage return at the end of a line must not stay in titles or items.
  expect_cases({
      {"", "none"},
      {" \n\t \n", "none"},
      {"<think>## Decisions\n- a", "none"},
      {"<think>plan</think>\n## Decisions\n- Ship it", "D:Ship it"},
      {"```md\n# Weekly\n## Decisions\n- Ship it\n```", "T:Weekly D:Ship it"},
      {"# T\r\n## H\r\n- a\r\n  - b\r\n", "T:T S:H{a(b)}"},
  });
}

// Each item gives one line without its bold marks, and headings give none. An item ending in a
// colon takes its first detail, so "Budget:" with "approved" and "later" becomes "Budget:
// approved". If that detail is nothing but marks, the item stands alone, as "Open:" does.
TEST(NotesParse, SummaryFromSections) {
  const auto item = [](std::string text, std::vector<std::string> details = {}) {
    return Item{.text = std::move(text), .details = std::move(details), .at = {}};
  };
  const std::vector<Section> sections = {
      {.heading = "Budget",
       .items = {item("Budget:", {"approved", "later"}), item("**Owner** confirmed"), item("****"), item("Risks:"),
                 item("Open:", {"__**__"}), item("Note:", {"**x**"})}},
      {.heading = "", .items = {item("__Second__ section")}},
  };
  EXPECT_EQ(summary_from_sections(sections), (std::vector<std::string>{"Budget: approved", "Owner confirmed", "Risks:",
                                                                       "Open:", "Note: x", "Second section"}));

  // A "Summary" heading is an ordinary section to the parser; the summary is still derived from
  // the items.
  const auto parsed = parse_notes_output("## Summary\n- one\n- **two**:\n  - more");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->summary, (std::vector<std::string>{"one", "two: more"}));
  EXPECT_EQ(parsed->sections.at(0).heading, "Summary");
  // Items whose text is only markers give no summary, and nothing else
  // holds: no notes.
  EXPECT_EQ(describe(parse_notes_output("- ****\n- __")), "none");
}

// Steps from character to character by the decoded length and stops at the first bad one. A text
// cut inside "決", which has three bytes, fails here; an empty text passes.
bool well_formed(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text, i);
    if (!d.well_formed) return false;
    i += d.length;
  }
  return true;
}

// Collects the texts for the character check in the random test. A text field added to Notes is
// covered there only once it is listed here as well.
std::vector<std::string> texts_of(const Notes& n) {
  std::vector<std::string> all = {n.title};
  all.insert(all.end(), n.summary.begin(), n.summary.end());
  all.insert(all.end(), n.decisions.begin(), n.decisions.end());
  for (const Section& s : n.sections) {
    all.push_back(s.heading);
    for (const Item& i : s.items) {
      all.push_back(i.text);
      all.insert(all.end(), i.details.begin(), i.details.end());
    }
  }
  for (const Action& a : n.actions) {
    all.push_back(a.owner);
    all.push_back(a.task);
    if (a.deadline) all.push_back(*a.deadline);
  }
  return all;
}

TEST(NotesParse, RandomTextsKeepCharactersWholeAndActionsFilled) {
  // Well-formed input made of the parser's own marks and multi-byte
  // characters, white space among them: every text that comes out is cut
  // at character boundaries, and every action has an owner and a task.
  const std::vector<std::string> tokens = {
      "\n",     " ",      "\t",      "- ",     "* ",        "• ",         "1. ", "## ", "# ",   "### ",
      "[",      "]",      "(",       ")",      "|",         "**",         "__",  "x",   "Bob",  "none",
      "[x] ",   "0:42",   "1:02:03", ":",      "<think>",   "</think>",   "```", "é",   "Ü",    "決",
      "\u00A0", "\u2028", "\u3000",  "\u2022", "Decisions", "Next steps", ",",   ".",   "\r\n", "  - "};
  // The fixed seed repeats the same texts on every run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(19);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < n; ++i) text += tokens[std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(rng)];
    const auto notes = parse_notes_output(text);
    // Many random texts hold nothing worth keeping, an empty one among them, and having no notes
    // is a valid answer.
    if (!notes) continue;
    for (const std::string& t : texts_of(*notes)) ASSERT_TRUE(well_formed(t)) << text;
    for (const Action& a : notes->actions) ASSERT_FALSE(a.owner.empty() || a.task.empty()) << text;
    // Sections are dropped when nothing was added to them, so a reader of the notes can rely on at
    // least one item in each.
    for (const Section& s : notes->sections) ASSERT_FALSE(s.items.empty()) << text;
  }
}

TEST(NotesParse, HostileInput) {
  // Ill-formed bytes pass through as they are.
  EXPECT_EQ(describe(parse_notes_output("\xFF\xC3\n- \xE2\x80 x\n## \xC3 [\xFF:00]")), "T:\xFF\xC3 S:{\xE2\x80 x}");
  // Ten thousand headings, one long line and deep brackets end quickly.
  std::string headings;
  for (int i = 0; i < 10000; ++i) headings += "## H" + std::to_string(i) + "\n";
  // Each heading replaces an empty section before it, so just the last of the ten thousand is left
  // to take the bullet.
  EXPECT_EQ(describe(parse_notes_output(headings + "- last")), "S:H9999{last}");
  // The innermost pair is the time; the brackets around it stay.
  const Item deep = parse_notes_output("- " + std::string(1 << 20, '[') + "0:01" + std::string(1 << 20, ']'))
                        ->sections.at(0)
                        .items.at(0);
  EXPECT_EQ(deep.at, 1);
  // The pair directly around 0:01 goes with the time, which leaves one bracket fewer on each side
  // than the 1 << 20 put in.
  EXPECT_EQ(deep.text, std::string((1 << 20) - 1, '[') + std::string((1 << 20) - 1, ']'));
  const std::string line(1 << 20, 'a');
  // A plain first line becomes the title at full length; the parser sets no limit of its own here.
  EXPECT_EQ(parse_notes_output(line)->title.size(), line.size());
  std::string nested = "## Next steps\n- ";
  // Builds 300,000 bytes of brackets that never close, with a pipe after each pair. Only the fact
  // that notes come back is checked, not what they hold.
  for (int i = 0; i < 100000; ++i) nested += "([|";
  EXPECT_TRUE(parse_notes_output(nested));
}

}  // namespace
}  // namespace yolt::notes
