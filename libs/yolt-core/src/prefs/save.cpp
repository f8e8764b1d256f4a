// Durable replacement of settings.json.

#include <fmt/format.h>

#include <cerrno>

#include "yolt/core/library/activity_log.hpp"
#include "library/library_files_internal.hpp"
#include "yolt/core/library/library_files.hpp"
#include "prefs/prefs_internal.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "library/kept_unreadable.hpp"
#include "library/stale_temporaries.hpp"

namespace yolt {
namespace {

using platform::Path;
using platform::SysError;

// The readability test handed to keep_unreadable: a file passes when read_prefs gets a value out
// of its bytes.
bool reads_as_prefs(std::string_view bytes) { return read_prefs(bytes).has_value(); }

}  // namespace

// The shape ".settings-<pid>-<ns>.json" is parsed back by prefs_temp_owner, so the two must change
// together. Process 412 at 99 ns gives ".settings-412-99.json".
std::string prefs_temp_name(std::uint32_t process_id, platform::Instant wall_clock) {
  return fmt::format(".settings-{}-{}.json", process_id, detail::nanoseconds_since_1970(wall_clock));
}

namespace {

// ".settings-<pid>-<ns>.json"
std::optional<std::uint32_t> prefs_temp_owner(std::string_view name, std::string_view) {
  constexpr std::string_view kStart = ".settings-", kEnding = ".json";
  if (!name.starts_with(kStart) || !name.ends_with(kEnding)) return std::nullopt;
  // The subtraction can't wrap: the start ends in '-' and the ending has no '-', so the two can't
  // overlap in a short name. ".settings-412-99.json" leaves "412-99".
  const std::string_view middle = name.substr(kStart.size(), name.size() - kStart.size() - kEnding.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view ns = middle.substr(dash + 1);
  if (ns.empty() || ns.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return detail::process_id_text(middle.substr(0, dash));
}

}  // namespace

std::expected<void, SysError> save_prefs(const Path& home, const Prefs& prefs, const Clock& clock,
                                         const platform::FileSystem& files) {
  if (auto made = create_folders(home); !made) return made;
  if (!platform::is_folder(home)) return std::unexpected(platform::sys_error(ENOTDIR));
  // Leftovers are removed before this save makes its own temporary, so the sweep never meets the
  // file about to be written.
  detail::remove_stale_temporaries(home, prefs_file_name, prefs_temp_owner, files);

  const std::string text = prefs_text(prefs);
  // The temporary sits in the same folder as its target, so the replacement below stays within one
  // folder.
  const Path temp = home / prefs_temp_name(platform::process_id(), platform::wall_clock_now());
  if (auto wrote = write_new_flushed(temp, text, files); !wrote) return wrote;

  const Path target = home / prefs_file_name;
  // For failures after the temporary exists: it removes the file and hands back the first error,
  // whatever the removal gives.
  auto discard = [&](SysError error) -> std::expected<void, SysError> {
    (void)files.remove_file(temp);
    return std::unexpected(std::move(error));
  };
  // A settings.json that can't be read as preferences is kept beside, so a
  // mistyped key never costs the user's dictionary, policies or key.
  if (auto kept =
          detail::keep_unreadable(home, prefs_file_name, reads_as_prefs, "settings kept unreadable", clock, files);
      !kept) {
    return discard(kept.error());
  }
  if (auto moved = files.replace_file(temp, target); !moved) return discard(moved.error());

  // Replaced whatever the folder's flush gives: the hook hears of it first.
  auto flushed = files.flush_folder(home);
  notify_library_change(target);
  // A failed flush is returned as an error even though the new settings.json is already in place,
  // so an error from here doesn't prove that the old settings remain.
  return flushed;
}

}  // namespace yolt
