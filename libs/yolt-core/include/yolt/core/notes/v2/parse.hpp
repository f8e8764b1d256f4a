#pragma once

// The notes parser: a loosely written Markdown notes text (the notes model's
// answer, or the notes the user edited) into the `Notes` record. It reads
// decisions and next-steps headings in several languages, five bullet forms
// and numbered lists, ticked boxes, a bracketed clock time after an entry and
// three ways of naming an action's owner, and drops entries that say nothing
// and repeats. Any bytes may arrive: it never fails, and its time grows
// linearly with the text (the one exception is the transcript check of an
// action's quote, bounded by `quote_in_transcript`).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/record/notes.hpp"

namespace yolt::notes {

// None when the text holds no title, summary, decision or action. With a
// transcript (one transcript line per text line), an action whose quote it
// does not hold is dropped.
std::optional<Notes> parse_notes_output(std::string_view text,
                                        std::optional<std::string_view> transcript = std::nullopt);

// The trimmed text without its <think>...</think> reasoning blocks (an
// unclosed one runs to the end) and without a code fence around it.
std::string strip_think_blocks(std::string_view text);

// One entry per item with text, bold markers removed; an item ending in ":"
// takes its first detail along.
std::vector<std::string> summary_from_sections(const std::vector<Section>& sections);

}  // namespace yolt::notes
