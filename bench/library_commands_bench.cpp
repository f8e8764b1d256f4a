// The notes window's read commands over generated libraries of 100, 1,000
// and 5,000 one-hour calls with 200 people (synthetic_library.hpp), each
// command sent through the headless framework's bridge as a page sends it,
// and each timed turn about beside its floor (paired_timing.hpp):
//
// - `calls` and `list_meetings` beside reading every meeting.json's bytes
//   on the listings' threads; `calls` also with its peak heap per call;
// - `person` opened from a call, for the person in the most calls, beside
//   reading the bytes of the calls its card reads: every call together with
//   them and every call left out of memory;
// - `people` and plain `person` (a person in a few calls) beside the bare
//   index rows they need: every participant row with its call's start.
//
// Libraries are written and indexed once per run into a temporary folder,
// or, when YOLT_BENCH_LIBRARIES names a folder, once into that folder and
// reused by later runs (a 5,000-call library takes minutes to index).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "headless_notes.hpp"
#include "heap_count.hpp"
#include "record/meeting_store_internal.hpp"
#include "paired_timing.hpp"
#include "run_with_reporter.hpp"
#include "library/side_by_side.hpp"
#include "synthetic_library.hpp"
#include "yolt/core/record/call_labels.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/index_reindex.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/headless.hpp"
#include "yolt/window/startup/services.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace {

using namespace yolt;

// ---- The libraries, indexed ------------------------------------------------

struct Library {
  Path home;
  std::int64_t bytes = 0;
  int calls = 0;
};

class Libraries {
 public:
  static Libraries& get() {
    static Libraries instance;
    return instance;
  }
  const Library& of(int calls) {
    if (auto found = libraries_.find(calls); found != libraries_.end()) return found->second;
    const bench::LibraryShape shape{.calls = calls};
    const Path home = root_ / ("calls" + std::to_string(calls));
    const Path done = home / ".bench-complete";
    Library library{home, 0, calls};
    if (!platform::size_of_file(done)) {
      library.bytes = bench::write_synthetic_library(home, shape).meeting_bytes;
      auto index = ensure_memory_index(home, default_call_labels());
      if (!index || !reindex_meetings(*index, 1.9e9) || !checkpoint_index(*index)) std::abort();
      if (!platform::write_whole_file(done, std::to_string(library.bytes))) std::abort();
    } else {
      library.bytes = std::stoll(platform::read_whole_file(done).value());
    }
    return libraries_.emplace(calls, std::move(library)).first->second;
  }

 private:
  Libraries() {
    const auto kept = platform::process_environment().get("YOLT_BENCH_LIBRARIES");
    root_ = kept && !kept->empty() ? Path(*kept) : scratch_.path();
  }
  platform::TempFolder scratch_;
  Path root_;
  std::map<int, Library> libraries_;
};

// ---- The app over a library --------------------------------------------

struct World {
  std::shared_ptr<window::CommandEnv> env = std::make_shared<window::CommandEnv>();
  bench::HeadlessNotes notes;

  explicit World(const Path& home) : notes(home, window::invoke_handler(env)) {}
  std::string run(std::string_view command, json::Value args = json::Value::object()) {
    return notes.run(command, std::move(args));
  }
};

World& world_of(const Library& library) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& world = worlds[library.calls];
  if (!world) world = std::make_unique<World>(library.home);
  return *world;
}

// ---- Floors ------------------------------------------------------------------

// Reads each file's bytes into a buffer per thread, as the listings do; on
// the listings' threads or on the calling thread alone.
std::size_t read_files(const std::vector<Path>& files, bool side_by_side) {
  std::atomic<std::size_t> next{0}, read{0};
  auto work = [&] {
    std::string bytes;
    for (std::size_t i = next++; i < files.size(); i = next++) {
      if (platform::read_whole_file_into(files[i], bytes)) ++read;
      benchmark::DoNotOptimize(bytes);
    }
  };
  if (side_by_side) {
    run_side_by_side(files.size(), work);
  } else {
    work();
  }
  return read;
}

