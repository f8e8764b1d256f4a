// The rules of each person pass, on small libraries; the whole library is
// in person_passes_test.cpp.

#include <gtest/gtest.h>

#include <filesystem>

#include "library/library_files_internal.hpp"
#include "library_support.hpp"
#include "person_passes_support.hpp"
#include "yolt/core/record/call_labels.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/index_reindex.hpp"
#include "yolt/core/memory/person_passes.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using platform::TempFolder;
using testing::kAna;
using testing::kBo;
using testing::kCallA;
using testing::kCallB;
using testing::kNow;
using testing::put_file;
using testing::voice;

// Joins the text without escaping it: a name with quotes must come in already escaped for JSON,
// and links must be a complete JSON array. Empty links leave the field out altogether.
std::string person_text(std::string_view id, std::string_view name, std::string_view links = "") {
  std::string text = R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) +
                     R"(","prints":[],"lastHeard":"2024-05-01T09:00:00Z")";
  if (!links.empty()) text += R"(,"links":)" + std::string(links);
  return text + "}";
}

// A size above 1 means something already follows the opening bracket, so a comma is due. No people
// at all gives "[]", a valid empty list.
void put_people(const Path& home, std::initializer_list<std::string> people) {
  std::string text = "[";
  for (const std::string& p : people) text += (text.size() > 1 ? "," : "") + p;
  put_file(home / "people.json", text + "]");
}

// The folder comes from the call's own id, so folder and record agree. A test that needs them to
// differ writes the file itself.
void put_call(const Path& home, const Meeting& m) {
  put_file(meeting_folder(home, m.id) / "meeting.json", testing::call_bytes(m));
}

// The given voices replace whatever library_call put there, so a test knows exactly which voices
// the call has.
Meeting call_with(std::string_view id, std::vector<Voice> voices, MeetingStatus status = MeetingStatus::ready) {
  Meeting m = testing::library_call(id, DateTime{2024, 5, 1, 9}, status);
  m.voices = std::move(voices);
  return m;
}

// Reads the saved file and not the value a pass returned, and as plain JSON, so a test can tell a
// field that is absent from one that is empty.
json::Value call_value(const Path& home, std::string_view id) {
  return json::parse_value(platform::read_whole_file(meeting_folder(home, id) / "meeting.json").value()).value();
}

// The position counts from 0 in the voices array and has nothing to do with the label: "Speaker 1"
// is usually at 0.
json::Value voice_value(const Path& home, std::string_view id, std::size_t at) {
  return call_value(home, id)["voices"][at];
}

// ---- Naming a voice -----------------------------------------------------------

TEST(NameVoice, RefusesWhatNamesNoCallAndTouchesNothing) {
  // Covers ids that climb out of the folder, an empty id, a folder whose record has another id, a
  // call that does not exist and, further down, a label the call does not have.
  TempFolder home;
  put_people(home.path(), {person_text(kAna, "Ana")});
  put_call(home.path(), call_with(kCallA, {voice("Speaker 1", {})}));
  // A record whose own id is another call's would be saved over that call.
  Meeting other = call_with(kCallB, {voice("Speaker 1", {})});
  put_file(meeting_folder(home.path(), "elsewhere") / "meeting.json", testing::call_bytes(other));
  // From the Meetings folder "../x" leads to this readable record, so its refusal cannot be put
  // down to a missing file.
  put_file(home.path() / "x/meeting.json", testing::call_bytes(call_with("x", {voice("Speaker 1", {})})));
  const auto before = testing::tree_of(home.path());
  for (std::string_view id : {"../x", "..", "", "elsewhere", "1714554000000-0000000f"}) {
    EXPECT_FALSE(name_voice_in_call(home.path(), id, "Speaker 1", "Ana", kNow)) << id;
  }
  // Here the call is good and just the label is unknown. The comparison after it covers this
  // refusal as well as those in the loop.
  EXPECT_FALSE(name_voice_in_call(home.path(), kCallA, "Speaker 9", "Ana", kNow));
  EXPECT_EQ(testing::tree_of(home.path()), before);
}

