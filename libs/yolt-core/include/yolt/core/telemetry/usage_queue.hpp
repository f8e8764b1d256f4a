#pragma once

// The usage queue, telemetry.json in the data home, shared with the engine.
// Every operation runs under a process-wide lock and an exclusive lock on
// telemetry.lock beside it, loads the file, changes it and writes it back
// whole (telemetry.json.part, flushed, renamed over) only when it changed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/telemetry/identity.hpp"
#include "yolt/core/telemetry/usage_event.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/file_system.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::telemetry {

inline constexpr std::string_view queue_file_name = "telemetry.json";
inline constexpr std::string_view queue_part_name = "telemetry.json.part";
inline constexpr std::string_view queue_lock_name = "telemetry.lock";

inline constexpr std::size_t queue_row_limit = 500;
inline constexpr std::size_t batch_row_limit = 50;
inline constexpr std::size_t batch_due_rows = 20;
inline constexpr double batch_due_after = 3600;  // seconds after `since`
inline constexpr double in_flight_wait = 120;    // seconds after a taken batch
inline constexpr int row_keep_days = 30;

struct Reference {
  std::string day;    // %Y-%m-%d
  std::string value;  // 32 lower-case hex digits
  friend bool operator==(const Reference&, const Reference&) = default;
};

// The content of telemetry.json. Default-constructed: the empty queue.
struct Kept {
  std::optional<Reference> reference;
  std::optional<std::string> opened;
  std::vector<json::Value> rows;
  std::optional<double> since;
  std::optional<double> retry_at;
  std::uint32_t failures = 0;
  std::optional<double> in_flight;
  friend bool operator==(const Kept&, const Kept&) = default;
};

// The file's exact bytes: compact, keys in their fixed order, no line feed.
std::string queue_text(const Kept& kept);
// None for anything the file form does not allow (see the reader's rules).
std::optional<Kept> parse_usage_queue(std::string_view bytes);

struct UsageBatchBody {
  std::string body;
  std::size_t rows = 0;
  friend bool operator==(const UsageBatchBody&, const UsageBatchBody&) = default;
};
struct UsageWait {
  double until = 0;
  friend bool operator==(const UsageWait&, const UsageWait&) = default;
};
struct NothingToSend {
  friend bool operator==(const NothingToSend&, const NothingToSend&) = default;
};
using UsageBatch = std::variant<UsageBatchBody, UsageWait, NothingToSend>;

// The consent rule over a snapshot.
bool queue_enabled(const DiagnosticsSnapshot& snapshot);

std::string utc_day_text(double t);
std::string new_reference_value();
// Keeps the rows whose `day` is within 30 days of `today`.
void prune_usage_rows(Kept& kept, std::string_view today);
// The wait after `failures` failed uploads in a row.
double retry_delay(std::uint32_t failures);
UsageBatch next_usage_batch(Kept& kept, const DiagnosticsSnapshot& snapshot, double now, bool forced);

// Never fails: a missing, unreadable or damaged file is the empty queue.
Kept load_usage_queue(const platform::Path& home);
// Durable: a part file, flushed, renamed over the queue, then the folder
// flushed so that the rename survives a power cut.
std::expected<void, platform::SysError> save_usage_queue(const platform::Path& home, const Kept& kept,
                                                         const platform::FileSystem& files = platform::real_files());

// True when the event was queued.
std::expected<bool, platform::SysError> record_usage_event(const platform::Path& home, const UsageEvent& event,
                                                           const DiagnosticsSnapshot& snapshot, double now);
std::expected<UsageBatch, platform::SysError> take_usage_batch(const platform::Path& home,
                                                               const DiagnosticsSnapshot& snapshot, double now,
                                                               bool forced);
// `status` none: the transfer gave no status.
std::expected<void, platform::SysError> finish_usage_upload(const platform::Path& home, std::size_t sent,
                                                            std::optional<std::uint16_t> status, double now);

}  // namespace yolt::telemetry
