#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/notes/markdown.hpp"
#include "yolt/core/notes/v2/parse.hpp"

namespace yolt::notes {
namespace {

Item item(std::string text, std::optional<double> at = {}, std::vector<std::string> details = {}) {
  return Item{.text = std::move(text), .details = std::move(details), .at = at};
}

Action action(std::string owner, std::string task, std::optional<std::string> deadline = {},
              std::optional<bool> done = {}, std::optional<double> at = {}) {
  return Action{
      .at = at, .deadline = std::move(deadline), .done = done, .owner = std::move(owner), .task = std::move(task)};
}

Notes weekly_sync() {
  Notes n;
  n.title = "Weekly sync";
  n.sections = {{.heading = "Budget", .items = {item("Approve the plan", 83, {"Ask finance"})}}};
  n.summary = summary_from_sections(n.sections);
  n.decisions = {"Ship on Friday"};
  n.actions = {action("Me", "Send the deck", "Friday", true)};
  n.names = std::vector<NameGuess>{{.evidence = "said hi", .name = "Ana", .speaker = "Speaker 1"}};
  return n;
}

TEST(NotesMarkdown, WritesTheEditorText) {
  EXPECT_EQ(notes_to_markdown(weekly_sync()),
            "# Weekly sync\n"
            "\n"
            "## Budget\n"
            "- Approve the plan [1:23]\n"
            "  - Ask finance\n"
            "\n"
            "## Decisions\n"
            "- Ship on Friday\n"
            "\n"
            "## Next steps\n"
            "- [x] [Me] | Send the deck | Friday");

  Notes n;
  n.title = "  ";
  n.summary = {" first ", ""};
  n.actions = {action("Speaker 3", "Task", {}, false, 3723.6), action("Bob", " Call ", " ", {}, -5),
               action("", "Empty owner", {}, {}, std::nan("")), action(" Me", "Padded")};
  EXPECT_EQ(notes_to_markdown(n),
            "## Summary\n- first\n- \n\n"
            "## Next steps\n"
            "- [Speaker 3] | Task [1:02:03]\n"
            "- Bob | Call [0:00]\n"
            "-  | Empty owner [0:00]\n"
            "-  Me | Padded");

  // With sections the summary is not written; a section without heading or
  // items still ends in a blank line, kept before what follows.
  Notes s;
  s.summary = {"not written"};
  s.sections = {{.heading = "", .items = {}}, {.heading = " H ", .items = {item("")}}};
  s.decisions = {"d"};
  EXPECT_EQ(notes_to_markdown(s), "\n## H\n- \n\n## Decisions\n- d");
  EXPECT_EQ(notes_to_markdown(Notes{}), "");
}

TEST(NotesMarkdown, ClockTag) {
  struct Case {
    double seconds;
    const char* tag;
  };
  const Case cases[] = {
      {0, "[0:00]"},
      {45, "[0:45]"},
      {59.999, "[0:59]"},
      {3599, "[59:59]"},
      {3600, "[1:00:00]"},
      {3723.6, "[1:02:03]"},
      {360000, "[100:00:00]"},
      {-5, "[0:00]"},
      {std::nan(""), "[0:00]"},
      {-std::numeric_limits<double>::infinity(), "[0:00]"},
      {std::numeric_limits<double>::infinity(), "[2562047788015215:30:07]"},
      {1e300, "[2562047788015215:30:07]"},
  };
  for (const Case& c : cases) EXPECT_EQ(clock_tag(c.seconds), c.tag) << c.seconds;
}

TEST(NotesMarkdown, ReadsBackWhatTheTextLacks) {
  const Notes before = weekly_sync();
  struct Case {
    std::string text;
    std::string title;
    std::vector<std::optional<bool>> done;
  };
  const Case cases[] = {
      // The title line deleted: the previous title stays.
      {"## Next steps\n- [Me] | Send the deck", "Weekly sync", {true}},
      {"# New\n## Next steps\n- [Me] | send THE deck ", "New", {true}},
      // An edited task or owner loses the tick; a box the bullet did not
      // take ticks.
      {"## Next steps\n- [x] [Me] | Send the slides", "Weekly sync", {std::nullopt}},
      {"## Next steps\n- Bob | Send the deck", "Weekly sync", {std::nullopt}},
      {"## Next steps\n* [x] Call Bob", "Weekly sync", {true}},
      // The first previous match gives its value, unticked included.
      {"## Next steps\n- Bob | Call", "Weekly sync", {false}},
  };
  Notes prev = before;
  prev.actions.push_back(action("Bob", "call", {}, false));
  prev.actions.push_back(action("Bob", "Call", {}, true));
  for (const Case& c : cases) {
    const auto got = notes_from_markdown(c.text, prev);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->title, c.title) << c.text;
    EXPECT_EQ(got->names, prev.names) << c.text;
    ASSERT_EQ(got->actions.size(), c.done.size()) << c.text;
    for (std::size_t i = 0; i < c.done.size(); ++i) EXPECT_EQ(got->actions[i].done, c.done[i]) << c.text;
  }
  EXPECT_EQ(notes_from_markdown("## Budget\n## Decisions\n### Next steps", before), std::nullopt);
  EXPECT_EQ(notes_from_markdown("", before), std::nullopt);
}

TEST(NotesMarkdown, WhereTheDirectionsDiffer) {
  Notes n;
  n.title = "T";
  n.sections = {{.heading = "Actions", .items = {item("Call Bob")}},
                {.heading = "", .items = {item("orphan")}},
                {.heading = "Kept", .items = {item("x", 1.75), item("Has [0:05] inside")}}};
  n.actions = {action("", "Empty owner"), action("[Bob]", "Bracketed", {}, true)};
  const auto back = notes_from_markdown(notes_to_markdown(n), n);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sections.size(), 1u);
  EXPECT_EQ(back->sections[0].heading, "Kept");
  EXPECT_EQ(back->sections[0].items, (std::vector<Item>{item("x", 1), item("Has inside", 5)}));
  ASSERT_EQ(back->actions.size(), 4u);
  // "orphan" followed the Actions section into the actions block.
  EXPECT_EQ(back->actions[0], action("everyone", "Call Bob"));
  EXPECT_EQ(back->actions[1], action("everyone", "orphan"));
  EXPECT_EQ(back->actions[2], action("everyone", "Empty owner"));
  EXPECT_EQ(back->actions[3], action("Bob", "Bracketed"));
  // A pipe in the task splits off a deadline.
  Notes just_one = n;
  just_one.sections.clear();
  just_one.actions = {action("Ann", "a | b")};
  EXPECT_EQ(notes_from_markdown(notes_to_markdown(just_one), just_one)->actions,
            (std::vector<Action>{action("Ann", "a", "b")}));