// A link belongs to the name it came with. The new name is compared with the voice's name or
// suggestion, ignoring case, accents and outer spaces: "jose" and "JOSE " both match "José" and
// keep the link, while "Bo" drops it.
TEST(NameVoice, TheLinkStaysOnlyWithTheSameName) {
  struct Case {
    Voice voice;
    const char* name;
    bool link_kept;
  };
  // The arguments of voice are label, name, person, link, suggestion and reason, in that order.
  // Two voices differ in whether "José" stands as a name or as a suggestion, since either one can
  // hold the link.
  const std::vector<Case> cases = {
      {voice("Speaker 1", {}, {}, "https://t.me/ana", "José"), "jose", true},
      {voice("Speaker 1", "José", {}, "https://t.me/ana"), "JOSE ", true},
      {voice("Speaker 1", {}, {}, "https://t.me/ana", "José"), "Bo", false},
      {voice("Speaker 1", {}, {}, "https://t.me/ana"), "Bo", true},  // nothing said before
      // Clearing: the name and suggestion go, the person stays.
      {voice("Speaker 1", "José", kBo, "https://t.me/ana", {}, "Known voice"), " \t", false},
      {voice("Speaker 1", {}, kBo, "https://t.me/ana"), "", true},
  };
  for (const Case& c : cases) {
    TempFolder home;
    put_people(home.path(), {person_text(kBo, "Bo")});
    put_call(home.path(), call_with(kCallA, {c.voice}));
    auto saved = name_voice_in_call(home.path(), kCallA, "Speaker 1", c.name, kNow);
    ASSERT_TRUE(saved) << c.name;
    const Voice& v = saved->voices->front();
    // Clearing "José" counts as a change of name, so its link goes. Clearing a voice that had
    // neither name nor suggestion changes nothing the link depended on, so it stays.
    EXPECT_EQ(v.link.has_value(), c.link_kept) << c.name;
    EXPECT_FALSE(v.suggestion);
    EXPECT_EQ(v.why, c.voice.why);
    // Picks out the cases that clear the name, by the same blanks those cases use. An emptied name
    // must be absent, not saved as blank text.
    if (std::string_view(c.name).find_first_not_of(" \t") == std::string_view::npos) {
      EXPECT_FALSE(v.name);
      EXPECT_EQ(v.person, c.voice.person);
    }
  }
}

// Giving a voice a forgotten name takes that name off the forgotten list. If the call then cannot
// be saved, the list must read byte for byte as before, or a name nobody was given would be
// allowed again.
TEST(NameVoice, AFailedSaveForgetsTheNameAgain) {
  TempFolder home;
  put_people(home.path(), {});
  put_call(home.path(), call_with(kCallA, {voice("Speaker 1", {})}));
  ASSERT_TRUE(forget_name(home.path(), "Cy Okafor"));
  const std::string forgotten = platform::read_whole_file(home.path() / "memory/forgotten.json").value();

  // A folder with something in it stands where the temporary file would go, so the save of the
  // call fails.
  std::filesystem::create_directories(meeting_folder(home.path(), kCallA) / "meeting.json.tmp/in-the-way");
  EXPECT_FALSE(name_voice_in_call(home.path(), kCallA, "Speaker 1", "Cy Okafor", kNow));
  EXPECT_EQ(platform::read_whole_file(home.path() / "memory/forgotten.json").value(), forgotten);

  // The same request succeeds once the way is clear, which shows the blocked save was the cause.
  // The list is then asked in lower case, as names on it are matched without regard to case.
  std::filesystem::remove_all(meeting_folder(home.path(), kCallA) / "meeting.json.tmp");
  ASSERT_TRUE(name_voice_in_call(home.path(), kCallA, "Speaker 1", "Cy Okafor", kNow));
  EXPECT_FALSE(is_name_forgotten(load_forgotten(home.path()), "cy okafor"));
}

// The call holds the composed label, while the request and voices.json use the decomposed one.
// Comparing raw bytes would miss both the voice and its print, though the two forms look the same
// on screen.
TEST(NameVoice, ALabelInAnotherUnicodeFormFindsTheVoiceAndItsPrint) {
  TempFolder home;
  put_people(home.path(), {});
  put_call(home.path(), call_with(kCallA, {voice("Jos\xC3\xA9", {})}));                       // é composed
  put_file(meeting_folder(home.path(), kCallA) / "voices.json", "{\"Jose\xCC\x81\":[0.5]}");  // e + U+0301
  auto saved = name_voice_in_call(home.path(), kCallA, "Jose\xCC\x81", "Cy", kNow);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->voices->front().name, "Cy");
  // people.json started empty, so entry 0 is the person this naming created, already holding the
  // voice's print. 0.5 is exact in a float, so comparing for equality is sound.
  EXPECT_EQ(load_people(home.path()).at(0).prints, (std::vector<std::vector<float>>{{0.5f}}));
}

