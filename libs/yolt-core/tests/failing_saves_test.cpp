// Every step of every library writer made to fail in turn, through the file
// services' double: after each failure the old or the new file is there
// whole, the error comes back, and what is left is swept by the next save.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "store_support.hpp"
#include "yolt/core/agents/grants.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/telemetry/usage_queue.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/testing/failing_files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

using platform::FailingFiles;
using platform::FileStep;
using platform::FileSystem;
using platform::TempFolder;

// A fixed time keeps the saved bytes equal from one home to the next, so bytes taken in the
// reference home can be compared with those of other homes.
const FakeClock clock_at(1714555800.0);
// Serves as folder name and record id, so the writer's target and its save point at the same file.
constexpr char call_id[] = "1718020800000-0a1b2c3d";

// A save of version `version` of one writer's record: none, or the error's text.
using Save = std::function<std::optional<std::string>(const Path& home, const FileSystem& files, int version)>;

// Gives the writers' different result types one form, so that the table can hold them side by
// side.
template <class Result>
std::optional<std::string> error_text(const Result& result) {
  if (result) return std::nullopt;
  return result.error().display();
}

Prefs prefs_version(int version) {
  Prefs prefs;
  prefs.your_name = "Ada " + std::to_string(version);
  return prefs;
}

// One row per writer. The save must produce the same bytes for the same version and different
// bytes for versions 1 and 2, or the tests can't tell the old file from the new one.
struct Writer {
  const char* name;
  Path (*target)(const Path& home);
  Save save;
  bool flushes_folder;  // the folder is flushed after the rename
};

const Writer writers[] = {
    {"settings.json", [](const Path& home) { return home / "settings.json"; },
     [](const Path& home, const FileSystem& files, int version) {
       return error_text(save_prefs(home, prefs_version(version), clock_at, files));
     },
     true},
    {"meeting.json", [](const Path& home) { return home / "Meetings" / call_id / "meeting.json"; },
     [](const Path& home, const FileSystem& files, int version) {
       Meeting call = testing::call_record(call_id);
       call.app = "Video Call " + std::to_string(version);
       // The folder is made outside the file services' double, so this is no counted step and is
       // not made to fail.
       if (!create_folders(home / "Meetings" / call_id)) return std::optional<std::string>("no folder");
       auto saved = save_meeting(home, call, files);
       if (saved) return std::optional<std::string>();
       // Rebuilt as a SysError so that the text carries the "os error" number the test looks for.
       return std::optional<std::string>(platform::SysError{saved.error().code, saved.error().message}.display());
     },
     false},
    {"people.json", [](const Path& home) { return home / "people.json"; },
     [](const Path& home, const FileSystem& files, int version) {
       Stored person;
       person.id = "P1";
       person.name = "Grace " + std::to_string(version);
       return error_text(save_people(home, {person}, files));
     },
     false},
    {"grants.json", [](const Path& home) { return agents::grants_path(home); },
     [](const Path& home, const FileSystem& files, int version) {
       agents::AgentGrants grants;
       grants.version = version;
       return error_text(agents::save_grants(home, grants, clock_at, files));
     },
     true},
    {"usage queue", [](const Path& home) { return home / std::string(telemetry::queue_file_name); },
     [](const Path& home, const FileSystem& files, int version) {
       telemetry::Kept kept;
       kept.failures = static_cast<std::uint32_t>(version);
       return error_text(telemetry::save_usage_queue(home, kept, files));
     },
     true},
    {"write_file_atomic", [](const Path& home) { return home / "a.json"; },
     [](const Path& home, const FileSystem& files, int version) {
       return error_text(write_file_atomic(home / "a.json", "{\"v\": " + std::to_string(version) + "}", files));
     },
     false},
    {"write_secret_file", [](const Path& home) { return home / "identity.key"; },
     [](const Path& home, const FileSystem& files, int version) {
       return error_text(write_secret_file(home / "identity.key", "secret " + std::to_string(version), files));
     },
     true},
    {"write_file_flushed", [](const Path& home) { return home / "voices.json"; },
     [](const Path& home, const FileSystem& files, int version) {
       return error_text(write_file_flushed(home / "voices.json", "{\"v\": " + std::to_string(version) + "}", files));
     },
     true},
};

// Names directly in the folder, without going deeper. A folder that can't be opened gives an empty
// set.
std::set<std::string> entries(const Path& folder) {
  std::set<std::string> names;
  auto listing = platform::FolderListing::open(folder);
  if (!listing) return names;
  while (auto name = next_entry_name(*listing)) names.insert(*name);
  return names;
}

std::string text_of(const Path& path) { return platform::read_whole_file(path).value_or("<none>"); }