  Notes summary_only;
  summary_only.summary = {"one", "two"};
  const auto s = notes_from_markdown(notes_to_markdown(summary_only), summary_only);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sections.at(0).heading, "Summary");
  EXPECT_EQ(s->summary, summary_only.summary);
}

// Ordinary notes: texts of plain words (no marks the parser reads), unique
// entries, whole-second times, headings that name no block, owners without
// brackets or blanks around them, and the summary derived from the sections.
Notes ordinary_notes(std::mt19937& rng) {
  static const std::vector<std::string> words = {
      "plan",   "Budget", "ship",    "Déjà",   "Straße", "決定",    "review", "alpha", "beta",  "x1",  "2025", "Q3",
      "e-mail", "don't",  "(draft)", "notes:", "résumé", "Ünïcode", "follow", "up",    "ΣΟΦΙΑ", "50%", "v2.1"};
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int serial = 0;
  const auto text = [&] {
    std::string t;
    for (int i = pick(1, 4); i > 0; --i) t += words[static_cast<std::size_t>(pick(0, int(words.size()) - 1))] + " ";
    return t + "n" + std::to_string(serial++);  // unique, so nothing is dropped as a repeat
  };
  const auto time = [&]() -> std::optional<double> {
    if (pick(0, 2) == 0) return std::nullopt;
    return static_cast<double>(pick(0, 8000));
  };

  Notes n;
  if (pick(0, 3) > 0) n.title = text();
  for (int s = pick(0, 3); s > 0; --s) {
    Section section{.heading = text(), .items = {}};
    for (int i = pick(1, 3); i > 0; --i) {
      Item it = item(text(), time());
      for (int d = pick(0, 2); d > 0; --d) it.details.push_back(text());
      section.items.push_back(std::move(it));
    }
    n.sections.push_back(std::move(section));
  }
  n.summary = summary_from_sections(n.sections);
  for (int d = pick(0, 3); d > 0; --d) n.decisions.push_back(text());
  static const std::vector<std::string> owners = {"Me", "Speaker 1", "Speaker 12", "Bob", "Alice Smith", "Zoë"};
  for (int a = pick(0, 3); a > 0; --a) {
    const std::optional<bool> done = pick(0, 2) == 0 ? std::nullopt : std::optional<bool>(pick(0, 1) == 1);
    n.actions.push_back(action(owners[static_cast<std::size_t>(pick(0, 5))], text(),
                               pick(0, 1) ? std::optional<std::string>(text()) : std::nullopt, done, time()));
  }
  if (pick(0, 1)) n.names = std::vector<NameGuess>{{.evidence = text(), .name = {}, .speaker = "Speaker 1"}};
  if (n.title.empty() && n.sections.empty() && n.decisions.empty() && n.actions.empty()) n.title = text();
  return n;
}

