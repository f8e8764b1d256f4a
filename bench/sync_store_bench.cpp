// apply_row_batch of 1, 100 and 10,000 new register rows beside a bare
// prepared INSERT of the same rows (the same eleven columns and value texts)
// in one IMMEDIATE transaction, on the same database. The write path adds
// per edit the tombstone and stored-row lookups, the stamp and the digest,
// and per batch the reload and the save of the clock state. Counter:
// rows/s; the figure is the ratio of the two at each size.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "yolt/core/sync/row.hpp"
#include "yolt/core/sync/store.hpp"
#include "yolt/core/sync/write.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace {

using namespace yolt;
using namespace yolt::sync;

DeviceId bench_device() {
  DeviceId id;
  id.fill(0x42);
  return id;
}

struct BenchStore {
  BenchStore() : store(open_sync_store(dir.path() / "store.sqlite", bench_device()).value()) {}
  platform::TempFolder dir;
  SyncStore store;
};

BenchStore& shared_store() {
  static BenchStore bench;
  return bench;
}

// Fresh objects every round, so that every edit writes.
std::vector<RowEdit> edits_of_round(std::string_view prefix, std::size_t round, std::size_t count) {
  std::vector<RowEdit> edits;
  edits.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    edits.push_back(RowEdit{std::nullopt, row_key("person", fmt::format("{}-{}-{}", prefix, round, i), "name"),
                            json::Value(fmt::format("Person number {}", i)), ValueType::register_});
  }
  return edits;
}

void BM_ApplyRowBatch(benchmark::State& state) {
  auto& store = shared_store().store;
  const auto count = static_cast<std::size_t>(state.range(0));
  static std::size_t round = 0;  // across runs: the store keeps every earlier row
  double now = 1700000000.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto edits = edits_of_round("batch", round++, count);
    state.ResumeTiming();
    auto written = apply_row_batch(store, now, std::move(edits));
    if (!written || written->size() != count) {
      state.SkipWithError(written ? "an edit was not written" : written.error().display().c_str());
      break;
    }
    now += 0.001;
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * count), benchmark::Counter::kIsRate);
}

void BM_BarePreparedInsert(benchmark::State& state) {
  auto& store = shared_store().store;
  const auto count = static_cast<std::size_t>(state.range(0));
  const DeviceId device = bench_device();
  static std::size_t round = 0;
  std::int64_t seq = 1'000'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    auto edits = edits_of_round("bare", round++, count);
    state.ResumeTiming();
    auto transaction = sqlite::Transaction::begin(store.db, sqlite::Begin::immediate).value();
    auto insert = store.db
                      .cached(
                          "INSERT INTO rows (kind, object, field, key, ty, value, ms, counter, device, seq, prev) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
                      .value();
    for (const auto& edit : edits) {
      const std::string value = value_text(edit.value);
      bool ok = insert->bind(1, edit.key.kind) && insert->bind(2, edit.key.object) && insert->bind(3, edit.key.field) &&
                insert->bind(4, edit.key.key) && insert->bind(5, 0) && insert->bind(6, value) &&
                insert->bind(7, std::int64_t{1700000000000}) && insert->bind(8, 0) && insert->bind_blob(9, device) &&
                insert->bind(10, ++seq) && insert->bind(11, sqlite::Null{}) && insert->run();
      insert->reset();
      if (!ok) {
        state.SkipWithError("insert failed");
        break;
      }
    }
    if (!transaction.commit()) {
      state.SkipWithError("commit failed");
      break;
    }
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * count), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ApplyRowBatch)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BarePreparedInsert)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
