#pragma once

// A call's notes as the Markdown the user edits, and the edited text read
// back through the notes parser. What the text does not carry comes from the
// notes before the edit: the title when the text has none, the guessed
// speaker names, and the ticks of actions whose owner and task read back
// unchanged. Ordinary notes come back as they were written.

#include <optional>
#include <string>
#include <string_view>

#include "yolt/core/record/notes.hpp"

namespace yolt::notes {

// Lines joined by single line feeds, none after the last. The headings
// Summary, Decisions and Next steps are always English; names are not
// written.
std::string notes_to_markdown(const Notes& notes);

// None (the stored notes stay) when the text holds no title, summary,
// decision or action.
std::optional<Notes> notes_from_markdown(std::string_view text, const Notes& previous);

// Whole seconds in brackets, [m:ss] below an hour and [h:mm:ss] from one on;
// a negative or not-a-number time is [0:00].
std::string clock_tag(double seconds);

}  // namespace yolt::notes
