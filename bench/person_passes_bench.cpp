// Forgetting and renaming a person over a library of 1,000 synthetic
// one-hour calls in which the person is a voice (and an invitee) of 1%,
// beside list_meetings of the same library and the bare read of every
// meeting.json's bytes (the I/O floor). Memory is off: no index is given.
// The library is written once per run; between two forgets the changed
// files are put back outside the timing, and the renames alternate between
// two names, so every run does the same work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "record/meeting_store_internal.hpp"
#include "synthetic_call.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/person_passes.hpp"
#include "yolt/core/memory/links.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "run_with_reporter.hpp"

namespace {

constexpr int kCalls = 1000;
constexpr int kEvery = 100;  // the person is in every 100th call
constexpr std::string_view kPerson = "D0000000-0000-4000-8000-00000000000D";
constexpr double kNow = 1735689600;

std::string people_text(std::string_view name) {
  return std::string(R"([{"id":")") + std::string(kPerson) + R"(","name":")" + std::string(name) +
         R"(","prints":[],"lastHeard":"2024-05-01T09:00:00Z"},{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Ana Ruiz","prints":[],"lastHeard":"2024-05-01T09:00:00Z"}])";
}

class Library {
 public:
  static Library& get() {
    static Library instance;
    return instance;
  }
  const yolt::Path& home() const { return home_; }
  // Puts back every file a forget changes.
  void restore() const {
    for (const auto& [path, bytes] : originals_) {
      if (!yolt::platform::write_whole_file(path, bytes)) std::abort();
    }
    (void)yolt::platform::remove_file(home_ / "memory" / "forgotten.json");
  }

 private:
  Library() : home_(folder_.path() / "home") {
    constexpr int kDistinct = 8;
    const std::string base_id = yolt::bench::synthetic_call(1, 1).id;
    std::vector<std::string> texts;
    for (int s = 0; s < kDistinct; ++s)
      texts.push_back(yolt::bench::synthetic_call_json(static_cast<std::uint64_t>(s + 1)));
    for (int i = 0; i < kCalls; ++i) {
      const std::string id = yolt::call_id_text(1714554000000 + std::int64_t{i} * 3'600'000, 0x0badf00du + i);
      std::string text = texts[static_cast<std::size_t>(i % kDistinct)];
      const std::size_t at = text.find("\"" + base_id + "\"");
      if (at == std::string::npos || id.size() != base_id.size()) std::abort();
      text.replace(at + 1, id.size(), id);
      if (i % kEvery == 0) {
        auto value = yolt::json::parse_value(text).value();
        value["voices"].push_back({{"label", "Speaker 4"}, {"name", "Dee Okafor"}, {"person", kPerson}});
        value["invitees"].push_back("Dee Okafor");
        text = yolt::meeting_value_to_pretty(value);
      }
      const yolt::Path folder = yolt::meeting_folder(home_, id);
      if (!yolt::create_folders(folder) || !yolt::platform::write_whole_file(folder / "meeting.json", text)) {
        std::abort();
      }
      if (i % kEvery == 0) originals_.emplace(folder / "meeting.json", std::move(text));
    }
    originals_.emplace(home_ / "people.json", people_text("Dee Okafor"));
    restore();
  }

  yolt::platform::TempFolder folder_;
  yolt::Path home_;
  std::map<yolt::Path, std::string> originals_;
};

void BM_ListMeetings(benchmark::State& state) {
  const yolt::Path& home = Library::get().home();
  for (auto _ : state) {
    auto calls = yolt::list_meetings(home);
    if (calls.size() != kCalls) state.SkipWithError("not every call was read");
    benchmark::DoNotOptimize(calls);
  }
}
BENCHMARK(BM_ListMeetings)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBytesOnly(benchmark::State& state) {
  const yolt::Path& home = Library::get().home();
  for (auto _ : state) {
    std::size_t read = 0;
    auto listing = yolt::platform::FolderListing::open(home / "Meetings");
    while (listing) {
      auto name = yolt::next_entry_name(*listing);
      if (!name) break;
      auto bytes = yolt::platform::read_whole_file(yolt::meeting_folder(home, *name) / "meeting.json");
      if (bytes) ++read;
      benchmark::DoNotOptimize(bytes);
    }
    if (read != kCalls) state.SkipWithError("not every call was read");
  }
}
BENCHMARK(BM_ReadBytesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForgetPersonEverywhere(benchmark::State& state) {
  const Library& library = Library::get();
  for (auto _ : state) {
    if (!yolt::forget_person_everywhere(library.home(), kPerson, nullptr, kNow)) state.SkipWithError("forget failed");
    state.PauseTiming();
    library.restore();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ForgetPersonEverywhere)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenamePersonEverywhere(benchmark::State& state) {
  const Library& library = Library::get();
  static bool flip = false;  // the person's name across runs
  for (auto _ : state) {
    flip = !flip;
    auto renamed =
        yolt::rename_person_everywhere(library.home(), kPerson, flip ? "Dee Okafor-Li" : "Dee Okafor", nullptr, kNow);
    if (!renamed || !*renamed) state.SkipWithError("rename failed");
  }
}
BENCHMARK(BM_RenamePersonEverywhere)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rename's byte filter for the old name alone (A-Z folded), over every
// record already in memory: what a sole holder's rename adds to the read.
void BM_OldNameFilterOnly(benchmark::State& state) {
  const yolt::Path& home = Library::get().home();
  std::vector<std::string> records;
  auto listing = yolt::platform::FolderListing::open(home / "Meetings");
  while (listing) {
    auto name = yolt::next_entry_name(*listing);
    if (!name) break;
    records.push_back(yolt::platform::read_whole_file(yolt::meeting_folder(home, *name) / "meeting.json").value());
  }
  for (auto _ : state) {
    int found = 0;
    for (const std::string& record : records) found += yolt::contains_ignore_ascii_case("dee okafor-li", "", record);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_OldNameFilterOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints each pass's time against list_meetings and the I/O floor.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        ms_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double list = ms_["BM_ListMeetings/real_time"];
    const double floor = ms_["BM_ReadBytesOnly/real_time"];
    if (list <= 0 || floor <= 0) return;
    for (const char* name : {"BM_ForgetPersonEverywhere", "BM_RenamePersonEverywhere"}) {
      const double pass = ms_[std::string(name) + "/real_time"];
      std::printf("%s: %.2fx list_meetings, %.2fx the bytes-only read\n", name, pass / list, pass / floor);
    }
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) { return yolt::bench::run_with_reporter<RatioReporter>(argc, argv); }
