/*
 * Saves a file that can't be read as its record under a new timestamped name and logs that name.
 * Files that are missing, are folders or read well are left alone, and that counts as success.
 */
#include "library/kept_unreadable.hpp"

#include <fmt/format.h>

#include <string>

#include "library/library_files_internal.hpp"
#include "yolt/core/library/activity_log.hpp"

namespace yolt::detail {

std::uint64_t nanoseconds_since_1970(platform::Instant wall_clock) {
  if (wall_clock.seconds < 0) return 0;
  // 5 seconds and 7 nanoseconds give 5000000007.
  return static_cast<std::uint64_t>(wall_clock.seconds) * 1'000'000'000u + wall_clock.nanoseconds;
}

std::expected<void, platform::SysError> keep_unreadable(const Path& home, std::string_view relative,
                                                        ReadsAsRecord reads, std::string_view event, const Clock& clock,
                                                        const platform::FileSystem& files) {
  const Path target = home / relative;
  if (!platform::path_exists(target) || platform::is_folder(target)) return {};
  auto bytes = platform::read_whole_file(files, target);
  if (bytes && reads(*bytes)) return {};

  const std::string name =
      fmt::format("{}.unreadable-{}", relative, nanoseconds_since_1970(platform::wall_clock_now()));
  const Path kept = home / name;
  // Unparsable bytes are copied and the target stays; only a file whose read failed is moved.
  // Either failure returns before the log line, so a logged name was really kept.
  if (bytes) {
    if (auto copied = write_new_flushed(kept, *bytes, files); !copied) return copied;
  } else if (auto moved = files.replace_file(target, kept); !moved) {
    return moved;
  }
  write_log_event(clock, home, event, {{"file", name}});
  return {};
}

}  // namespace yolt::detail
