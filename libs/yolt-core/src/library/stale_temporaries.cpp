/*
 * Deletes files in a folder whose names carry the process id of a writer that is gone. The
 * caller's owner_of pulls the id out of a name, and process_id_text is a strict parser for the
 * digit part. Candidates are collected first and removed after the listing has ended, so the
 * folder does not change while it is read.
 */
#include "library/stale_temporaries.hpp"

#include <charconv>
#include <string>
#include <vector>

#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::detail {
namespace {

constexpr double kStaleAfterSeconds = 60;

double wall_seconds(platform::Instant t) { return static_cast<double>(t.seconds) + t.nanoseconds / 1e9; }

}  // namespace

// A sign or a blank makes the text no id. "4294967296" passes the digit check but overflows in
// from_chars, which gives none too.
std::optional<std::uint32_t> process_id_text(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

void remove_stale_temporaries(const Path& folder, std::string_view target_name, TemporaryOwner owner_of,
                              const platform::FileSystem& files) {
  auto listing = platform::FolderListing::open(folder);
  if (!listing) return;
  std::vector<Path> stale;
  const double now = wall_seconds(platform::wall_clock_now());
  while (auto entry = listing->next()) {
    if (!*entry) continue;
    const std::string& name = **entry;
    const auto owner = owner_of(name, target_name);
    if (!owner || *owner == platform::process_id() || platform::process_is_running(*owner)) continue;
    const Path path = folder / Path(std::u8string(name.begin(), name.end()));
    if (platform::is_folder(path)) continue;
    const auto mtime = platform::modification_time(path);
    // A file exactly 60 seconds old stays, and so does one dated in the future, since the
    // difference is then negative.
    if (!mtime || now - wall_seconds(platform::Instant{mtime->seconds, mtime->nanoseconds}) <= kStaleAfterSeconds)
      continue;
    stale.push_back(path);
  }
  // Failures are left for the next save: this is housekeeping, not the write.
  for (const Path& path : stale) (void)files.remove_file(path);
}

}  // namespace yolt::detail
