// The call list and the call page as the notes page gets them, over a data
// home of call folders.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "call_files.hpp"
#include "yolt/core/agents/grants.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/window/notes/call_page_view.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {
namespace {

using testing::call_folder;
using ::testing::HasSubstr;
using testing::ready_call;
using testing::ready_call_id;
using testing::recording_call;
using testing::recording_call_id;
using testing::write_call_record;
using testing::write_text_file;

// Builds the list and page models straight from call folders, with no window or bridge between,
// writes them as JSON and checks the text. A test adds or replaces files in the data home first,
// and the next build reads them. The world fixes the clock, the words and the 12-hour setting, and
// the day text is overwritten, so the output doesn't vary with the machine. The shift is done on a
// 64-bit value because 24 GiB is 25'769'803'776 bytes, more than 32 bits can hold.
constexpr std::uint64_t kGiB = 1ull << 30;

struct ViewWorld {
  platform::TempFolder home;
  // 90 seconds after the recording call began at 1'700'000'400. A call still being recorded is
  // measured up to now, which gives the golden page its duration of 90.0. Its 1.5 minutes are
  // shown as 1 min, so part minutes are dropped.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'700'000'490.0, 5.0);
  Yolt app;
  ViewWorld() {
    app.home = home.path();
    app.words = qev::words::load_strings("yolt", "en");
    app.clock = clock;
    app.clock24 = false;
    write_call_record(home.path(), ready_call_id, ready_call);
    write_call_record(home.path(), recording_call_id, recording_call);
  }
  // An id without a call gives an empty page, which write_call turns into null, so the day is set
  // after a check. memory is in bytes; left out, it counts as unknown and the page shows no
  // upgrade nudge.
  std::string page_json(std::string_view id, std::optional<std::uint64_t> memory = std::nullopt) {
    auto page = build_call_view(app, id, true, memory);
    if (page) page->day = "DAY";  // local time is the machine's
    std::string out;
    write_call(page, out);
    return out;
  }
};

// ordered_json keeps the keys in the order of the text. The plain json type would sort them by
// name and hide a change of order.
std::vector<std::string> keys_of(const std::string& json_text) {
  std::vector<std::string> keys;
  const auto parsed = nlohmann::ordered_json::parse(json_text);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

TEST(CallListView, NewestFirstWithMarks) {
  ViewWorld world;
  // A record that doesn't parse drops out of the list without an error: three folders, two rows.
  write_text_file(call_folder(world.home.path(), "1700000500000-0000000c") / "meeting.json", "{broken");
  CallsList list = build_calls_list(world.app);
  ASSERT_EQ(list.rows.size(), 2u);
  // Compared with the app's own formatter, because the text depends on the local time zone. After
  // that the day is overwritten so that the whole list can be compared as one string.
  EXPECT_EQ(list.rows[0].day, date_time_text_closure(world.app)(1700000400.0));
  for (auto& row : list.rows) row.day = "DAY";
  std::string out;
  write_calls_list(list, out);
  EXPECT_EQ(out,
            R"({"lang":"en","tabs":["Calls","People"],"empty":"Your calls' notes land here.","pick":"Pick a meeting",)"
            R"("search":"Search your calls","rows":[)"
            R"({"id":"1700000400000-0000000b","title":"Call on Chat App","day":"DAY","minutes":"1 min",)"
            R"("state":{"kind":"recording","text":"recording"},"device":null},)"
            R"({"id":"1700000000000-0000000a","title":"Launch with Ana","day":"DAY","minutes":"30 min","state":null,)"
            R"("device":null}],"devices":null,"import_label":"Import Recording…","hour12":true})");

  // With memory off, both the tabs and the search must be absent. The settings are read again at
  // each build, so the same world can be used.
  write_text_file(world.home.path() / "settings.json", R"({"memory": false})");
  list = build_calls_list(world.app);
  EXPECT_FALSE(list.tabs || list.search);
}

TEST(CallPageView, RecordingCallGolden) {
  ViewWorld world;
  // The whole page is one string, so an added, renamed or moved field shows up here. While the
  // call is being recorded, share, memory, agents, delete and try_again are null and the notes are
  // empty, but the headings and labels are still sent.
  EXPECT_EQ(
      world.page_json(recording_call_id),
      R"({"lang":"en","id":"1700000400000-0000000b","title":"Call on Chat App","day":"DAY","minutes":"1 min",)"
      R"("app":"Chat App","recorded":null,"chips":[],"state":"Yolt is taking notes of this call.",)"
      R"("writing":false,"write":null,"draft":null,"notices":[],"summary_title":"Summary","summary":[],)"
      R"("sections":[],"decisions_title":"Decisions","decisions":[],"steps_title":"Next steps","steps":[],)"
      R"("transcript_title":"Transcript","transcript":[],"transcript_open":true,"no_notes":null,)"
      R"("naming":{"name":"Name","cancel":"Cancel","save":"Save","learns":"Yolt will know this voice next time.",)"
      R"("rename":"Rename in this call…","failed":"The name could not be saved. Please try again."},)"
      R"("buttons":{"share":null,"memory":null,"agents":null,"delete":null,"delete_ask":"Delete these notes?",)"
      R"("delete_says":"The notes, the transcript and any audio go for good.","cancel":"Cancel",)"
      R"("try_again":null},"model_id":null,"model_badge":null,"upgrade_nudge":false,"has_audio":false,)"
      R"("duration":90.0,"scratchpad":"","template":"auto",)"
      R"("v2":{"edit_notes":"Edit notes","editing_notes":"Editing notes","save":"Save","cancel":"Cancel",)"
      R"("rewrite":"Rewrite","rewriting":"Rewriting notes…","rewrite_title":"Rewrite notes with a template",)"
      R"("templates":[["auto","Auto"],["detailed","Detailed"],["concise","Concise"],["one_on_one","1:1"],)"
      R"(["deal","Client / Deal"]],"my_notes":"My notes",)"
      R"("scratchpad_hint":"Jot down key points while you listen. Yolt weaves them into your notes.",)"
      R"("anchored":"Anchored into your notes","ask_title":"Ask this call",)"
      R"("ask_placeholder":"Ask anything about this call…",)"
      R"("ask_failed":"Couldn’t answer right now. Make sure your notes model is ready.",)"
      R"("recipes":[["follow_up_email","Follow-up email"],["compare_options","Compare options"],)"
      R"(["risks_and_questions","Risks & questions"],["executive_brief","Executive brief"]],)"
      R"("local":"Local","cloud":"Cloud","choose_model":"Choose notes model in Settings",)"
      R"("upgrade_text":"Want deeper notes? Your PC can run the Balanced local model (9.0 GB).",)"
      R"("upgrade_btn":"Upgrade…","dismiss":"Dismiss","play_from":"Play from %@"},"hour12":true})");
}

TEST(CallPageView, ReadyCallWithItsButtonsAndShareMenu) {
  ViewWorld world;
  agents::AgentGrants grants;
  // Saved before the page is built, since the agents button checked below belongs to a home where
  // agents are turned on.
  grants.on = true;
  write_text_file(agents::grants_path(world.home.path()), agents::write_grants(grants));
  const std::string json_text = world.page_json(ready_call_id);
  // Vectors compare in order, so a moved field fails here just as a lost one does.
  EXPECT_EQ(keys_of(json_text), (std::vector<std::string>{"lang",
                                                          "id",
                                                          "title",
                                                          "day",
                                                          "minutes",
                                                          "app",
                                                          "recorded",
                                                          "chips",
                                                          "state",
                                                          "writing",
                                                          "write",
                                                          "draft",
                                                          "notices",
                                                          "summary_title",
                                                          "summary",
                                                          "sections",
                                                          "decisions_title",
                                                          "decisions",
                                                          "steps_title",
                                                          "steps",
                                                          "transcript_title",
                                                          "transcript",
                                                          "transcript_open",
                                                          "no_notes",
                                                          "naming",
                                                          "buttons",
                                                          "model_id",
                                                          "model_badge",
                                                          "upgrade_nudge",
                                                          "has_audio",
                                                          "duration",
                                                          "scratchpad",
                                                          "template",
                                                          "v2",
                                                          "hour12"}));
  const auto page = nlohmann::json::parse(json_text);
  EXPECT_EQ(page["title"], "Launch with Ana");
  EXPECT_EQ(page["minutes"], "30 min");
  // From 22:13:20 to 22:43:20 is 30 minutes, or 1800 seconds. A finished call is measured to its
  // end and not to the clock.
  EXPECT_EQ(page["duration"], 1800.0);
  EXPECT_EQ(page["model_badge"], "Local · Fast");
  EXPECT_EQ(page["chips"].size(), 5u);  // me, Ana, Speaker 2 and its offer, Speaker 3
  // The offer of a name is a chip of its own, right after the voice it is for. That makes three
  // voices, the user and one offer five chips.
  EXPECT_EQ(page["chips"][2]["offer"], nullptr);
  EXPECT_EQ(page["chips"][3]["offer"], "Bo");
  // The aside has 3 as its place, so it goes in after the third word: we should ship, then yes,
  // then it.
  EXPECT_EQ(page["transcript"][0]["text"], "we should ship yes it");
  // from and to are positions in the joined text. The words before the aside and their last space
  // take 2 + 1 + 6 + 1 + 4 + 1 = 15 characters, and the three of yes end just before 18.
  EXPECT_EQ(page["transcript"][0]["asides"][0],
            nlohmann::json::parse(R"({"from":15,"to":18,"colour":null,"name":"Me"})"));
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds. Under an hour the hours are left off, so the
  // step at 65 seconds reads 1:05.
  EXPECT_EQ(page["transcript"][2]["clock"], "1:02:05");
  EXPECT_EQ(page["steps"][0]["clock"], "1:05");
  EXPECT_EQ(page["sections"][0]["items"][0]["text"], "Ana owns the launch");

  const auto& buttons = page["buttons"];
  EXPECT_EQ(buttons["memory"], nlohmann::json::parse(R"({"out":false,"title":"Leave out of memory"})"));
  EXPECT_EQ(buttons["agents"], nlohmann::json::parse(R"({"out":false,"title":"Not for agents"})"));
  EXPECT_EQ(buttons["delete"], "Delete");
  EXPECT_EQ(buttons["try_again"], nullptr);
  const auto& share = buttons["share"];
  EXPECT_EQ(share["share"], nlohmann::json::parse(R"(["Share PDF","Share Markdown"])"));
  EXPECT_EQ(share["copy_markdown"], "Copy as Markdown");
  EXPECT_EQ(share["transcript"], "Include the transcript");
  EXPECT_EQ(share["at"], 1700000000.0);
  // Ana's voice has a t.me link and the other two have no link, so there is one draft.
  EXPECT_EQ(share["drafts"], nlohmann::json::parse(R"(["Send to Ana on Telegram"])"));
  // Looks in the raw text because the parsed page no longer has the order of the keys.
  EXPECT_THAT(json_text, HasSubstr(R"("buttons":{"share":{"title":"Share","notes":true,"share":["Share PDF",)"));
}

TEST(CallPageView, FailedCallWithItsTrackOffersATry) {
  ViewWorld world;
  std::string failed(ready_call);
  // 17 is the length of the status pair in the constant text. The failure reason has blanks around
  // it, and the page answers with a full sentence instead of showing the raw word.
  failed.replace(failed.find(R"("status": "ready")"), 17, R"("status": "failed", "failure": " disk ")");
  write_call_record(world.home.path(), ready_call_id, failed);
  auto page = nlohmann::json::parse(world.page_json(ready_call_id));
  EXPECT_EQ(page["state"], "No notes: Yolt couldn't save this call.");
  EXPECT_EQ(page["buttons"]["try_again"], nullptr);
  EXPECT_EQ(page["has_audio"], false);
  // An empty track is enough. Its presence alone turns on both the retry button and has_audio, as
  // the two checks before it saw neither.
  write_text_file(call_folder(world.home.path(), ready_call_id) / "others.pcm", "");
  page = nlohmann::json::parse(world.page_json(ready_call_id));
  EXPECT_EQ(page["buttons"]["try_again"], "Try again");
  EXPECT_EQ(page["has_audio"], true);
  // Failed: a transcript to share, but no notes.
  EXPECT_EQ(page["buttons"]["share"]["copy_markdown"], "Copy Transcript");
  EXPECT_EQ(page["buttons"]["share"]["save_pdf"], nullptr);
  EXPECT_EQ(world.page_json("1700000000000-00000404"), "null");
}

TEST(CallPageView, UpgradeNudge) {
  // The first row is the one where the nudge is due, and each later row breaks one condition. 24
  // GiB is just enough and one byte less is not; unknown memory gives no nudge. The rows with 64
  // GiB have memory to spare, so what stops them is the dismissal, the chosen model or the model
  // that wrote the notes.
  struct Case {
    ModelChoice chosen;
    std::optional<std::string> model;
    std::optional<std::uint64_t> memory;
    bool dismissed;
    bool due;
  } cases[] = {
      {ModelChoice::fast, "fast", 24 * kGiB, false, true},
      {ModelChoice::fast, "fast", 24 * kGiB - 1, false, false},
      {ModelChoice::fast, "fast", std::nullopt, false, false},
      {ModelChoice::fast, "fast", 64 * kGiB, true, false},
      {ModelChoice::balanced, "fast", 64 * kGiB, false, false},
      {ModelChoice::fast, "balanced", 64 * kGiB, false, false},
      {ModelChoice::fast, std::nullopt, 64 * kGiB, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(upgrade_nudge_due(c.chosen, c.model, c.memory, c.dismissed), c.due) << c.memory.value_or(0);

  ViewWorld world;
  // No settings file is written in this world, so the nudge also shows that the model chosen by
  // default counts as fast.
  EXPECT_THAT(world.page_json(ready_call_id, 24 * kGiB), HasSubstr(R"("upgrade_nudge":true,)"));
  // The presence of the file is what counts, not its content: the dismiss command writes a 1 and a
  // newline, and this empty file does the same job.
  write_text_file(world.home.path() / std::string(upgrade_dismissed_file_name), "");
  EXPECT_THAT(world.page_json(ready_call_id, 24 * kGiB), HasSubstr(R"("upgrade_nudge":false,)"));
}

}  // namespace
}  // namespace yolt::window