// ---- Known voices ----------------------------------------------------------------

TEST(KnownVoices, CandidatesAndPersonsAlreadyInTheCall) {
  // The two prints are at right angles, so a voice close to Ana's cannot also be close to Bo's.
  const std::vector<Stored> known = {Stored{std::string(kAna), "Ana", {{1, 0, 0}}, 0, {}, {}},
                                     Stored{std::string(kBo), "Bo", {{0, 1, 0}}, 0, {}, {}}};
  // Speaker 2 points almost the same way as Ana's print: the cosine is 0.99 / sqrt(0.99² + 0.1²),
  // about 0.995. When the last case returns nothing, the cause is Ana's presence in the call and
  // not a poor match.
  const MeetingVoices prints = {{"Speaker 1", {1, 0, 0}}, {"Speaker 2", {0.99f, 0.1f, 0}}};
  struct Case {
    std::vector<Voice> voices;
    std::vector<std::string> labels;
  };
  // A voice is open to recognition while it has neither name nor person. A suggestion keeps it
  // open, but a reason without a suggestion closes it, so a voice in that state is not named
  // again.
  const std::vector<Case> cases = {
      {{voice("Speaker 1", {})}, {"Speaker 1"}},
      {{voice("Speaker 1", {}, {}, {}, "Cy", "Captions in Chat said Cy")}, {"Speaker 1"}},  // an open suggestion
      {{voice("Speaker 1", {}, {}, {}, {}, "Known voice")}, {}},                            // a reason alone
      {{voice("Speaker 1", "Cy")}, {}},
      {{voice("Speaker 1", {}, kBo)}, {}},
      // Ana is already a voice of the call: no other voice becomes hers.
      {{voice("Speaker 1", {}, kAna), voice("Speaker 2", {})}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(recognized_labels(c.voices, prints, known, kAna), c.labels);
  // The first case did give a label for Ana, so the empty answer here comes from the id not being
  // among the known people.
  EXPECT_TRUE(recognized_labels(cases[0].voices, prints, known, "nobody").empty());
}

// Speaker 1 has a matching print in both calls, but different suggestions. "jose" is José without
// case and accent, so that link is hers and stays. "Bo" is someone else, so his link must not end
// up on her.
TEST(KnownVoices, ASuggestionOfAnotherNameTakesItsLink) {
  TempFolder home;
  put_file(home.path() / "people.json",
           R"([{"id":"A","name":"José","prints":[[1.0,0.0]],"lastHeard":"2024-05-01T09:00:00Z"}])");
  // Speaker 2 has the print [0,1], at right angles to the known [1,0], and so is missing from the
  // list of named voices below.
  put_call(home.path(), call_with(kCallA, {voice("Speaker 1", {}, {}, "https://t.me/x", "jose", "Captions said jose"),
                                           voice("Speaker 2", {}, {}, "https://t.me/y", "Bo", "Captions said Bo")}));
  put_call(home.path(), call_with(kCallB, {voice("Speaker 1", {}, {}, "https://t.me/y", "Bo", "Captions said Bo")}));
  put_file(meeting_folder(home.path(), kCallA) / "voices.json", R"({"Speaker 1":[1,0],"Speaker 2":[0,1]})");
  put_file(meeting_folder(home.path(), kCallB) / "voices.json", R"({"Speaker 1":[1,0.1]})");
  const FakeClock clock(kNow);
  // Without an index the calls are still named and saved; there is just nothing to reindex.
  auto named = recognize_known_voices(home.path(), "A", "Known voice", nullptr, clock);
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, (std::vector<NamedVoice>{{std::string(kCallA), "Speaker 1"}, {std::string(kCallB), "Speaker 1"}}));
  EXPECT_EQ(voice_value(home.path(), kCallA, 0), (json::Value{{"label", "Speaker 1"},
                                                              {"link", "https://t.me/x"},
                                                              {"name", "José"},
                                                              {"person", "A"},
                                                              {"why", "Known voice"}}));
  // Comparing the whole object shows that the suggestion and its link are gone, not merely that
  // the name was added.
  EXPECT_EQ(voice_value(home.path(), kCallB, 0),
            (json::Value{{"label", "Speaker 1"}, {"name", "José"}, {"person", "A"}, {"why", "Known voice"}}));
  // An unknown person: nothing read, nothing logged.
  ASSERT_TRUE(recognize_known_voices(home.path(), "B", "Known voice", nullptr, clock));
  log_known_voices_failed(home.path(), clock);
  // The times come from the fake clock. Comparing the whole log shows that the run for the unknown
  // person left no line between these two.
  EXPECT_EQ(platform::read_whole_file(home.path() / "yolt.log").value(),
            "2025-01-01T00:00:00Z known voice calls=2 voices=2\n"
            "2025-01-01T00:00:00Z known voice failed=index or disk\n");
}

// The index is opened without reading the library in, so the single stamp afterwards belongs to
// the one call that was named. Its equality with the file's time shows that the call was indexed
// as saved and not as it was before.
TEST(KnownVoices, ReindexesTheCallsItNamed) {
  TempFolder home;
  testing::write_library(home.path());
  auto index = open_memory_index(home.path(), default_call_labels()).value();
  const FakeClock clock(kNow);
  ASSERT_EQ(recognize_known_voices(home.path(), kAna, "Known voice", &index, clock).value().size(), 1u);
  const auto stamps = meeting_stamps(index).value();
  EXPECT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps.at(std::string(kCallB)), file_mtime_seconds(meeting_folder(home.path(), kCallB) / "meeting.json"));
}

