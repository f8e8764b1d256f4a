/*
 * Runs probes of audio files through import_audio_file and checks which of three outcomes comes
 * back: a refusal with its reason, the id of an earlier import, or a plan for a new call. Kind,
 * size, readability and length are tested in that order of precedence. The duplicate tests first
 * store finished calls with write_import in a temporary home, then probe for the same name and a
 * similar length. The time is passed in, so results do not depend on the clock.
 */
#include "yolt/core/record/import_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "yolt/core/record/meeting_store.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

constexpr double kNow = 1'750'000'000.0;

TEST(ImportChecks, AcceptedKindsByExtension) {
  // Letter case in the extension does not matter, and only the part after the last dot counts, as
  // "a.b.flac" shows.
  for (const char* name : {"Talk.WAV", "talk.Mp3", "clip.3G2", "a.b.flac", "x.aifc", "x.qta", "x.amr", "x.m4b"}) {
    EXPECT_TRUE(is_importable_file(name)) << name;
  }
  // A leading dot alone starts no extension, so ".wav" has none. Nothing is trimmed or repaired to
  // make a name fit: a space after "wav" or a stray byte before it makes another, unknown
  // extension.
  for (const char* name : {"talk.ogg", "talk.", ".wav", "talk", "talk.wav.txt", "..", "", "talk.W\xC3\x80V",
                           "talk.\xFFwav", "talk.wav "}) {
    EXPECT_FALSE(is_importable_file(name)) << name;
  }
}

TEST(ImportChecks, StemOfAName) {
  // The stem ends at the last dot, even when nothing follows it, so "talk." gives "talk". A name
  // whose only dot comes first is kept whole, which means a stem is not empty for these names.
  const std::pair<const char*, const char*> cases[] = {{"talk.mp3", "talk"}, {"a.b.mp3", "a.b"}, {"talk", "talk"},
                                                       {".wav", ".wav"},     {"..", ".."},       {"talk.", "talk"}};
  for (const auto& [name, stem] : cases) EXPECT_EQ(file_stem(name), stem) << name;
}

// The defaults describe a file that passes, so a case needs to name only what it wants to be wrong
// or different.
ImportProbe probe(std::optional<double> duration, std::string name = "talk.mp3", std::uint64_t size = 1000,
                  std::optional<std::string> title = std::nullopt) {
  return ImportProbe{duration, std::move(name), std::move(title), size};
}

