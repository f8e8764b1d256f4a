#include "diagnostics_step.hpp"

namespace yolt::window {

// The diagnostics library is not part of the program yet. Once it is, this
// builds is_dev_run(args, env), DiagnosticsIdentity(home, "0.2.5", dev),
// DiagnosticsClient(identity, no endpoint) and the Telemetry with no
// uploader over `clock`; until then the app state carries no diagnostics.
std::shared_ptr<telemetry::Telemetry> make_diagnostics(const platform::Path&, std::span<const std::string>,
                                                       const platform::Environment&, std::shared_ptr<const Clock>) {
  return nullptr;
}

// track_event(app_opened) once the diagnostics library is there.
void count_app_opened(const std::shared_ptr<telemetry::Telemetry>&) {}

}  // namespace yolt::window
