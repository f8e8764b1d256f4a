/*
 * Each pane test fills a throwaway data home with a settings file, a download record or model
 * files of exact size, then builds the settings pane from it and compares the struct or its JSON
 * text. The build also takes a memory budget, a language and a clock that stands still, so every
 * input is fixed by the test. What is on disk counts at the moment of the build, so files have to
 * be written before it. The later tests leave the pane aside and check the functions for model
 * readiness, the store folder and the reading of a change request directly.
 */
#include "yolt/window/settings/notes_pane.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_support.hpp"
#include "qev/words/words.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/window/settings/notes_models.hpp"

namespace yolt::window {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testing::sized_file;

// The fake clock shows this instant and download records count their age back from it, so a record
// written with age 30 is exactly 30 seconds old when the pane reads it.
constexpr double kNow = 1'700'000'000.0;
// 64 bits wide, because 16 * GiB is already 2^34 and would not fit in 32.
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

// The path comes from the model's own descriptor, so these tests follow a change of id or file
// name. It names the first file only; a model with several files needs the loop over `files` used
// further down.
fs::path notes_file(const fs::path& home, ModelChoice choice) {
  const auto& d = *notes_model_row(choice).descriptor;
  return home / "Models" / std::string(d.id) / std::string(d.files.front().name);
}

// `age` is in seconds before kNow, and `share` is a fraction from 0 to 1, not a percentage. The
// doubled braces are how fmt writes a literal brace. The model and state go in unescaped, so they
// must not contain quotes.
std::string download(const char* model, const char* state, double age, double share = 0) {
  return fmt::format(R"~({{"model":"{}","state":"{}","share":{},"at":{}}})~", model, state, share, kNow - age);
}

// The order of the members matters: `home` is computed from `folder`, so `folder` has to be
// declared first. Tables make a new Pane for each row, so no file of one row is seen by the next.
struct Pane {
  platform::TempFolder folder;
  fs::path home = folder.path() / "Yolt";
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNow);

  // The home is a subfolder of the temporary folder, so it is made here, before a test writes into
  // it.
  Pane() { fs::create_directories(home); }
  // A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
  // failed but runs on.
  void settings(const std::string& text) const {
    ASSERT_TRUE(platform::write_whole_file(home / "settings.json", text));
  }
  // The home has one record file, not one for each model. The `model` field inside says whose
  // download it is, which is why a record can belong to a model that is not the chosen one.
  void record(const std::string& text) const {
    ASSERT_TRUE(platform::write_whole_file(home / "notes-download.json", text));
  }
  // The default budget stands for a computer whose memory was not measured. The store folder is
  // passed in below the home, so the environment of the machine running the test does not choose
  // it.
  NotesPane build(depotrix::MemoryBudget budget = {}, std::string_view language = "en") const {
    Yolt app;
    app.home = home;
    app.words = qev::words::load_strings("yolt", language);
    app.clock = clock;
    return build_notes_pane(app, {home / "Depotrix", budget});
  }
  // Goes through `build` and then the writer, so a golden text covers both the values and how they
  // are written. Nothing is kept between calls.
  std::string json(depotrix::MemoryBudget budget = {}, std::string_view language = "en") const {
    std::string out;
    write_notes_pane(build(budget, language), out);
    return out;
  }
};

