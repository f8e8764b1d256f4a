// A writer killed before its rename leaves its temporary file; the next save
// of that target removes this program's leftovers, and nothing else.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library_support.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/process.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt {
namespace {

// The id of a process that has ended.
std::uint32_t gone_process_id() {
  platform::Command command;
  command.program = "/bin/true";
  auto child = platform::start_process(command);
  if (!child) std::abort();
  const std::uint32_t id = child->id();
  (void)child->wait();
  return id;
}

TEST(StaleTemporaries, TheNextSaveRemovesOnlyThisProgramsLeftoversOfItsTarget) {
  const std::string gone = std::to_string(gone_process_id());
  ASSERT_FALSE(platform::process_is_running(std::stoul(gone)));
  struct Case {
    std::string name;
    bool old;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".settings-" + gone + "-1718020800123456789.json", true, true},
      {".people.json." + gone + ".tmp", true, true},
      {".settings-" + gone + "-1718020800123456789.json.bak", true, false},  // not our form
      {".settings-" + gone + "-.json", true, false},
      {".settings-x" + gone + "-1.json", true, false},
      {".people.json.x" + gone + ".tmp", true, false},
      {".other.json." + gone + ".tmp", true, false},    // another target's
      {".settings-" + gone + "-1.json", false, false},  // too young
      {".people.json." + gone + ".tmp", false, false},
      {".settings-1-1.json", true, false},  // its process still runs
      {".people.json.1.tmp", true, false},
      {"settings.json.tmp", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TempFolder dir;
    const Path file = dir.path() / c.name;
    ASSERT_TRUE(platform::write_whole_file(file, "cloudApiKey"));
    if (c.old) {
      std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
    }
    ASSERT_TRUE(save_prefs(dir.path(), Prefs{}, FakeClock()));
    ASSERT_TRUE(write_file_atomic(dir.path() / "people.json", "[]"));
    EXPECT_EQ(platform::path_exists(file), !c.removed);
  }
}

// save_people writes through the library's whole-file write: a killed or
// failed one leaves ".people.json.<pid>.tmp", which the next save removes
// once its process is gone and it is over a minute old.
TEST(StaleTemporaries, SavingPeopleRemovesTheLeftoversOfItsGoneWriters) {
  const std::string gone = std::to_string(gone_process_id());
  struct Case {
    std::string name;
    bool old;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".people.json." + gone + ".tmp", true, true},
      {".people.json." + gone + ".tmp", false, false},                                  // too young
      {".people.json.1.tmp", true, false},                                              // its process still runs
      {".people.json." + std::to_string(platform::process_id()) + ".tmp", true, true},  // ours: taken by the save
      {".settings-" + gone + "-1.json", true, false},                                   // another writer's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TempFolder dir;
    const Path file = dir.path() / c.name;
    ASSERT_TRUE(platform::write_whole_file(file, "[{\"id\":"));
    if (c.old) {
      std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
    }
    ASSERT_TRUE(save_people(dir.path(), {}));
    EXPECT_EQ(platform::path_exists(file), !c.removed);
    EXPECT_EQ(platform::read_whole_file(dir.path() / "people.json").value(), "[]");
  }
}

}  // namespace
}  // namespace yolt
