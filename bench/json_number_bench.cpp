// Number texts of the pretty and compact forms beside bare shortest
// std::to_chars of the same values; the ratio is the figure to watch.

#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <vector>

#include "yolt/foundation/json_write.hpp"

namespace {

// Values like the library holds: times in seconds with two decimals, small
// fractions, large integers and voice-print components.
const std::vector<double>& values() {
  // Built once, on the first call, and shared by the four benchmarks, so their rates compare over
  // the same numbers. The fixed seed repeats the generator's sequence from run to run.
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> seconds(0, 3600), unit(-1, 1);
    std::vector<double> out;
    for (int i = 0; i < 4096; ++i) {
      // The index cycles through the four kinds, giving 1024 of each in the 4096 values.
      switch (i % 4) {
        // Truncates to hundredths: 12.3456 becomes 1234.56, then 1234, then 12.34.
        case 0: out.push_back(static_cast<double>(static_cast<long>(seconds(rng) * 100)) / 100); break;
        case 1: out.push_back(unit(rng)); break;
        case 2: out.push_back(static_cast<double>(rng() % 100000)); break;
        // Magnitudes stay at or below 1e-5, where the shortest text usually takes an exponent, as
        // in 2.5e-06.
        default: out.push_back(unit(rng) * 1e-5); break;
      }
    }
    return out;
  }();
  return v;
}

void BM_ToCharsShortest(benchmark::State& state) {
  // The shortest text of a double takes at most 24 characters, so 64 always suffice and the error
  // code needs no check.
  char buffer[64];
  for (auto _ : state) {
    for (double x : values()) {
      auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
      benchmark::DoNotOptimize(r.ptr);
    }
  }
  // One iteration formats the whole list, so the rate is per number, not per pass.
  state.SetItemsProcessed(state.iterations() * static_cast<long>(values().size()));
}
BENCHMARK(BM_ToCharsShortest);

void BM_PrettyNumber(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    for (double x : values()) {
      // Clearing keeps the string's storage, so the loop measures formatting rather than repeated
      // allocation.
      out.clear();
      yolt::json::write_json_number(x, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(values().size()));
}
BENCHMARK(BM_PrettyNumber);

void BM_CompactFloat64(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    for (double x : values()) {
      out.clear();
      yolt::json::write_float64(x, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(values().size()));
}
BENCHMARK(BM_CompactFloat64);

void BM_CompactFloat32(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    for (double x : values()) {
      out.clear();
      // Narrowing comes first, so the digits are those of the nearest float, which needs at most 9
      // significant ones against 17 for a double.
      yolt::json::write_float32(static_cast<float>(x), out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(values().size()));
}
BENCHMARK(BM_CompactFloat32);

}  // namespace

BENCHMARK_MAIN();
