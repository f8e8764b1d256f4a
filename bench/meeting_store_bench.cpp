// list_meetings and the light listings (without turns, ids) over synthetic
// libraries of 100 and 1,000 one-hour calls,
// beside reading the same files' bytes and nothing else (the I/O floor; the
// files sit in the page cache after the first pass, as they do for a user
// who opens the call list twice). The libraries are written once per run
// into a temporary folder. Counters: MB/s of meeting.json, the peak heap of
// one listing (every record stays in memory until the list goes, beside
// each listing thread's buffer), what the list itself holds, and, at
// the end, how the cost per call changes from 100 to 1,000 calls.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "synthetic_call.hpp"
#include "yolt/core/library/library_files.hpp"
#include "record/meeting_store_internal.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "heap_count.hpp"
#include "paired_timing.hpp"
#include "library/side_by_side.hpp"
#include "run_with_reporter.hpp"

namespace {

using yolt::bench::g_counting;
using yolt::bench::g_live;
using yolt::bench::g_peak;
// What a listing's result holds, taken while it is still there.
std::atomic<std::int64_t> g_held{0};

// ---- The libraries ---------------------------------------------------------

struct Library {
  yolt::Path home;
  std::int64_t bytes = 0;  // all meeting.json together
};

class Libraries {
 public:
  static Libraries& get() {
    static Libraries instance;
    return instance;
  }
  const Library& of(int calls) { return libraries_.at(calls); }

 private:
  Libraries() {
    // A few distinct calls; each folder gets its own id (same length) so
    // that the listing order is the real one.
    constexpr int kDistinct = 8;
    const std::string base_id = yolt::bench::synthetic_call(1, 1).id;
    std::vector<std::string> texts;
    for (int s = 0; s < kDistinct; ++s)
      texts.push_back(yolt::bench::synthetic_call_json(static_cast<std::uint64_t>(s + 1)));
    for (int calls : {100, 1000}) {
      Library library{folder_.path() / ("home" + std::to_string(calls)), 0};
      for (int i = 0; i < calls; ++i) {
        const std::string id = yolt::call_id_text(1714554000000 + std::int64_t{i} * 3'600'000, 0x0badf00du + i);
        std::string text = texts[static_cast<std::size_t>(i % kDistinct)];
        const std::size_t at = text.find("\"" + base_id + "\"");
        if (at == std::string::npos || id.size() != base_id.size()) std::abort();
        text.replace(at + 1, id.size(), id);
        const yolt::Path folder = yolt::meeting_folder(library.home, id);
        if (!yolt::create_folders(folder) || !yolt::platform::write_whole_file(folder / "meeting.json", text)) {
          std::abort();
        }
        library.bytes += static_cast<std::int64_t>(text.size());
      }
      libraries_.emplace(calls, std::move(library));
    }
  }

