/*
 * Checks what the notes settings show about the local model: first the reading of the download's
 * record file, then the line, amount and share made from it. notes_download_state turns
 * notes-download.json into an optional state, with nothing for a record that is absent, malformed
 * or about another model. notes_model_progress takes that optional together with the preferences
 * and the machine's memory sizes. A download state decides the line when there is one; otherwise
 * the chosen model and the memory do. Time is passed in as a number, so the age limits can be
 * tested to the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "yolt/core/prefs/notes_download.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using platform::TempFolder;

// A whole number of seconds, so that the ages below come out exact once record() has cut the time
// to an integer.
constexpr double now = 1714555800.0;

// Writes the text as the record file of a new folder and reads it back at the fixed time. The
// check is an EXPECT because ASSERT macros can't be used in a function that returns a value.
std::optional<NotesDownload> state_of(const std::string& file, ModelChoice model = ModelChoice::fast) {
  TempFolder home;
  EXPECT_TRUE(platform::write_whole_file(home.path() / "notes-download.json", file));
  return notes_download_state(home.path(), model, now);
}

// The share is raw JSON text, so a case can pass "1" or "-0.2" as written, and null leaves the
// member out altogether. An age of 31 gives "at": 1714555769.
std::string record(const char* model, const char* state, double age, const char* share = nullptr) {
  std::string text = std::string("{\"model\": \"") + model + "\", \"state\": \"" + state + "\"";
  if (share) text += std::string(", \"share\": ") + share;
  text += ", \"at\": " + std::to_string(static_cast<long long>(now - age)) + "}";
  return text;
}

TEST(NotesDownloadState, NoFileIsNone) {
  TempFolder home;
  EXPECT_FALSE(notes_download_state(home.path(), ModelChoice::fast, now));
}

TEST(NotesDownloadState, Records) {
  struct Case {
    const char* what;
    std::string file;
    std::optional<DownloadState> state;
    double share = 0;
  };
  // Only "getting" goes stale: at 30 s it still counts, at 31 s it reads as failed, while failed
  // and noRoom records hold at 1000 s. A share outside 0 to 1 is clamped rather than refused. The
  // array form goes by position, as model, state, share and time, and needs exactly four elements.
  // In the object form an unknown member is passed over, but a repeated key refuses the whole
  // record.
  const std::vector<Case> cases = {
      {"getting, fresh", record("fast", "getting", 10, "0.456"), DownloadState::getting, 0.456},
      {"getting, exactly 30 s old", record("fast", "getting", 30, "0.5"), DownloadState::getting, 0.5},
      {"getting, 31 s old", record("fast", "getting", 31, "0.5"), DownloadState::failed},
      {"share above 1", record("fast", "getting", 0, "1.7"), DownloadState::getting, 1},
      {"share below 0", record("fast", "getting", 0, "-0.2"), DownloadState::getting, 0},
      {"no share", record("fast", "getting", 0), DownloadState::getting, 0},
      {"integer share", record("fast", "getting", 0, "1"), DownloadState::getting, 1},
      {"failed", record("fast", "failed", 1000), DownloadState::failed},
      {"noRoom, old", record("fast", "noRoom", 1000), DownloadState::no_room},
      {"another model", record("balanced", "getting", 0), std::nullopt},
      {"model in capitals", record("FAST", "getting", 0), std::nullopt},
      {"unknown state", record("fast", "paused", 0), std::nullopt},
      {"array of four", "[\"fast\", \"getting\", 0.25, " + std::to_string(static_cast<long long>(now)) + "]",
       DownloadState::getting, 0.25},
      {"array of three", "[\"fast\", \"getting\", 0.25]", std::nullopt},
      {"array of five", "[\"fast\", \"getting\", 0.25, 1, 2]", std::nullopt},
      {"object form of the enumerations", "{\"model\": {\"fast\": null}, \"state\": {\"noRoom\": null}, \"at\": 0}",
       DownloadState::no_room},
      {"a key twice", "{\"model\": \"fast\", \"model\": \"fast\", \"state\": \"failed\", \"at\": 0}", std::nullopt},
      {"no at", "{\"model\": \"fast\", \"state\": \"failed\"}", std::nullopt},
      {"at a text", "{\"model\": \"fast\", \"state\": \"failed\", \"at\": \"now\"}", std::nullopt},
      {"share null", "{\"model\": \"fast\", \"state\": \"failed\", \"share\": null, \"at\": 0}", std::nullopt},
      {"text after the brace", record("fast", "failed", 0) + " x", std::nullopt},
      {"white space after the brace", record("fast", "failed", 0) + " \n", DownloadState::failed},
      {"an extra member", "{\"version\": 2, \"model\": \"fast\", \"state\": \"failed\", \"at\": 0}",
       DownloadState::failed},
      {"not JSON", "getting", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = state_of(c.file);
    // Has to stop the test on a mismatch, since the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.state.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->state, *c.state) << c.what;
    // The share has a meaning only while the download runs, so the rows for other states leave it
    // at its default.
    if (got->state == DownloadState::getting) {
      EXPECT_DOUBLE_EQ(got->share, c.share) << c.what;
    }
  }
}

// The record is 100 s old and would be stale by a real clock. With a NaN time the age is NaN too,
// and a comparison of it with the limit is false, so the state stays getting.
TEST(NotesDownloadState, ANowThatIsNotANumberIsNotStale) {
  TempFolder home;
  ASSERT_TRUE(platform::write_whole_file(home.path() / "notes-download.json", record("fast", "getting", 100, "0.5")));
  const auto got = notes_download_state(home.path(), ModelChoice::fast, std::nan(""));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->state, DownloadState::getting);
}

TEST(NotesPane, Amounts) {
  EXPECT_EQ(model_gigabytes(ModelChoice::fast), 7u);
  EXPECT_EQ(model_gigabytes(ModelChoice::balanced), 11u);
  EXPECT_EQ(model_gigabytes(ModelChoice::precise), 18u);

  struct Case {
    double share;
    std::uint64_t amount;
  };
  // The amount is the clamped share in percent, cut and not rounded: 0.456 gives 45, and 0.999
  // gives 99, so 100 appears only when the share reaches 1.
  for (const auto& c : std::vector<Case>{{0.456, 45}, {0.999, 99}, {1.0, 100}, {0, 0}, {1.7, 100}, {-0.2, 0}}) {
    const auto core = notes_model_progress(Prefs{}, NotesDownload{DownloadState::getting, c.share}, 0, 0);
    EXPECT_EQ(core.line, ModelLine::getting);
    EXPECT_EQ(core.amount, c.amount) << c.share;
    ASSERT_TRUE(core.share);
    EXPECT_DOUBLE_EQ(*core.share, std::clamp(c.share, 0.0, 1.0));
  }
  // Clamping lets NaN through, and converting NaN to an integer is undefined in C++, so the amount
  // needs a case of its own and is 0.
  const auto nan = notes_model_progress(Prefs{}, NotesDownload{DownloadState::getting, std::nan("")}, 0, 0);
  EXPECT_EQ(nan.amount, 0u);
  ASSERT_TRUE(nan.share);
  EXPECT_TRUE(std::isnan(*nan.share));

  // For no_room the amount changes its unit: it is the size of the chosen model in gigabytes, not
  // a percentage.
  for (ModelChoice model : {ModelChoice::fast, ModelChoice::balanced, ModelChoice::precise}) {
    Prefs p;
    p.notes_model = model;
    const auto core = notes_model_progress(p, NotesDownload{DownloadState::no_room, 0}, 0, 0);
    EXPECT_EQ(core.line, ModelLine::no_room);
    EXPECT_EQ(core.amount, model_gigabytes(model));
    EXPECT_FALSE(core.share);
    EXPECT_FALSE(core.failed);
  }

  const auto failed = notes_model_progress(Prefs{}, NotesDownload{DownloadState::failed, 0}, 0, 0);
  EXPECT_EQ(failed.line, ModelLine::failed);
  EXPECT_TRUE(failed.failed);
  EXPECT_FALSE(failed.share);
}

TEST(NotesPane, ModelFit) {
  constexpr std::uint64_t g = gib;
  struct Case {
    ModelChoice model;
    std::uint64_t memory;
    std::uint64_t graphics;
    ModelLine line;
  };
  // With no download state, a larger model is offered once either kind of memory is enough by
  // itself: balanced from 24 GiB of main or 10 GiB of graphics memory, precise from 36 or 20. The
  // rows ending in - 1 sit one byte under both limits at once. If balanced or precise is already
  // chosen, its own line appears whatever the memory, even 0.
  const std::vector<Case> cases = {
      {ModelChoice::fast, 16 * g, 8 * g, ModelLine::fast_best},
      {ModelChoice::fast, 0, 0, ModelLine::fast_best},
      {ModelChoice::fast, 24 * g - 1, 10 * g - 1, ModelLine::fast_best},
      {ModelChoice::fast, 24 * g, 0, ModelLine::balanced_fits},
      {ModelChoice::fast, 0, 10 * g, ModelLine::balanced_fits},
      {ModelChoice::fast, 0, 12 * g, ModelLine::balanced_fits},
      {ModelChoice::fast, 36 * g - 1, 20 * g - 1, ModelLine::balanced_fits},
      {ModelChoice::fast, 36 * g, 0, ModelLine::precise_fits},
      {ModelChoice::fast, 0, 20 * g, ModelLine::precise_fits},
      {ModelChoice::balanced, 0, 0, ModelLine::balanced},
      {ModelChoice::precise, 64 * g, 0, ModelLine::precise},
  };
  for (const auto& c : cases) {
    Prefs p;
    p.notes_model = c.model;
    EXPECT_EQ(notes_model_progress(p, std::nullopt, c.memory, c.graphics).line, c.line)
        << c.memory << " " << c.graphics;
  }
}

TEST(NotesPane, CopiesThePreferencesButNotTheKey) {
  Prefs p;
  p.your_name = "Ada";
  p.words = {"b", "a"};
  p.cloud_provider = "openai";
  p.keep_audio = false;
  p.no_call_context = true;
  p.notes_model = ModelChoice::precise;
  // The last character is U+2003, a space outside ASCII, so trimming only ASCII white space would
  // take this for a key.
  p.cloud_api_key = " \t\xE2\x80\x83 ";  // white space only
  auto core = notes_model_progress(p, std::nullopt, 0, 0);
  EXPECT_EQ(core.your_name, "Ada");
  // The words keep the order they were given in and are not sorted.
  EXPECT_EQ(core.words, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(core.cloud_model, "");
  EXPECT_EQ(core.cloud_provider, "openai");
  EXPECT_FALSE(core.keep_audio);
  // The preference is stored in the negative, so no_call_context set to true has to come out as
  // names_on false.
  EXPECT_FALSE(core.names_on);
  EXPECT_FALSE(core.has_api_key);
  EXPECT_EQ(core.notes_model, ModelChoice::precise);
  EXPECT_FALSE(core.failed);

  // Spaces around a key don't matter, as one character that is not white space is enough to count
  // as having a key.
  p.cloud_api_key = " sk ";
  p.cloud_model = "m";
  core = notes_model_progress(p, std::nullopt, 0, 0);
  EXPECT_TRUE(core.has_api_key);
  EXPECT_EQ(core.cloud_model, "m");
}

}  // namespace
}  // namespace yolt
