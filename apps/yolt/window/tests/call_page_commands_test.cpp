// The call list and call page commands through the framework's bridge, as
// the notes page sends them, over a data home of call folders.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "call_files.hpp"
#include "command_support.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/index_reindex.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/testing/within.hpp"
#include "yolt/platform/tray_host.hpp"
#include "yolt/window/notes/call_page_view.hpp"

namespace yolt::window {
namespace {

using testing::call_folder;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_text;
using testing::ready_call;
using testing::ready_call_id;
using ::testing::StartsWith;
using testing::write_call_record;
using testing::write_text_file;

namespace fs = std::filesystem;

// Drives the commands behind the call list and the call page, and checks both the answer and what
// is left on disk. The world writes one finished and one recording call into a fresh data home,
// then opens the notes window that the commands are sent from. State lives in files such as
// meeting.json, settings.json and the memory index, so a test writes a file, runs a command and
// reads the file back. A null answer can mean success or nothing done, depending on the command,
// which is why the record, the folder or the posted messages are compared as well.
struct CallWorld : testing::CommandWorld {
  CallWorld() {
    write_call_record(home.path(), ready_call_id, ready_call);
    write_call_record(home.path(), testing::recording_call_id, testing::recording_call);
    open("notes");
  }
  webview::PageAnswer notes(std::string_view command, json::Value args = json::Value::object()) {
    return run(command, std::move(args), "notes");
  }
  fs::path record_path(std::string_view id = ready_call_id) { return call_folder(home.path(), id) / "meeting.json"; }
  // Reads from disk on each call, so it shows what a command saved and not what it answered. The
  // call must exist and be readable, as the value is taken unchecked.
  Meeting record(std::string_view id = ready_call_id) { return load_meeting(home.path(), id).value(); }
  // Replaces the whole settings file, so a setting written earlier in the test is gone.
  void memory_off() { write_text_file(home.path() / "settings.json", R"({"memory": false})"); }
  bool index_exists() { return fs::exists(memory_index_path(home.path())); }
  // Starts from the constant text and not from the file, so it also puts a call that was already
  // retried back to failed. 17 is the length of the status pair as the constant spells it, so the
  // two must change together. The track may be empty, since its presence is what counts. Passing
  // false doesn't remove a track written earlier.
  void make_failed(bool with_track) {
    std::string failed(ready_call);
    failed.replace(failed.find(R"("status": "ready")"), 17, R"("status": "failed")");
    write_call_record(home.path(), ready_call_id, failed);
    if (with_track) write_text_file(call_folder(home.path(), ready_call_id) / "others.pcm", "");
  }
};

TEST(CallCommands, CallsAndCallAnswerTheirModels) {
  CallWorld world;
  const auto list = world.notes("calls");
  ASSERT_TRUE(list.ok) << list.json;
  EXPECT_THAT(list.json, StartsWith(R"({"lang":"en","tabs":["Calls","People"],)"));
  EXPECT_EQ(list.value()["rows"].size(), 2u);

  const auto call = world.notes("call", {{"id", std::string(ready_call_id)}});
  ASSERT_TRUE(call.ok) << call.json;
  // The stored title is Launch with [Speaker 1]; the page swaps the bracketed label for the name
  // given to that voice, Ana.
  EXPECT_THAT(call.json, StartsWith(R"({"lang":"en","id":"1700000000000-0000000a","title":"Launch with Ana",)"));
  EXPECT_THAT(call.json, EndsWith(R"("hour12":false})"));

  // An unknown id, a parent folder and a path with a slash all answer null without an error.
  // Leaving the argument out is different: it fails, with the argument's name in the text.
  for (const char* id : {"1700000000000-00000404", "..", "a/b"})
    EXPECT_EQ(world.notes("call", {{"id", id}}).json, "null");
  const auto missing = world.notes("call");
  EXPECT_FALSE(missing.ok);
  EXPECT_THAT(missing.value().get<std::string>(), HasSubstr("`id`"));
}

// The share menu offers sharing only where the windows' backend has a
// share sheet; saving and copying stay either way.
TEST(CallCommands, TheShareMenuOffersSharingOnlyWithAShareSheet) {
  CallWorld world;
  // Runs the command anew each time, so the second menu is built after the share sheets were
  // turned off.
  const auto menu = [&] {
    return world.notes("call", {{"id", std::string(ready_call_id)}}).value()["buttons"]["share"];
  };
  const json::Value offered = menu();
  EXPECT_EQ(offered["share"], json::Value::array({"Share PDF", "Share Markdown"}));

  world.page().offer_share_sheets(false);
  const json::Value without = menu();
  EXPECT_TRUE(without["share"].is_null());
  EXPECT_EQ(without["save_pdf"], offered["save_pdf"]);
  EXPECT_EQ(without["save_markdown"], offered["save_markdown"]);
  EXPECT_EQ(without["copy_markdown"], offered["copy_markdown"]);
}

// A record that is a named pipe once held `calls` at its open for ever (the
// windows stopped answering); one over the size limit was read whole at
// every refresh. Both are passed over by the list, and `call` answers null.
TEST(CallCommands, ARecordThatIsAPipeOrTooLargeIsPassedOverAtOnce) {
  CallWorld world;
  const std::string pipe = "1700000100000-00000001", huge = "1700000200000-00000002";
  // mkfifo makes no parent folders, so the call's own folder has to come first.
  fs::create_directories(call_folder(world.home.path(), pipe));
  ASSERT_EQ(::mkfifo(world.record_path(pipe).c_str(), 0600), 0);
  write_call_record(world.home.path(), huge, ready_call);
  // Grows the file to one byte past the limit without writing that much content. The refusal alone
  // wouldn't show the reason, so the log line with the size is checked below.
  fs::resize_file(world.record_path(huge), max_record_bytes + 1);

  CallWorld* at = &world;
  const auto answers = platform::result_within(platform::kNeverBlocksLimit, [at, pipe, huge] {
    return std::vector<webview::PageAnswer>{at->notes("calls"), at->notes("call", {{"id", pipe}}),
                                            at->notes("call", {{"id", huge}})};
  });
  ASSERT_TRUE(answers) << "a command waited";
  ASSERT_TRUE((*answers)[0].ok) << (*answers)[0].json;
  // Four folders give two rows, the ready and the recording call. A bad record must not cost the
  // list its good ones.
  EXPECT_EQ((*answers)[0].value()["rows"].size(), 2u);
  EXPECT_EQ((*answers)[1].json, "null");
  EXPECT_EQ((*answers)[2].json, "null");
  EXPECT_THAT(read_text(world.home.path() / "yolt.log"),
              HasSubstr(fmt::format(" record too large id={} size={}\n", huge, max_record_bytes + 1)));
}

TEST(CallCommands, TryAgainOnlyRetriesAFailedCallWithItsTrack) {
  CallWorld world;
  // Plays the running engine, so a message sent on a retry has a window to land in. The refused
  // tries must leave its posted list empty.
  world.shell.tray->add_window(std::string(platform::tray_host_class));
  // Ready, then failed without the other side's track: nothing changes.
  EXPECT_EQ(world.notes("try_again", {{"id", std::string(ready_call_id)}}).json, "null");
  world.make_failed(false);
  const std::string before = read_text(world.record_path());
  EXPECT_EQ(world.notes("try_again", {{"id", std::string(ready_call_id)}}).json, "null");
  EXPECT_EQ(read_text(world.record_path()), before);
  EXPECT_TRUE(world.shell.tray->posted().empty());

  // The one change from the refused try is the track file. Now the status goes to processing and
  // exactly one message is posted.
  world.make_failed(true);
  const auto retried = world.notes("try_again", {{"id", std::string(ready_call_id)}});
  ASSERT_TRUE(retried.ok) << retried.json;
  EXPECT_EQ(retried.value()["state"], "Writing the notes…");
  EXPECT_EQ(world.record().status, MeetingStatus::processing);
  ASSERT_EQ(world.shell.tray->posted().size(), 1u);
  EXPECT_EQ(world.shell.tray->posted()[0].message, (platform::WindowMessage{0x8005, 0, 0}));

  // No engine running: the call is retried all the same.
  world.shell.tray->remove_window(platform::tray_host_class);
  // The first retry saved the status as processing, so the call has to be put back to failed
  // before it can be retried again.
  world.make_failed(true);
  EXPECT_TRUE(world.notes("try_again", {{"id", std::string(ready_call_id)}}).value()["writing"].get<bool>());
  EXPECT_EQ(world.record().status, MeetingStatus::processing);
}

TEST(CallCommands, TickStepFlipsDoneAndRefusesAnIndexPastTheEnd) {
  CallWorld world;
  const json::Value first = {{"id", std::string(ready_call_id)}, {"index", 0}};
  const auto ticked = world.notes("tick_step", first);
  ASSERT_TRUE(ticked.ok) << ticked.json;
  EXPECT_TRUE(ticked.value()["steps"][0]["done"].get<bool>());
  EXPECT_EQ(world.record().notes->actions[0].done, true);  // absent became true
  // The same arguments again turn the step back, because the command flips the stored value. What
  // is stored then is false, not an absent key.
  world.notes("tick_step", first);
  EXPECT_EQ(world.record().notes->actions[0].done, false);

  const std::string before = read_text(world.record_path());
  // The call has two steps, 0 and 1, so 2 is the first index past the end and answers null. A
  // negative index counts as a bad argument and fails instead.
  EXPECT_EQ(world.notes("tick_step", {{"id", std::string(ready_call_id)}, {"index", 2}}).json, "null");
  EXPECT_EQ(read_text(world.record_path()), before);
  EXPECT_FALSE(world.notes("tick_step", {{"id", std::string(ready_call_id)}, {"index", -1}}).ok);
}

TEST(CallCommands, LeaveOutAndAgentsOutWriteTrueOrNothing) {
  CallWorld world;
  const auto out = world.notes("leave_out", {{"id", std::string(ready_call_id)}, {"out", true}});
  ASSERT_TRUE(out.ok) << out.json;
  EXPECT_EQ(out.value()["notices"][0]["kind"], "memory");
  EXPECT_EQ(out.value()["buttons"]["memory"]["out"], true);
  EXPECT_EQ(world.record().left_out, true);
  EXPECT_TRUE(world.index_exists());  // memory on: the call was indexed again

  world.notes("leave_out", {{"id", std::string(ready_call_id)}, {"out", false}});
  // Putting the call back removes the key rather than writing false.
  EXPECT_THAT(read_text(world.record_path()), Not(HasSubstr("leftOut")));

  // Sent twice to show that the command sets the value it is given and doesn't flip it, unlike
  // tick_step.
  for (int i = 0; i < 2; ++i) world.notes("call_agents_out", {{"id", std::string(ready_call_id)}, {"out", true}});
  EXPECT_EQ(world.record().agents_out, true);
  world.notes("call_agents_out", {{"id", std::string(ready_call_id)}, {"out", false}});
  EXPECT_THAT(read_text(world.record_path()), Not(HasSubstr("agentsOut")));
  EXPECT_EQ(world.notes("leave_out", {{"id", "1700000000000-00000404"}, {"out", true}}).json, "null");
}

TEST(CallCommands, WithMemoryOffNoIndexIsMade) {
  CallWorld world;
  world.memory_off();
  ASSERT_TRUE(world.notes("leave_out", {{"id", std::string(ready_call_id)}, {"out", true}}).ok);
  EXPECT_EQ(world.record().left_out, true);
  // A delete that works answers null too, so the folder itself is looked for next.
  EXPECT_EQ(world.notes("delete_call", {{"id", std::string(ready_call_id)}}).json, "null");
  EXPECT_FALSE(fs::exists(call_folder(world.home.path(), ready_call_id)));
  EXPECT_FALSE(world.index_exists());
  // Already gone is no failure; a path that is no call is refused.
  EXPECT_EQ(world.notes("delete_call", {{"id", std::string(ready_call_id)}}).json, "null");
  // Under Meetings, .. would mean the data home itself. The id is refused with an error, and the
  // last check shows that the folder of calls still stands.
  const auto refused = world.notes("delete_call", {{"id", ".."}});
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.value().get<std::string>(), EndsWith("is not a call"));
  EXPECT_TRUE(fs::exists(world.home.path() / "Meetings"));
}

TEST(CallCommands, DeleteCallTakesItOutOfTheIndex) {
  CallWorld world;
  // Opens the index afresh each time, so it sees what the commands have written to disk. The
  // stamps are looked up by call id.
  const auto stamps = [&] {
    auto index = open_memory_index(world.home.path(), default_call_labels()).value();
    return meeting_stamps(index).value();
  };
  // The call isn't left out to begin with; the command is run because it also puts the call into
  // the index. Without this step the check after the delete would pass on an index that had not
  // held the call.
  ASSERT_TRUE(world.notes("leave_out", {{"id", std::string(ready_call_id)}, {"out", false}}).ok);
  ASSERT_TRUE(stamps().contains(std::string(ready_call_id)));
  EXPECT_EQ(world.notes("delete_call", {{"id", std::string(ready_call_id)}}).json, "null");
  EXPECT_FALSE(fs::exists(call_folder(world.home.path(), ready_call_id)));
  EXPECT_FALSE(stamps().contains(std::string(ready_call_id)));
  EXPECT_EQ(world.notes("call", {{"id", std::string(ready_call_id)}}).json, "null");
}

TEST(CallCommands, NameVoiceNamesItAndOffersThePersonElsewhere) {
  CallWorld world;
  // Speaker 3 here and Speaker 1 in the other call point nearly the same way: the cosine of
  // [1,0,0] and [0.99,0.05,0] is about 0.999. Both files must be in place before the name is
  // given, as the other call is matched within that command.
  write_text_file(call_folder(world.home.path(), ready_call_id) / "voices.json", R"({"Speaker 3":[1,0,0]})");
  constexpr std::string_view other = "1699990000000-0000000c";
  write_call_record(world.home.path(), other,
                    R"({"app":"Video Call","id":"1699990000000-0000000c","startedAt":"2023-11-14T19:26:40Z",)"
                    R"("endedAt":"2023-11-14T19:40:00Z","status":"ready","voices":[{"label":"Speaker 1"}]})");
  write_text_file(call_folder(world.home.path(), other) / "voices.json", R"({"Speaker 1":[0.99,0.05,0]})");

  const auto named =
      world.notes("name_voice", {{"id", std::string(ready_call_id)}, {"label", "Speaker 3"}, {"name", " Cleo "}});
  ASSERT_TRUE(named.ok) << named.json;
  const auto people = load_people(world.home.path());
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].name, "Cleo");
  const json::Value answer = named.value();
  // The chips are the user, Ana, Speaker 2, the offer of Bo and then Speaker 3, which makes this
  // one index 4. chip refers into answer, so answer has to outlive it.
  const auto& chip = answer["chips"][4];
  EXPECT_EQ(chip["text"], "Cleo");
  EXPECT_EQ(chip["person"], people[0].id);
  // The known-voice pass gave her the other call's voice that sounds like her.
  const Voice known = world.record(other).voices->at(0);
  EXPECT_EQ(known.name, "Cleo");
  EXPECT_EQ(known.person, people[0].id);
  EXPECT_EQ(known.why, "Known voice");

  // A label the call doesn't have answers null, while a left-out name fails as a bad argument.
  EXPECT_EQ(world.notes("name_voice", {{"id", std::string(ready_call_id)}, {"label", "Speaker 9"}, {"name", "X"}}).json,
            "null");
  EXPECT_FALSE(world.notes("name_voice", {{"id", std::string(ready_call_id)}, {"label", "Speaker 3"}}).ok);
}