TEST(ImportChecks, RefusalsInTheirOrder) {
  platform::TempFolder home;
  // Comparisons with NaN are false, so a check for too short or too long alone would let it
  // through. It has to be caught as unreadable first.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The early cases break several rules at once to fix the order. The first has an unknown kind,
  // is too large and lasts half a second, yet only the kind is reported; the third has no
  // duration, yet its size is reported.
  const std::pair<ImportProbe, ImportError> cases[] = {
      {probe(0.5, "talk.ogg", 5'000'000'000), ImportError::UnsupportedKind},
      {probe(10, "talk.mp4", 5'000'000'000), ImportError::TooLarge},
      {probe(std::nullopt, "talk.mp4", 5'000'000'000), ImportError::TooLarge},
      {probe(std::nullopt), ImportError::Unreadable},
      {probe(nan), ImportError::Unreadable},
      {probe(0.5), ImportError::TooShort},
      {probe(14'400.5), ImportError::TooLong},
  };
  for (const auto& [p, error] : cases) {
    EXPECT_EQ(import_audio_file(home.path(), p, kNow), ImportOutcome(ImportRefused{error})) << p.name;
  }
  EXPECT_EQ(import_error_text(ImportError::TooLarge), "Yolt imports files up to 4 GB");
  EXPECT_EQ(import_error_text(ImportError::TooShort), "There's no sound in this file");
  // The limits themselves pass.
  for (const auto& p : {probe(1), probe(14'400), probe(10, "talk.mp3", kMostImportBytes)}) {
    EXPECT_TRUE(std::holds_alternative<ImportPlan>(import_audio_file(home.path(), p, kNow))) << *p.duration;
  }
}

TEST(ImportChecks, PlanTitleAndTimes) {
  platform::TempFolder home;
  // The title is cut at 120 characters, not bytes. This stem has 118 one-byte letters and three
  // two-byte ones; the expected title keeps two of those, which makes 120 characters in 122 bytes.
  // A cut at 120 bytes would lose one more.
  const std::string long_stem = std::string(118, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9";  // 121 characters
  struct Case {
    ImportProbe probe;
    std::string title;
  };
  // A given title wins over the file name, with its ends trimmed and inner runs of white space
  // made one space. A title of white space only, U+2003 included, falls back to the stem, tidied
  // the same way. If the stem is blank too, the full file name is used untouched.
  const Case cases[] = {
      {probe(1200, "weekly sync.mp3"), "weekly sync"},
      {probe(60, "x.mp3", 10, "  Board\t\n meeting  "), "Board meeting"},
      {probe(60, "  team   call .m4a", 10, " \u2003 "), "team call"},
      {probe(60, "   .m4a"), "   .m4a"},
      {probe(60, long_stem + ".wav"), std::string(118, 'a') + "\xC3\xA9\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const auto outcome = import_audio_file(home.path(), c.probe, kNow);
    ASSERT_TRUE(std::holds_alternative<ImportPlan>(outcome)) << c.probe.name;
    const auto& plan = std::get<ImportPlan>(outcome);
    EXPECT_EQ(plan.title, c.title);
    EXPECT_EQ(plan.app, "Recording");
    EXPECT_EQ(plan.imported, c.probe.name);
    // The recording is taken to end now: with 1200 seconds, it starts at 1'749'998'800.
    EXPECT_EQ(plan.start, kNow - *c.probe.duration);
    EXPECT_EQ(plan.end, kNow);
  }
}

// The assertion at the end leaves only this helper, not the calling test, so a failed save shows
// up as a failure here and the test runs on.
void write_import(const platform::Path& home, std::string id, std::string name, double start, double length) {
  Meeting call;
  call.id = std::move(id);
  call.app = "Recording";
  call.imported = std::move(name);
  call.started_at = timestamp_to_datetime(start);
  call.ended_at = timestamp_to_datetime(start + length);
  call.status = MeetingStatus::ready;
  ASSERT_TRUE(create_meeting(home, call));
}

TEST(ImportChecks, AnEarlierImportOfTheSameFileIsTheDuplicate) {
  platform::TempFolder home;
  // The two matching calls are stored with the higher id first, so the order of creation cannot
  // produce the expected answer.
  write_import(home.path(), "1700000000000-00000002", "talk.mp3", 1'700'000'000, 600);
  write_import(home.path(), "1700000000000-00000001", "talk.mp3", 1'700'000'000, 600);
  write_import(home.path(), "1600000000000-00000009", "other.mp3", 1'600'000'000, 600);
  const auto outcome = [&](double length, std::string name = "talk.mp3") {
    return import_audio_file(home.path(), probe(length, std::move(name)), kNow);
  };
  // Two match: the folder name that sorts first.
  EXPECT_EQ(outcome(601.5), ImportOutcome(ImportDuplicate{"1700000000000-00000001"}));
  // The stored call lasts 600 seconds. Lengths 1.5 and 2 seconds away still match, while 602.5 is
  // 2.5 away and counts as another recording.
  EXPECT_EQ(outcome(598), ImportOutcome(ImportDuplicate{"1700000000000-00000001"}));
  EXPECT_TRUE(std::holds_alternative<ImportPlan>(outcome(602.5)));
  EXPECT_TRUE(std::holds_alternative<ImportPlan>(outcome(600, "Talk.mp3")));  // byte for byte
  // A home that does not exist holds no imports; it is not an error.
  EXPECT_EQ(find_duplicate_import(home.path() / "missing", "talk.mp3", 600, kNow), std::nullopt);
}

TEST(ImportChecks, ACallWhoseNotesDoNotReadIsNoDuplicate) {
  platform::TempFolder home;
  const std::string id = "1700000000000-00000001";
  write_import(home.path(), id, "talk.mp3", 1'700'000'000, 600);
  // Shows that the record is found while it is intact. Without this, the empty answer at the end
  // could have another cause.
  ASSERT_EQ(find_duplicate_import(home.path(), "talk.mp3", 600, kNow), id);
  // Beyond the title the notes are only checked by the listing read, and a
  // bad member still refuses the whole record.
  const auto file = meeting_folder(home.path(), id) / "meeting.json";
  auto bytes = platform::read_whole_file(file);
  ASSERT_TRUE(bytes);
  const auto at = bytes->find("\"startedAt\"");
  ASSERT_NE(at, std::string::npos);
  // The new member goes in front of an existing key and brings its own comma, so the file stays
  // well-formed JSON. Only the number in the summary, where a text belongs, makes the record
  // unreadable.
  bytes->insert(at, R"("notes" : {"title" : "T", "summary" : [7]},)");
  ASSERT_TRUE(platform::write_whole_file(file, *bytes));
  EXPECT_EQ(find_duplicate_import(home.path(), "talk.mp3", 600, kNow), std::nullopt);
}

}  // namespace
}  // namespace yolt
