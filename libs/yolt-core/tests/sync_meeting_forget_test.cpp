/*
 * Exercises taking forgotten and removed people out of a call. The first two tests cover splitting
 * text into words and finding a forgotten name among them. The others run the whole clean-up on a
 * meeting and its context text, which are changed in place, and compare them with the expected
 * result. A shared directory supplies three forgotten names, one forgotten link and one removed
 * person id.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yolt/foundation/json_write.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/sync/meeting/forget.hpp"

namespace yolt::sync {
namespace {

// An entry carries the salt its digest was made with, so the two must stay equal. The last name
// has five words, one more than the search covers, which lets a test show that it is not found.
PeopleDirectory directory() {
  PeopleDirectory d;
  for (const char* name : {"Ann Lee", "Zed", "Old Tom Of The Hill"}) {
    d.forgotten_names.push_back({"salt", forget_digest("salt", name), 0, name});
  }
  d.forgotten_texts.push_back({"salt", forget_digest("salt", "mailto:z@y.z")});
  d.removed.insert("p-gone");
  return d;
}

TEST(SyncMeetingForget, WordsAreTrimmedPiecesBetweenWhiteSpace) {
  struct Case {
    std::string text;
    std::vector<std::string_view> words;
  };
  // Punctuation is trimmed from the ends of a piece but hyphens stay, so "-a-" is kept whole. A
  // piece made of nothing but punctuation, like "...", still yields an empty word instead of
  // vanishing. The no-break space and the em space separate words too.
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\u00a0 ", {}},
      {"Ann, Lee.", {"Ann", "Lee"}},
      {"«Zoë-Ann»\u2003x-ray!? ...", {"Zoë-Ann", "x-ray", ""}},
      {"-a-  12³", {"-a-", "12³"}},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_word(c.text), c.words) << c.text;
}

TEST(SyncMeetingForget, FindsForgottenNamesOfUpToFourWords) {
  const PeopleDirectory d = directory();
  struct Case {
    std::string text;
    bool found;
  };
  // Case is ignored and the words must be adjacent and whole: "Ann and Lee" and "Zedd" do not
  // match.
  const std::vector<Case> cases = {
      {"sounds like ann lee, from the call", true}, {"Zed.", true}, {"Ann and Lee", false},
      {"old tom of the hill said so", false},       {"", false},    {"Zedd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(forget_in_meeting(d, c.text), c.found) << c.text;
}

TEST(SyncMeetingForget, CleansVoicesListsAndContext) {
  MeetingFiles call;
  call.meeting = json::Value::parse(R"({
    "voices": [
      {"label": "A", "person": "p-gone", "name": "Bea", "why": "w", "link": "mailto:b@y.z", "suggestion": "Cy"},
      {"label": "B", "person": "p-kept", "name": "Zed", "link": "mailto:b@y.z"},
      {"label": "C", "name": "Ann Lee", "link": "tel:1"},
      {"label": "D", "suggestion": "zed", "why": "voice", "link": "tel:2"},
      {"label": "E", "name": "Dee", "suggestion": "Zed", "why": "x", "link": "tel:3"},
      {"label": "F", "name": "Eve", "why": "said Ann Lee, twice", "link": "MAILTO:Z@Y.Z"},
      "not an object"
    ],
    "invitees": ["Zed", 5, "Bea", "ann lee", null],
    "emails": {"Zed": "z@y.z", "Bea": "b@y.z"},
    "notes": {"title": "T", "names": [{"name": "Zed"}, {"name": "Bea"}, "Zed"]},
    "event": "Zed",
    "turns": [{"text": "Zed spoke"}]
  })");
  call.context = R"({"participants":[{"name":"Zed"},{"name":"Bea"}],"speaking":[{"name":"ann lee"}],)"
                 R"("captions":[{"name":"Bea"}],"title":"Zed","openChat":"Bea",)"
                 R"("links":{"Zed":"tel:9","Bea":"mailto:b@y.z","Cy":"mailto:z@y.z"}})";
  call.voice_prints = "prints";
  apply_people_to_meeting(call, directory());

  // Voice A loses person, name, reason and link because its person was removed. B keeps a
  // forgotten name because it is tied to a kept person, yet loses the link it shares with A. E
  // loses the forgotten suggestion and its reason but keeps its link, while F's link matches the
  // forgotten one despite its capitals.
  EXPECT_EQ(call.meeting, json::Value::parse(R"({
    "voices": [
      {"label": "A", "suggestion": "Cy"},
      {"label": "B", "person": "p-kept", "name": "Zed"},
      {"label": "C"},
      {"label": "D"},
      {"label": "E", "name": "Dee", "link": "tel:3"},
      {"label": "F", "name": "Eve"},
      "not an object"
    ],
    "invitees": [5, "Bea", null],
    "emails": {"Bea": "b@y.z"},
    "notes": {"title": "T", "names": [{"name": "Bea"}, "Zed"]},
    "turns": [{"text": "Zed spoke"}]
  })"));
  // Once its last entry is taken out, "links" disappears, whereas "speaking" stays as an empty
  // list. Changed context is written out again in the pretty form, so the expected text is made by
  // the same writer.
  std::string expected;
  json::write_json_pretty(
      json::Value::parse(
          R"({"participants":[{"name":"Bea"}],"speaking":[],"captions":[{"name":"Bea"}],"openChat":"Bea"})"),
      0, expected);
  EXPECT_EQ(call.context, expected);
  EXPECT_EQ(call.voice_prints, "prints");
}

TEST(SyncMeetingForget, LeavesTextAloneWhenNothingIsTakenOut) {
  // The odd spacing and trailing newline would be lost if the text were parsed and written back,
  // so equality proves it was not rewritten.
  const std::string untouched = "{ \"title\" : \"Bea\" }  \n";
  struct Case {
    const char* name;
    PeopleDirectory directory;
    std::string context;
  };
  const std::vector<Case> cases = {
      {"empty directory", PeopleDirectory{}, R"({"title":"Zed"})"},
      {"nothing forgotten in it", directory(), untouched},
      {"not JSON", directory(), R"({"title":"Zed"} trailing)"},
      {"not an object", directory(), R"(["Zed"])"},
      {"too deep", directory(), std::string(300, '[') + std::string(300, ']')},
  };
  for (const Case& c : cases) {
    MeetingFiles call{std::nullopt, c.context, json::Value::parse(R"({"voices":[{"label":"A","name":"Zed"}]})")};
    const MeetingFiles before = call;
    // With the shared directory the voice named Zed is cleaned, so there the context alone can be
    // compared; the empty directory must leave the whole value equal.
    if (c.directory.forgotten_names.empty()) {
      apply_people_to_meeting(call, c.directory);
      EXPECT_EQ(call, before) << c.name;
    } else {
      apply_people_to_meeting(call, c.directory);
      EXPECT_EQ(call.context, before.context) << c.name;
    }
  }
  // A meeting that is not an object stops the clean-up altogether: even the context title "Zed"
  // stays.
  MeetingFiles not_object{std::nullopt, R"({"title":"Zed"})", json::Value::array({"Zed"})};
  const MeetingFiles kept = not_object;
  apply_people_to_meeting(not_object, directory());
  EXPECT_EQ(not_object, kept);
}

}  // namespace
}  // namespace yolt::sync
