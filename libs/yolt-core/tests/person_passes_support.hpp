/*
 * write_library lays out a home folder, a test runs a pass on it, and expect_golden reads the
 * result back through tree_of and compares it with the stored tree. Ids, dates and salt are
 * constants, so the input bytes are the same on each run. put_file does the writing, also for the
 * copy kept after a difference, and its fatal gtest assertion needs a function that returns void.
 */
#pragma once

// A small library for the person passes: two people, three calls (one being
// reprocessed), a context.json, voice prints and forgotten names with a
// fixed salt; and the comparison of a whole folder with its golden copy
// under tests/data/passes/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "yolt/foundation/json.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/testing/calls.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::testing {

inline constexpr std::string_view kAna = "A0000000-0000-4000-8000-00000000000A";
inline constexpr std::string_view kBo = "B0000000-0000-4000-8000-00000000000B";
// The digits before the dash are the start that write_library gives the call, in milliseconds
// since 1970: 1714554000000 is 2024-05-01T09:00:00Z, and the next two ids lie one day (86400000)
// further on each.
inline constexpr std::string_view kCallA = "1714554000000-0000000a";
inline constexpr std::string_view kCallB = "1714640400000-0000000b";
inline constexpr std::string_view kCallC = "1714726800000-0000000c";  // being reprocessed
inline constexpr double kNow = 1735689600;                            // 2025-01-01T00:00:00Z

// A failed assertion leaves just this function: the caller goes on, with the test already marked
// as failed.
inline void put_file(const Path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(platform::write_whole_file(path, bytes));
}

// An argument given as {} leaves its member unset, which is not the same as an empty text.
inline Voice voice(std::string label, std::optional<std::string> name, std::optional<std::string_view> person = {},
                   std::optional<std::string> link = {}, std::optional<std::string> suggestion = {},
                   std::optional<std::string> why = {}) {
  Voice v;
  v.label = std::move(label);
  v.name = std::move(name);
  if (person) v.person = std::string(*person);
  v.link = std::move(link);
  v.suggestion = std::move(suggestion);
  v.why = std::move(why);
  return v;
}

inline Meeting library_call(std::string_view id, DateTime start, MeetingStatus status) {
  Meeting m = make_call(std::string(id), "Video Call", start, status);
  m.turns = std::vector<Turn>{make_turn("Speaker 1", 1, 3, "hello there")};
  return m;
}

// The record's bytes with a member this process does not know.
inline std::string call_bytes(const Meeting& m) {
  // The typed record has no place for a foreign member, so the text is parsed back into a free
  // JSON value and the member is added there.
  auto value = json::parse_value(meeting_to_json(m).value()).value();
  value["extra"] = {{"kept", true}};
  return meeting_value_to_pretty(value);
}