// With no settings file the fast model is chosen, the provider is local, and both the audio and
// the names are on. The whole text is compared, so the order of the keys and the explicit nulls
// count too. With no memory measured, `unavailable` and `speed_tier` are left out altogether
// instead of being null.
TEST(NotesPane, GoldenDefaultsOnAnUnmeasuredComputer) {
  const Pane pane;
  EXPECT_EQ(
      pane.json(),
      R"~({"lang":"en","your_name":{"title":"Your name","text":"In place of “Me” in your notes and in what you share."},)~"
      R"~("name":"","me":"Me","model":{"title":"Notes model","choices":[{"key":"fast","title":"Fast (5.3 GB)"},)~"
      R"~({"key":"balanced","title":"Balanced (9.0 GB)"},{"key":"precise","title":"Precise (16.5 GB)"}],)~"
      R"~("chosen":"fast","line":"Balanced needs 24 GB of memory; Precise needs 36 GB.","share":null,)~"
      R"~("try_again":null},"models_inventory":[)~"
      R"~({"id":"fast","title":"Fast (5.3 GB)","installed":false,"active":true,"status_label":"-","remove_label":null},)~"
      R"~({"id":"balanced","title":"Balanced (9.0 GB)","installed":false,"active":false,"status_label":"-",)~"
      R"~("remove_label":null},{"id":"precise","title":"Precise (16.5 GB)","installed":false,"active":false,)~"
      R"~("status_label":"-","remove_label":null}],"voice_models_title":"Yolt's models, once",)~"
      R"~("voice_models_ready":false,"voice_models_status":"Downloading the model, 0%",)~"
      R"~("cloud":{"title":"Notes engine","text":"Local by default. Add your own API key only if you want cloud )~"
      R"~(enhancement.","choices":[{"key":"local","title":"On this PC (Private)"},{"key":"anthropic",)~"
      R"~("title":"Anthropic"},{"key":"openai","title":"OpenAI"},{"key":"mistral","title":"Mistral"}],)~"
      R"~("provider":"local","key_prompt":"API key (stored locally)","has_key":false,"saved":"Saved locally.",)~"
      R"~("model_prompt":"Model override (optional)","model":""},"export_folder":{"title":"Save as Markdown…",)~"
      R"~("action":"Save","value":""},"keep_audio":{"title":"Keep the audio","text":"Off: the recording is )~"
      R"~(deleted once the notes are written. The words stay."},"keep":true,"names":{"title":"Names from the )~"
      R"~(call app","text":"Reads who is in the call and who is speaking in Meet, in Chrome or Edge, to name the )~"
      R"~(voices. Read only, and nothing leaves your PC."},"names_on":true,"names_note":null,)~"
      R"~("dictionary":{"title":"Dictionary","text":"Names and words Yolt should spell your way.","words":[],)~"
      R"~("prompt":"Add a word","add":"Add"}})~");
}

