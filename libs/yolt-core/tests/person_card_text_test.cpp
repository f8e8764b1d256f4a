// The person card's texts: which arguments each text takes, what is
// localised and what is not, and what follows the agents switch and the
// send call.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "person_views_support.hpp"
#include "yolt/core/memory/person_card_text.hpp"

namespace yolt {
namespace {

using namespace yolt::testing;
using Args = std::vector<CardTextArg>;

// Gives the date-only kind of argument. The fixed formatters show it as month and day, so march(3)
// reads "03-03", while DateAndTime for the same moment reads "at 2025-03-03T09:00:00Z".
CardTextArg day(double at) { return {CardTextArg::ShortDate{at}}; }

// The key alone settles which of the count and the date are passed on, and in what order. A
// request may hold a value its key has no place for, and that value is dropped, as the last two
// cases show.
TEST(PersonCardText, ArgumentsOfEachLine) {
  const double at = march(3);
  const struct {
    TextRequest request;
    Args args;
  } cases[] = {
      {{7, at, "%@ calls, the last on %@"}, {{std::uint64_t{7}}, day(at)}},
      {{std::nullopt, at, "1 call, on %@"}, {day(at)}},
      {{2, std::nullopt, "And %@ left out of memory"}, {{std::uint64_t{2}}}},
      {{4, std::nullopt, "%@ calls with them are left out of memory"}, {{std::uint64_t{4}}}},
      {{std::nullopt, at, "Last call %@"}, {{CardTextArg::DateAndTime{at}}}},
      // Only the keys that show a count or a date take one.
      {{3, at, "No call together yet"}, {}},
      {{3, at, "Last call"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(person_text_args(c.request), c.args) << c.request.key;

  // One argument of each kind goes through a single format, so a kind that is formatted wrongly or
  // out of turn shows in the result. The word tables are empty, so the key itself serves as the
  // format.
  const Args filled = {{std::uint64_t{7}}, day(at), {std::string("x")}, {CardTextArg::DateAndTime{at}}};
  EXPECT_EQ(localize_with_args({"en", {}, {}}, "%@ %@ %@ %@", filled, fixed_formatters()),
            "7 03-03 x at 2025-03-03T09:00:00Z");
}

// The seen key decides here too, with the app before the date. The last case has a date but a key
// without a place for it, so it yields no arguments.
TEST(PersonCardText, SeenLines) {
  auto link = [](std::string key, std::optional<std::string> app, std::optional<double> seen) {
    CardLink l;
    l.seen_key = std::move(key);
    l.seen_app = std::move(app);
    l.seen = seen;
    return l;
  };
  const double at = march(9);
  const struct {
    CardLink link;
    Args args;
  } cases[] = {
      {link("Seen in a %@ call on %@", "Telegram", at), {{std::string("Telegram")}, day(at)}},
      {link("Seen in a %@ call", "WhatsApp", std::nullopt), {{std::string("WhatsApp")}}},
      {link("Seen in a call on %@", std::nullopt, at), {day(at)}},
      {link("In a calendar invitation on %@", std::nullopt, at), {day(at)}},
      {link("Seen in a call", std::nullopt, at), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(seen_text(c.link), c.args) << c.link.seen_key;
}

TEST(PersonCardText, MoreOnlyPastFive) {
  const qev::words::Words english{"en", {}, {}};
  std::vector<PersonAction> actions(5);
  // Dates run one day ahead of the index: action 1 is call "c1" on march(2), hence "Weekly ·
  // 03-02" in the step checked below.
  for (std::size_t i = 0; i < actions.size(); ++i) {
    actions[i].meeting = "c" + std::to_string(i);
    actions[i].title = "Weekly";
    actions[i].started = march(static_cast<int>(i) + 1);
    actions[i].text = "task";
  }
  const auto short_date = fixed_formatters().short_date_text;
  // The last argument is the number of actions left out, passed by the caller and not counted from
  // the list. With 0 the group has no "more" text at all, not an empty one.
  ToDoGroup five = and_more_text(english, short_date, "They said they would", actions, 0);
  EXPECT_EQ(five.title, "They said they would");
  ASSERT_EQ(five.steps.size(), 5u);
  EXPECT_EQ(five.steps[1], (ToDoStep{"task", "c1", "Weekly \u00b7 03-02"}));
  EXPECT_EQ(five.more, std::nullopt);
  // The same five actions with 1 left out give "And 1 more", so the text follows the number and
  // not the length of the list.
  EXPECT_EQ(and_more_text(english, short_date, "You said you would", actions, 1).more, "And 1 more");
}

TEST(PersonCardText, TranslatedTextsAndTheAgentsSwitch) {
  qev::words::Words german{"de", {}, {}};
  // "WhatsApp" has an entry here on purpose: a label that still reads "WhatsApp" proves the table
  // was not asked. The long sentences have no entry, so they are expected in English.
  german.base = {{"Email", "E-Mail"},
                 {"Link", "Verweis"},
                 {"WhatsApp", "Wazzap"},
                 {"Remove %@?", "%@ entfernen?"},
                 {"Let Agents Read It", "Agenten lesen lassen"},
                 {"Not for Agents", "Nicht f\u00fcr Agenten"}};
  german.overlay = {{"Link", "Adresse"}};
  PersonCardData data;
  data.id = "P1";
  data.name = "Ana";
  // Only the first element names std::pair; the other braces take their type from it, so it has to
  // stay spelled out.
  for (auto [label, kind] :
       {std::pair{"Email", LinkKind::email}, {"Link", LinkKind::web}, {"WhatsApp", LinkKind::whatsapp}}) {
    CardLink link;
    link.label = label;
    link.kind = kind;
    link.handle = "h";
    link.seen_key = "Seen in a call";
    data.links.push_back(link);
  }

  // With the switch off neither text appears, whatever the person's own setting. With it on, the
  // action offers the opposite of the present state, and the notice shows just for a person who is
  // kept out.
  const struct {
    bool agents_on, agents_out;
    std::optional<std::string> shown, action;
  } cases[] = {
      {false, true, std::nullopt, std::nullopt},
      {false, false, std::nullopt, std::nullopt},
      {true, true, "Not for agents: calls with them never reach an agent.", "Agenten lesen lassen"},
      {true, false, std::nullopt, "Nicht f\u00fcr Agenten"},
  };
  for (const auto& c : cases) {
    data.agents_out = c.agents_out;
    const PersonCard card = localize_person_card(german, data, c.agents_on, std::nullopt, fixed_formatters());
    EXPECT_EQ(card.agents_out, c.shown);
    EXPECT_EQ(card.actions.agents, c.action);
    ASSERT_EQ(card.links.size(), 3u);
    EXPECT_EQ(card.links[0].label, "E-Mail");
    EXPECT_EQ(card.links[1].label, "Adresse");   // the overlay first
    EXPECT_EQ(card.links[2].label, "WhatsApp");  // an app's name is never translated
    EXPECT_EQ(card.links[0].remove_title, "h entfernen?");
    EXPECT_EQ(card.no_links, std::nullopt);
  }
  // Without links the card explains why there are none, and its JSON still carries an empty
  // "links" array beside that sentence.
  data.links.clear();
  const PersonCard bare = localize_person_card(german, data, true, std::nullopt, fixed_formatters());
  EXPECT_EQ(bare.no_links,
            "No link yet. Yolt keeps the profile a call app shows, and the address of a calendar invitation.");
  EXPECT_NE(person_card_json(bare).find("\"links\":[],\"no_links\":\"No link yet."), std::string::npos);
}

}  // namespace
}  // namespace yolt