// ---- Renaming ----------------------------------------------------------------------

TEST(RenamePerson, NothingToDo) {
  TempFolder home;
  put_people(home.path(), {person_text(kAna, "Ana")});
  put_call(home.path(), call_with(kCallA, {voice("Speaker 1", "Ana", kAna)}));
  const auto before = testing::tree_of(home.path());
  // A new name made of blanks or zero-width spaces (U+200B) counts as empty, and " Ana" with one
  // at its end is still "Ana". Each case gives false, meaning nothing to do, and not an error.
  for (const auto& [id, name] :
       std::vector<std::pair<std::string_view, std::string_view>>{{kAna, "Ana"},
                                                                  {kAna, " \xE2\x80\x8B\t"},
                                                                  {kAna, ""},
                                                                  {"", "Bo"},
                                                                  {"nobody", "Bo"},
                                                                  {kAna, " Ana\xE2\x80\x8B"}}) {
    EXPECT_EQ(rename_person_everywhere(home.path(), id, name, nullptr, kNow), false) << name;
  }
  EXPECT_EQ(testing::tree_of(home.path()), before);
}

// Voices are renamed by id, while invitees and emails hold bare names. Those follow the rename
// just when no other person has the same name, since otherwise nobody can tell whose they are.
TEST(RenamePerson, NamesTiedByNameMoveOnlyForTheSoleHolder) {
  TempFolder home;
  // The names do not go with the constants: kAna is called "Bob" here. "Ana" and "ana" count as
  // one name held by two people, which the second half of the test needs.
  put_people(home.path(), {person_text(kAna, "Bob"), person_text(kBo, "Ana"), person_text("C", "ana")});
  Meeting a =
      call_with(kCallA, {voice("Speaker 1", {}, kAna), voice("Speaker 2", "bob"), voice("Speaker 3", "Robert", kAna)});
  // "bob" and "Bób" both match the old name "Bob" once case and accent are ignored. "Robert" has
  // the new name already and "Ana" is someone else.
  a.invitees = std::vector<std::string>{"bob", "Bób", "Robert", "Ana"};
  // Both "Bob" and "bob" would become "Robert", but a map holds a key once. The first takes it,
  // and "bob" keeps its old key so that its address 2@x is not lost.
  a.emails = std::map<std::string, std::string>{{"Bob", "1@x"}, {"bob", "2@x"}, {"ana", "3@x"}};
  put_call(home.path(), a);
  ASSERT_EQ(rename_person_everywhere(home.path(), kAna, "Robert", nullptr, kNow), true);
  const json::Value v = call_value(home.path(), kCallA);
  // This voice had an id and no name; the rename writes the new name onto it all the same.
  EXPECT_EQ(v["voices"][0]["name"], "Robert");
  EXPECT_EQ(v["voices"][1]["name"], "bob");  // no person: left alone
  EXPECT_EQ(v["invitees"], (json::Value{"Robert", "Robert", "Robert", "Ana"}));
  EXPECT_EQ(v["emails"], (json::Value{{"Robert", "1@x"}, {"bob", "2@x"}, {"ana", "3@x"}}));

  // Two people share the name: only the voices of the id change.
  ASSERT_EQ(rename_person_everywhere(home.path(), kBo, "Anna", nullptr, kNow), true);
  EXPECT_EQ(call_value(home.path(), kCallA)["emails"]["ana"], "3@x");
  EXPECT_EQ(call_value(home.path(), kCallA)["invitees"][3], "Ana");
}

