#pragma once
// The app state: built once at start-up, kept by the framework's state store
// and only read afterwards, so commands take it without a lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "qev/words/words.hpp"
#include "yolt/foundation/clock.hpp"

namespace yolt::telemetry {
struct Telemetry;
}

namespace yolt::window {

enum class Theme : std::uint8_t { light = 0, dark = 1, system = 2 };

struct Yolt {
  std::filesystem::path home;                         // the data home
  qev::words::Words words;                            // texts in the interface language
  std::shared_ptr<telemetry::Telemetry> diagnostics;  // identity, crash client, usage counting
  std::shared_ptr<const Clock> clock;
  bool clock24 = true;
  Theme theme = Theme::system;
  // Held while the memory index is brought in line with the calls, by a
  // command or by the rebuild thread: whoever finds a build running waits
  // for it and then has nothing left to do. None: builds are not ordered.
  std::shared_ptr<std::mutex> index_build;
};

}  // namespace yolt::window