  yolt::platform::TempFolder folder_;
  std::map<int, Library> libraries_;
};

// Runs `one` per iteration; reports MB/s over the library's record bytes
// and the heap peak of one untimed run, counted apart from the timed ones.
template <class F>
void run(benchmark::State& state, F one) {
  const int calls = static_cast<int>(state.range(0));
  const Library& library = Libraries::get().of(calls);
  g_live.store(0);
  g_peak.store(0);
  g_held.store(0);
  g_counting.store(true);
  const std::size_t counted = one(library.home);
  g_counting.store(false);
  if (counted != static_cast<std::size_t>(calls)) state.SkipWithError("not every call was read");
  for (auto _ : state) {
    auto result = one(library.home);
    if (result != static_cast<std::size_t>(calls)) state.SkipWithError("not every call was read");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * library.bytes);
  state.counters["calls"] = calls;
  state.counters["library_MB"] = static_cast<double>(library.bytes) / 1e6;
  state.counters["peak_heap_MB"] = static_cast<double>(g_peak.load()) / 1e6;
  state.counters["held_heap_MB"] = static_cast<double>(g_held.load()) / 1e6;
}

// The listings, each answering how many calls it listed; while counting,
// each also leaves what its result holds in g_held.
template <class List>
std::size_t listed(const List& list) {
  if (g_counting.load(std::memory_order_relaxed)) g_held.store(g_live.load());
  return list.size();
}
std::size_t listed_in_full(const yolt::Path& home) { return listed(yolt::list_meetings(home)); }
std::size_t listed_without_turns(const yolt::Path& home) { return listed(yolt::list_meetings_without_turns(home)); }

void BM_ListMeetings(benchmark::State& state) { run(state, listed_in_full); }
BENCHMARK(BM_ListMeetings)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The call list's listing: the records without their turns.
void BM_ListWithoutTurns(benchmark::State& state) { run(state, listed_without_turns); }
BENCHMARK(BM_ListWithoutTurns)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The counts' and passes' listing: the records' ids.
void BM_ListIds(benchmark::State& state) {
  run(state, [](const yolt::Path& home) { return listed(yolt::list_meeting_ids(home)); });
}
BENCHMARK(BM_ListIds)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The I/O floor, the listings' walk without parsing: list, sort, read each
// record's bytes into a buffer, as the listings do, and drop them. One
// thread reads them all, or they are shared out over the threads the
// listings share them over, each thread reading into its own buffer.
std::size_t read_bytes(const yolt::Path& home, bool side_by_side) {
  std::vector<std::string> names;
  auto listing = yolt::platform::FolderListing::open(home / "Meetings");
  if (!listing) return 0;
  while (auto name = yolt::next_entry_name(*listing)) names.push_back(std::move(*name));
  std::sort(names.begin(), names.end(), std::greater<>());
  std::atomic<std::size_t> next{0}, read{0};
  auto work = [&] {
    std::string bytes;
    for (std::size_t i = next++; i < names.size(); i = next++) {
      if (yolt::platform::read_whole_file_into(yolt::meeting_folder(home, names[i]) / "meeting.json", bytes)) ++read;
      benchmark::DoNotOptimize(bytes);
    }
  };
  if (side_by_side) {
    yolt::run_side_by_side(names.size(), work);
  } else {
    work();
  }
  return read;
}
std::size_t read_bytes_only(const yolt::Path& home) { return read_bytes(home, false); }
std::size_t read_bytes_side_by_side(const yolt::Path& home) { return read_bytes(home, true); }

void BM_ReadBytesOnly(benchmark::State& state) { run(state, read_bytes_only); }
BENCHMARK(BM_ReadBytesOnly)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each listing and the floor timed turn about (paired_timing.hpp), the
// figure least moved by a noisy machine: `ratio` is the listing's time
// over the floor's.
template <class List, class Floor>
void run_beside_floor(benchmark::State& state, List list, Floor floor) {
  const int calls = static_cast<int>(state.range(0));
  const Library& library = Libraries::get().of(calls);
  std::size_t listed = 0, read = 0;
  yolt::bench::run_paired(
      state, [&] { listed = list(library.home); }, [&] { read = floor(library.home); });
  if (listed != static_cast<std::size_t>(calls) || read != static_cast<std::size_t>(calls)) {
    state.SkipWithError("not every call was read");
  }
}

// Each listing beside the floor read by one thread (second argument 0),
// then beside the floor read on as many threads as its own (1). The full
// listing is slow enough that fewer pairs give a steady median.
void register_beside_floor(const char* name, std::size_t (*list)(const yolt::Path&), int pairs) {
  benchmark::RegisterBenchmark(name,
                               [list](benchmark::State& state) {
                                 run_beside_floor(state, list,
                                                  state.range(1) ? read_bytes_side_by_side : read_bytes_only);
                               })
      ->ArgsProduct({{1000}, {0, 1}})
      ->Iterations(pairs)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

const bool kBesideFloorRegistered = [] {
  register_beside_floor("BM_ListMeetingsBesideFloor", listed_in_full, 9);
  register_beside_floor("BM_ListWithoutTurnsBesideFloor", listed_without_turns, 25);
  return true;
}();

// Prints, once every run is in, the time per call at 1,000 against 100
// (1.00: linear) and the listing's cost over the I/O floor.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;  // the unit is ms
      auto peak = run.counters.find("peak_heap_MB");
      if (peak != run.counters.end()) peaks_[run.benchmark_name()] = peak->second.value;
      auto held = run.counters.find("held_heap_MB");
      if (held != run.counters.end()) held_[run.benchmark_name()] = held->second.value;
      auto ratio = run.counters.find("ratio");
      if (ratio != run.counters.end()) paired_[run.benchmark_name()] = ratio->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* name : {"BM_ListMeetings", "BM_ReadBytesOnly"}) {
      const auto small = seconds_.find(std::string(name) + "/100/real_time");
      const auto large = seconds_.find(std::string(name) + "/1000/real_time");
      if (small == seconds_.end() || large == seconds_.end() || small->second <= 0) continue;
      std::printf("%s: %.2f ms per call at 100, %.2f ms at 1,000 (x%.2f per call; the whole list x%.1f)\n", name,
                  small->second * 1e3 / 100, large->second * 1e3 / 1000, (large->second / 1000) / (small->second / 100),
                  large->second / small->second);
    }
    for (const char* calls : {"100", "1000"}) {
      const auto floor = seconds_.find(std::string("BM_ReadBytesOnly/") + calls + "/real_time");
      if (floor == seconds_.end() || floor->second <= 0) continue;
      for (const char* name : {"BM_ListMeetings", "BM_ListWithoutTurns", "BM_ListIds"}) {
        const std::string run = std::string(name) + "/" + calls + "/real_time";
        const auto list = seconds_.find(run);
        const auto peak = peaks_.find(run);
        const auto held = held_.find(run);
        if (list == seconds_.end()) continue;
        const double peak_mb = peak == peaks_.end() ? 0.0 : peak->second;
        const double held_mb = held == held_.end() ? 0.0 : held->second;
        const double per_call = 1e6 / 1024 / std::stod(calls);
        std::printf(
            "%s calls, %s: %.1fx the I/O floor; peak heap %.1f MB, %.1f KiB per call; the list holds %.1f KiB per call\n",
            calls, name, list->second / floor->second, peak_mb, peak_mb * per_call, held_mb * per_call);
      }
    }
    for (const auto& [name, ratio] : paired_)
      std::printf("%s: %.2fx the I/O floor, timed turn about\n", name.c_str(), ratio);
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> peaks_;
  std::map<std::string, double> held_;
  std::map<std::string, double> paired_;
};

}  // namespace

int main(int argc, char** argv) { return yolt::bench::run_with_reporter<GrowthReporter>(argc, argv); }