TEST(RenamePerson, FindsTheOldNameAsThePrettyWriterWroteIt) {
  // No voice carries the id: only the old name, with its slash and quotes
  // escaped in the file, lets the call through the byte filter.
  for (const std::string old_name : {"AC/DC", "Ana \"the\" Ruiz"}) {
    TempFolder home;
    // In people.json the slash stands unescaped and the quotes are escaped by hand, since
    // person_text adds no escapes. The call file goes through the writer, so the two files may
    // spell one name differently.
    put_people(home.path(), {person_text(kAna, old_name == "AC/DC" ? "AC/DC" : "Ana \\\"the\\\" Ruiz")});
    Meeting a = call_with(kCallA, {});
    a.invitees = std::vector<std::string>{old_name};
    put_call(home.path(), a);
    // Makes sure the writer did put a backslash into the file. Without one the escaped spelling
    // would not be tested, and the rest could pass for the wrong reason.
    ASSERT_NE(platform::read_whole_file(meeting_folder(home.path(), kCallA) / "meeting.json")->find('\\'),
              std::string::npos);
    ASSERT_EQ(rename_person_everywhere(home.path(), kAna, "New", nullptr, kNow), true);
    EXPECT_EQ(call_value(home.path(), kCallA)["invitees"], json::Value{"New"}) << old_name;
  }
}

// A call still being recorded gets the new name on disk but does not enter the index; one that is
// ready gets both.
TEST(RenamePerson, ReindexesChangedCallsThatAreDone) {
  TempFolder home;
  put_people(home.path(), {person_text(kAna, "Ana")});
  put_call(home.path(), call_with(kCallA, {voice("Speaker 1", "Ana", kAna)}));
  put_call(home.path(), call_with(kCallB, {voice("Speaker 1", "Ana", kAna)}, MeetingStatus::recording));
  auto index = open_memory_index(home.path(), default_call_labels()).value();
  ASSERT_EQ(rename_person_everywhere(home.path(), kAna, "Anna", &index, kNow), true);
  const auto stamps = meeting_stamps(index).value();
  // The index starts without calls, so a second stamp would mean that the recording had been
  // indexed as well.
  EXPECT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps.at(std::string(kCallA)), file_mtime_seconds(meeting_folder(home.path(), kCallA) / "meeting.json"));
  EXPECT_EQ(voice_value(home.path(), kCallB, 0)["name"], "Anna");  // written all the same
}

// ---- Removing a link -------------------------------------------------------------------

