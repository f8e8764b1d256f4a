/*
 * Checks the welcome page's status and the actions behind its buttons. Fixture gathers what the
 * status is built from: a data home in a temporary folder, a fake registry for the microphone
 * consent and fake audio endpoints. A test sets these up first and then asks for the JSON, which
 * is built afresh from them. The model tests lay out files of the right sizes, since readiness is
 * judged by size and not by content. The command tests then call the actions directly and look at
 * the files left on disk or at the fake desktop.
 */
#include "yolt/window/welcome/welcome.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "qev/audio/windows.hpp"
#include "qev/words/words.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/testing/fake_desktop.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::window {
namespace {

namespace fs = std::filesystem;
using platform::AudioEndpoint;
using platform::FakeAudioEndpoints;
using platform::MemoryRegistry;
using platform::TempFolder;

// Binary mode keeps line ends as they are, so "1\n" can be compared exactly. A file that cannot be
// opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of `bytes` apparent bytes; sparse, so the gigabytes cost nothing.
void sized_file(const fs::path& path, std::uint64_t bytes) {
  fs::create_directories(path.parent_path());
  // resize_file works only on an existing file, so an empty one is created first. Opening it also
  // truncates an earlier file at the same path.
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, bytes);
}

// Gives each first-run file its exact expected size, which makes the whole set count as ready.
void all_model_files(const fs::path& home) {
  for (const ModelFileRow& file : first_run_model_files) {
    sized_file(home_model_folder(home, file.model) / file.name, file.bytes);
  }
}

// The home folder is only a path at first: nothing creates it until a test writes there, so a
// status can also be asked for with no data home. It is derived from the temporary folder, which
// therefore has to be declared before it.
struct Fixture {
  TempFolder folder;
  fs::path home = folder.path() / "Yolt";
  MemoryRegistry registry;
  FakeAudioEndpoints endpoints;

  Yolt app(std::string_view language) const {
    Yolt app;
    app.home = home;
    app.words = qev::words::load_strings("yolt", language);
    return app;
  }
  std::string status_json(std::string_view language) const {
    // The sources refer to the fixture's own fakes, so what a test sets on them beforehand shows
    // up in the status.
    const WelcomeSources sources{registry, endpoints,
                                 [&](std::string_view model) { return home_model_folder(home, model); }};
    return write_welcome_status(build_welcome_status(app(language), sources));
  }
  void deny_microphone() {
    // In a helper this assertion leaves only the helper: the test goes on, though it is marked as
    // failed.
    ASSERT_TRUE(registry.set_value(platform::Hive::current_user, qev::audio::microphone_consent_key, "Value",
                                   std::string("Deny")));
  }
};

TEST(WelcomeStatus, EnglishDownloadingWithANamedMicrophone) {
  Fixture f;
  // The default is the second endpoint, so a lookup that just took the first would be noticed. Its
  // name is trimmed for display.
  f.endpoints.default_id = "mic-2";
  f.endpoints.endpoints = {AudioEndpoint{"mic-1", "   "}, AudioEndpoint{"mic-2", "  Studio Mic\t"}};
  fs::create_directories(f.home);
  // The name's spaces are deliberate: the status hands the stored name back as it is, because
  // trimming belongs to saving.
  std::ofstream(f.home / "settings.json") << R"~({"yourName": "  Ada "})~";
  // The raw strings need the ~ delimiter: the microphone text contains a closing bracket followed
  // by a quote, which would end a plain raw string too early.
  EXPECT_EQ(
      f.status_json("en"),
      R"~({"lang":"en","version":"0.2.5","os":"Windows","models_ready":false,"models_percent":0,)~"
      R"~("mic_allowed":true,"mic_name":"Studio Mic","your_name":"  Ada ","labels":{)~"
      R"~("heading":"HI, I'M YOLT","lead":"Notes of your calls, on this PC","privacy_title":"All on this PC",)~"
      R"~("privacy_text":"Yolt hears the words, tells the voices apart and writes the notes on this PC. No account. Your calls never go to a server.",)~"
      R"~("models_title":"Yolt's models, once","models_detail":"Downloading the model, 0%",)~"
      R"~("models_bg_hint":"You can go on: it keeps downloading in the background, and you'll get a notification when it's ready.",)~"
      R"~("models_badge":"0%","mic_title":"Microphone","mic_detail":"System default (Studio Mic)","mic_badge":"Done",)~"
      R"~("mic_button":"Open Settings","name_title":"Your name",)~"
      R"~("name_detail":"In place of “Me” in your notes and in what you share.","name_placeholder":"Me",)~"
      R"~("settings_btn":"Settings…","done_btn":"Done","footer":"Yolt 0.2.5 · Windows · All on this PC"}})~");
}

