/*
 * Turns a stored meeting into what the call view shows: its title, length, speakers and text.
 * call_document gathers the meeting into a CallDocumentSource and hands a view of it to
 * compose_call_view, while the title and duration helpers also serve callers that need no full
 * view. Titles are made from a reduced copy holding just the voices' labels and names and the
 * notes' title, so they don't depend on the turns. speaker_colour stands apart and works from a
 * label alone.
 */
#include "yolt/core/record/call_document.hpp"

#include <charconv>
#include <cmath>

#include "yolt/foundation/date.hpp"
#include "yolt/core/record/naming.hpp"
#include "yolt/foundation/unicode.hpp"

namespace yolt {

namespace {

// Milliseconds from the start of 1970, with anything finer than a millisecond cut off. One day,
// one second and half a second past that start gives 86,401 * 1000 + 500 = 86,401,500.
std::int64_t millis_of(const DateTime& date) {
  const std::int64_t days = days_from_civil(date.year, date.month, date.day);
  const std::int64_t secs = days * 86400 + date.hour * 3600 + date.minute * 60 + date.second;
  return secs * 1000 + date.nanosecond / 1'000'000;
}

// True for empty text too. It steps by decoded characters, so white space longer than one byte
// counts.
bool blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = unicode::decode(text, i);
    if (!unicode::is_white_space(d.cp)) return false;
    i += d.length;
  }
  return true;
}

}  // namespace

// your_name is left empty, so titles built from this don't carry the user's name into the speaker
// tags.
CallDocumentSource placeholder_notes(const Meeting& meeting) {
  CallDocumentSource source;
  if (meeting.voices)
    for (const auto& voice : *meeting.voices) {
      Voice kept;
      kept.label = voice.label;
      kept.name = voice.name;
      source.voices.push_back(std::move(kept));
    }
  if (meeting.notes) {
    source.notes.emplace();
    source.notes->title = meeting.notes->title;
  }
  return source;
}

// The first source present wins: the notes' title, then the event, then the app, then a fixed
// text. Presence is what counts for the first two, so an empty notes title is still used ahead of
// the event.
std::string call_title(const CallDocumentSource& source, const std::optional<std::string>& event, std::string_view app,
                       const qev::words::Words& words) {
  if (source.notes) return rewrite_speaker_tags_for_call(source.your_name, source.voices, source.notes->title, words);
  if (event) return *event;
  if (!app.empty()) return qev::words::localize_base(words, "Call on %@", {qev::words::TextArg(std::string(app))});
  return qev::words::localize_base(words, "Untitled call");
}

// The title through a default-built Words, for callers with no words of their own; call_document
// uses the caller's words instead.
std::string call_title_plain(const Meeting& meeting) {
  static const qev::words::Words english{};
  return call_title(placeholder_notes(meeting), meeting.event, meeting.app, english);
}

// The length in seconds, with `now` given in seconds since 1970. A finished call uses its own end
// and ignores `now`. The result is negative when the end comes before the start.
double call_duration_secs(const Meeting& meeting, double now) {
  const std::int64_t start = millis_of(meeting.started_at);
  std::int64_t end = start;
  if (meeting.ended_at) {
    end = millis_of(*meeting.ended_at);
  } else if (std::isnan(now)) {
    end = 0;
  } else {
    // Years 0000 to 9999 are what a date-time holds; past them the end is the start.
    const double millis = std::floor(now * 1000.0);
    // The range test also keeps the cast defined, since an infinite or huge value doesn't fit in
    // 64 bits.
    if (millis >= -62167219200000.0 && millis <= 253402300799999.0) end = static_cast<std::int64_t>(millis);
  }
  return static_cast<double>(end - start) / 1000.0;
}

CallDocument call_document(const Meeting& meeting, std::string_view user_name, const qev::words::Words& words,
                           double now) {
  CallDocumentSource source;
  source.title = call_title(placeholder_notes(meeting), meeting.event, meeting.app, words);
  source.your_name = std::string(user_name);
  if (meeting.voices) source.voices = *meeting.voices;
  if (meeting.turns) source.turns = *meeting.turns;
  if (meeting.notes) {
    source.notes = *meeting.notes;
    // The names are dropped from this copy of the notes; the meeting passed in keeps its own.
    source.notes->names.reset();
  }
  // An imported recording gets no app as its source, and neither does a call whose app is blank.
  if (!meeting.imported && !blank(meeting.app)) source.app = meeting.app;
  source.duration = call_duration_secs(meeting, now);

  CallViewInput input;
  input.title = source.title;
  input.date = source.when;
  input.user_name = source.your_name;
  input.speakers = source.voices;
  input.turns = source.turns;
  // Points into the local source, which therefore has to stay alive and unchanged until
  // compose_call_view returns.
  input.notes = source.notes ? &*source.notes : nullptr;
  if (source.app) input.source = *source.app;
  input.duration = source.duration;
  return compose_call_view(input, words);
}

// Takes the number after the last space and maps it onto eight colours, 0 to 7: "Speaker 3" gives
// 2 and "Speaker 9" wraps to 0. "Me" has no colour, and a label without a whole number at its end
// gets 0.
std::optional<unsigned> speaker_colour(std::string_view label) {
  if (label == "Me") return std::nullopt;
  const std::size_t space = label.rfind(' ');
  std::string_view number = space == std::string_view::npos ? label : label.substr(space + 1);
  // std::from_chars takes a minus sign but no plus, so one plus is removed by hand. Without the
  // second test "+-5" would then pass as -5.
  if (number.starts_with('+')) {
    number.remove_prefix(1);
    if (number.starts_with('-')) return 0u;
  }
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (number.empty() || ec != std::errc{} || end != number.data() + number.size()) return 0u;
  // The wider type lets one be taken from the smallest 64-bit number without overflow.
  const __int128 shifted = static_cast<__int128>(n) - 1;
  // The remainder of a negative number is negative in C++, so eight is added and the remainder
  // taken again: number 0 gives -1, then 7.
  const auto colour = static_cast<unsigned>(((shifted % 8) + 8) % 8);
  return colour;
}

}  // namespace yolt
