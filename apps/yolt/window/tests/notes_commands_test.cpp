/*
 * Runs the notes commands end to end and checks three things: the JSON answer, what was saved in
 * the home, and whether the engine was told through a message posted to its tray window.
 * NotesWorld supplies a chosen memory budget and a registered window, so a test controls both what
 * fits and whether an engine seems to run. The later tests cover deleting models, both from the
 * home's Models folder and from a model store, and exporting calls as Markdown files.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_support.hpp"
#include "depotrix/entry_points.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/testing/calls.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/tray_host.hpp"
#include "yolt/window/settings/notes_models.hpp"

namespace yolt::window {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testing::CommandWorld;
using testing::sized_file;

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
// Compared as a whole, so a posted message with the same number but other parameters does not
// count as a nudge.
const platform::WindowMessage kNudge{0x8006, 0, 0};

// Builds the path Models/<id>/<first file> under the home, the place for a model that is not held
// in a store.
fs::path home_model_file(const fs::path& home, ModelChoice choice) {
  const auto& d = *notes_model_row(choice).descriptor;
  return home / "Models" / std::string(d.id) / std::string(d.files.front().name);
}

// A world whose computer has the given memory and whose engine is running.
struct NotesWorld : CommandWorld {
  // The budget is captured by value, as the hook outlives the parameter. Registering the window is
  // what makes an engine seem to run; without it no nudge is recorded.
  explicit NotesWorld(depotrix::MemoryBudget budget = {}) {
    env->memory_budget = [budget] { return budget; };
    shell.tray->add_window(std::string(platform::tray_host_class));
  }
  fs::path path() const { return home.path(); }
  Prefs prefs() const { return load_prefs(home.path()); }
  std::size_t nudges() const {
    std::size_t n = 0;
    for (const auto& posted : shell.tray->posted()) n += posted.message == kNudge ? 1 : 0;
    return n;
  }
  // Takes the change as raw JSON and wraps it as the command's "change" argument, so the text
  // passed in must itself be valid JSON.
  webview::PageAnswer change(const std::string& change) {
    return run("notes_change", Value::parse(R"~({"change":)~" + change + "}"));
  }
  Value pane(const webview::PageAnswer& answer) const { return Value::parse(answer.json); }
};

// A model is saved and the engine nudged when memory suffices or nothing was measured. With 16 and
// 8 GiB "precise" is turned down, but 10 GiB of graphics memory is enough for "balanced". Choosing
// the current model again does nothing, even at 4 GiB.
TEST(NotesCommands, ModelChangesPassTheMemoryGateAndNudgeTheEngine) {
  struct Case {
    const char* what;
    depotrix::MemoryBudget budget;
    const char* settings;
    const char* change;
    ModelChoice saved;
    std::size_t nudges;
  };
  const Case cases[] = {
      {"too little memory for precise",
       {16 * GiB, 8 * GiB},
       "",
       R"~({"kind":"model","id":"precise"})~",
       ModelChoice::fast,
       0},
      {"nothing measured", {0, 0}, "", R"~({"kind":"model","id":"precise"})~", ModelChoice::precise, 1},
      {"enough graphics memory",
       {8 * GiB, 10 * GiB},
       "",
       R"~({"kind":"model","id":"balanced"})~",
       ModelChoice::balanced,
       1},
      {"the model already chosen, even if it no longer fits",
       {4 * GiB, 0},
       R"~({"notesModel":"balanced"})~",
       R"~({"kind":"model","id":"balanced"})~",
       ModelChoice::balanced,
       0},
      {"a name that is no model", {4 * GiB, 0}, "", R"~({"kind":"model","id":"Precise"})~", ModelChoice::fast, 0},
      {"another setting", {4 * GiB, 0}, "", R"~({"kind":"keepAudio","on":false})~", ModelChoice::fast, 0},
  };
  for (const auto& c : cases) {
    NotesWorld world(c.budget);
    // Tests the first character: an empty text means no settings file, so that case starts from
    // the defaults.
    if (*c.settings) {
      ASSERT_TRUE(platform::write_whole_file(world.path() / "settings.json", c.settings));
    }
    const auto answer = world.change(c.change);
    // A model that does not fit is not an error: the command succeeds and the pane shows the model
    // that was kept.
    ASSERT_TRUE(answer.ok) << c.what << ": " << answer.json;
    EXPECT_EQ(world.pane(answer)["model"]["chosen"].get<std::string>(), enum_text(c.saved)) << c.what;
    EXPECT_EQ(world.prefs().notes_model, c.saved) << c.what;
    EXPECT_EQ(world.nudges(), c.nudges) << c.what;
  }
  NotesWorld world;
  ASSERT_TRUE(world.change(R"~({"kind":"keepAudio","on":false})~").ok);
  EXPECT_FALSE(world.prefs().keep_audio);
}

// Applies a series of changes to one home and reads the settings at the end, so the list's order
// matters.
TEST(NotesCommands, ChangesAreSavedAndTheKeyNeverComesBack) {
  NotesWorld world;
  // Text is trimmed before use: "  Qev\t" is stored as "Qev", and the second "Qev" is a duplicate
  // and adds nothing. Removing "ada" leaves "Ada" in place because words are matched with their
  // case.
  for (const char* change :
       {R"({"kind":"addWord","word":"  Qev\t"})", R"({"kind":"addWord","word":"Qev"})",
        R"({"kind":"addWord","word":"Ada"})", R"({"kind":"removeWord","word":"ada"})",
        R"~({"kind":"cloudProvider","provider":" OpenAI "})~", R"({"kind":"cloudApiKey","key":" sk-secret-99 "})",
        R"({"kind":"names","on":false})", R"~({"kind":"yourName","name":" Ada "})~"}) {
    const auto answer = world.change(change);
    ASSERT_TRUE(answer.ok) << change << ": " << answer.json;
    // Runs after each change, not just the one that sets the key, since every answer carries pane
    // data that could include it.
    EXPECT_EQ(answer.json.find("sk-secret"), std::string::npos) << change;
  }
  const Prefs prefs = world.prefs();
  EXPECT_EQ(prefs.words, (std::vector<std::string>{"Qev", "Ada"}));
  EXPECT_EQ(prefs.cloud_provider, "openai");
  EXPECT_EQ(prefs.cloud_api_key, "sk-secret-99");
  // Stored the other way round: switching "names" off sets no_call_context to true.
  EXPECT_TRUE(prefs.no_call_context);
  EXPECT_EQ(prefs.your_name, "Ada");
  const Value pane = world.pane(world.run("notes_pane"));
  // The pane says whether a key exists and leaves the key itself out.
  EXPECT_TRUE(pane["cloud"]["has_key"].get<bool>());
  EXPECT_EQ(pane["cloud"]["provider"].get<std::string>(), "openai");
  EXPECT_EQ(world.nudges(), 0u);

  // "local" is not kept as a provider name; it clears the setting.
  ASSERT_TRUE(world.change(R"~({"kind":"cloudProvider","provider":"local"})~").ok);
  EXPECT_EQ(world.prefs().cloud_provider, std::nullopt);
}

TEST(NotesCommands, RefusedChangesAndFailedSavesChangeNothing) {
  // With nothing measured the memory gate lets any model through, so the failure further down
  // comes from saving and not from the gate.
  NotesWorld world({0, 0});
  const auto refused = world.change(R"~({"kind":"keepAudio","on":"true"})~");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json,
            "\"command `notes_change`: invalid argument `change`: invalid type: string \\\"true\\\", "
            "expected a boolean\"");
  const auto missing = world.run("notes_change", Value::object());
  EXPECT_EQ(missing.json, "\"command `notes_change`: missing argument `change`\"");
  EXPECT_FALSE(fs::exists(world.path() / "settings.json"));

  // settings.json cannot be replaced: a folder holds its name.
  fs::create_directory(world.path() / "settings.json");
  // The engine may be nudged only after a successful save; otherwise it would be told of a choice
  // that was not stored.
  const auto failed = world.change(R"~({"kind":"model","id":"balanced"})~");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(world.nudges(), 0u);
}

// Retrying posts a nudge although no setting changed. Once the window is gone the command still
// answers with the pane, and the count stays at 1.
TEST(NotesCommands, TryAgainAlwaysNudgesAndAnswersWithoutTheEngine) {
  NotesWorld world;
  EXPECT_TRUE(world.run("notes_try_again").ok);
  EXPECT_EQ(world.nudges(), 1u);
  world.shell.tray->remove_window(std::string(platform::tray_host_class));
  const auto answer = world.run("notes_try_again");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(world.pane(answer)["model"]["chosen"].get<std::string>(), "fast");
  EXPECT_EQ(world.nudges(), 1u);
}

// Both models are on disk and "fast" is the one in use. Asking to delete it is quietly ignored.
TEST(NotesCommands, DeleteRemovesOnlyAModelNotInUse) {
  NotesWorld world;
  ASSERT_TRUE(platform::write_whole_file(world.path() / "settings.json", R"~({"notesModel":"fast"})~"));
  for (const auto choice : {ModelChoice::fast, ModelChoice::balanced})
    sized_file(home_model_file(world.path(), choice), 10);
  // The model in use, a name in the wrong case and an unknown name all answer successfully and
  // remove nothing. The doubled braces are fmt's way of writing a single one.
  for (const char* id : {"fast", "Fast", "huge"}) {
    EXPECT_TRUE(world.run("delete_notes_model", Value::parse(fmt::format(R"~({{"id":"{}"}})~", id))).ok) << id;
  }
  EXPECT_TRUE(fs::exists(home_model_file(world.path(), ModelChoice::fast)));
  const auto answer = world.run("delete_notes_model", Value::parse(R"~({"id":"balanced"})~"));
  ASSERT_TRUE(answer.ok) << answer.json;
  // The model's whole folder goes, not just the file in it.
  EXPECT_FALSE(fs::exists(home_model_file(world.path(), ModelChoice::balanced).parent_path()));
  EXPECT_TRUE(fs::exists(home_model_file(world.path(), ModelChoice::fast)));
  EXPECT_FALSE(world.pane(answer)["models_inventory"][1]["installed"].get<bool>());
  EXPECT_EQ(world.run("delete_notes_model", Value::object()).json,
            "\"command `delete_notes_model`: missing argument `id`\"");
}

// The balanced model in the data home's own store (a test's home is in the
// temporary folder): the pane finds it there, and deleting releases it.
TEST(NotesCommands, TheStoreHoldsAModelUntilItIsDeleted) {
  NotesWorld world;
  const fs::path store = world.path() / "Depotrix";
  // Points the command at a store inside this test's home; it must be set before the first command
  // runs.
  world.env->model_store_home = [](const platform::Path& home) { return home / "Depotrix"; };
  const auto& descriptor = balanced_notes_model;
  const auto& file = descriptor.files.front();
  const std::string rev = "0e50c01ee999871cc2b0021a02bbd9ee3379507a";
  // Both inserted rows carry this id, which ties the file to its model.
  const std::string uid = std::string(descriptor.id) + "@" + rev;
  {
    // The inner block closes the registry before the commands open the same store.
    auto opened = depotrix::open_store_registry(store);
    ASSERT_TRUE(opened) << opened.error().display();
    const std::string sql = fmt::format(
        "INSERT INTO models VALUES ('{0}', '{1}', 'qwen3', 'llm', 'gguf', NULL, 1, NULL, '[\"cpu\"]', '[]', NULL, "
        "'https://host/x', '{2}', NULL, 10, 1, 0, 'x');"
        "INSERT INTO model_files VALUES ('{0}', '{3}', '{4}', {5}, 'https://host/f');",
        uid, descriptor.id, rev, file.name, file.sha256, file.bytes);
    ASSERT_TRUE(opened->registry.db.execute_batch(sql));
  }
  // A stored file appears in two places: under its name in the view for this revision, and as a
  // blob named by its hash, in a folder made of the hash's first two characters. Both are laid out
  // here to match the inserted rows.
  const fs::path view = store / "views" / std::string(descriptor.id) / rev;
  sized_file(view / std::string(file.name), file.bytes);
  sized_file(store / "blobs" / "sha256" / std::string(file.sha256.substr(0, 2)) / std::string(file.sha256), file.bytes);
  EXPECT_EQ(models_folder(world.path(), store, descriptor), view);

  const Value before = world.pane(world.run("notes_pane"));
  EXPECT_TRUE(before["models_inventory"][1]["installed"].get<bool>());
  EXPECT_EQ(before["models_inventory"][1]["remove_label"].get<std::string>(), "Remove Balanced");

  const auto answer = world.run("delete_notes_model", Value::parse(R"~({"id":"balanced"})~"));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_FALSE(fs::exists(view));
  EXPECT_FALSE(world.pane(answer)["models_inventory"][1]["installed"].get<bool>());
  // With the store's copy released, the lookup falls back to the Models folder in the home.
  EXPECT_EQ(models_folder(world.path(), store, descriptor), world.path() / "Models" / "qwen3-14b-gguf");
}

// Surrounding spaces and tabs are dropped, and text that is nothing else clears the setting and
// answers null. A leading "~" is saved as typed, not expanded.
TEST(NotesCommands, ExportFolderIsSavedTrimmed) {
  NotesWorld world;
  const struct {
    const char* folder;
    const char* answer;
    std::optional<std::string> saved;
  } cases[] = {
      {"  /notes/out \t", "\"/notes/out\"", "/notes/out"},
      {" \t ", "null", std::nullopt},
      {"~/Documents/Yolt", "\"~/Documents/Yolt\"", "~/Documents/Yolt"},
  };
  for (const auto& c : cases) {
    const auto answer = world.run("set_export_folder", Value::object({{"folder", c.folder}}));
    EXPECT_TRUE(answer.ok) << c.folder;
    EXPECT_EQ(answer.json, c.answer) << c.folder;
    EXPECT_EQ(world.prefs().export_folder, c.saved) << c.folder;
  }
  // The length is given explicitly because a string built from the literal alone would stop at the
  // zero byte. A folder name holding one is refused, as is a number.
  EXPECT_FALSE(world.run("set_export_folder", Value::object({{"folder", std::string("a\0b", 3)}})).ok);
  EXPECT_FALSE(world.run("set_export_folder", Value::object({{"folder", 5}})).ok);
}

// Builds a call at 00:30 on a day of March 2024. Without a title it gets no notes at all, which is
// how the export test makes calls that must be skipped.
Meeting call(std::string id, int day, std::optional<std::string> title) {
  Meeting m = yolt::testing::make_call(std::move(id), "", DateTime{2024, 3, static_cast<std::uint8_t>(day), 0, 30});
  if (title) {
    Notes notes;
    notes.title = *title;
    notes.summary = {"We met."};
    m.notes = notes;
  }
  return m;
}

// Checks the export in stages: an empty home, calls but no folder set, a proper export, and a
// folder that cannot be created. The answer is the number of calls written, which can exceed the
// number of files.
TEST(NotesCommands, ExportWritesOneFilePerCallWithNotes) {
  NotesWorld world;
  const fs::path out = world.path() / "out" / "deep";
  EXPECT_EQ(world.run("export_all_to_folder").json, "0");

  const std::vector<Meeting> calls = {
      call("1709253000000-00000001", 1, "Budget: spring"), call("1709253000000-00000002", 1, std::nullopt),
      call("1709339400000-00000003", 2, "Plans"),          call("1709339400000-00000004", 2, "Plans"),
      call("1709425800000-00000005", 3, std::nullopt),
  };
  for (const auto& m : calls) ASSERT_TRUE(create_meeting(world.path(), m));
  // A call with notes whose transcript does not read is no call: not written.
  Meeting broken = call("1709512200000-00000006", 4, "Broken");
  Turn turn;
  turn.end = 1;
  turn.speaker = "Me";
  turn.text = "hi";
  broken.turns = {turn};
  ASSERT_TRUE(create_meeting(world.path(), broken));
  const fs::path broken_file = world.path() / "Meetings" / broken.id / "meeting.json";
  auto bytes = platform::read_whole_file(broken_file);
  ASSERT_TRUE(bytes);
  const auto at = bytes->find("\"text\"");
  ASSERT_NE(at, std::string::npos);
  // Changes "text":"hi" into "text":7,"x":"hi". The file remains valid JSON, but the turn's text
  // is now a number, so the call no longer loads.
  bytes->replace(at, 6, "\"text\":7,\"x\"");
  ASSERT_TRUE(platform::write_whole_file(broken_file, *bytes));
  ASSERT_FALSE(load_meeting(world.path(), broken.id));
  EXPECT_EQ(world.run("export_all_to_folder").json, "0");  // no folder yet: nothing written
  EXPECT_FALSE(fs::exists(out));

  ASSERT_TRUE(world.run("set_export_folder", Value::object({{"folder", " " + out.string() + " "}})).ok);
  // Three calls count: "Budget: spring" and both named "Plans". The two without notes and the
  // unreadable one are left out. The export also creates the missing folders "out" and "deep".
  EXPECT_EQ(world.run("export_all_to_folder").json, "3");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  // The two calls of one day with one title share a file: the later one wins.
  EXPECT_EQ(names, (std::vector<std::string>{"2024-03-01-budget-spring.md", "2024-03-02-plans.md"}));

  // A file in the folder's place stops the export with the system's text.
  fs::remove_all(out);
  sized_file(out, 1);
  const auto failed = world.run("export_all_to_folder");
  EXPECT_FALSE(failed.ok);
  // An empty JSON string is two characters long, just its quotes, so any other size means the
  // error carries some text.
  EXPECT_NE(failed.json.size(), 2u);
}

}  // namespace
}  // namespace yolt::window