// The opposite of the defaults: every setting is filled in, one model is on disk and another is
// being downloaded. The chosen model needs more memory than the budget has, so it gets the suffix
// and the tier "unusable", yet only "precise" is listed as unavailable.
TEST(NotesPane, GoldenSavedChoicesWithADownloadOnA16GiBComputer) {
  const Pane pane;
  // `noCallContext` is stored the other way round from what the pane shows: true here becomes
  // "names_on":false. The name keeps its outer spaces in the answer, and the quote in the second
  // word has to come out escaped in all its texts.
  pane.settings(R"~({"yourName":"  Ada ","notesModel":"balanced","keepAudio":false,"noCallContext":true,)~"
                R"~("words":["Qev","O\"Neil"],"cloudProvider":"openai","cloudApiKey":"sk-secret-1234",)~"
                R"~("cloudModel":"gpt-x","exportFolder":"/notes out"})~");
  // Ten seconds old, so the download still counts as running. The share goes out unchanged as
  // 0.4567, while the texts cut it to a whole percent: 45%, where rounding would give 46%.
  pane.record(download("balanced", "getting", 10, 0.4567));
  // The exact size makes the fast model count as installed. It is also one of the first-run files,
  // so it moves the other progress line: 5,335,291,936 of 6,389,434,448 bytes is 83.50...%, shown
  // as 83%.
  sized_file(notes_file(pane.home, ModelChoice::fast), 5'335'291'936);
  const std::string json = pane.json({16 * GiB, 0});
  // The page may learn that a key exists, through `has_key`, but not the key. This check stands
  // apart from the golden text, so it still holds when that text is updated.
  EXPECT_EQ(json.find("sk-secret"), std::string::npos);
  EXPECT_EQ(
      json,
      R"~({"lang":"en","your_name":{"title":"Your name","text":"In place of “Me” in your notes and in what you share."},)~"
      R"~("name":"  Ada ","me":"Me","model":{"title":"Notes model","choices":[{"key":"fast","title":"Fast (5.3 GB)"},)~"
      R"~({"key":"balanced","title":"Balanced (9.0 GB) (needs 24 GB)"},)~"
      R"~({"key":"precise","title":"Precise (16.5 GB) (needs 36 GB)"}],)~"
      R"~("chosen":"balanced","line":"Downloading once: 45%","share":0.4567,"try_again":null,)~"
      R"~("unavailable":["precise"],"speed_tier":{"tier":"unusable","label":"Speed on this PC: Needs more memory"}},)~"
      R"~("models_inventory":[)~"
      R"~({"id":"fast","title":"Fast (5.3 GB)","installed":true,"active":false,"status_label":"Done",)~"
      R"~("remove_label":"Remove Fast"},)~"
      R"~({"id":"balanced","title":"Balanced (9.0 GB)","installed":false,"active":true,"status_label":"45%",)~"
      R"~("remove_label":null},{"id":"precise","title":"Precise (16.5 GB)","installed":false,"active":false,)~"
      R"~("status_label":"-","remove_label":null}],"voice_models_title":"Yolt's models, once",)~"
      R"~("voice_models_ready":false,"voice_models_status":"Downloading the model, 83%",)~"
      R"~("cloud":{"title":"Notes engine","text":"Local by default. Add your own API key only if you want cloud )~"
      R"~(enhancement.","choices":[{"key":"local","title":"On this PC (Private)"},{"key":"anthropic",)~"
      R"~("title":"Anthropic"},{"key":"openai","title":"OpenAI"},{"key":"mistral","title":"Mistral"}],)~"
      R"~("provider":"openai","key_prompt":"API key (stored locally)","has_key":true,"saved":"Saved locally.",)~"
      R"~("model_prompt":"Model override (optional)","model":"gpt-x"},"export_folder":{"title":"Save as Markdown…",)~"
      R"~("action":"Save","value":"/notes out"},"keep_audio":{"title":"Keep the audio","text":"Off: the recording is )~"
      R"~(deleted once the notes are written. The words stay."},"keep":false,"names":{"title":"Names from the )~"
      R"~(call app","text":"Reads who is in the call and who is speaking in Meet, in Chrome or Edge, to name the )~"
      R"~(voices. Read only, and nothing leaves your PC."},"names_on":false,"names_note":null,)~"
      R"~("dictionary":{"title":"Dictionary","text":"Names and words Yolt should spell your way.","words":[)~"
      R"~({"word":"Qev","remove":"Remove Qev"},{"word":"O\"Neil","remove":"Remove O\"Neil"}],)~"
      R"~("prompt":"Add a word","add":"Add"}})~");
}

