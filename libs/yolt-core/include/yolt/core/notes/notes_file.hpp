#pragma once

// The notes file of a call in the user's export folder: Markdown with a
// front matter of the call's facts, built from the stored record as it is
// (speaker tags and owners as stored, nothing localised), named by the
// call's start date and a slug of its title: 2025-03-03-weekly-sync.md.

#include <expected>
#include <string>
#include <string_view>

#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/platform/error.hpp"

namespace yolt {

// Between double quotes, with "\" and "\"" escaped and each line feed
// turned into a blank.
std::string quote_front_matter(std::string_view value);

// Lower-case ASCII letters and digits, one "-" for each run of blanks and
// "- . / : _", everything else left out; at most 56 bytes, no "-" at either
// end, "call-notes" when nothing is left.
std::string notes_file_slug(std::string_view title);

// The whole file text.
std::string notes_file_body(const Meeting& meeting);

// "<start date in UTC>-<slug>.md".
std::string notes_file_name(const Meeting& meeting);

// The temporary file's name, ".yolt-export-<id>.tmp". The id comes from the
// record, which may have come from the engine or another device, so only a
// plain call id without "/" or "\" is used; any other gives
// ".yolt-export-call.tmp".
std::string notes_file_temp_name(std::string_view call_id);

// Creates the folder (with its parents), writes the text to the temporary
// file, flushes it to the disk and renames it over the final name; gives
// the final path. A step that fails gives the system's error, and a
// temporary file that was written stays behind.
std::expected<Path, platform::SysError> write_notes_file(const Path& folder, const Meeting& meeting);

}  // namespace yolt
