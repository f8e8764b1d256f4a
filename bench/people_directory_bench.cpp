// build_people_from_rows over 1,000 people with 6 prints of 256 numbers
// each (it runs on every recording), beside reading the same library rows,
// person rows and print blobs with bare prepared queries in the same run.
// The difference is the grouping, merging and print decoding.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "synthetic_people.hpp"
#include "yolt/core/sync/people_directory.hpp"
#include "yolt/core/sync/prints.hpp"
#include "yolt/core/sync/write.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace {

using namespace yolt;
using namespace yolt::sync;

// Compares building the people directory with merely fetching its rows and blobs from SQLite. Both
// cases share one store, filled on first use with one batch per person and only read afterwards,
// so their order does not matter. Both report kPeople items per iteration, which makes their rates
// directly comparable.
constexpr int kPeople = 1000;
constexpr int kPrints = 6;
constexpr int kDims = 256;

struct BenchStore {
  BenchStore() : store(open_sync_store(dir.path() / "store.sqlite", DeviceId{}).value()) {
    for (int p = 0; p < kPeople; ++p) {
      auto person = bench::synthetic_person_rows(p, kPrints, kDims);
      (void)apply_row_batch(store, 1700000000.0, std::move(person.edits), person.blobs).value();
    }
  }
  // Must stay declared before store: the database is opened inside this folder, and members are
  // destroyed in reverse order, so the store closes before the folder goes.
  platform::TempFolder dir;
  SyncStore store;
};

BenchStore& shared() {
  static BenchStore bench;
  return bench;
}

void BM_BuildPeopleFromRows(benchmark::State& state) {
  auto& store = shared().store;
  for (auto _ : state) {
    auto directory = build_people_from_rows(store).value();
    benchmark::DoNotOptimize(directory.persons.size());
  }
  state.SetItemsProcessed(state.iterations() * kPeople);
}

void BM_BareQueries(benchmark::State& state) {
  auto& store = shared().store;
  // The three statements are prepared once, outside the timed loop, so the baseline holds stepping
  // and decoding rows but no SQL compilation.
  auto library =
      store.db.prepare(fmt::format("SELECT {} FROM rows WHERE kind = 'library' ORDER BY field, key", kRowColumns))
          .value();
  auto people =
      store.db
          .prepare(fmt::format("SELECT {} FROM rows WHERE kind = 'person' ORDER BY object, field, key", kRowColumns))
          .value();
  // IN yields a blob once however many person rows name its hash; rows whose value is the text
  // null add no hash.
  auto blobs =
      store.db
          .prepare(
              "SELECT hash, bytes FROM blobs WHERE hash IN (SELECT key FROM rows WHERE kind = 'person' AND field = 'prints' "
              "AND value != 'null')")
          .value();
  for (auto _ : state) {
    std::size_t count = 0;
    for (auto* statement : {&library, &people}) {
      while (statement->step().value()) {
        auto row = row_from_sql(*statement).value();
        count += row.key.object.size();
      }
      // A finished statement has to be reset before the next iteration can step through its rows
      // again.
      statement->reset();
    }
    while (blobs.step().value()) count += blobs.column_blob(1).value().size();
    blobs.reset();
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kPeople);
}

BENCHMARK(BM_BuildPeopleFromRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQueries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
