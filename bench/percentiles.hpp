#pragma once

// Medians and 99th percentiles of timed runs, and the counters of a search
// timed beside its bare full-text query, shared by the index benchmarks.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace yolt::bench {

struct Percentiles {
  double median = 0;
  double p99 = 0;
};

inline Percentiles percentiles(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values[values.size() * 99 / 100]};
}

// The search's and the bare query's medians and p99s (in ms) and their
// ratios.
inline void count_beside_bare(benchmark::State& state, const std::vector<double>& search_ms,
                              const std::vector<double>& bare_ms) {
  const Percentiles searched = percentiles(search_ms), matched = percentiles(bare_ms);
  state.counters["search_median_ms"] = searched.median;
  state.counters["search_p99_ms"] = searched.p99;
  state.counters["bare_median_ms"] = matched.median;
  state.counters["bare_p99_ms"] = matched.p99;
  state.counters["median_x"] = searched.median / matched.median;
  state.counters["p99_x"] = searched.p99 / matched.p99;
}

}  // namespace yolt::bench