TEST(WelcomeStatus, FrenchPercentTakesANarrowNoBreakSpace) {
  Fixture f;
  // 42.3 % of the set on disk: the fast notes model's file half there as a partial download.
  const ModelFileRow& notes = first_run_model_files.back();
  // 2,703,000,000 of 6,389,434,448 bytes is 42.3 percent, and the fraction is dropped to give 42.
  // Only a partial file exists, so the progress comes from it alone.
  sized_file(home_model_folder(f.home, notes.model) / (std::string(notes.name) + ".part"), 2'703'000'000);
  // Escapes are not read inside raw strings, so each special space stands in an ordinary string
  // between two raw ones. With no endpoint the microphone name is null and its detail falls back
  // to the general text. With no settings file the name is empty.
  EXPECT_EQ(
      f.status_json("fr"),
      R"~({"lang":"fr","version":"0.2.5","os":"Windows","models_ready":false,"models_percent":42,)~"
      R"~("mic_allowed":true,"mic_name":null,"your_name":"","labels":{)~"
      R"~("heading":"BONJOUR, JE SUIS YOLT","lead":"Les notes de vos appels, sur ce PC","privacy_title":"Tout sur ce PC",)~"
      R"~("privacy_text":"Yolt entend les mots, distingue les voix et rédige les notes sur ce PC. Aucun compte. Vos appels ne vont jamais sur un serveur.",)~"
      R"~("models_title":"Les modèles de Yolt, une seule fois","models_detail":"Téléchargement du modèle, 42)~"
      "\u202F"
      R"~(%",)~"
      R"~("models_bg_hint":"Vous pouvez continuer)~"
      "\u00A0"
      R"~(: le téléchargement se poursuit en arrière-plan, et vous recevrez une notification quand il sera prêt.",)~"
      R"~("models_badge":"42)~"
      "\u202F"
      R"~(%","mic_title":"Micro",)~"
      R"~("mic_detail":"Yolt entend votre micro et le son du PC. Personne ne rejoint l’appel)~"
      "\u00A0"
      R"~(; prévenez les autres que vous prenez des notes.",)~"
      R"~("mic_badge":"Terminé","mic_button":"Ouvrir Paramètres","name_title":"Votre nom",)~"
      R"~("name_detail":"À la place de «)~"
      "\u00A0"
      R"~(Moi)~"
      "\u00A0"
      R"~(» dans vos notes et dans ce que vous partagez.","name_placeholder":"Moi",)~"
      R"~("settings_btn":"Paramètres…","done_btn":"Terminé","footer":"Yolt 0.2.5 · Windows · Tout sur ce PC"}})~");
}

TEST(WelcomeStatus, MicrophoneDeniedAndModelsReady) {
  Fixture f;
  f.deny_microphone();
  // The test names no default here, yet the sole endpoint's name is still reported. Denied consent
  // does not hide the name, but it decides the detail text and the badge.
  f.endpoints.endpoints = {AudioEndpoint{"mic-1", "USB"}};
  all_model_files(f.home);
  const std::string json = f.status_json("en");
  for (const char* part : {R"~("models_ready":true,"models_percent":100,"mic_allowed":false,"mic_name":"USB")~",
                           R"~("models_detail":"The voice models are ready.")~", R"~("models_badge":"Done")~",
                           R"~("mic_detail":"Microphone off: allow it in Settings","mic_badge":"Open Settings")~"}) {
    EXPECT_THAT(json, ::testing::HasSubstr(part));
  }
}