TEST(NotesMarkdown, OrdinaryNotesComeBackAsTheyWere) {
  std::mt19937 rng(106);
  for (int round = 0; round < 500; ++round) {
    const Notes n = ordinary_notes(rng);
    const std::string text = notes_to_markdown(n);
    const auto back = notes_from_markdown(text, n);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(*back, n) << text;
  }
}

// Notes that meet none of the listed places where writing and reading
// disagree, but whose texts hold the marks the parser reads: brackets,
// unclosed and nested, bold and list markers, pipes outside actions, and
// bracketed clock times in the texts of items and actions that have a time
// of their own (the written tag comes last on the line). Each text starts
// with a plain word (no box, no no-decision phrase) and ends with a serial
// word, so texts are unique, trimmed, never wrapped in "**" as a whole and
// never end in "()" or "[]".
class MarkedNotes {
 public:
  explicit MarkedNotes(std::uint32_t seed) : rng_(seed) {}

  Notes next() {
    Notes n;
    if (pick(0, 3) > 0) n.title = text(kWithPipe);
    for (int s = pick(0, 3); s > 0; --s) {
      Section section{.heading = text(kWithPipe), .items = {}};
      for (int i = pick(1, 3); i > 0; --i) {
        const std::optional<double> at = time();
        Item it = item(text(at ? kTimed : kWithPipe), at);
        for (int d = pick(0, 2); d > 0; --d) it.details.push_back(text(kWithPipe));
        section.items.push_back(std::move(it));
      }
      n.sections.push_back(std::move(section));
    }
    n.summary = summary_from_sections(n.sections);
    for (int d = pick(0, 3); d > 0; --d) n.decisions.push_back(text(kWithPipe));
    for (int a = pick(0, 3); a > 0; --a) {
      const std::optional<double> at = time();
      const unsigned kinds = at ? kTimedAction : kPlain;
      const std::optional<bool> done = pick(0, 2) == 0 ? std::nullopt : std::optional<bool>(pick(0, 1) == 1);
      std::optional<std::string> deadline;
      if (pick(0, 1)) deadline = text(kinds);
      n.actions.push_back(action(std::string(kOwners[static_cast<std::size_t>(pick(0, int(kOwners.size()) - 1))]),
                                 text(kinds), std::move(deadline), done, at));
    }
    if (pick(0, 1))
      n.names = std::vector<NameGuess>{{.evidence = text(kWithPipe), .name = "Ana", .speaker = "Speaker 1"}};
    if (n.title.empty() && n.sections.empty() && n.decisions.empty() && n.actions.empty()) n.title = text(kPlain);
    return n;
  }

 private:
  // What a text may hold besides words and marks.
  static constexpr unsigned kPlain = 0, kPipe = 1, kClock = 2;
  static constexpr unsigned kWithPipe = kPipe, kTimed = kPipe | kClock, kTimedAction = kClock;