TEST(CallCommands, ScratchpadKeepsTextAsTypedAndDropsBlanks) {
  CallWorld world;
  const json::Value note = {{"id", std::string(ready_call_id)}, {"text", " note "}};
  EXPECT_EQ(world.notes("save_scratchpad", note).json, "null");
  EXPECT_EQ(world.record().scratchpad, " note ");
  // Blank text removes the scratchpad instead of storing blanks, and the answer is null either
  // way. An unknown call is an error here, where leave_out answers null.
  EXPECT_EQ(world.notes("save_scratchpad", {{"id", std::string(ready_call_id)}, {"text", " \n\t "}}).json, "null");
  EXPECT_EQ(world.record().scratchpad, std::nullopt);
  const auto missing = world.notes("save_scratchpad", {{"id", "1700000000000-00000404"}, {"text", "x"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value(), "1700000000000-00000404: not found");
}

TEST(CallCommands, NotesMarkdownAndItsEdit) {
  CallWorld world;
  const auto markdown = world.notes("notes_markdown", {{"id", std::string(ready_call_id)}});
  ASSERT_TRUE(markdown.ok) << markdown.json;
  const std::string text = markdown.value().get<std::string>();
  // The Markdown keeps the stored label where the page shows Ana, so text that goes back through
  // save_notes_edit still carries the label.
  EXPECT_THAT(text, StartsWith("# Launch with [Speaker 1]"));
  EXPECT_EQ(world.notes("notes_markdown", {{"id", std::string(testing::recording_call_id)}}).json, "null");

  const fs::path exports = world.home.path() / "exports";
  // Has to be written before the edit is saved. The blanks around the folder must be trimmed for
  // the export to land there. The file says nothing about memory, which leaves it on, and the
  // index check below relies on that.
  write_text_file(world.home.path() / "settings.json",
                  R"({"exportFolder": " )" + exports.string() + R"( ", "words": ["Yolt"]})");
  std::string edited = text;
  ASSERT_NE(edited.find("owns the launch"), std::string::npos) << text;
  // 15 is the length of the phrase being replaced. ZenTrafin is new to the notes, and saving the
  // edit adds it to the user's words after Yolt.
  edited.replace(edited.find("owns the launch"), 15, "owns the ZenTrafin");
  const auto saved = world.notes("save_notes_edit", {{"id", std::string(ready_call_id)}, {"markdown", edited}});
  ASSERT_TRUE(saved.ok) << saved.json;
  const Meeting after = world.record();
  ASSERT_TRUE(after.notes->names);
  EXPECT_EQ(after.notes->names->at(0).name, "Ana");  // the model's guesses stay
  EXPECT_EQ(load_prefs(world.home.path()).words, (std::vector<std::string>{"Yolt", "ZenTrafin"}));
  // is_empty throws if the folder doesn't exist, so this also needs the save to have made it.
  EXPECT_FALSE(fs::is_empty(exports));
  EXPECT_TRUE(world.index_exists());

  const std::string before = read_text(world.record_path());
  const auto empty = world.notes("save_notes_edit", {{"id", std::string(ready_call_id)}, {"markdown", ""}});
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.value(), "empty notes");
  EXPECT_EQ(read_text(world.record_path()), before);
}

TEST(CallCommands, EditingACallWithoutNotesTakesItsPlainTitle) {
  CallWorld world;
  world.memory_off();
  // The text has no title line and the call has no notes to take a title from, so the title is
  // built from the app's name.
  const auto saved = world.notes(
      "save_notes_edit", {{"id", std::string(testing::recording_call_id)}, {"markdown", "## Points\n- ship it\n"}});
  ASSERT_TRUE(saved.ok) << saved.json;
  const Meeting after = world.record(testing::recording_call_id);
  EXPECT_EQ(after.notes->title, "Call on Chat App");
  EXPECT_EQ(after.notes->names, std::nullopt);
  EXPECT_FALSE(world.index_exists());
  const auto missing = world.notes("save_notes_edit", {{"id", "1700000000000-00000404"}, {"markdown", "x"}});
  EXPECT_EQ(missing.value(), "1700000000000-00000404: not found");
}

TEST(CallCommands, AFailedSaveKeepsTheRecordAndAnswersNullOrTheSystemsText) {
  CallWorld world;
  // The save's temporary file can't be opened where a folder stands.
  fs::create_directories(call_folder(world.home.path(), ready_call_id) / "meeting.json.tmp");
  // Taken once and compared after each command. None of them may change the record, so one world
  // can serve all six cases.
  const std::string before = read_text(world.record_path());
  const std::string id(ready_call_id);
  struct Case {
    const char* command;
    json::Value args;
    const char* answer;  // null, or the start of the error text
  } cases[] = {
      {"leave_out", {{"id", id}, {"out", true}}, nullptr},
      {"call_agents_out", {{"id", id}, {"out", true}}, nullptr},
      {"tick_step", {{"id", id}, {"index", 0}}, nullptr},
      {"name_voice", {{"id", id}, {"label", "Speaker 3"}, {"name", "Cleo"}}, nullptr},
      {"save_scratchpad", {{"id", id}, {"text", "note"}}, "Is a directory"},
      {"save_notes_edit", {{"id", id}, {"markdown", "# New\n- a point\n"}}, "Is a directory"},
  };
  for (const auto& c : cases) {
    const auto answer = world.notes(c.command, c.args);
    if (c.answer) {
      EXPECT_FALSE(answer.ok) << c.command;
      EXPECT_THAT(answer.value().get<std::string>(), StartsWith(c.answer)) << c.command;
    } else {
      EXPECT_EQ(answer.json, "null") << c.command;
    }
    EXPECT_EQ(read_text(world.record_path()), before) << c.command;
  }
}

TEST(CallCommands, DismissUpgradeBannerMakesAMissingDataHome) {
  testing::CommandWorld world(false);
  const fs::path data = world.home.path() / "Local" / "Yolt";
  Yolt yolt = world.state();
  // The copied state points at a folder two levels deep that doesn't exist yet. It is managed
  // before the window opens and the command runs, so that the command works with this home.
  yolt.home = data;
  world.app.handle().manage<Yolt>(std::make_shared<const Yolt>(std::move(yolt)));
  world.open("notes");
  EXPECT_EQ(world.run("dismiss_upgrade_banner", json::Value::object(), "notes").json, "null");
  EXPECT_EQ(read_text(data / std::string(upgrade_dismissed_file_name)), "1\n");
}

}  // namespace
}  // namespace yolt::window