TEST(WelcomeStatus, EveryLabelHasItsTranslation) {
  Fixture f;
  const Yolt en = f.app("en");
  const Yolt de = f.app("de");
  // Both languages use the same sources, so a difference between the two sets of labels can come
  // only from the words.
  const WelcomeSources sources{f.registry, f.endpoints,
                               [&](std::string_view m) { return home_model_folder(f.home, m); }};
  const WelcomeLabels english = build_welcome_status(en, sources).labels;
  const WelcomeLabels german = build_welcome_status(de, sources).labels;
  // The pairs are listed by hand, so a new label goes unchecked until it is added here. The models
  // badge is left out because it is mostly a number, and its German form is checked on its own
  // below.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {english.heading, german.heading},
      {english.lead, german.lead},
      {english.privacy_title, german.privacy_title},
      {english.privacy_text, german.privacy_text},
      {english.models_title, german.models_title},
      {english.models_detail, german.models_detail},
      {english.models_bg_hint, german.models_bg_hint},
      {english.mic_title, german.mic_title},
      {english.mic_detail, german.mic_detail},
      {english.mic_badge, german.mic_badge},
      {english.mic_button, german.mic_button},
      {english.name_title, german.name_title},
      {english.name_detail, german.name_detail},
      {english.name_placeholder, german.name_placeholder},
      {english.settings_btn, german.settings_btn},
      {english.done_btn, german.done_btn},
      {english.footer, german.footer},
  };
  for (const auto& [in_english, in_german] : pairs) EXPECT_NE(in_english, in_german) << in_english;
  // German puts an ordinary no-break space before the percent sign, where French takes the narrow
  // one.
  EXPECT_EQ(german.models_badge, "0\u00a0%");
}

