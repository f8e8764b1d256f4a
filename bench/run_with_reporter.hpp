#pragma once

#include <benchmark/benchmark.h>

namespace yolt::bench {

// The main of a benchmark program whose reporter prints ratios after the
// runs: the usual command line, one reporter of the given type.
template <class Reporter>
int run_with_reporter(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace yolt::bench
