#pragma once

// A writer killed between creating its temporary file and the rename leaves
// the file for ever, and the settings temporaries hold the API key. Before a
// save, the writer removes its own leftovers of that target: files of its
// own temporary form whose process is gone and which are older than a
// minute (so that a writer just starting, whose id was reused, is never
// touched). Nothing else in the folder is looked at twice.

#include <cstdint>
#include <optional>
#include <string_view>

#include "yolt/core/library/library_files.hpp"

namespace yolt::detail {

// The process id in a temporary name of one writer, or none when the name
// is not of that form.
using TemporaryOwner = std::optional<std::uint32_t> (*)(std::string_view name, std::string_view target_name);

void remove_stale_temporaries(const Path& folder, std::string_view target_name, TemporaryOwner owner_of,
                              const platform::FileSystem& files);

// Decimal digits only, within 32 bits.
std::optional<std::uint32_t> process_id_text(std::string_view digits);

}  // namespace yolt::detail