  static constexpr std::array<std::string_view, 19> kWords = {
      "plan", "Budget", "ship",  "Déjà",   "Straße", "決定", "review", "alpha",   "x1",  "2025",
      "Q3",   "e-mail", "don't", "résumé", "ΣΟΦΙΑ",  "50%",  "v2.1",   "Ünïcode", "call"};
  // None of these, alone or beside another, reads as a clock time.
  static constexpr std::array<std::string_view, 42> kMarks = {
      "[",       "]",     "[note", "note]", "[[",  "]]",          "(",    ")",   "()",       "[]", "(see",
      "[later]", "[1:5]", "[a [b", "x] [y", "[x]", "#",           "##",   "*",   "**",       "__", "-",
      "1.",      "2)",    "•",     "◦",     "▪",   ":",           ";",    ",",   "…",        "\"", "«",
      "»",       "\\",    "```",   "---",   "***", "[Speaker 2]", "[Me]", "{x}", "tab\there"};
  static constexpr std::array<std::string_view, 7> kClocks = {"[0:05]", "[1:02:03]", "([12:30])", "[12:30",
                                                              "12:30]", "0:05",      "[ 0:07 ]"};
  static constexpr std::array<std::string_view, 10> kOwners = {"Me",  "Speaker 1", "Speaker 12", "Bob", "Alice Smith",
                                                               "Zoë", "Bob (dev)", "everyone",   "R&D", "#ops"};

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <std::size_t N>
  std::string_view one_of(const std::array<std::string_view, N>& list) {
    return list[static_cast<std::size_t>(pick(0, int(N) - 1))];
  }

  std::string text(unsigned kinds) {
    std::string t(one_of(kWords));
    for (int i = pick(0, 5); i > 0; --i) {
      t += ' ';
      const int roll = pick(0, 9);
      if (roll < 4) t += one_of(kWords);
      else if (roll < 8 || !(kinds & kClock)) t += one_of(kMarks);
      else t += one_of(kClocks);
      if ((kinds & kPipe) && pick(0, 9) == 0) t += " |";
    }
    return t + " n" + std::to_string(serial_++);
  }

  std::optional<double> time() {
    switch (pick(0, 5)) {
      case 0:
      case 1: return std::nullopt;
      case 2: return static_cast<double>(pick(0, 59));
      case 3: return 1e12 + pick(0, 86399);
      default: return static_cast<double>(pick(0, 400000));
    }
  }

  std::mt19937 rng_;
  int serial_ = 0;
};

// notes_from_markdown(notes_to_markdown(n), n) == n over many fixed seeds.
TEST(NotesMarkdown, MarkedNotesComeBackAsTheyWere) {
  for (const std::uint32_t seed :
       {1u,   2u,   3u,   5u,   8u,    13u,   21u,   34u,   55u,    89u,    106u,   144u,
        233u, 377u, 610u, 987u, 1597u, 2584u, 4181u, 6765u, 10946u, 17711u, 28657u, 46368u}) {
    MarkedNotes notes(seed);
    for (int round = 0; round < 200; ++round) {
      const Notes n = notes.next();
      const std::string text = notes_to_markdown(n);
      const auto back = notes_from_markdown(text, n);
      ASSERT_TRUE(back) << "seed " << seed << ":\n" << text;
      ASSERT_EQ(*back, n) << "seed " << seed << ":\n" << text;
    }
  }
}

// An item's time that came from its detail is written after the item's
// text; a "[" in that text must not hide it when the text is saved as is.
TEST(NotesMarkdown, AMovedTagAfterABracketReadsBack) {
  const auto read = parse_notes_output("## Call\n- See [note\n  - ask finance [1:23]");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->sections.at(0).items, (std::vector<Item>{item("See [note", 83, {"ask finance"})}));
  const std::string text = notes_to_markdown(*read);
  EXPECT_EQ(text, "## Call\n- See [note [1:23]\n  - ask finance");
  const auto saved = notes_from_markdown(text, *read);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, *read);

  Notes owned;
  owned.actions = {action("Bob [ops", "Send [the deck", "Friday [or so", {}, 3723)};
  const auto back = notes_from_markdown(notes_to_markdown(owned), owned);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->actions, owned.actions);
}

}  // namespace
}  // namespace yolt::notes
