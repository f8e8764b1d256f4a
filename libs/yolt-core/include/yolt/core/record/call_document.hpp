#pragma once

// The one prepared form of a call that the call page, the print sheet and
// the share texts render, and the call's display title.
//
// The call document is the transcript view's `CallView`, under these names:
//   document `when`             -> CallView::date (empty until a share or
//                                  print builder puts the date text in)
//   document notes' `actions`   -> ViewNotes::actions (the chat texts' "steps")
//   document `app`              -> CallView::source
// and the document's source is handed to `compose_call_view` as a
// CallViewInput borrowed from it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/record/call_labels.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/turns/line.hpp"

namespace yolt {

using CallDocument = CallView;

struct CallDocumentSource {
  std::string title;
  std::string when;  // always empty here
  std::string your_name;
  std::vector<Voice> voices;  // label, name and link are carried
  std::vector<Turn> turns;
  std::optional<Notes> notes;  // without the guessed names
  std::optional<std::string> app;
  double duration = 0;
};

// The naming input of call_title alone: voices with labels and names, and
// the notes' title when the call has notes.
CallDocumentSource placeholder_notes(const Meeting& meeting);

// Notes title (tags read as names, even when empty), else the event title,
// else "Call on %@" with the app, else "Untitled call"; base table only.
std::string call_title(const CallDocumentSource& source, const std::optional<std::string>& event, std::string_view app,
                       const qev::words::Words& words);
// The title in English, for text that is stored rather than shown.
std::string call_title_plain(const Meeting& meeting);

// To `endedAt`, or to `now` while the call runs; whole milliseconds.
double call_duration_secs(const Meeting& meeting, double now);

CallDocument call_document(const Meeting& meeting, std::string_view user_name, const qev::words::Words& words,
                           double now);

// The palette index 0..7 of a speaker label; none for the user's own "Me".
std::optional<unsigned> speaker_colour(std::string_view label);

}  // namespace yolt