// The memory gates, the suffixes and the speed tiers of the chosen model.
TEST(NotesPane, MemoryBudgetDecidesSuffixesUnavailableAndTier) {
  struct Case {
    const char* chosen;
    // The rows give the computer's memory first and the graphics memory second, both in bytes.
    // Zero in both means not measured.
    depotrix::MemoryBudget budget;
    std::vector<std::string> titles;  // fast, balanced, precise
    // Keys of the models that cannot be picked. The chosen one is left out even when it does not
    // fit: with "fast" on 7 GiB its title carries the suffix, but only the other two are listed
    // here.
    std::vector<std::string> unavailable;
    // Empty when the pane has no speed tier at all, which is the case for the row with nothing
    // measured.
    std::optional<std::string> tier;
    std::string line;
  };
  const std::string fast = "Fast (5.3 GB)", balanced = "Balanced (9.0 GB)", precise = "Precise (16.5 GB)";
  // The limits are inclusive: 8 GiB is enough for Fast and 24 GiB for Balanced, while 7 GiB is too
  // little for Fast. Graphics memory can admit a model by itself and below the figure in the
  // suffix: Precise fits with 20 GiB of it but not with 16. When nothing is measured no title gets
  // a suffix, yet the line still names what the larger models need.
  const std::vector<Case> cases = {
      {"fast",
       {16 * GiB, 0},
       {fast, balanced + " (needs 24 GB)", precise + " (needs 36 GB)"},
       {"balanced", "precise"},
       "good",
       "Balanced needs 24 GB of memory; Precise needs 36 GB."},
      {"fast",
       {8 * GiB, 0},
       {fast, balanced + " (needs 24 GB)", precise + " (needs 36 GB)"},
       {"balanced", "precise"},
       "slow",
       "Balanced needs 24 GB of memory; Precise needs 36 GB."},
      {"fast",
       {7 * GiB, 0},
       {fast + " (needs 8 GB)", balanced + " (needs 24 GB)", precise + " (needs 36 GB)"},
       {"balanced", "precise"},
       "unusable",
       "Balanced needs 24 GB of memory; Precise needs 36 GB."},
      {"fast",
       {24 * GiB, 0},
       {fast, balanced, precise + " (needs 36 GB)"},
       {"precise"},
       "good",
       "Precise needs 36 GB of memory."},
      {"fast", {0, 20 * GiB}, {fast, balanced, precise}, {}, "fast", "Notes in seconds."},
      {"precise",
       {0, 16 * GiB},
       {fast, balanced, precise + " (needs 36 GB)"},
       {},
       "unusable",
       "Better next steps, written more slowly. Needs 36 GB of memory."},
      {"precise",
       {0, 24 * GiB},
       {fast, balanced, precise},
       {},
       "fast",
       "Better next steps, written more slowly. Needs 36 GB of memory."},
      {"balanced", {64 * GiB, 8 * GiB}, {fast, balanced, precise}, {}, "fast", "Richer notes for 24 GB+ PCs."},
      {"balanced",
       {32 * GiB, 8 * GiB},
       {fast, balanced, precise + " (needs 36 GB)"},
       {"precise"},
       "good",
       "Richer notes for 24 GB+ PCs."},
      {"balanced",
       {24 * GiB, 4 * GiB},
       {fast, balanced, precise + " (needs 36 GB)"},
       {"precise"},
       "good",
       "Richer notes for 24 GB+ PCs."},
      {"fast",
       {0, 0},
       {fast, balanced, precise},
       {},
       std::nullopt,
       "Balanced needs 24 GB of memory; Precise needs 36 GB."},
  };
  for (const auto& c : cases) {
    const Pane pane;
    // Only the model is set, so the differences between rows come from the choice and the budget
    // alone.
    pane.settings(fmt::format(R"~({{"notesModel":"{}"}})~", c.chosen));
    const NotesPane built = pane.build(c.budget);
    // Divided back to GiB, so that a failure names its row with the same figures as the table.
    const std::string what =
        fmt::format("{} ram {} gpu {}", c.chosen, c.budget.ram_bytes / GiB, c.budget.gpu_bytes / GiB);
    std::vector<std::string> titles;
    for (const auto& choice : built.model.choices) titles.push_back(choice.title);
    EXPECT_EQ(titles, c.titles) << what;
    EXPECT_EQ(built.model.unavailable, c.unavailable) << what;
    // The tier is looked at only when there is one, so the unmeasured row compares two empty
    // optionals. The copy into a string gives both sides the same type.
    EXPECT_EQ(
        built.model.speed_tier ? std::optional<std::string>(std::string(built.model.speed_tier->tier)) : std::nullopt,
        c.tier)
        << what;
    EXPECT_EQ(built.model.line, c.line) << what;
  }
}