TEST(FailingSaves, EveryStepOfEverySaveFailsCleanly) {
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    // The bytes of both versions, and the steps of a save of the second
    // over the first.
    TempFolder reference;
    ASSERT_EQ(writer.save(reference.path(), platform::real_files(), 1), std::nullopt);
    const Path reference_target = writer.target(reference.path());
    const std::string old_bytes = text_of(reference_target);
    // With no failure set, the double just records the steps, which gives the number of failures
    // to try.
    FailingFiles counting;
    ASSERT_EQ(writer.save(reference.path(), counting, 2), std::nullopt);
    const std::string new_bytes = text_of(reference_target);
    ASSERT_NE(old_bytes, new_bytes);
    const std::size_t steps = counting.steps().size();
    // Guards the loop below: with hardly any steps recorded it would pass without testing much.
    ASSERT_GT(steps, 2u);
    // Taken after two good saves, so it lists what a save leaves behind when nothing went wrong.
    const std::set<std::string> clean = entries(reference_target.parent_path());

    for (std::size_t nth = 1; nth <= steps; ++nth) {
      // The kind comes from the counting run. The save below also writes version 2 over version 1,
      // so it takes the same steps up to the failure.
      const FileStep step = counting.steps()[nth - 1].step;
      SCOPED_TRACE(::testing::Message() << "step " << nth << " of " << steps << ": " << platform::file_step_name(step));
      TempFolder home;
      // A new home for each step keeps the leftovers of one failure out of the next.
      ASSERT_EQ(writer.save(home.path(), platform::real_files(), 1), std::nullopt);
      const Path target = writer.target(home.path());
      FailingFiles files;
      files.fail_at(nth, EIO);
      const auto error = writer.save(home.path(), files, 2);
      // If the nth step was never reached, the checks below would say nothing about a failure.
      ASSERT_TRUE(files.failed_one());

      const std::string now = text_of(target);
      EXPECT_TRUE(now == old_bytes || now == new_bytes) << now;
      // What may remain after the next good save: the clean listing, widened below just for a
      // failed read.
      std::set<std::string> left_after = clean;
      if (step == FileStep::read) {
        // An old file that can't be read is no error: it is kept beside,
        // moved as it is, and logged.
        ASSERT_EQ(error, std::nullopt);
        EXPECT_EQ(now, new_bytes);
        std::size_t kept = 0;
        for (const std::string& name : entries(target.parent_path())) {
          if (name.find(".unreadable-") == std::string::npos) continue;
          ++kept;
          // The kept file must hold the old bytes, since the target by now holds the new version.
          EXPECT_EQ(text_of(target.parent_path() / name), old_bytes);
          left_after.insert(name);
        }
        EXPECT_EQ(kept, 1u);
        // The log lies in home itself, so it shows in this listing when the target does too, but
        // not for meeting.json, which lies two folders down.
        if (target.parent_path() == home.path()) left_after.insert("yolt.log");
      } else if (error) {
        EXPECT_NE(error->find("os error 5"), std::string::npos) << *error;  // EIO, as failed
      } else {
        // Only housekeeping may fail unseen, and the save must then be whole.
        EXPECT_EQ(step, FileStep::remove);
        EXPECT_EQ(now, new_bytes);
      }

      // The same version again, now with nothing failing: this save must clear away what the
      // failed one left, such as a temporary file, and the exact comparison of names finds any
      // rest.
      ASSERT_EQ(writer.save(home.path(), platform::real_files(), 2), std::nullopt);
      EXPECT_EQ(text_of(target), new_bytes);
      EXPECT_EQ(entries(target.parent_path()), left_after);
    }
  }
}

// The folder flush comes after the rename that it makes durable, of the
// folder that holds the file; the writers that never flushed their file
// don't flush the folder either.
TEST(FailingSaves, FlushedWritersFlushTheFolderAfterTheRename) {
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    TempFolder home;
    // Version 1 goes through the real files, so the recorded steps are those of a save over an
    // existing file.
    ASSERT_EQ(writer.save(home.path(), platform::real_files(), 1), std::nullopt);
    FailingFiles files;
    ASSERT_EQ(writer.save(home.path(), files, 2), std::nullopt);
    const auto& steps = files.steps();
    const auto rename =
        std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.step == FileStep::rename; });
    ASSERT_NE(rename, steps.end());
    const auto flush =
        std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.step == FileStep::flush_folder; });
    // For these writers the file's own flush must be missing as well, not just the folder's.
    if (!writer.flushes_folder) {
      EXPECT_EQ(flush, steps.end());
      EXPECT_EQ(files.count(FileStep::flush), 0u);
      continue;
    }
    ASSERT_NE(flush, steps.end());
    // Both iterators point into the same recorded list, so greater means later.
    EXPECT_GT(flush, rename);
    EXPECT_EQ(flush->path, writer.target(home.path()).parent_path());
    // The search above finds the first folder flush; the count shows there is no second one.
    EXPECT_EQ(files.count(FileStep::flush_folder), 1u);
  }
}

}  // namespace
}  // namespace yolt
