#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "yolt/core/notes/markdown.hpp"
#include "yolt/core/notes/v2/parse.hpp"

namespace yolt::notes {
namespace {

Item item(std::string text, std::optional<double> at = {}, std::vector<std::string> details = {}) {
  return Item{.text = std::move(text), .details = std::move(details), .at = at};
}

Action action(std::string owner, std::string task, std::optional<std::string> deadline = {},
              std::optional<bool> done = {}, std::optional<double> at = {}) {
  return Action{.at = at, .deadline = std::move(deadline), .done = done, .owner = std::move(owner),
                .task = std::move(task)};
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
      {0, "[0:00]"},          {45, "[0:45]"},          {59.999, "[0:59]"},
      {3599, "[59:59]"},      {3600, "[1:00:00]"},     {3723.6, "[1:02:03]"},
      {360000, "[100:00:00]"}, {-5, "[0:00]"},          {std::nan(""), "[0:00]"},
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
      "plan", "Budget", "ship", "Déjà", "Straße", "決定", "review", "alpha", "beta", "x1", "2025", "Q3",
      "e-mail", "don't", "(draft)", "notes:", "résumé", "Ünïcode", "follow", "up", "ΣΟΦΙΑ", "50%", "v2.1"};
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

}  // namespace
}  // namespace yolt::notes
