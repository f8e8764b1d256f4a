#pragma once

// Two pieces of work timed turn about, one pair per benchmark iteration, so
// that a machine whose speed drifts between runs (a shared host, a clock
// that moves) slows both sides of a pair alike. The figure is the median of
// the pairs' ratios, with each side's median time beside it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace yolt::bench {

// Runs `ours` and `peer` once per iteration (which one first alternates)
// and sets the counters `ratio` (ours over peer), `ours_us` and `peer_us`.
template <class Ours, class Peer>
void run_paired(benchmark::State& state, Ours ours, Peer peer) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours_us, peer_us, ratios;
  auto timed = [](auto& work) {
    const auto from = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - from).count();
  };
  bool ours_first = true;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (ours_first) {
      a = timed(ours);
      b = timed(peer);
    } else {
      b = timed(peer);
      a = timed(ours);
    }
    ours_first = !ours_first;
    ours_us.push_back(a);
    peer_us.push_back(b);
    if (b > 0) ratios.push_back(a / b);
  }
  auto median = [](std::vector<double>& values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
  };
  state.counters["ours_us"] = median(ours_us);
  state.counters["peer_us"] = median(peer_us);
  state.counters["ratio"] = median(ratios);
}

}  // namespace yolt::bench
