/*
 * Turns a stored meeting into what is printed or shared: a print sheet written as JSON, or a text
 * to copy. Both paths load the meeting by id, give nothing when that fails, and convert it to a
 * CallDocument with the user's name, the words and the clock reached through Yolt. The sheet is
 * filled as a struct first and written out in a separate step, while the text is chosen by the
 * meeting's status and counted as a share once there is one.
 */
#include "yolt/window/notes/share_views.hpp"

#include <cmath>
#include <utility>

#include "yolt/foundation/date.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/notes/share_text.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/share/chat.hpp"
#include "yolt/core/share/send.hpp"
#include "yolt/core/telemetry/telemetry.hpp"
#include "yolt/platform/local_time.hpp"
#include "yolt/window/commands/models_shapes.hpp"

namespace yolt::window {
namespace {

using qev::words::localize;

// The comma goes before each element but the first, so an empty list comes out as [] and one text
// has no comma.
void write_texts(Members& members, std::string_view key, const std::vector<std::string>& texts) {
  members.value(key, [&](std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += ',';
      write_text(texts[i], out);
    }
    out += ']';
  });
}

// Without a colour the key is still written, as null, so each step and line has the same set of
// members.
void write_colour(Members& members, std::optional<unsigned> colour) {
  if (colour) {
    members.count("colour", *colour);
  } else {
    members.null("colour");
  }
}

// Every element gets its own Members over the same string, so a row has to be closed before the
// next comma is added. The callback writes only the row's members and leaves the closing to this
// function.
template <class T, class Write>
void write_objects(Members& members, std::string_view key, const std::vector<T>& rows, Write&& write) {
  members.value(key, [&](std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) out += ',';
      Members row(out);
      write(row, rows[i]);
      row.close();
    }
    out += ']';
  });
}

// Goes out as a two-number array, width first.
void write_paper(Members& members, PaperSize paper) {
  members.value("paper", [&](std::string& out) {
    out += '[';
    json::write_float64(paper.width, out);
    out += ',';
    json::write_float64(paper.height, out);
    out += ']';
  });
}

// Missing turns and an empty list count the same: there is no transcript to offer.
bool has_turns(const Meeting& meeting) { return meeting.turns && !meeting.turns->empty(); }

}  // namespace

// Only a known US system gives Letter. An empty optional compares unequal to us, so an unknown
// system gets A4.
PaperSize paper_for(std::optional<platform::MeasurementSystem> system) {
  return system == platform::MeasurementSystem::us ? us_letter : a4_paper;
}

std::string load_your_name(const platform::Path& home) { return load_prefs(home).your_name; }

// The caller's date text replaces the one call_document gave, so it has to be set after that call.
CallDocument call_document_now(const Yolt& app, const Meeting& meeting, std::string_view date) {
  CallDocument document = call_document(meeting, load_your_name(app.home), app.words, app.clock->now());
  document.date = std::string(date);
  return document;
}

std::string minutes_text(const qev::words::Words& words, std::int64_t minutes) {
  return localize(words, "%@ min", {minutes});
}

// A meeting without notes still gets a sheet: the headings are filled, while summary, decisions
// and steps stay empty. The transcript rows also stay empty unless they were asked for.
std::optional<PrintSheet> build_print_sheet(const Yolt& app, std::string_view id, bool transcript, PaperSize paper) {
  const auto meeting = load_meeting_with_asides(app.home, id);
  if (!meeting) return std::nullopt;
  const CallDocument document = call_document(*meeting, load_your_name(app.home), app.words, app.clock->now());

  PrintSheet sheet;
  sheet.title = document.title;
  sheet.at = static_cast<double>(datetime_to_unix_seconds(meeting->started_at));
  // Anything below two minutes is shown as one: 0 and 1 both read "1 min", 2 reads "2 min".
  sheet.minutes = minutes_text(app.words, document.minutes < 2 ? 1 : document.minutes);
  for (const auto& person : document.people) sheet.people.push_back(person.name);
  sheet.with = localize(app.words, "With %@");
  sheet.summary_title = localize(app.words, "Summary");
  sheet.decisions_title = localize(app.words, "Decisions");
  sheet.steps_title = localize(app.words, "Next steps");
  sheet.transcript_title = localize(app.words, "Transcript");
  sheet.footer = localize(app.words, "Notes by Yolt");
  if (document.notes) {
    sheet.summary = document.notes->summary;
    sheet.decisions = document.notes->decisions;
    for (const auto& action : document.notes->actions) {
      // The colour follows the owner's label, not the owner text shown beside it.
      sheet.steps.push_back({action.task, action.owner, speaker_colour(action.owner_label), action.done});
    }
  }
  if (transcript) {
    for (const auto& line : document.lines) {
      sheet.transcript.push_back({line.name, speaker_colour(line.speaker), line.clock, line.text});
    }
  }
  sheet.paper = paper;
  sheet.hour12 = !app.clock24;
  return sheet;
}

