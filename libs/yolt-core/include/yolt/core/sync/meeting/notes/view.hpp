#pragma once
// The notes a call shows: one of its versions, chosen by pin, take and rank,
// with the call's edit rows (title, added, edited, removed items, ticks) laid
// over a copy of its body. Computed afresh from the rows each time.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/sync/meeting/notes_versions.hpp"
#include "yolt/core/sync/row.hpp"

namespace yolt::sync {

struct ShownNotes {
  Version version;    // as stored, without the edits
  json::Value notes;  // the view's body in the shape of a call's notes
  friend bool operator==(const ShownNotes&, const ShownNotes&) = default;
};

// None when the call has no readable version.
std::optional<ShownNotes> notes_from_rows(std::span<const SyncRow> rows, std::optional<std::string_view> take_hash);
// Made from the take (or, with no take, from none) first, then by rank, row
// milliseconds, counter and device; of full ties the last listed.
std::optional<Version> choose_version(std::span<const StampedVersion> versions,
                                      std::optional<std::string_view> take_hash);
Body notes_view(const Version& version, std::span<const SyncRow> rows);

}  // namespace yolt::sync
