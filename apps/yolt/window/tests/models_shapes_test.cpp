/*
 * Pins down the exact JSON text that the shape writers and reply helpers produce. Writers append
 * to a string, so the tests collect that string and compare it whole, including member order,
 * escaping and the treatment of absent values. The reply helpers are checked through a real
 * Resolver whose callback records what arrives and how often.
 */
#include "yolt/window/commands/models_shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace yolt::window {
namespace {

// Gives a writer an empty string to append to, so the result holds that writer's output and
// nothing else.
template <class T, class Write>
std::string written(const T& value, Write write) {
  std::string out;
  write(value, out);
  return out;
}

TEST(Shapes, WriteCompactInFixedOrder) {
  struct Case {
    std::string got;
    const char* expected;
  };
  // JSON has no NaN, so the "at" of a day run must come out as null.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {written(Toggle{"Sound", std::nullopt, true}, write_toggle), R"({"title":"Sound","on":true})"},
      {written(Toggle{"Sound", "", false}, write_toggle), R"({"title":"Sound","text":"","on":false})"},
      {written(TitleText{"a \"b\" \\ c\nd\te\x01", "日本 🎉"}, write_title_text),
       "{\"title\":\"a \\\"b\\\" \\\\ c\\nd\\te\\u0001\",\"text\":\"日本 🎉\"}"},
      {written(TextRun{TextRun::Plain{"hi"}}, write_text_run), R"({"kind":"text","text":"hi"})"},
      {written(TextRun{TextRun::Day{"Until ", "", 1700000000, DateStyle::weekday}}, write_text_run),
       R"({"kind":"day","before":"Until ","after":"","at":1700000000.0,"style":"EEE"})"},
      {written(TextRun{TextRun::Day{"", ".", nan, DateStyle::day_month}}, write_text_run),
       R"({"kind":"day","before":"","after":".","at":null,"style":"d MMM"})"},
      {written(TextRun{TextRun::Day{"", "", 0.5, DateStyle::year_month_day}}, write_text_run),
       R"({"kind":"day","before":"","after":"","at":0.5,"style":"yMMMd"})"},
      {written(PauseState{PauseState::Menu{"Pause", {}}}, write_pause_state),
       R"({"kind":"menu","title":"Pause","choices":[]})"},
      {written(PauseState{PauseState::Menu{"Pause", {{"hour", "For an hour"}, {"day", "Until tomorrow"}}}},
               write_pause_state),
       R"({"kind":"menu","title":"Pause","choices":[{"id":"hour","title":"For an hour"},{"id":"day","title":"Until tomorrow"}]})"},
      {written(PauseState{PauseState::Paused{TextRun{TextRun::Plain{"Paused"}}, "Resume"}}, write_pause_state),
       R"({"kind":"paused","until":{"kind":"text","text":"Paused"},"resume":"Resume"})"},
      {written(Button{"remove", "Remove", ButtonRole::primary}, write_button),
       R"({"id":"remove","text":"Remove","role":"primary"})"},
      {written(Button{"x", "X", ButtonRole::cancel}, write_button), R"({"id":"x","text":"X","role":"cancel"})"},
      {written(Button{"x", "X", ButtonRole::destructive}, write_button),
       R"({"id":"x","text":"X","role":"destructive"})"},
      {written(Button{"x", "X", ButtonRole::plain}, write_button), R"({"id":"x","text":"X","role":"plain"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Calls Members directly, mixing single values with lists, to check that the commas fall right in
// between.
TEST(Shapes, MembersAndKeyedLists) {
  std::string out;
  Members m(out);
  m.optional_text("none", std::nullopt);
  m.optional_number("inf", std::numeric_limits<double>::infinity());
  m.optional_number("n", 3);
  // The largest unsigned 64-bit value. A double cannot hold it exactly, so counts have to be
  // written as integers.
  m.count("count", 18446744073709551615u);
  const std::vector<KeyedChoice> mics = {{std::nullopt, "System default"}, {"hw:CARD=1,DEV=0", "USB"}};
  write_keyed_choices(m, "microphones", mics);
  // An empty list is written as [] and not left out.
  write_keyed_choices(m, "empty", {});
  // Writes the closing brace, so it must come before the text is compared.
  m.close();
  EXPECT_EQ(
      out,
      R"({"none":null,"inf":null,"n":3.0,"count":18446744073709551615,)"
      R"("microphones":[{"key":null,"title":"System default"},{"key":"hw:CARD=1,DEV=0","title":"USB"}],"empty":[]})");
}

TEST(Shapes, RepliesGoToTheResolverOnce) {
  struct Got {
    bool ok = false;
    std::string text;
    int count = 0;
  };
  // Runs one reply against a new Resolver. The Resolver is destroyed at the end of the inner
  // block, before the count is checked, so an extra call made on destruction would be noticed too.
  auto run = [](auto reply) {
    // The callback shares ownership of the record, so it stays valid for as long as the Resolver
    // keeps the callback.
    auto got = std::make_shared<Got>();
    {
      webview::Resolver resolver([got](bool ok, std::string text) {
        got->ok = ok;
        got->text = std::move(text);
        ++got->count;
      });
      reply(resolver);
    }
    EXPECT_EQ(got->count, 1);
    return *got;
  };
  auto t = run([](webview::Resolver& r) { reply_bool(r, true); });
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.text, "true");
  EXPECT_EQ(run([](webview::Resolver& r) { reply_null(r, {}); }).text, "null");
  EXPECT_EQ(run([](webview::Resolver& r) { reply_optional_text(r, std::optional<std::string>()); }).text, "null");
  EXPECT_EQ(run([](webview::Resolver& r) { reply_optional_text(r, std::optional<std::string>("a\"b")); }).text,
            R"("a\"b")");
  EXPECT_EQ(run([](webview::Resolver& r) { reply_count(r, 7u); }).text, "7");
  // An error arrives as a rejection, and its message is still encoded as a JSON string, quotes
  // included.
  const auto failed = run([](webview::Resolver& r) { reply_bool(r, std::unexpected(std::string("disk full"))); });
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, R"("disk full")");
}

}  // namespace
}  // namespace yolt::window
