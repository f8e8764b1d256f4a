/*
 * Runs each person pass on a freshly written library and judges it by the files it leaves. The
 * first test compares them with a golden copy, then repeats the pass to show that it settles. The
 * second blocks one file the pass has to write, expects the failure, clears the way and expects a
 * further run to reach the same golden copy. Both are driven by tables whose rows pair a golden
 * name with a pass.
 */
#include "yolt/core/memory/person_passes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "library/library_files_internal.hpp"
#include "person_passes_support.hpp"
#include "yolt/core/memory/forget.hpp"
#include "yolt/core/memory/index_reindex.hpp"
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
using testing::kCallC;
using testing::kNow;

// Whether the pass succeeded; what it answered is checked by the golden files.
using Pass = std::function<bool(const Path& home)>;

// The name comes in lower case and with a trailing space, unlike "Ana Ruiz" in people.json, so the
// golden copy also fixes how such input is taken.
bool name_voice(const Path& home) {
  return name_voice_in_call(home, kCallA, "Speaker 3", "ana ruiz ", kNow).has_value();
}
bool known_voices(const Path& home) {
  const FakeClock clock(kNow);
  auto named = recognize_known_voices(home, kAna, "Known voice", nullptr, clock);
  return named.has_value();
}
bool rename(const Path& home) {
  return rename_person_everywhere(home, kAna, " Ana María Ruiz ", nullptr, kNow).has_value();
}
bool remove_link(const Path& home) { return remove_link_everywhere(home, kAna, "HTTPS://t.me/anaruiz").has_value(); }
bool forget(const Path& home) { return forget_person_everywhere(home, kAna, nullptr, kNow).has_value(); }

struct GoldenCase {
  const char* name;
  Pass pass;
};

const std::vector<GoldenCase> kGolden = {
    {"name-voice", name_voice}, {"known-voices", known_voices}, {"rename", rename}, {"remove-link", remove_link},
    {"forget", forget},
};

TEST(PersonPasses, GoldenLibraryAndSecondRunChangesNothing) {
  for (const GoldenCase& c : kGolden) {
    SCOPED_TRACE(c.name);
    TempFolder home;
    testing::write_library(home.path());
    ASSERT_TRUE(c.pass(home.path()));
    testing::expect_golden(home.path(), c.name);
    ASSERT_TRUE(c.pass(home.path()));
    // The log gets its line again; nothing else changes.
    testing::expect_golden(home.path(), c.name, false);
  }
}

// The name depends on the process id, so it is worked out at run time, and it meets the pass's own
// temporary file because the pass runs in this same process.
Path temp_of(const Path& target) { return atomic_temp_path(target, platform::process_id()); }

// A failure at one durable step: a folder stands where a file is written
// (the tests run as root, whom a read-only file would not stop).
struct FaultCase {
  // Names the golden folder and also selects the pass that error_text runs, so it has to agree
  // with `pass`.
  const char* golden;
  Pass pass;
  // A function, since the home folder does not exist until the test makes it.
  std::function<Path(const Path& home)> where;
  const char* error;  // a part of the error's text, or "" when the pass answers no error text
};

Path in_call(const Path& home, std::string_view call, std::string_view file) {
  return meeting_folder(home, call) / file;
}

// Most forget steps are expected to answer an "io: " text; for context.json, the forgotten name
// and the memory index it is a "left: " text naming the item. Two rows put the folder at a fixed
// .tmp or database name rather than at temp_of.
const std::vector<FaultCase> kFaults = {
    // Forgetting: every durable step, in the pass's order.
    {"forget", forget, [](const Path& h) { return in_call(h, kCallC, "before-reprocess.reprocess.tmp"); }, "io: "},
    {"forget", forget, [](const Path& h) { return in_call(h, kCallC, "meeting.reprocess.tmp"); }, "io: "},
    {"forget", forget, [](const Path& h) { return in_call(h, kCallC, "voices.reprocess.tmp"); }, "io: "},
    {"forget", forget, [](const Path& h) { return temp_of(h / "memory/.forgetting"); }, "io: "},
    {"forget", forget, [](const Path& h) { return temp_of(h / "people.json"); }, "io: "},
    {"forget", forget, [](const Path& h) { return temp_of(in_call(h, kCallC, "meeting.json")); }, "io: "},
    {"forget", forget, [](const Path& h) { return temp_of(in_call(h, kCallB, "meeting.json")); }, "io: "},
    {"forget", forget, [](const Path& h) { return temp_of(in_call(h, kCallA, "context.json")); },
     "left: context.json of call 1714554000000-0000000a"},
    {"forget", forget, [](const Path& h) { return temp_of(h / "memory/forgotten.json"); }, "left: the forgotten name"},
    {"forget", forget, [](const Path& h) { return h / "memory/index.sqlite"; }, "left: the memory index"},
    // The other passes: their people.json and a call's file.
    {"rename", rename, [](const Path& h) { return temp_of(h / "people.json"); }, "io: "},
    {"rename", rename, [](const Path& h) { return temp_of(in_call(h, kCallB, "meeting.json")); }, "io: "},
    {"remove-link", remove_link, [](const Path& h) { return temp_of(h / "people.json"); }, "(os error"},
    {"remove-link", remove_link, [](const Path& h) { return temp_of(in_call(h, kCallA, "context.json")); },
     "(os error"},
    {"known-voices", known_voices, [](const Path& h) { return temp_of(in_call(h, kCallB, "meeting.json")); }, ""},
    {"name-voice", name_voice, [](const Path& h) { return in_call(h, kCallA, "meeting.json.tmp"); }, ""},
};

// Runs the pass itself, with the same arguments as the functions above, and reads error() without
// a check: call it while the fault is in place.
std::string error_text(std::string_view golden, const Path& home) {
  if (golden == "forget") return index_error_text(forget_person_everywhere(home, kAna, nullptr, kNow).error());
  if (golden == "rename") {
    return index_error_text(rename_person_everywhere(home, kAna, " Ana María Ruiz ", nullptr, kNow).error());
  }
  if (golden == "remove-link") return remove_link_everywhere(home, kAna, "HTTPS://t.me/anaruiz").error().display();
  return "";
}

TEST(PersonPasses, AFailedStepLeavesALibraryThatASecondRunFinishes) {
  for (const FaultCase& c : kFaults) {
    TempFolder home;
    testing::write_library(home.path());
    const Path fault = c.where(home.path());
    SCOPED_TRACE(std::string(c.golden) + " with a folder at " + fault.lexically_relative(home.path()).string());
    // The inner folder keeps the blocking one from being empty, as a plain remove deletes an empty
    // folder but fails on this one.
    std::filesystem::create_directories(fault / "in-the-way");
    if (*c.error != '\0') {
      // The streamed message is evaluated on a mismatch alone, and then runs the pass once more to
      // get its text.
      EXPECT_NE(error_text(c.golden, home.path()).find(c.error), std::string::npos)
          << error_text(c.golden, home.path());
    } else {
      EXPECT_FALSE(c.pass(home.path()));
    }
    std::filesystem::remove_all(fault);
    ASSERT_TRUE(c.pass(home.path()));
    // The log is left out because it also reflects the failed run, which the golden copy knows
    // nothing of.
    testing::expect_golden(home.path(), c.golden, false);
  }
}

}  // namespace
}  // namespace yolt
