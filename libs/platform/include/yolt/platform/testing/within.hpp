#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace yolt::platform {

// Runs `work` on a thread of its own and waits at most `limit` for its
// result: none when it has not ended by then. For tests of calls that must
// never block, so that a regression fails instead of hanging the run. A
// thread still running is left behind with its own copy of `work`: capture
// by value only.
template <class Work>
std::optional<std::invoke_result_t<Work&>> result_within(std::chrono::milliseconds limit, Work work) {
  using Result = std::invoke_result_t<Work&>;
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> result = promise->get_future();
  std::thread([promise, work = std::move(work)]() mutable { promise->set_value(work()); }).detach();
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

inline constexpr std::chrono::milliseconds kNeverBlocksLimit{10000};

}  // namespace yolt::platform
