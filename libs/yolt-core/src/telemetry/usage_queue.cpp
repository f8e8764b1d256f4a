/*
 * Keeps usage rows in a JSON file in the home folder and decides when the next batch is due.
 * record_usage_event adds a row, take_usage_batch hands out a batch and marks it as in flight, and
 * finish_usage_upload then either drops rows or sets a retry time. Each of the three runs as a
 * change inside locked_queue, which makes the file the shared state between threads and processes.
 * A take that returned a batch needs a finish after it; otherwise the in-flight mark holds back
 * the next batch until it expires.
 */
#include "yolt/core/telemetry/usage_queue.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>

#include "yolt/foundation/date.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/platform/file_lock.hpp"

namespace yolt::telemetry {
namespace {

void write_time(const std::optional<double>& time, std::string& out) {
  if (time) {
    json::write_float64(*time, out);
  } else {
    out += "null";
  }
}

void write_text_or_null(const std::optional<std::string>& text, std::string& out) {
  if (text) {
    json::write_compact_string(*text, out);
  } else {
    out += "null";
  }
}

// The reader of the file form. Any refusal gives none.
struct QueueReader {
  json::Reader& reader;

  // The outer optional tells whether reading worked and the inner one whether the value was null,
  // so a stored null is not mistaken for a damaged file. text_or_null and reference answer in the
  // same way.
  std::optional<std::optional<double>> time() {
    auto kind = reader.peek();
    if (!kind) return std::nullopt;
    if (*kind == json::Kind::null) {
      if (!reader.read_null()) return std::nullopt;
      return std::optional<double>();
    }
    if (*kind != json::Kind::number) return std::nullopt;
    auto number = reader.read_number();
    if (!number) return std::nullopt;
    return std::optional<double>(number->as_double());
  }

  std::optional<std::optional<std::string>> text_or_null() {
    auto kind = reader.peek();
    if (!kind) return std::nullopt;
    if (*kind == json::Kind::null) {
      if (!reader.read_null()) return std::nullopt;
      return std::optional<std::string>();
    }
    if (*kind != json::Kind::string) return std::nullopt;
    auto text = reader.read_string();
    if (!text) return std::nullopt;
    return std::optional<std::string>(std::move(*text));
  }

  std::optional<std::optional<Reference>> reference() {
    auto kind = reader.peek();
    if (!kind) return std::nullopt;
    if (*kind == json::Kind::null) {
      if (!reader.read_null()) return std::nullopt;
      return std::optional<Reference>();
    }
    if (*kind != json::Kind::object || !reader.begin_object()) return std::nullopt;
    std::optional<std::string> day, value;
    while (true) {
      auto key = reader.next_key();
      if (!key) return std::nullopt;
      if (!*key) break;
      std::optional<std::string>* slot = **key == "day" ? &day : **key == "value" ? &value : nullptr;
      if (slot == nullptr) {
        if (!reader.skip_value()) return std::nullopt;
        continue;
      }
      // A slot that is already filled means a repeated key, which refuses the whole file, just as
      // a value of another type does.
      if (slot->has_value() || reader.peek() != json::Kind::string) return std::nullopt;
      auto text = reader.read_string();
      if (!text) return std::nullopt;
      *slot = std::move(*text);
    }
    if (!day || !value) return std::nullopt;
    return std::optional<Reference>(Reference{std::move(*day), std::move(*value)});
  }

  std::optional<std::vector<json::Value>> rows() {
    if (reader.peek() != json::Kind::array || !reader.begin_array()) return std::nullopt;
    std::vector<json::Value> out;
    while (true) {
      auto more = reader.next_element();
      if (!more) return std::nullopt;
      if (!*more) return out;
      // Any JSON value is accepted as a row here; prune_usage_rows later removes what is not an
      // object with a day.
      auto value = reader.read_value();
      if (!value) return std::nullopt;
      out.push_back(std::move(*value));
    }
  }

