#pragma once
// The diagnostics of one run: whether it is a developer run, the identity,
// the crash client holder and the Telemetry, and the app_opened count.

#include <memory>
#include <span>
#include <string>

#include "yolt/foundation/clock.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/window/startup/app_state.hpp"

namespace yolt::window {

// The Windows version facts come from `registry` (on Linux its machine hive
// is empty).
std::shared_ptr<telemetry::Telemetry> make_diagnostics(const platform::Path& home, std::span<const std::string> args,
                                                       const platform::Environment& env,
                                                       std::shared_ptr<const Clock> clock,
                                                       const platform::Registry& registry);

void count_app_opened(const std::shared_ptr<telemetry::Telemetry>& diagnostics);

}  // namespace yolt::window
