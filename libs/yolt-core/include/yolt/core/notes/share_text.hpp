#pragma once

// The two texts of a call that the user takes elsewhere: the notes (and
// optionally the transcript) as Markdown, for copying, saving and the share
// sheet, and the transcript alone as plain text. Both only lay out a
// CallView, where names, owners and clock times are already in place.

#include <string>

#include "qev/words/words.hpp"
#include "yolt/core/turns/line.hpp"

namespace yolt {

// Lines joined by single line feeds, none after the last, except that the
// transcript (when asked for and there are lines) ends in an empty line.
// The headings are the base table's "Summary", "Decisions", "Next steps"
// and "Transcript".
std::string export_notes_markdown(const CallView& view, const qev::words::Words& words, bool with_transcript);

// "[clock] name: text" per line, a blank line between, one line feed at the
// end; no lines give "\n".
std::string transcript_text(const CallView& view);

}  // namespace yolt
