// Durable replacement of settings.json.

#include <fmt/format.h>

#include <cerrno>

#include "yolt/core/activity_log.hpp"
#include "yolt/core/library_files.hpp"
#include "prefs/prefs_internal.hpp"
#include "yolt/core/prefs.hpp"
#include "stale_temporaries.hpp"

namespace yolt {
namespace {

using platform::NewFile;
using platform::Path;
using platform::SysError;

std::uint64_t nanoseconds_since_1970(platform::Instant wall_clock) {
  if (wall_clock.seconds < 0) return 0;
  return static_cast<std::uint64_t>(wall_clock.seconds) * 1'000'000'000u + wall_clock.nanoseconds;
}

// Creates `path` new, owner-only, with `bytes` flushed to the disk; on any
// failure the file is removed again.
std::expected<void, SysError> write_new_flushed(const Path& path, std::string_view bytes) {
  auto file = NewFile::create(path, NewFile::Access::owner_only);
  if (!file) return std::unexpected(file.error());
  auto failed = [&](SysError error) -> std::expected<void, SysError> {
    (void)file->close();
    (void)platform::remove_file(path);
    return std::unexpected(std::move(error));
  };
  if (auto wrote = file->write_all(bytes); !wrote) return failed(wrote.error());
  if (auto flushed = file->flush(); !flushed) return failed(flushed.error());
  if (auto closed = file->close(); !closed) return failed(closed.error());
  return {};
}

// A settings.json that can't be read as preferences would otherwise be lost
// to the defaults plus one change: keep it beside under a name of its own.
// A file whose bytes can be read is copied, so that settings.json never goes
// missing for the engine; one that can't be read is moved aside as it is.
std::expected<void, SysError> keep_unreadable(const Path& home, const Path& target, const Clock& clock) {
  if (!platform::path_exists(target) || platform::is_folder(target)) return {};
  auto bytes = platform::read_whole_file(target);
  if (bytes && read_prefs(*bytes)) return {};

  const std::string name =
      fmt::format("{}.unreadable-{}", prefs_file_name, nanoseconds_since_1970(platform::wall_clock_now()));
  const Path kept = home / name;
  if (bytes) {
    if (auto copied = write_new_flushed(kept, *bytes); !copied) return copied;
  } else if (auto moved = platform::replace_file(target, kept); !moved) {
    return moved;
  }
  write_log_event(clock, home, "settings kept unreadable", {{"file", name}});
  return {};
}

}  // namespace

std::string prefs_temp_name(std::uint32_t process_id, platform::Instant wall_clock) {
  return fmt::format(".settings-{}-{}.json", process_id, nanoseconds_since_1970(wall_clock));
}

namespace {

// ".settings-<pid>-<ns>.json"
std::optional<std::uint32_t> prefs_temp_owner(std::string_view name, std::string_view) {
  constexpr std::string_view kStart = ".settings-", kEnding = ".json";
  if (!name.starts_with(kStart) || !name.ends_with(kEnding)) return std::nullopt;
  const std::string_view middle = name.substr(kStart.size(), name.size() - kStart.size() - kEnding.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view ns = middle.substr(dash + 1);
  if (ns.empty() || ns.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return detail::process_id_text(middle.substr(0, dash));
}

}  // namespace

std::expected<void, SysError> save_prefs(const Path& home, const Prefs& prefs, const Clock& clock) {
  if (auto made = create_folders(home); !made) return made;
  if (!platform::is_folder(home)) return std::unexpected(platform::sys_error(ENOTDIR));
  detail::remove_stale_temporaries(home, prefs_file_name, prefs_temp_owner);

  const std::string text = prefs_text(prefs);
  const Path temp = home / prefs_temp_name(platform::process_id(), platform::wall_clock_now());
  if (auto wrote = write_new_flushed(temp, text); !wrote) return wrote;

  const Path target = home / prefs_file_name;
  auto discard = [&](SysError error) -> std::expected<void, SysError> {
    (void)platform::remove_file(temp);
    return std::unexpected(std::move(error));
  };
  if (auto kept = keep_unreadable(home, target, clock); !kept) return discard(kept.error());
  if (auto moved = platform::replace_file(temp, target); !moved) return discard(moved.error());

  notify_library_change(target);
  return {};
}

}  // namespace yolt
