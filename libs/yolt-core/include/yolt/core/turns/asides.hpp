#pragma once

// The asides view of a call's transcript, for display: very short turns of
// other voices that interrupt a speaker are folded into that speaker's turn
// as asides, and the speaker's interrupted turns are joined into one. Nothing
// is written back; the view is rebuilt each time a call is shown.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "yolt/core/record/turn.hpp"

namespace yolt {

// The byte range [first, second) of each word of `text`, cut at every single
// U+0020 (so runs of spaces give empty words), when `timings` is not 0 and
// equals the number of words; else none. Word k then has timing k.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> word_byte_spans(std::string_view text,
                                                                                std::size_t timings);

// Takes the turns over and moves each exactly once: into the result as a
// host, into a host's asides, or into a host as a joined turn. When any turn
// already has an aside the list comes back as stored.
//
// A host folds the turns up to its voice's next turn when they hold at most
// two words in all (runs of non-White_Space characters), span at most 1.2 s
// and the voice resumes less than 3 s after the host's end.
std::vector<Turn> derive_asides(std::vector<Turn> turns);

// The turns of a call as the call page shows them.
std::vector<Turn> turns_with_asides(std::vector<Turn> turns);

}  // namespace yolt