std::string write_print_sheet(const PrintSheet& sheet) {
  std::string out;
  Members members(out);
  members.text("title", sheet.title);
  members.number("at", sheet.at);
  members.text("minutes", sheet.minutes);
  write_texts(members, "people", sheet.people);
  members.text("with", sheet.with);
  members.text("summary_title", sheet.summary_title);
  write_texts(members, "summary", sheet.summary);
  members.text("decisions_title", sheet.decisions_title);
  write_texts(members, "decisions", sheet.decisions);
  members.text("steps_title", sheet.steps_title);
  write_objects(members, "steps", sheet.steps, [](Members& row, const PrintStep& step) {
    row.text("task", step.task);
    row.text("owner", step.owner);
    write_colour(row, step.colour);
    row.boolean("done", step.done);
  });
  members.text("transcript_title", sheet.transcript_title);
  write_objects(members, "transcript", sheet.transcript, [](Members& row, const PrintLine& line) {
    row.text("name", line.name);
    write_colour(row, line.colour);
    row.text("clock", line.clock);
    row.text("text", line.text);
  });
  members.text("footer", sheet.footer);
  write_paper(members, sheet.paper);
  members.boolean("hour12", sheet.hour12);
  members.close();
  return out;
}

// An empty result means the meeting could not be loaded or has nothing to share in the form asked
// for. Each case leaves text unset to say so, and the count at the end relies on that.
std::optional<std::string> build_share_text(const Yolt& app, std::string_view id, std::string_view date, bool chat,
                                            std::optional<std::uint64_t> style) {
  const auto meeting = load_meeting_with_asides(app.home, id);
  if (!meeting) return std::nullopt;
  const CallDocument document = call_document_now(app, *meeting, date);
  std::optional<std::string> text;
  switch (meeting->status) {
    case MeetingStatus::ready:
      if (chat) {
        if (!document.notes) break;
        // Tested at full width before the cast to eight bits: 256 would otherwise become 0 and
        // pass for a valid style.
        if (style && *style > 4) break;
        const auto index = style ? static_cast<std::uint8_t>(*style) : share::chat_style_for_app(meeting->app);
        text = share::chat_text_for_style(document, app.words, index);
      } else if (document.notes) {
        text = export_notes_markdown(document, app.words, true);
      } else if (has_turns(*meeting)) {
        // A ready meeting without notes falls back to its transcript, but only outside the chat
        // form.
        text = transcript_text(document);
      }
      break;
    case MeetingStatus::failed:
      // A failed meeting offers its transcript at most, and nothing for chat.
      if (!chat && has_turns(*meeting)) text = transcript_text(document);
      break;
    case MeetingStatus::recording:
    case MeetingStatus::processing: break;
  }
  if (text) count_share(app, "copy");
  return text;
}

// When the local time can't be had, the date fields stored with the meeting are used as they
// stand, so a file name still gets a date.
share::CalendarDate local_start_date(const Meeting& meeting) {
  const auto local = platform::local_time(datetime_to_unix_seconds(meeting.started_at));
  if (!local) return {meeting.started_at.year, meeting.started_at.month, meeting.started_at.day};
  return {local->year, local->month, local->day};
}

std::string suggested_file_name(const Meeting& meeting, const qev::words::Words& words, std::string_view extension) {
  const std::string title = call_title(placeholder_notes(meeting), meeting.event, meeting.app, words);
  return share::share_file_name(title, local_start_date(meeting), extension);
}

// Does nothing when the app has no diagnostics, so callers needn't check first.
void count_share(const Yolt& app, std::string_view way) {
  if (app.diagnostics) telemetry::track_event(*app.diagnostics, telemetry::NoteShared{std::string(way)});
}

}  // namespace yolt::window
