// library_state_from_rows over a library of 3 devices with 1, 100 and 1,000
// key epochs, each sealed to every member: per call it lists the devices and
// their rows, then per epoch reads two rows and opens one sealed box
// (one X25519, HKDF-SHA256, XChaCha20-Poly1305; this device's own public
// key is derived once per call, not per box). Grows linearly with the
// epochs, the X25519 of each box dominating.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "yolt/core/sync/membership.hpp"
#include "yolt/core/sync/write.hpp"
#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace {

using namespace yolt;
using namespace yolt::sync;

struct Library {
  explicit Library(int epochs)
      : store(open_sync_store(dir.path() / "sync" / "store.sqlite", me.device).value()), log{clock, dir.path()} {
    DeviceInfo info{"Desk", "windows", "0.2.5", 1, 1};
    (void)create_library(store, me, info, 1700000000.0, log).value();
    for (int i = 0; i < 2; ++i) {
      const Identity other = new_identity();
      (void)apply_row_batch(store, 1700000000.0, device_rows(other.device, sealing_public_key(other), info, me.device))
          .value();
    }
    for (int i = 1; i < epochs; ++i) (void)new_epoch(store, me, 1700000000.0, log).value();
  }
  platform::TempFolder dir;
  Identity me = new_identity();
  SyncStore store;
  FakeClock clock{1700000000.0};
  LinkLog log;
};

Library& library_of(int epochs) {
  static std::map<int, std::unique_ptr<Library>> libraries;
  auto& slot = libraries[epochs];
  if (!slot) slot = std::make_unique<Library>(epochs);
  return *slot;
}

void BM_LibraryStateFromRows(benchmark::State& state) {
  auto& library = library_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto read = library_state_from_rows(library.store, library.me);
    if (!read || read->keys.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("state did not read");
      break;
    }
    benchmark::DoNotOptimize(read);
  }
  state.counters["epochs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibraryStateFromRows)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