inline std::string byte_array(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    // Without the cast a byte above 127 could come out negative where char is signed: 0xC3 has to
    // give 195, not -61.
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

inline void write_library(const Path& home) {
  // The two prints are at right angles, so a vector in a voices.json that lies near one of them is
  // far from the other.
  put_file(home / "people.json",
           std::string(R"([{"id":")") + std::string(kAna) +
               R"(","name":"Ana Ruiz","prints":[[1.0,0.0,0.0]],"lastHeard":"2024-05-01T09:00:00Z","links":[)"
               R"({"kind":"telegram","url":"https://t.me/anaruiz","handle":"@anaruiz"},)"
               R"({"kind":"email","url":"mailto:ana@example.com","handle":"ana@example.com"}]},)"
               R"({"id":")" +
               std::string(kBo) + R"(","name":"Bo Li","prints":[[0.0,1.0,0.0]],"lastHeard":"2024-05-01T09:00:00Z"}])");
  // A salt drawn at run time would differ in this file on each run and could not match a golden
  // copy.
  put_file(home / "memory/forgotten.json", R"({"salt":"00112233445566778899aabbccddeeff","names":[]})");

  Meeting a = library_call(kCallA, DateTime{2024, 5, 1, 9, 0, 0}, MeetingStatus::ready);
  // Ana appears by id (Speaker 1), as a lower-case suggestion with her name inside the reason
  // (Speaker 3), and as a name in capitals without an id (Speaker 4). A match on the id or on the
  // exact spelling alone would miss some of these. Bo shows whether a pass touches somebody else.
  a.voices = std::vector<Voice>{
      voice("Speaker 1", "Ana Ruiz", kAna, "https://t.me/anaruiz", {}, "Known voice"),
      voice("Speaker 2", "Bo Li", kBo),
      voice("Speaker 3", {}, {}, "https://example.org/x", "ana ruiz", "Captions in Video Call said Ana Ruiz"),
      voice("Speaker 4", "ANA RUIZ"),
  };
  a.invitees = std::vector<std::string>{"Ana Ruiz", "Bo Li"};
  a.emails = std::map<std::string, std::string>{{"Ana Ruiz", "ana@example.com"}, {"Bo Li", "bo@example.org"}};
  a.event = "Ana Ruiz";
  Notes notes;
  notes.title = "Planning";
  notes.names = std::vector<NameGuess>{{"said hi", "Ana Ruiz", "Speaker 1"}, {"waved", "Bo Li", "Speaker 2"}};
  a.notes = notes;
  const Path folder_a = meeting_folder(home, kCallA);
  put_file(folder_a / "meeting.json", call_bytes(a));
  put_file(folder_a / "voices.json", R"({"Speaker 1":[1,0,0],"Speaker 2":[0,1,0]})");
  // The raw string keeps the space before each colon and the \/ escapes as they stand, so the
  // golden copy also fixes what a pass does to this layout.
  put_file(folder_a / "context.json", R"({
  "captions" : [],
  "links" : {
    "Ana Ruiz" : "https:\/\/t.me\/anaruiz",
    "Bo Li" : "https:\/\/example.org\/bo"
  },
  "openChat" : "Ana Ruiz",
  "participants" : [
    {
      "name" : "Ana Ruiz"
    },
    {
      "name" : "Bo Li"
    }
  ],
  "speaking" : [
    {
      "name" : "ana ruiz"
    }
  ],
  "title" : "Planning"
})");

  Meeting b = library_call(kCallB, DateTime{2024, 5, 2, 9, 0, 0}, MeetingStatus::ready);
  // No voice here carries Ana's id: Speaker 1 has no name at all, and Speaker 2 mentions her just
  // in the reason.
  b.voices = std::vector<Voice>{voice("Speaker 1", {}),
                                voice("Speaker 2", {}, {}, {}, {}, "Spoke while Video Call showed ana ruiz speaking"),
                                voice("Speaker 3", "Bo Li", kBo)};
  b.invitees = std::vector<std::string>{"ana ruiz"};
  b.emails = std::map<std::string, std::string>{{"ana ruiz", "ANA@example.com"}};
  const Path folder_b = meeting_folder(home, kCallB);
  put_file(folder_b / "meeting.json", call_bytes(b));
  // Speaker 1 is nearly parallel to Ana's print [1,0,0] (cosine about 0.999), Speaker 2 is far
  // from it (about 0.11), and Speaker 3 equals Bo's print.
  put_file(folder_b / "voices.json", R"({"Speaker 1":[0.98,0.05,0],"Speaker 2":[0.1,0.1,0.9],"Speaker 3":[0,1,0]})");

  Meeting before = library_call(kCallC, DateTime{2024, 5, 3, 9, 0, 0}, MeetingStatus::ready);
  before.voices = std::vector<Voice>{voice("Speaker 1", "Ana Ruiz", kAna, "https://t.me/anaruiz")};
  before.invitees = std::vector<std::string>{"Ana Ruiz"};
  Meeting now = library_call(kCallC, DateTime{2024, 5, 3, 9, 0, 0}, MeetingStatus::processing);
  now.voices = std::vector<Voice>{voice("Speaker 1", "Ana Ruiz", kAna), voice("Speaker 2", {})};
  const Path folder_c = meeting_folder(home, kCallC);
  put_file(folder_c / "meeting.json", call_bytes(now));
  put_file(folder_c / "voices.json", R"({"Speaker 1":[1,0,0],"Speaker 2":[0.99,0.02,0]})");
  put_file(folder_c / "reprocess-voices.json", R"({"Speaker 1":[1,0,0]})");
  // The earlier record and its voices are stored as arrays of byte values, so a text starting with
  // { starts here with 123. Ana's name is therefore not readable in this file as text; a pass has
  // to decode the arrays to find it.
  put_file(folder_c / "before-reprocess.json", R"({"meeting":)" + byte_array(call_bytes(before)) + R"(,"voices":)" +
                                                   byte_array(R"({"Speaker 1":[1,0,0]})") +
                                                   R"(,"cancelled":false,"original":[1,2,3]})");
}

// Every regular file below `root`, by its path relative to it.
inline std::map<std::string, std::string> tree_of(const Path& root) {
  std::map<std::string, std::string> files;
  // With no golden folder the map is empty, and expect_golden then reports each file of the
  // library as unexpected.
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // generic_string writes forward slashes on every platform, so the keys of both trees can be
    // compared.
    files[entry.path().lexically_relative(root).generic_string()] = platform::read_whole_file(entry.path()).value();
  }
  return files;
}

inline Path golden_folder(std::string_view name) { return Path(YOLT_TEST_DATA) / "passes" / name; }

// The library equals its golden copy file for file, byte for byte. On a
// difference the library is copied to golden-actual/<name> in the working
// folder, to compare by hand.
inline void expect_golden(const Path& home, std::string_view name, bool with_log = true) {
  auto actual = tree_of(home);
  auto golden = tree_of(golden_folder(name));
  if (!with_log) {
    actual.erase("yolt.log");
    golden.erase("yolt.log");
  }
  if (actual == golden) return;
  const Path out = std::filesystem::current_path() / "golden-actual" / name;
  std::filesystem::remove_all(out);
  // The tree is read again because the log may have been erased from `actual`; the copy for
  // comparing by hand still has it.
  for (const auto& [file, bytes] : tree_of(home)) put_file(out / file, bytes);
  for (const auto& [file, bytes] : golden) {
    auto found = actual.find(file);
    if (found == actual.end()) {
      ADD_FAILURE() << name << ": missing " << file;
    } else if (found->second != bytes) {
      ADD_FAILURE() << name << ": " << file << " differs:\n" << found->second;
    }
  }
  // Differing files were reported in the loop above, so this one looks just for files that the
  // golden copy lacks.
  for (const auto& [file, bytes] : actual) {
    if (!golden.contains(file)) ADD_FAILURE() << name << ": unexpected " << file << ":\n" << bytes;
  }
}

}  // namespace yolt::testing