// The suffix comes without a leading space; the pane's titles have one between the name and the
// bracket. A regional tag such as "en-GB" gets the English text, and so does the label for "xx", a
// language with no texts of its own.
TEST(NotesPane, SuffixAndTierTextsFollowTheLanguage) {
  const Pane pane;
  // Both kinds of memory are measured here, so there is a tier and its label can be read without
  // asking first.
  const NotesPane de = pane.build({64 * GiB, 24 * GiB}, "de");
  EXPECT_EQ(de.lang, "de");
  EXPECT_EQ(de.model.speed_tier->label, "Geschwindigkeit auf diesem PC: Schnell");
  EXPECT_EQ(needs_suffix("de", 24), "(benötigt 24 GB)");
  EXPECT_EQ(needs_suffix("fr", 36), "(requiert 36 Go)");
  EXPECT_EQ(needs_suffix("zh-Hant", 8), "(需要 8 GB)");
  EXPECT_EQ(needs_suffix("en-GB", 8), "(needs 8 GB)");
  EXPECT_EQ(speed_tier_label("fr", "slow"), "Vitesse sur ce PC : Lente");
  EXPECT_EQ(speed_tier_label("zh-Hans", "good"), "此电脑速度：良好");
  EXPECT_EQ(speed_tier_label("xx", "unusable"), "Speed on this PC: Needs more memory");
}

// No settings are written, so the chosen model is "fast" throughout. A record for another model
// must leave the model line alone and show only in that model's inventory row.
TEST(NotesPane, DownloadRecordsOfTheChosenAndOtherModels) {
  struct Case {
    const char* what;
    std::string record;
    std::string line;
    std::optional<double> share;
    bool try_again;
    std::string balanced_status;
  };
  const std::string plain = "Balanced needs 24 GB of memory; Precise needs 36 GB.";
  // A download counts as running up to and including 30 seconds after its last record; at 31 it
  // has stopped, the share goes and "Try again" appears. A share of 0.999 reads 99%, so 100% is
  // shown only for a full share. Lack of space offers no second try, and a record for an unknown
  // model is treated as no record.
  const std::vector<Case> cases = {
      {"another model's download", download("balanced", "getting", 5, 0.25), plain, std::nullopt, false, "25%"},
      {"30 seconds old", download("fast", "getting", 30, 0.999), "Downloading once: 99%", 0.999, false, "-"},
      {"31 seconds old", download("fast", "getting", 31, 0.5), "The download stopped. Check your connection.",
       std::nullopt, true, "-"},
      {"done share", download("fast", "getting", 0, 1), "Downloading once: 100%", 1.0, false, "-"},
      {"no room", download("fast", "noRoom", 0), "Not enough free space: this model needs 7 GB.", std::nullopt, false,
       "-"},
      {"foreign record", "{\"model\":\"huge\"}", plain, std::nullopt, false, "-"},
  };
  for (const auto& c : cases) {
    const Pane pane;
    pane.record(c.record);
    const NotesPane built = pane.build();
    EXPECT_EQ(built.model.line, c.line) << c.what;
    EXPECT_EQ(built.model.share, c.share) << c.what;
    EXPECT_EQ(built.model.try_again.has_value(), c.try_again) << c.what;
    if (c.try_again) {
      EXPECT_EQ(*built.model.try_again, "Try again");
    }
    // The inventory keeps the order fast, balanced, precise, so index 1 is the balanced model.
    EXPECT_EQ(built.models_inventory[1].status_label, c.balanced_status) << c.what;
  }
}

