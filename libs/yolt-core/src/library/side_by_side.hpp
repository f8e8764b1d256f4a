#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#include "yolt/platform/thread.hpp"

namespace yolt {

// Runs `work` on the calling thread and on short-lived helpers beside it:
// `work` itself takes items until none are left, so it may run any number
// of times. At most `items` threads, and no more than eight or the
// machine's own. Without a thread to be had, fewer share the work; with
// none, the calling thread does it all. Returns once every run has ended.
template <class Work>
void run_side_by_side(std::size_t items, Work& work) {
  const std::size_t threads =
      std::min<std::size_t>(items, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8));
  std::vector<std::jthread> helpers;
  try {
    helpers.reserve(threads > 0 ? threads - 1 : 0);
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(platform::on_signal_stack([&work] { work(); }));
  } catch (const std::system_error&) {
  }
  work();
}

}  // namespace yolt
