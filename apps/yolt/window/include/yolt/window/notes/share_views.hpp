#pragma once
// The call in the shapes it leaves the notes window in: the print sheet the
// page lays out before printing to PDF, and the texts copied, saved or sent
// (Markdown, the plain transcript, chat text), all from one call document
// made with the user's name and the date text the page gave.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/core/record/call_document.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/share/menu.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/machine.hpp"
#include "yolt/window/startup/app_state.hpp"

namespace yolt::window {

// The page size in points, width then height.
struct PaperSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const PaperSize&, const PaperSize&) = default;
};
inline constexpr PaperSize us_letter{612, 792};
inline constexpr PaperSize a4_paper{595.28, 841.89};
// US Letter for the US system; A4 for metric and for an unknown one.
PaperSize paper_for(std::optional<platform::MeasurementSystem> system);

struct PrintStep {
  std::string task;
  std::string owner;
  std::optional<unsigned> colour;  // none for the user's own label
  bool done = false;
  friend bool operator==(const PrintStep&, const PrintStep&) = default;
};

struct PrintLine {
  std::string name;
  std::optional<unsigned> colour;
  std::string clock;
  std::string text;
  friend bool operator==(const PrintLine&, const PrintLine&) = default;
};

// The `print_sheet` answer, in the order it is written (no `lang`).
struct PrintSheet {
  std::string title;
  double at = 0;        // the start, whole seconds since 1970
  std::string minutes;  // "%@ min", at least 1
  std::vector<std::string> people;
  std::string with;  // "With %@", left for the page to fill
  std::string summary_title;
  std::vector<std::string> summary;
  std::string decisions_title;
  std::vector<std::string> decisions;
  std::string steps_title;
  std::vector<PrintStep> steps;
  std::string transcript_title;
  std::vector<PrintLine> transcript;  // empty unless asked for
  std::string footer;
  PaperSize paper;
  bool hour12 = false;
  friend bool operator==(const PrintSheet&, const PrintSheet&) = default;
};

// The settings' `yourName` as stored; empty when unset.
std::string load_your_name(const platform::Path& home);
// The call's document for now, its date text replaced by `date`.
CallDocument call_document_now(const Yolt& app, const Meeting& meeting, std::string_view date);
// "%@ min" filled with n.
std::string minutes_text(const qev::words::Words& words, std::int64_t minutes);

// None when the call can't be loaded.
std::optional<PrintSheet> build_print_sheet(const Yolt& app, std::string_view id, bool transcript, PaperSize paper);
std::string write_print_sheet(const PrintSheet& sheet);

// What `share_text` copies: chat text for a style (`style` given, or the one
// of the call's app), the notes' Markdown with the transcript, or the plain
// transcript; none by the call's status (or a style number above 4). A
// text produced counts `note_shared` "copy".
std::optional<std::string> build_share_text(const Yolt& app, std::string_view id, std::string_view date, bool chat,
                                            std::optional<std::uint64_t> style);

// The call's start as a date on the user's wall clock.
share::CalendarDate local_start_date(const Meeting& meeting);
// The suggested name of a saved or shared notes file: display title and
// local start date, with `extension`.
std::string suggested_file_name(const Meeting& meeting, const qev::words::Words& words, std::string_view extension);

// Counts `note_shared` with `way` ("copy", "send", "share") when the app
// state has diagnostics.
void count_share(const Yolt& app, std::string_view way);

}  // namespace yolt::window