// Every call's meeting.json, newest first, listed afresh as a listing does.
std::vector<Path> every_call_file(const Path& home) {
  std::vector<std::string> names;
  auto listing = platform::FolderListing::open(home / "Meetings");
  while (listing) {
    auto name = next_entry_name(*listing);
    if (!name) break;
    names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  std::vector<Path> files;
  for (const auto& name : names) files.push_back(meeting_folder(home, name) / "meeting.json");
  return files;
}

std::size_t read_every_call(const Path& home) { return read_files(every_call_file(home), true); }

MemoryIndex open_index(const Path& home) {
  auto index = ensure_memory_index(home, default_call_labels());
  if (!index) std::abort();
  return std::move(*index);
}

// The calls (not left out) that a person took part in, newest first.
std::vector<std::string> calls_with(const Path& home, std::string_view person) {
  auto index = open_index(home);
  auto locked = index.lock();
  auto s = locked->cached(
      "SELECT meetings.id FROM participants JOIN meetings ON meetings.id = participants.meeting "
      "WHERE participants.person = ? AND meetings.left_out = 0 GROUP BY meetings.id ORDER BY meetings.started DESC");
  if (!s || !(*s)->bind(1, person)) std::abort();
  std::vector<std::string> ids;
  while ((*s)->step().value_or(false)) ids.push_back((*s)->column_text(0).value());
  return ids;
}

// What a person's card must read: every call together, and every call left
// out of memory (to count those that name the person).
std::vector<Path> card_files(const Path& home, std::string_view person) {
  std::vector<Path> files;
  for (const auto& id : calls_with(home, person)) files.push_back(meeting_folder(home, id) / "meeting.json");
  auto index = open_index(home);
  const auto left_out = index.left_out_meeting_ids().value();
  for (const auto& id : left_out) {
    files.push_back(meeting_folder(home, id) / "meeting.json");
  }
  return files;
}

// The person in the most calls and one in a few (about five).
struct Persons {
  std::string busiest;
  std::string few;
  std::size_t busiest_calls = 0;
  std::size_t few_calls = 0;
};

Persons persons_of(const Library& library) {
  Persons persons;
  std::size_t best_gap = SIZE_MAX;
  for (int p = 0; p < bench::LibraryShape{}.people; ++p) {
    const std::string id = bench::library_person_id(p);
    const std::size_t n = calls_with(library.home, id).size();
    if (n > persons.busiest_calls) persons = {id, persons.few, n, persons.few_calls};
    const std::size_t gap = n > 5 ? n - 5 : 5 - n;
    if (n > 0 && gap < best_gap) {
      best_gap = gap;
      persons.few = id;
      persons.few_calls = n;
    }
  }
  return persons;
}

const Persons& persons_for(const Library& library) {
  static std::map<int, Persons> found;
  if (auto it = found.find(library.calls); it != found.end()) return it->second;
  return found.emplace(library.calls, persons_of(library)).first->second;
}

// people.json and every participant row with its call's start: what the
// people list needs from the disk, read bare.
std::size_t read_people_rows(const Path& home) {
  auto people = platform::read_whole_file(home / people_file_name);
  auto index = open_index(home);
  auto locked = index.lock();
  auto s = locked->cached(
      "SELECT participants.person, meetings.id, meetings.started FROM participants JOIN meetings "
      "ON meetings.id = participants.meeting WHERE meetings.left_out = 0");
  if (!s) std::abort();
  std::size_t rows = people ? 1 : 0;
  while ((*s)->step().value_or(false)) ++rows;
  return rows;
}

// ---- The benchmarks ----------------------------------------------------------

void set_library_counters(benchmark::State& state, const Library& library) {
  state.counters["calls"] = library.calls;
  state.counters["library_MB"] = static_cast<double>(library.bytes) / 1e6;
}

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

void BM_CallsBesideFloor(benchmark::State& state) {
  const Library& library = Libraries::get().of(static_cast<int>(state.range(0)));
  World& world = world_of(library);
  const auto peak = bench::heap_peak_of([&] { benchmark::DoNotOptimize(world.run("calls")); });
  std::size_t read = 0;
  bench::run_paired(
      state, [&] { benchmark::DoNotOptimize(world.run("calls")); }, [&] { read = read_every_call(library.home); });
  if (read != static_cast<std::size_t>(library.calls)) state.SkipWithError("not every call was read");
  set_library_counters(state, library);
  state.counters["peak_KiB_per_call"] = static_cast<double>(peak) / 1024 / library.calls;
  // The command's records alone, read and checked on the listing's threads
  // (nearly all of the command), each beside a run of the floor.
  std::vector<double> listing_ratios;
  for (int i = 0; i < 7; ++i) {
    using Clock = std::chrono::steady_clock;
    const auto from = Clock::now();
    benchmark::DoNotOptimize(list_meetings_for_call_list(library.home));
    const auto listed = Clock::now();
    read_every_call(library.home);
    listing_ratios.push_back(static_cast<double>((listed - from).count()) /
                             static_cast<double>(std::max<Clock::rep>(1, (Clock::now() - listed).count())));
  }
  state.counters["listing_ratio"] = median_of(std::move(listing_ratios));
}

// The list is built and dropped within the timed work, as a caller's
// temporary is. The two parts are also timed apart: the building runs on
// the listing's threads, the dropping on the calling thread alone, one free
// per text and per list of word timings. One untimed run, counted, gives
// the allocations per call and what the list holds per call: nearly every
// allocation is one text longer than the small-string buffer or one list
// of word timings, each of which the dropping frees again.
void BM_ListMeetingsBesideFloor(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const Library& library = Libraries::get().of(static_cast<int>(state.range(0)));
  std::int64_t held = 0;
  bench::heap_peak_of([&] {
    const auto meetings = list_meetings(library.home);
    held = bench::g_live.load();
  });
  const auto allocations = bench::g_allocations.load();
  std::size_t listed = 0, read = 0;
  std::vector<double> built_us, dropped_us;
  const auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  bench::run_paired(
      state,
      [&] {
        const auto from = Clock::now();
        auto meetings = list_meetings(library.home);
        const auto built = Clock::now();
        listed = meetings.size();
        meetings = std::vector<Meeting>();
        built_us.push_back(us(built - from));
        dropped_us.push_back(us(Clock::now() - built));
      },
      [&] { read = read_every_call(library.home); });
  if (read != static_cast<std::size_t>(library.calls) || listed == 0) state.SkipWithError("not every call was read");
  set_library_counters(state, library);
  state.counters["built_us"] = median_of(std::move(built_us));
  state.counters["dropped_us"] = median_of(std::move(dropped_us));
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / library.calls;
  state.counters["held_KiB_per_call"] = static_cast<double>(held) / 1024 / library.calls;
}

void BM_PersonFromCallBesideFloor(benchmark::State& state) {
  const Library& library = Libraries::get().of(static_cast<int>(state.range(0)));
  World& world = world_of(library);
  const Persons& persons = persons_for(library);
  const auto ids = calls_with(library.home, persons.busiest);
  const auto files = card_files(library.home, persons.busiest);
  const json::Value args{{"id", persons.busiest}, {"from", ids.front()}};
  bench::run_paired(
      state, [&] { benchmark::DoNotOptimize(world.run("person", args)); },
      [&] { benchmark::DoNotOptimize(read_files(files, state.range(1) != 0)); });
  set_library_counters(state, library);
  state.counters["calls_together"] = static_cast<double>(ids.size());
}

void BM_PeopleBesideRows(benchmark::State& state) {
  const Library& library = Libraries::get().of(static_cast<int>(state.range(0)));
  World& world = world_of(library);
  bench::run_paired(
      state, [&] { benchmark::DoNotOptimize(world.run("people")); },
      [&] { benchmark::DoNotOptimize(read_people_rows(library.home)); });
  set_library_counters(state, library);
}

void BM_PersonPlainBesideRows(benchmark::State& state) {
  const Library& library = Libraries::get().of(static_cast<int>(state.range(0)));
  World& world = world_of(library);
  const Persons& persons = persons_for(library);
  const json::Value args{{"id", persons.few}};
  bench::run_paired(
      state, [&] { benchmark::DoNotOptimize(world.run("person", args)); },
      [&] { benchmark::DoNotOptimize(read_people_rows(library.home)); });
  set_library_counters(state, library);
  state.counters["calls_together"] = static_cast<double>(persons.few_calls);
}

// Medians of 11 pairs at each size; list_meetings, the slowest, of 7.
BENCHMARK(BM_PeopleBesideRows)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PersonPlainBesideRows)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The floor read on one thread (0), or on the listings' threads (1).
BENCHMARK(BM_PersonFromCallBesideFloor)
    ->ArgsProduct({{100, 1000, 5000}, {0, 1}})
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CallsBesideFloor)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ListMeetingsBesideFloor)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Prints each command's median time and its ratio to its floor, one line
// per library size.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto counter = [&](const char* name) {
        auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : it->second.value;
      };
      std::string extra;
      if (counter("peak_KiB_per_call") > 0)
        extra = " peak " + std::to_string(counter("peak_KiB_per_call")) + " KiB/call";
      if (counter("listing_ratio") > 0) {
        char parts[64];
        std::snprintf(parts, sizeof parts, "  (listing alone %.2fx)", counter("listing_ratio"));
        extra += parts;
      }
      if (counter("built_us") > 0 && counter("peer_us") > 0) {
        char parts[96];
        std::snprintf(parts, sizeof parts, "  (built %.2fx, dropped %.2fx)", counter("built_us") / counter("peer_us"),
                      counter("dropped_us") / counter("peer_us"));
        extra += parts;
      }
      if (counter("allocs_per_call") > 0) {
        char parts[96];
        std::snprintf(parts, sizeof parts, "  %.0f allocations, %.0f KiB held per call", counter("allocs_per_call"),
                      counter("held_KiB_per_call"));
        extra += parts;
      }
      char line[320];
      std::snprintf(line, sizeof line, "%-44s %9.2f ms  floor %9.2f ms  ratio %6.2fx%s", run.benchmark_name().c_str(),
                    counter("ours_us") / 1e3, counter("peer_us") / 1e3, counter("ratio"), extra.c_str());
      lines_.push_back(line);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& line : lines_) std::printf("%s\n", line.c_str());
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) { return yolt::bench::run_with_reporter<TableReporter>(argc, argv); }
