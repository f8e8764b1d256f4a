// The call page of a synthetic one-hour call, as every call page command
// answers it: the record loaded with its asides, then the whole view built
// from the data home and written as JSON. The view is rebuilt after each
// change the page makes, so its cost over the load alone is the figure to
// watch.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "synthetic_call.hpp"
#include "qev/words/words.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/window/notes/call_page_view.hpp"

namespace {

struct Home {
  yolt::platform::TempFolder folder;
  yolt::window::Yolt app;
  std::string id;
  Home() {
    yolt::Meeting call = yolt::bench::synthetic_call();
    id = call.id;
    (void)yolt::create_meeting(folder.path(), call);
    app.home = folder.path();
    app.words = qev::words::load_strings("yolt", "en");
    app.clock = std::make_shared<yolt::SystemClock>();
  }
};

Home& home() {
  static Home h;
  return h;
}

void BM_LoadWithAsides(benchmark::State& state) {
  for (auto _ : state) {
    auto call = yolt::load_meeting_with_asides(home().app.home, home().id);
    benchmark::DoNotOptimize(call);
  }
}
BENCHMARK(BM_LoadWithAsides)->Unit(benchmark::kMicrosecond);

void BM_BuildCallView(benchmark::State& state) {
  for (auto _ : state) {
    auto page = yolt::window::build_call_view(home().app, home().id, true, std::uint64_t{16} << 30);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_BuildCallView)->Unit(benchmark::kMicrosecond);

void BM_BuildAndWriteCallView(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    yolt::window::write_call(yolt::window::build_call_view(home().app, home().id, true, std::uint64_t{16} << 30), out);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildAndWriteCallView)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