TEST(RemoveLink, MailtoLinksAndWhoseVoiceItIs) {
  TempFolder home;
  put_people(home.path(),
             {person_text(kAna, "José", R"([{"kind":"email","url":"mailto:ana@x.org","handle":"ana@x.org"}])")});
  Meeting a = call_with(
      kCallA,
      {voice("Speaker 1", {}, kAna, "MAILTO:ANA@x.org"), voice("Speaker 2", {}, kBo, "mailto:ana@x.org"),
       voice("Speaker 3", {}, {}, "mailto:ana@X.org", "jose"), voice("Speaker 4", "Bo", {}, "mailto:ana@x.org")});
  // Name and address both differ from the person's in case alone, so the entry goes. It was the
  // last one, so the whole "emails" field is expected to disappear.
  a.emails = std::map<std::string, std::string>{{"JOSÉ", "Ana@X.org"}};
  put_call(home.path(), a);
  // The keys "a" and "b" name nobody, so the entry that goes is found by its address. The other
  // address stays under its key.
  put_file(meeting_folder(home.path(), kCallA) / "context.json",
           R"({"links":{"a":"mailto:ANA@x.org","b":"mailto:bo@x.org"}})");
  // This call has the same person but another link. Its bytes are kept to show later that the file
  // was left as it stood and not written again with equal content.
  Meeting b = call_with(kCallB, {voice("Speaker 1", {}, kAna, "https://t.me/ana")});
  put_call(home.path(), b);
  const std::string b_bytes = platform::read_whole_file(meeting_folder(home.path(), kCallB) / "meeting.json").value();

  ASSERT_EQ(remove_link_everywhere(home.path(), kAna, "mailto:ana@x.org"), true);
  EXPECT_TRUE(load_people(home.path()).at(0).links.empty());
  const json::Value v = call_value(home.path(), kCallA);
  EXPECT_FALSE(v["voices"][0].contains("link"));
  EXPECT_EQ(v["voices"][1]["link"], "mailto:ana@x.org");  // another person's voice
  EXPECT_FALSE(v["voices"][2].contains("link"));          // suggested as the person
  EXPECT_EQ(v["voices"][3]["link"], "mailto:ana@x.org");  // named as someone else
  EXPECT_FALSE(v.contains("emails"));
  EXPECT_EQ(json::parse_value(platform::read_whole_file(meeting_folder(home.path(), kCallA) / "context.json").value())
                .value(),
            (json::Value{{"links", {{"b", "mailto:bo@x.org"}}}}));
  EXPECT_EQ(platform::read_whole_file(meeting_folder(home.path(), kCallB) / "meeting.json").value(), b_bytes);
  // The same removal a second time finds nothing and gives false, so repeating it does no harm.
  EXPECT_EQ(remove_link_everywhere(home.path(), kAna, "mailto:ana@x.org"), false);
}

// An empty link or an empty id must not match fields that are empty themselves. Both requests give
// false and leave the library as it was.
TEST(RemoveLink, NothingToLookFor) {
  TempFolder home;
  put_people(home.path(), {person_text(kAna, "Ana", R"([{"kind":"email","url":"mailto:","handle":""}])")});
  put_call(home.path(), call_with(kCallA, {voice("Speaker 1", {}, kAna, "mailto:")}));
  const auto before = testing::tree_of(home.path());
  EXPECT_EQ(remove_link_everywhere(home.path(), kAna, ""), false);
  EXPECT_EQ(remove_link_everywhere(home.path(), "", "mailto:"), false);
  EXPECT_EQ(testing::tree_of(home.path()), before);
  // "mailto:" alone: the person's link goes, no call is searched.
  EXPECT_EQ(remove_link_everywhere(home.path(), kAna, "mailto:"), true);
  EXPECT_TRUE(load_people(home.path()).at(0).links.empty());
  // The voice has the person's id and exactly the removed text, yet keeps it: with no address
  // after "mailto:" there is nothing to search the calls for.
  EXPECT_EQ(voice_value(home.path(), kCallA, 0)["link"], "mailto:");
}

// ---- Forgetting ---------------------------------------------------------------------------

