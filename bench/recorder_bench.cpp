// The change recorder over a synthetic library: people with voice prints
// and calls of about 60 rows each. Each case reports its time and the rows
// SQLite handed back while it ran (every result row of every statement:
// rows, meta, blobs), as the counter `rows_read`.
//
// YOLT_BENCH_SCALE divides the library (people and calls) for a quick run;
// the default 1 is the full 1,000 people x 6 prints x 256 numbers and
// 5,000 calls.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "synthetic_call.hpp"
#include "synthetic_people.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/sync/apply_rows.hpp"
#include "yolt/core/sync/prints.hpp"
#include "yolt/core/sync/record_files.hpp"
#include "yolt/core/sync/recorder.hpp"
#include "yolt/core/sync/write.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace {

using namespace yolt;
using namespace yolt::sync;

int scale() {
  const char* text = std::getenv("YOLT_BENCH_SCALE");
  const int value = text ? std::atoi(text) : 1;
  return value > 0 ? value : 1;
}

const int kPeople = 1000 / scale();
const int kCalls = 5000 / scale();
constexpr int kPrints = 6;
constexpr int kDims = 256;
constexpr int kTurns = 12;

std::string call_id(int i) { return fmt::format("17140000{:05}-{:08x}", i, i); }

std::string call_bytes(int i, std::string_view app) {
  Meeting m = bench::synthetic_call(static_cast<std::uint64_t>(i) + 1, kTurns);
  m.id = call_id(i);
  m.app = std::string(app);
  // More named voices bring a call to about 60 rows.
  for (int k = 0; k < 6; ++k) {
    m.voices->push_back(Voice{fmt::format("Speaker {}", k + 4), fmt::format("Guest {}", k),
                              bench::synthetic_person_id((i * 7 + k) % kPeople), fmt::format("Guest {}", k), "voice",
                              "https://x/"});
  }
  return meeting_to_json(m).value();
}

int count_row(unsigned, void* counter, void*, void*) {
  ++*static_cast<std::int64_t*>(counter);
  return 0;
}

struct Library {
  platform::TempFolder dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1700000000.0);
  std::shared_ptr<sync::Recorder> recorder;
  std::int64_t rows_read = 0;
  std::int64_t call_rows = 0;

  Library() {
    RecorderState state{dir.path(), "bench-model",
                        false,      false,
                        {},         {},
                        {},         open_sync_store(dir.path() / "sync" / "store.sqlite", DeviceId{}).value()};
    InsideRecorderScope quiet;
    // Calls first, while the directory is still empty and cheap to build.
    for (int i = 0; i < kCalls; ++i) {
      const Path folder = meeting_folder(dir.path(), call_id(i));
      (void)create_folders(folder);
      (void)platform::write_whole_file(folder / "meeting.json", call_bytes(i, "Video Call"));
      (void)record_library_file(state, CallFolder{call_id(i)}, 1700000000.0 + i).value();
    }
    call_rows = state.store.db.query_int("SELECT count(*) FROM rows WHERE kind = 'meeting'").value().value_or(0);
    for (int p = 0; p < kPeople; ++p) {
      auto person = bench::synthetic_person_rows(p, kPrints, kDims);
      (void)commit_edits(state, 1700000000.0, std::move(person.edits), person.blobs).value();
    }
    (void)apply_rows_to_library(state, *clock).value();
    sqlite3_trace_v2(state.store.db.raw(), SQLITE_TRACE_ROW, count_row, &rows_read);
    recorder = std::make_shared<sync::Recorder>(clock, std::move(state));
    register_change_recorder(recorder);
  }

  // The rewrite from rows, as the recorder runs it.
  void apply() {
    recorder->with_state([&](RecorderState& s) {
      InsideRecorderScope marked;
      (void)apply_rows_to_library(s, *clock).value();
    });
  }

  // Rows read by `run`, for the counter.
  template <class F>
  std::int64_t counting(F&& run) {
    const std::int64_t before = rows_read;
    run();
    return rows_read - before;
  }
};

Library& library() {
  static Library bench;
  return bench;
}

void report(benchmark::State& state, std::int64_t rows) {
  state.counters["rows_read"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
  state.counters["people"] = kPeople;
  state.counters["calls"] = kCalls;
}

// One call's meeting.json written through the library: the hook, the
// recording and the rewrite from rows, until the write returns.
void BM_RecordOneChangedCall(benchmark::State& state) {
  auto& lib = library();
  const Path file = meeting_folder(lib.dir.path(), call_id(0)) / "meeting.json";
  std::int64_t rows = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string bytes = call_bytes(0, fmt::format("App {}", ++round));
    lib.clock->advance(1);
    state.ResumeTiming();
    rows += lib.counting([&] { (void)write_file_atomic(file, bytes); });
  }
  report(state, rows);
}

// A person renamed, then the rewrite from rows: the fingerprint changed, so
// every call is rebuilt and compared.
void BM_ApplyAfterRename(benchmark::State& state) {
  auto& lib = library();
  std::int64_t rows = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    lib.recorder->with_state([&](RecorderState& s) {
      (void)commit_edits(s, 1700000100.0 + round,
                         {{std::nullopt, row_key("person", "P0000", "name"), fmt::format("Renamed {}", ++round),
                           ValueType::register_}});
    });
    state.ResumeTiming();
    rows += lib.counting([&] { lib.apply(); });
  }
  report(state, rows);
}

// The rewrite from rows with the people as before and no call touched.
void BM_ApplyNothingTouched(benchmark::State& state) {
  auto& lib = library();
  lib.apply();
  std::int64_t rows = 0;
  for (auto _ : state) {
    rows += lib.counting([&] { lib.apply(); });
  }
  report(state, rows);
}

// One call's tombstone committed: the write path then collects the blobs
// no live row names any more.
void BM_BlobCollectionAfterOneTombstone(benchmark::State& state) {
  auto& lib = library();
  std::int64_t rows = 0;
  int next = kCalls - 1;
  for (auto _ : state) {
    const std::string id = call_id(next--);
    rows += lib.counting([&] {
      lib.recorder->with_state([&](RecorderState& s) {
        (void)commit_edits(s, 1700000200.0,
                           {{std::nullopt, row_key("meeting", id, "deleted"), true, ValueType::tombstone}})
            .value();
      });
    });
  }
  report(state, rows);
}

void BM_LibraryRows(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) benchmark::DoNotOptimize(lib.call_rows);
  state.counters["call_rows_each"] = static_cast<double>(lib.call_rows) / kCalls;
}

BENCHMARK(BM_LibraryRows)->Iterations(1);
BENCHMARK(BM_RecordOneChangedCall)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ApplyAfterRename)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ApplyNothingTouched)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BlobCollectionAfterOneTombstone)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