// Two rules meet here: a file counts only at its full size, and a model can be removed only if it
// is installed and not the chosen one. So Balanced is "Done" without a remove label, while Precise
// has one.
TEST(NotesPane, InventoryCountsOnlyWholeFilesAndNeverOffersTheChosenModel) {
  const Pane pane;
  pane.settings(R"~({"notesModel":"balanced"})~");
  // A file that is nearly complete is shown just like one that is absent: not installed, "-" and
  // nothing to remove.
  sized_file(notes_file(pane.home, ModelChoice::fast), 5'335'291'936 - 1);  // one byte short
  sized_file(notes_file(pane.home, ModelChoice::balanced), 9'001'753'376);
  sized_file(notes_file(pane.home, ModelChoice::precise), 16'547'398'784);
  const auto inventory = pane.build().models_inventory;
  // Stops the test here if a row is missing, because the checks below index the list directly.
  ASSERT_EQ(inventory.size(), 3u);
  EXPECT_FALSE(inventory[0].installed);
  EXPECT_EQ(inventory[0].status_label, "-");
  EXPECT_EQ(inventory[0].remove_label, std::nullopt);
  EXPECT_TRUE(inventory[1].installed && inventory[1].active);
  EXPECT_EQ(inventory[1].status_label, "Done");
  EXPECT_EQ(inventory[1].remove_label, std::nullopt);
  EXPECT_TRUE(inventory[2].installed);
  EXPECT_EQ(inventory[2].remove_label, "Remove Precise");
}

TEST(NotesModels, FirstRunFilesCountWholeOrByTheirPartialDownload) {
  const Pane pane;
  // Looks at the disk again on each call, so the same lambda serves for the empty home and the
  // full one.
  const auto ready = [&] { return model_files_ready(pane.home, pane.home / "Depotrix"); };
  EXPECT_EQ(ready(), (ModelReadiness{false, 0}));
  std::uint64_t total = 0;
  for (const auto* model : first_run_models) {
    for (const auto& file : model->files) {
      // Every file is made at exactly the size its descriptor states, since a shorter one would
      // not count as whole. The same loop adds up the sizes, to compare with the figure below.
      total += file.bytes;
      sized_file(pane.home / "Models" / std::string(model->id) / std::string(file.name), file.bytes);
    }
  }
  // Pins the sum of the sizes, which is what the percentages are measured against, so a changed
  // size or an added file shows up here.
  EXPECT_EQ(total, 6'389'434'448u);
  // A partial file beside a whole one does not count twice.
  sized_file(notes_file(pane.home, ModelChoice::fast).string() + ".part", 10);
  EXPECT_EQ(ready(), (ModelReadiness{true, 100}));
  // The welcome window's file list is this set.
  std::size_t at = 0;
  for (const auto* model : first_run_models) {
    for (const auto& file : model->files) {
      // Both lists are walked in step, so they must have the same order as well as the same
      // entries. The ASSERT keeps a shorter list from being read past its end; the count after the
      // loops catches a longer one.
      ASSERT_LT(at, first_run_model_files.size());
      EXPECT_EQ(first_run_model_files[at].model, model->id);
      EXPECT_EQ(first_run_model_files[at].name, file.name);
      EXPECT_EQ(first_run_model_files[at].bytes, file.bytes);
      ++at;
    }
  }
  EXPECT_EQ(at, first_run_model_files.size());
}

// A home at or below the temporary folder keeps its store inside itself, which keeps test data
// away from the user's real store. Any other home uses DEPOTRIX_HOME if it is set, and else the
// usual data folder below HOME.
TEST(NotesModels, StoreHomeOfADataHome) {
  const platform::MapEnvironment with_store{
      {"TMPDIR", "/var/tmp"}, {"DEPOTRIX_HOME", "/stores/d"}, {"HOME", "/home/u"}};
  const platform::MapEnvironment without{{"HOME", "/home/u"}};
  struct Case {
    const platform::Environment& env;
    const char* home;
    const char* store;
  };
  // The comparison goes by whole path parts: "/var/tmpfiles" begins with the text "/var/tmp" but
  // is not inside it. Without TMPDIR the temporary folder is /tmp, and the store path keeps the
  // ".." of the home as it was given.
  const Case cases[] = {
      {with_store, "/var/tmp/yolt-test-1/Yolt", "/var/tmp/yolt-test-1/Yolt/Depotrix"},
      {with_store, "/var/tmp", "/var/tmp/Depotrix"},
      {with_store, "/var/tmpfiles/Yolt", "/stores/d"},
      {with_store, "/home/u/Yolt", "/stores/d"},
      {without, "/tmp/x/../Yolt", "/tmp/x/../Yolt/Depotrix"},
      {without, "/home/u/Yolt", "/home/u/.local/share/Depotrix"},
  };
  for (const auto& c : cases) EXPECT_EQ(model_store_home(c.home, c.env), fs::path(c.store)) << c.home;
}

TEST(NotesChangeReader, ReadsTheNineChangesAndRefusesTheRest) {
  // Turns either outcome into one string, the error message or the kind with its value, so that
  // accepted and refused requests share one table.
  const auto read = [](const char* request) -> std::string {
    const auto change = read_notes_change(Value::parse(request));
    if (!change) return change.error().message;
    return std::visit(
        [](const auto& c) -> std::string {
          using C = std::decay_t<decltype(c)>;
          // A new kind of change needs a branch of its own in this chain, because nothing is
          // returned after the last one.
          if constexpr (std::is_same_v<C, NotesChange::YourName>) return "yourName " + c.name;
          if constexpr (std::is_same_v<C, NotesChange::Model>) return "model " + c.id;
          if constexpr (std::is_same_v<C, NotesChange::KeepAudio>) return c.on ? "keepAudio on" : "keepAudio off";
          if constexpr (std::is_same_v<C, NotesChange::Names>) return c.on ? "names on" : "names off";
          if constexpr (std::is_same_v<C, NotesChange::AddWord>) return "addWord " + c.word;
          if constexpr (std::is_same_v<C, NotesChange::RemoveWord>) return "removeWord " + c.word;
          if constexpr (std::is_same_v<C, NotesChange::CloudProvider>) return "cloudProvider " + c.provider;
          if constexpr (std::is_same_v<C, NotesChange::CloudApiKey>) return "cloudApiKey " + c.key;
          if constexpr (std::is_same_v<C, NotesChange::CloudModel>) return "cloudModel " + c.model;
        },
        change->change);
  };
  // The reader checks the shape of a request, not its meaning: the unknown model "huge" passes,
  // spaces and tabs are kept, and fields of other kinds are ignored. A request may also be an
  // array, with the kind first and the value second. Kinds are case-sensitive, and a value is not
  // converted, so the text "true" is no boolean.
  const struct {
    const char* request;
    const char* result;
  } cases[] = {
      {R"~({"kind":"yourName","name":""})~", "yourName "},
      {R"~({"kind":"model","id":"huge"})~", "model huge"},
      {R"~({"kind":"keepAudio","on":false})~", "keepAudio off"},
      {R"~({"kind":"names","on":true,"name":"x","word":"y"})~", "names on"},
      {R"~({"kind":"addWord","word":"  Qev\t"})~", "addWord   Qev\t"},
      {R"~({"kind":"removeWord","word":"qev"})~", "removeWord qev"},
      {R"~({"kind":"cloudProvider","provider":" OpenAI "})~", "cloudProvider  OpenAI "},
      {R"~({"kind":"cloudApiKey","key":"k"})~", "cloudApiKey k"},
      {R"~({"kind":"cloudModel","model":"m"})~", "cloudModel m"},
      {R"~(["keepAudio",true])~", "keepAudio on"},
      {R"~({"kind":"keepAudio","on":"true"})~", "invalid type: string \"true\", expected a boolean"},
      {R"~({"kind":"model","id":3})~", "invalid type: integer `3`, expected a string"},
      {R"~({"kind":"model","id":null})~", "invalid type: null, expected a string"},
      {R"~({"kind":"Model","id":"fast"})~",
       "unknown variant `Model`, expected one of `yourName`, `model`, `keepAudio`, `names`, `addWord`, "
       "`removeWord`, `cloudProvider`, `cloudApiKey`, `cloudModel`"},
      {R"~({"name":"x","id":"fast"})~", "missing field `kind`"},
      {R"~({"kind":"cloudApiKey"})~", "missing field `key`"},
      {R"~({"kind":true})~", "invalid type: boolean `true`, expected variant identifier"},
      {R"~("model")~", "invalid type: string \"model\", expected internally tagged enum Change"},
      {R"~(["yourName"])~", "invalid length 0, expected struct variant Change::YourName with 1 element"},
      {R"~(["cloudModel"])~", "invalid length 0, expected struct variant Change::CloudModel with 1 element"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.request), c.result) << c.request;
}

}  // namespace
}  // namespace yolt::window