TEST(ModelFilesReady, CountsWholeFilesAndPartialDownloads) {
  TempFolder folder;
  const fs::path home = folder.path();
  // Looks at the disk again on each call, so every change to the files below shows in the next
  // answer.
  const auto ready = [&] { return model_files_ready([&](std::string_view m) { return home_model_folder(home, m); }); };
  const auto file = [&](std::size_t i) {
    return home_model_folder(home, first_run_model_files[i].model) / first_run_model_files[i].name;
  };
  // The suffix goes after the full file name, extension included, and does not replace the
  // extension.
  const auto part = [&](std::size_t i) { return fs::path(file(i).string() + ".part"); };
  std::uint64_t total = 0;
  for (const auto& row : first_run_model_files) total += row.bytes;
  // The sum is beyond 32 bits, so it is kept in 64. Pinning it makes a changed size in the table
  // show up here.
  EXPECT_EQ(total, 6'389'434'448u);

  EXPECT_EQ(ready(), (ModelReadiness{false, 0}));

  all_model_files(home);
  EXPECT_EQ(ready(), (ModelReadiness{true, 100}));
  sized_file(part(13), 5);  // a leftover partial file beside a whole one: counted once, whole
  EXPECT_EQ(ready(), (ModelReadiness{true, 100}));

  // One small file missing: never 100 while anything is absent.
  fs::remove(file(12));
  EXPECT_EQ(ready(), (ModelReadiness{false, 99}));

  // The big file one byte short, with no partial file: it counts nothing.
  sized_file(file(12), first_run_model_files[12].bytes);
  // The leftover partial file has to go first, or its 5 bytes would count towards the short file.
  fs::remove(part(13));
  sized_file(file(13), first_run_model_files[13].bytes - 1);
  // The short file adds nothing, so its full size is taken off the total. Multiplying before
  // dividing keeps the percent from becoming 0.
  EXPECT_EQ(ready(), (ModelReadiness{
                         false, static_cast<std::uint32_t>((total - first_run_model_files[13].bytes) * 100 / total)}));
  // Its partial file counts, but never more than the file's size.
  sized_file(part(13), first_run_model_files[13].bytes + 1000);
  // The partial file is counted up to the full size, which brings the sum to 100 percent, but the
  // file itself is still a byte short, so the answer is held at 99.
  EXPECT_EQ(ready(), (ModelReadiness{false, 99}));
  sized_file(part(13), first_run_model_files[13].bytes / 2);
  // What is missing is the size less its rounded-down half, which equals that half plus the
  // remainder. For a size of 5 the half is 2 and the missing part 2 + 1 = 3.
  EXPECT_EQ(ready().percent,
            (total - first_run_model_files[13].bytes / 2 - first_run_model_files[13].bytes % 2) * 100 / total);
}

TEST(ModelFilesReady, LooksEachModelUpOnceInItsOwnFolder) {
  TempFolder folder;
  // Records each lookup in order, so a repeated or reordered one would fail the match below.
  std::vector<std::string> asked;
  const fs::path store = folder.path() / "store";
  for (const ModelFileRow& file : first_run_model_files) sized_file(store / file.model / file.name, file.bytes);
  const auto readiness = model_files_ready([&](std::string_view model) {
    asked.emplace_back(model);
    return store / std::string(model);
  });
  EXPECT_EQ(readiness, (ModelReadiness{true, 100}));
  // The table has at least fourteen files but only these three models, so the folder is looked up
  // per model and not per file.
  EXPECT_THAT(asked, ::testing::ElementsAre("parakeet-ultra-onnx", "yolt-voices-onnx", "gemma-4-e4b-it-gguf"));
  EXPECT_EQ(home_model_folder("/h", "yolt-voices-onnx"), fs::path("/h/Models/yolt-voices-onnx"));
}

TEST(WelcomeCommands, SetWelcomeNameStoresItTrimmed) {
  TempFolder folder;
  const FakeClock clock(1'800'000'000);
  ASSERT_TRUE(set_welcome_name(folder.path(), " \t Ada Lovelace  ", clock));
  EXPECT_EQ(load_prefs(folder.path()).your_name, "Ada Lovelace");
  // A name was stored just before, so this shows that a blank one removes the key from the file
  // instead of storing an empty value.
  ASSERT_TRUE(set_welcome_name(folder.path(), "   ", clock));
  EXPECT_THAT(read_file(folder.path() / "settings.json"), ::testing::Not(::testing::HasSubstr("yourName")));

  // A data home that is a file: the save's error comes back.
  const fs::path blocked = folder.path() / "file";
  // A plain file in place of the folder makes any path below it impossible, so the save fails with
  // the system's own message.
  std::ofstream(blocked) << "x";
  const auto failed = set_welcome_name(blocked, "Ada", clock);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().display(), ::testing::HasSubstr("Not a directory"));
}

TEST(WelcomeCommands, MarkerIsWrittenIntoAMissingDataHomeAndRewrittenWhole) {
  TempFolder folder;
  const fs::path home = folder.path() / "Local" / "Yolt";
  leave_welcome_marker(home);
  EXPECT_EQ(read_file(home / ".welcome-seen"), "1\n");
  // The old text is longer than the marker on purpose: written over in place it would leave
  // "1\nmething longer". Writing the marker twice then shows that it is not appended either.
  std::ofstream(home / ".welcome-seen") << "something longer";
  leave_welcome_marker(home);
  leave_welcome_marker(home);
  EXPECT_EQ(read_file(home / ".welcome-seen"), "1\n");
  // Where it cannot be written nothing fails.
  std::ofstream(folder.path() / "file") << "x";
  // The call returns nothing to check, so the test passes as long as no exception leaves it.
  leave_welcome_marker(folder.path() / "file");
}

TEST(WelcomeCommands, OpenMicSettingsAnswersWhetherTheDesktopOpenedIt) {
  platform::FakeDesktop desktop;
  EXPECT_TRUE(open_mic_settings(desktop));
  // The list is checked before the second call, so it holds the first request alone.
  EXPECT_THAT(desktop.opened, ::testing::ElementsAre("ms-settings:privacy-microphone"));
  desktop.opens = false;
  EXPECT_FALSE(open_mic_settings(desktop));
}

}  // namespace
}  // namespace yolt::window