  std::optional<std::uint32_t> count() {
    if (reader.peek() != json::Kind::number) return std::nullopt;
    auto number = reader.read_number();
    if (!number || number->type != json::Number::Type::unsigned_int ||
        number->u > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(number->u);
  }
};

// The one lock of the three operations within this process.
std::mutex& queue_lock() {
  static std::mutex lock;
  return lock;
}

// Load, change, save when changed: under the queue lock and the exclusive
// lock on telemetry.lock, from before the load to after the save. Without
// the file lock nothing is written, so a damaged file is only ever replaced
// by a holder of the lock.
template <class Change>
auto locked_queue(const platform::Path& home, Change change)
    -> std::expected<decltype(change(std::declval<Kept&>())), platform::SysError> {
  // The mutex is taken before the file lock and, being declared first, released last, so threads
  // of this process wait here and the file lock settles matters between processes.
  std::lock_guard process_lock(queue_lock());
  if (auto made = create_folders(home); !made) return std::unexpected(made.error());
  auto lock_file = platform::LockFile::open(home / std::string(queue_lock_name));
  if (!lock_file) return std::unexpected(lock_file.error());
  if (auto locked = lock_file->lock(platform::LockMode::exclusive, platform::LockWait::wait); !locked) {
    return std::unexpected(locked.error().error);
  }
  Kept kept = load_usage_queue(home);
  // The copy lets an operation that changed nothing skip the write. A damaged file loads as an
  // empty Kept, so it stays on disk until a change makes the two differ.
  const Kept before = kept;
  auto result = change(kept);
  if (!(kept == before)) {
    // A failed save drops the result as well, so a batch is handed out only after its in-flight
    // mark was saved.
    if (auto saved = save_usage_queue(home, kept); !saved) return std::unexpected(saved.error());
  }
  return result;
}

// True means the rows can be dropped. That includes refusals such as 400, so that a batch the
// server will not take does not hold up later rows. 408 (timeout) and 429 (too many requests) are
// passing conditions and are retried, as are 5xx answers and a missing status.
bool accepted_status(std::optional<std::uint16_t> status) {
  if (!status) return false;
  if (*status >= 200 && *status <= 299) return true;
  return *status >= 400 && *status <= 499 && *status != 408 && *status != 429;
}

std::string batch_body(const Kept& kept, std::size_t count) {
  std::string out = "{\"events\":[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    json::write_compact(kept.rows[i], out);
  }
  out += "],\"schema\":1}";
  return out;
}

}  // namespace

// The key names must match those in parse_usage_queue, which skips names it does not know, so a
// mismatch would lose the value without an error.
std::string queue_text(const Kept& kept) {
  std::string out = "{\"reference\":";
  if (kept.reference) {
    out += "{\"day\":";
    json::write_compact_string(kept.reference->day, out);
    out += ",\"value\":";
    json::write_compact_string(kept.reference->value, out);
    out.push_back('}');
  } else {
    out += "null";
  }
  out += ",\"opened\":";
  write_text_or_null(kept.opened, out);
  out += ",\"rows\":[";
  for (std::size_t i = 0; i < kept.rows.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::write_compact(kept.rows[i], out);
  }
  out += "],\"since\":";
  write_time(kept.since, out);
  out += ",\"retryAt\":";
  write_time(kept.retry_at, out);
  out += ",\"failures\":";
  json::write_integer(static_cast<std::uint64_t>(kept.failures), out);
  out += ",\"inFlight\":";
  write_time(kept.in_flight, out);
  out.push_back('}');
  return out;
}

// Gives the whole queue or none: one bad value refuses the file. A missing key is no error and
// leaves the default of Kept.
std::optional<Kept> parse_usage_queue(std::string_view bytes) {
  auto reader = json::byte_reader(bytes);
  QueueReader read{*reader};
  if (reader->peek() != json::Kind::object || !reader->begin_object()) return std::nullopt;
  Kept kept;
  std::vector<std::string> seen;
  while (true) {
    auto key = reader->next_key();
    if (!key) return std::nullopt;
    if (!*key) break;
    const std::string name = std::move(**key);
    if (std::ranges::find(seen, name) != seen.end()) return std::nullopt;
    seen.push_back(name);
    bool ok = true;
    if (name == "reference") {
      auto v = read.reference();
      ok = v.has_value();
      if (ok) kept.reference = std::move(*v);
    } else if (name == "opened") {
      auto v = read.text_or_null();
      ok = v.has_value();
      if (ok) kept.opened = std::move(*v);
    } else if (name == "rows") {
      auto v = read.rows();
      ok = v.has_value();
      if (ok) kept.rows = std::move(*v);
    } else if (name == "since" || name == "retryAt" || name == "inFlight") {
      auto v = read.time();
      ok = v.has_value();
      if (ok) (name == "since" ? kept.since : name == "retryAt" ? kept.retry_at : kept.in_flight) = *v;
    } else if (name == "failures") {
      auto v = read.count();
      ok = v.has_value();
      if (ok) kept.failures = *v;
    } else {
      ok = reader->skip_value().has_value();
    }
    if (!ok) return std::nullopt;
  }
  if (!json::finish(*reader)) return std::nullopt;
  return kept;
}

bool queue_enabled(const DiagnosticsSnapshot& snapshot) {
  return diagnostics_allowed(channel_of_app_id(snapshot.app_id, snapshot.release_flag), snapshot.consent);
}

std::string utc_day_text(double t) {
  if (!std::isfinite(t)) t = 0;
  return date_text(timestamp_to_datetime(t)).substr(0, 10);
}

std::string new_reference_value() { return random_hex_id(16); }

void prune_usage_rows(Kept& kept, std::string_view today) {
  const auto date = parse_date(std::string(today) + "T00:00:00Z");
  if (!date || today.size() != 10) return;
  const std::string cutoff =
      utc_day_text(static_cast<double>(datetime_to_unix_seconds(*date) - std::int64_t{row_keep_days} * 86400));
  std::erase_if(kept.rows, [&](const json::Value& row) {
    if (!row.is_object()) return true;
    const auto day = row.find("day");
    // Text comparison works because YYYY-MM-DD sorts in date order. The cutoff day itself is kept:
    // if row_keep_days were 7, a row from 7 days ago would stay and one from 8 days ago would go.
    return day == row.end() || !day->is_string() || day->get_ref<const std::string&>() < cutoff;
  });
}

// Doubles from 300 seconds up to a ceiling of 21600: 0 failures give 300, 1 gives 600, 6 give
// 19200, and 7 would reach 38400 and so give 21600. Capping the exponent at 16 keeps the cast to
// int in range.
double retry_delay(std::uint32_t failures) {
  return std::min(300.0 * std::ldexp(1.0, static_cast<int>(std::min<std::uint32_t>(failures, 16))), 21600.0);
}

UsageBatch next_usage_batch(Kept& kept, const DiagnosticsSnapshot& snapshot, double now, bool forced) {
  // When diagnostics are not allowed, everything stored is cleared, including the reference and
  // the retry state, and locked_queue saves that.
  if (!queue_enabled(snapshot)) {
    kept = Kept{};
    return NothingToSend{};
  }
  prune_usage_rows(kept, utc_day_text(now));
  if (kept.rows.empty()) {
    kept.since.reset();
    return NothingToSend{};
  }
  // The mark expires after in_flight_wait, so a process that died before finish_usage_upload does
  // not block the queue for good. `forced` does not override this wait or the retry time below; it
  // only skips the waiting for a full or old enough batch.
  if (kept.in_flight && now < *kept.in_flight + in_flight_wait) {
    return UsageWait{*kept.in_flight + in_flight_wait};
  }
  if (kept.retry_at && now < *kept.retry_at) return UsageWait{*kept.retry_at};
  if (!kept.since) kept.since = now;
  if (forced || kept.rows.size() >= batch_due_rows || now >= *kept.since + batch_due_after) {
    // Taking a batch sets the mark but removes no rows, so a failed upload can send them again.
    kept.in_flight = now;
    const std::size_t count = std::min(kept.rows.size(), batch_row_limit);
    return UsageBatchBody{batch_body(kept, count), count};
  }
  return UsageWait{*kept.since + batch_due_after};
}

Kept load_usage_queue(const platform::Path& home) {
  auto bytes = platform::read_whole_file(home / std::string(queue_file_name));
  if (!bytes) return Kept{};
  return parse_usage_queue(*bytes).value_or(Kept{});
}

std::expected<void, platform::SysError> save_usage_queue(const platform::Path& home, const Kept& kept,
                                                         const platform::FileSystem& files) {
  if (auto made = create_folders(home); !made) return made;
  const platform::Path part = home / std::string(queue_part_name);
  // A writer killed before its rename leaves its part file; it is ours to reuse.
  if (auto removed = files.remove_file(part); !removed && removed.error().code != ENOENT) {
    return removed;
  }
  auto file = files.open_for_writing(part, platform::OpenFor::new_file);
  if (!file) return std::unexpected(file.error());
  // Flushed before the rename, so that a crash or power loss leaves the old
  // file or the whole new one, never a short one; the folder after it, so
  // that the rename itself survives.
  if (auto r = (*file)->write_all(queue_text(kept)); !r) return r;
  if (auto r = (*file)->flush(); !r) return r;
  if (auto r = (*file)->close(); !r) return r;
  if (auto r = files.replace_file(part, home / std::string(queue_file_name)); !r) return r;
  return files.flush_folder(home);
}

std::expected<bool, platform::SysError> record_usage_event(const platform::Path& home, const UsageEvent& event,
                                                           const DiagnosticsSnapshot& snapshot, double now) {
  return locked_queue(home, [&](Kept& kept) {
    if (!queue_enabled(snapshot)) {
      kept = Kept{};
      return false;
    }
    const std::string today = utc_day_text(now);
    const bool opened = std::holds_alternative<AppOpened>(event);
    // The app_opened event is recorded once per UTC day; a repeat changes nothing and so causes no
    // write.
    if (opened && kept.opened == today) return false;
    // The stored reference is reused within its UTC day, and the first row of another day gets a
    // fresh value.
    Reference reference =
        kept.reference && kept.reference->day == today ? *kept.reference : Reference{today, new_reference_value()};
    auto row = build_usage_event(event, snapshot, today, reference.value);
    if (!row) return false;
    // The reference and the opened day are stored only after the row is built, so a refused event
    // leaves the queue untouched.
    kept.reference = std::move(reference);
    if (opened) kept.opened = today;
    prune_usage_rows(kept, today);
    // Makes room for one row by dropping the oldest. If queue_row_limit were 5 and 5 rows were
    // stored, 5 - 4 = 1 row would go and the push below would bring the count back to 5.
    if (kept.rows.size() > queue_row_limit - 1) {
      kept.rows.erase(kept.rows.begin(),
                      kept.rows.begin() + static_cast<std::ptrdiff_t>(kept.rows.size() - (queue_row_limit - 1)));
    }
    kept.rows.push_back(std::move(*row));
    // An earlier start is kept, so a steady flow of events does not keep pushing the due time
    // back.
    if (!kept.since) kept.since = now;
    return true;
  });
}

std::expected<UsageBatch, platform::SysError> take_usage_batch(const platform::Path& home,
                                                               const DiagnosticsSnapshot& snapshot, double now,
                                                               bool forced) {
  return locked_queue(home, [&](Kept& kept) { return next_usage_batch(kept, snapshot, now, forced); });
}

std::expected<void, platform::SysError> finish_usage_upload(const platform::Path& home, std::size_t sent,
                                                            std::optional<std::uint16_t> status, double now) {
  auto done = locked_queue(home, [&](Kept& kept) {
    kept.in_flight.reset();
    if (accepted_status(status)) {
      // The rows may have become fewer since the batch was taken, for example after consent was
      // withdrawn, so the count is capped to stay within the vector.
      const std::size_t drop = std::min(sent, kept.rows.size());
      kept.rows.erase(kept.rows.begin(), kept.rows.begin() + static_cast<std::ptrdiff_t>(drop));
      kept.failures = 0;
      kept.retry_at.reset();
      kept.since = kept.rows.empty() ? std::nullopt : std::optional<double>(now);
    } else {
      // The delay uses the count before it is raised, so the first failure waits 300 seconds and
      // the second 600.
      const double delay = retry_delay(kept.failures);
      if (kept.failures < std::numeric_limits<std::uint32_t>::max()) ++kept.failures;
      kept.retry_at = now + delay;
    }
    // locked_queue stores and returns the result, so the change cannot be void.
    return true;
  });
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace yolt::telemetry