TEST(ForgetPerson, ANameSomeoneElseKeepsStays) {
  // "José García" and "jose garcia" count as the same name, and kBo still has it. What is tied to
  // kAna by id or link goes, while text that holds just the name has to stay for kBo.
  TempFolder home;
  put_people(home.path(), {person_text(kAna, "José García"), person_text(kBo, "jose garcia")});
  // Speaker 1 is the one voice with the id, and its link marks what else must go. The other four
  // differ in how they touch the person: by name, by link under another name, by suggestion alone,
  // and by suggestion beside a name.
  Meeting a = call_with(
      kCallA, {voice("Speaker 1", "José García", kAna, "https://t.me/jose"), voice("Speaker 2", "Jose Garcia"),
               voice("Speaker 3", "Cy", {}, "https://t.me/jose"), voice("Speaker 4", {}, {}, {}, "jose garcia", "x"),
               voice("Speaker 5", "Dee", {}, {}, "jose garcia", "y")});
  a.invitees = std::vector<std::string>{"Jose Garcia"};
  a.event = "José García";
  put_call(home.path(), a);
  // Both entries go because both hold the forgotten voice's link, though one is filed under
  // "Other". That empties "links", and the field is dropped with them.
  put_file(meeting_folder(home.path(), kCallA) / "context.json",
           R"({"links":{"José García":"https://t.me/jose","Other":"https://t.me/jose"},"title":"jose garcia"})");

  ASSERT_TRUE(forget_person_everywhere(home.path(), kAna, nullptr, kNow));
  const json::Value v = call_value(home.path(), kCallA);
  EXPECT_EQ(v["voices"][0], (json::Value{{"label", "Speaker 1"}}));
  EXPECT_EQ(v["voices"][1]["name"], "Jose Garcia");
  EXPECT_FALSE(v["voices"][2].contains("link"));  // the forgotten voice's link, everywhere in the call
  EXPECT_EQ(v["voices"][3], (json::Value{{"label", "Speaker 4"}}));  // unnamed: the suggestion goes
  EXPECT_EQ(v["voices"][4]["suggestion"], "jose garcia");            // named, and the name is kept
  EXPECT_EQ(v["invitees"], json::Value{"Jose Garcia"});
  EXPECT_EQ(v["event"], "José García");
  // Only the link goes from the context; the name is someone else's too.
  EXPECT_EQ(json::parse_value(platform::read_whole_file(meeting_folder(home.path(), kCallA) / "context.json").value())
                .value(),
            (json::Value{{"title", "jose garcia"}}));
  // The name is not put on the forgotten list, since that would hide it for kBo too.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "memory/forgotten.json"));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "memory/.forgetting"));
}

// An id that is empty or unknown counts as success and changes nothing, even with a real person
// and her voice in the library.
TEST(ForgetPerson, NoSuchPersonRewritesPeopleAsRead) {
  TempFolder home;
  put_people(home.path(), {person_text(kAna, "Ana")});
  put_call(home.path(), call_with(kCallA, {voice("Speaker 1", "Ana", kAna)}));
  const auto before = testing::tree_of(home.path());
  ASSERT_TRUE(forget_person_everywhere(home.path(), "", nullptr, kNow));
  ASSERT_TRUE(forget_person_everywhere(home.path(), "nobody", nullptr, kNow));
  EXPECT_EQ(testing::tree_of(home.path()), before);
  // A people.json that does not read is refused, not replaced.
  put_file(home.path() / "people.json", "[{");
  // The file cannot be parsed, so treating it as an empty list and saving that would wipe out the
  // people. The bytes must still be there after the refusal.
  EXPECT_FALSE(forget_person_everywhere(home.path(), kAna, nullptr, kNow));
  EXPECT_EQ(platform::read_whole_file(home.path() / "people.json").value(), "[{");
}

// Checks the index three ways: the stamps show the changed calls were read again, a query finds no
// trace of the person, and a comparison with a freshly built index finds nothing missing or
// doubled.
TEST(ForgetPerson, ReindexesEveryChangedCallAndFoldsTheLog) {
  TempFolder home;
  testing::write_library(home.path());
  auto index = open_memory_index(home.path(), default_call_labels()).value();
  ASSERT_TRUE(forget_person_everywhere(home.path(), kAna, &index, kNow));
  const auto stamps = meeting_stamps(index).value();
  // The index was opened without calls, so a stamp for each of the three means each was changed
  // and indexed after its save.
  for (std::string_view call : {kCallA, kCallB, testing::kCallC}) {
    EXPECT_EQ(stamps.at(std::string(call)), file_mtime_seconds(meeting_folder(home.path(), call) / "meeting.json"));
  }
  {
    // The braces give the lock back before the rows helper asks for it further down.
    auto locked = index.lock();
    // Looks for the id and for the name, as a row could lose one and keep the other. The name is
    // compared in lower case.
    auto names =
        locked->prepare("SELECT count(*) FROM participants WHERE person = ?1 OR lower(name) = 'ana ruiz'").value();
    ASSERT_TRUE(names.bind(1, std::string(kAna)));
    ASSERT_TRUE(names.step().value());
    EXPECT_EQ(names.column_int(0).value(), 0);
  }
  // SQLite keeps recent changes in the "-wal" file next to the database. A length of 0 shows they
  // were folded into the database and the log cut short, so no pages from before the forget linger
  // there.
  EXPECT_EQ(std::filesystem::file_size(memory_index_path(home.path()).string() + "-wal"), 0u);

  // The rows are those a fresh index of the library as it now is holds:
  // each call's passages once, none of the old ones left.
  TempFolder fresh;
  // Copies the library after the forget, so the second index is built from the same calls and
  // people as they now stand, with no earlier rows to carry over.
  std::filesystem::copy(home.path() / "Meetings", fresh.path() / "Meetings", std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(home.path() / "people.json", fresh.path() / "people.json");
  auto rebuilt = ensure_memory_index(fresh.path(), default_call_labels()).value();
  ASSERT_TRUE(reindex_meetings(rebuilt, kNow));
  // Turns each row into one text with a bar after each column, so results of different shapes
  // compare as plain lists. The lock is held until the last row has been read.
  auto rows = [](MemoryIndex& of, std::string_view query) {
    auto held = of.lock();
    auto s = held->prepare(query).value();
    std::vector<std::string> out;
    while (s.step().value()) {
      std::string row;
      for (int c = 0; c < s.column_count(); ++c) {
        // Numbers are written out by their stored type. Anything else, such as a null, becomes
        // "-", so an absent value differs from an empty text.
        switch (s.column_type(c)) {
          case sqlite::ColumnType::integer: row += std::to_string(s.column_int(c).value()); break;
          case sqlite::ColumnType::real: row += std::to_string(s.column_real(c).value()); break;
          case sqlite::ColumnType::text: row += s.column_text(c).value(); break;
          default: row += "-"; break;
        }
        row += "|";
      }
      out.push_back(std::move(row));
    }
    return out;
  };
  // The two indexes took the calls in at different times, so the rows are sorted before they are
  // compared.
  for (std::string_view query : {"SELECT meeting, at, kind, text FROM passages ORDER BY 1, 2, 3, 4",
                                 "SELECT * FROM participants ORDER BY 1, 2, 3"}) {
    SCOPED_TRACE(query);
    const auto got = rows(index, query);
    // Two empty results would be equal too, so this makes sure there was something to compare.
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got, rows(rebuilt, query));
  }
}

// The first forget gets past people.json and then fails on one call, which leaves the person half
// removed. The next forget, for whomever it is asked, has to complete that work before its own.
TEST(ForgetPerson, AForgetLeftUnfinishedIsFinishedByTheNextOne) {
  TempFolder home;
  testing::write_library(home.path());
  // The temporary name depends on the process id, so the test asks for the very path this process
  // will use and blocks it with a folder that is not empty.
  const Path in_the_way =
      atomic_temp_path(meeting_folder(home.path(), kCallB) / "meeting.json", platform::process_id());
  std::filesystem::create_directories(in_the_way / "x");
  ASSERT_FALSE(forget_person_everywhere(home.path(), kAna, nullptr, kNow));
  std::filesystem::remove_all(in_the_way);
  // Forgetting someone else first finishes Ana.
  ASSERT_TRUE(forget_person_everywhere(home.path(), kBo, nullptr, kNow));
  // An empty list shows both are gone: Ana from the unfinished forget and Bo from the one just
  // asked for.
  EXPECT_EQ(platform::read_whole_file(home.path() / "people.json").value(), "[]");
  const std::string b = platform::read_whole_file(meeting_folder(home.path(), kCallB) / "meeting.json").value();
  EXPECT_EQ(b.find("ana ruiz"), std::string::npos);
  // The marker must be gone after the work is complete, or a later forget would take it up once
  // more.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "memory/.forgetting"));
}

// The counterpart of the test before: here the save of people.json itself fails. The forget takes
// hold with that save, so a failure at this point must leave the person wholly in place, now and
// at the next forget.
TEST(ForgetPerson, AForgetThatNeverTookHoldIsNotFinishedByTheNextOne) {
  TempFolder home;
  testing::write_library(home.path());
  const Path in_the_way = atomic_temp_path(home.path() / "people.json", platform::process_id());
  std::filesystem::create_directories(in_the_way / "x");
  ASSERT_FALSE(forget_person_everywhere(home.path(), kAna, nullptr, kNow));
  std::filesystem::remove_all(in_the_way);
  ASSERT_TRUE(forget_person_everywhere(home.path(), kBo, nullptr, kNow));
  // Ana is still the first person and her voice in the call still has her id, though a later
  // forget ran to its end. The caller was told that hers failed, so it must not happen afterwards
  // unasked.
  EXPECT_EQ(load_people(home.path()).at(0).id, kAna);
  EXPECT_EQ(voice_value(home.path(), kCallA, 0)["person"], kAna);
}

}  // namespace
}  // namespace yolt
