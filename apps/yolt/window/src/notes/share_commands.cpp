/*
 * Gets a call's notes out of the app: as text for the page, through a chat link, as a Markdown or
 * PDF file, through the share sheet or as a sheet to print. The commands read the app first and
 * then their arguments, and a failed read ends the command at once. Quick ones answer where they
 * are called, while the PDF save and the file share run as tasks on the shell's runtime, because
 * they wait for printing, dialogs or the share sheet. A send or file share is counted only after
 * it succeeded.
 */
#include "notes/share_commands.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "commands/command_helpers.hpp"
#include "qev/words/words.hpp"
#include "yolt/foundation/date.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/person_card.hpp"
#include "yolt/core/notes/share_text.hpp"
#include "yolt/core/share/chat.hpp"
#include "yolt/core/share/send.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/window/notes/people_views.hpp"
#include "yolt/window/notes/share_views.hpp"
#include "yolt/window/commands/arguments.hpp"

namespace yolt::window {
namespace {

using State = std::shared_ptr<const Yolt>;

// The call id and the page's date text, which most of these commands read
// first; none once the argument error has been answered.
struct CallAndDate {
  std::string id;
  std::string date;
};
// Reads the id before the date and stops at the first that fails. A caller that gets none must
// return without replying, as the resolver has had its answer.
std::optional<CallAndDate> take_call_and_date(webview::InvokeRequest& request) {
  const Arguments args(request);
  auto id = args.name_text("id");
  if (!take_argument(request, id)) return std::nullopt;
  auto date = args.text("date");
  if (!take_argument(request, date)) return std::nullopt;
  return CallAndDate{std::move(*id), std::move(*date)};
}

// With no services the paper is chosen from an absent measurement, so printing still gets a size.
PaperSize paper_of(const webview::InvokeRequest& request) {
  const auto services = services_of(request);
  return paper_for(services ? services->measurement : std::nullopt);
}

// The draft's text on the clipboard whatever happens next, so the user can
// paste it where the link does not carry it; then the first link whose
// scheme can be opened. True when it opened.
bool copy_and_open(const webview::InvokeRequest& request, const std::string& text,
                   const std::vector<std::string>& links) {
  (void)request.app.set_clipboard_text(text);
  const auto services = services_of(request);
  if (!services || !services->desktop) return false;
  for (const auto& link : links) {
    // The first link with a handler decides the result: if opening it fails, the later links are
    // not tried.
    if (services->desktop->scheme_has_handler(link)) return services->desktop->shell_open(link);
  }
  return false;
}

// `from` is the call the card was opened from and may be absent. `date` is the page's own date
// text; without it the meeting's start time is formatted instead.
struct SendNotesArgs {
  std::string person;
  std::string url;
  std::optional<std::string> from;
  std::optional<std::string> date;
};

// Builds the person's card again rather than relying on what the page showed, then sends the notes
// of the call that card names. An index or card that cannot be read is an error; a missing person,
// link, call or draft is a plain false, as is a link that did not open.
Outcome<bool> send_notes(const webview::InvokeRequest& request, const Yolt& app, const SendNotesArgs& args) {
  auto index = live_memory_index(app);
  if (!index) return std::unexpected(index.error());
  const std::string me = qev::words::localize_base(app.words, "Me");
  // The index is null while memory is off, and the card is then built without it.
  auto card = build_person_card(app.home, args.person, *index ? &**index : nullptr, me,
                                args.from ? std::optional<std::string_view>(*args.from) : std::nullopt);
  if (!card) return std::unexpected(index_error_text(card.error()));
  if (!*card) return false;
  // Points into the card's own links, so the card has to stay alive until the draft is made.
  const CardLink* link = nullptr;
  for (const auto& candidate : (*card)->links) {
    // The page's url only selects an entry, ignoring ASCII case. What goes into the draft is the
    // url stored on the card, and a link not marked sendable never matches.
    if (candidate.sendable && equal_ascii_case(candidate.url, args.url)) {
      link = &candidate;
      break;
    }
  }
  if (link == nullptr || !(*card)->send_call) return false;
  const auto meeting = load_meeting_with_asides(app.home, *(*card)->send_call);
  if (!meeting) return false;
  CallDocument document = call_document(*meeting, load_your_name(app.home), app.words, app.clock->now());
  // Replaces whatever date the document was built with, so the page's wording wins when it sent
  // one.
  document.date = args.date
                      ? *args.date
                      : date_time_text_closure(app)(static_cast<double>(datetime_to_unix_seconds(meeting->started_at)));
  const auto draft = share::send_links(document, app.words, (*card)->name, link->url);
  if (!draft) return false;
  if (!copy_and_open(request, share::chat_text_for_style(document, app.words, draft->style), draft->links)) {
    return false;
  }
  count_share(app, "send");
  return true;
}

// What the asynchronous bodies take of the shell's services, read once
// when the command comes in.
struct ShareShell {
  // A reference, not an owner: the runtime has to outlive the task that carries this struct.
  platform::Runtime& runtime;
  PaperSize paper;
  std::optional<platform::Path> share_folder;
};

// The shape of the asynchronous bodies: a task on the shell's runtime.
template <class Body>
void share_task(webview::InvokeRequest request, Body body) {
  // Checked before the request is moved into the task, since the rejection below still needs its
  // resolver.
  const auto services = services_of(request);
  if (!services || !services->runtime) {
    request.resolver.reject("the async runtime is not available");
    return;
  }
  ShareShell shell{*services->runtime, paper_for(services->measurement), services->share_folder};
  (void)shell.runtime.spawn([request = std::move(request), shell = std::move(shell), body = std::move(body)]() mutable {
    // The closure owns the request and the shell values, so the body may wait as long as it needs
    // and still reply. It is mutable because the bodies take the request by non-const reference.
    body(request, shell);
  });
}

// Waits on the blocking pool for what `wait` gives; a failed job is its text.
template <class Wait>
auto wait_blocking(platform::Runtime& runtime, Wait wait) -> Outcome<std::invoke_result_t<Wait&>> {
  // Joins before returning, so `wait` may capture the caller's locals by reference. Only a failure
  // of the job itself becomes the error here; if `wait` returns an outcome of its own, that stays
  // nested inside and the caller has to check it as well.
  auto done = runtime.spawn_blocking(std::move(wait)).join();
  if (!done) return std::unexpected(done.error().display());
  return std::move(*done);
}

// Prints the window's page to `path` and waits: true once written.
Outcome<bool> print_page(const webview::InvokeRequest& request, platform::Runtime& runtime,
                         const webview::WindowHandle& window, const platform::Path& path, PaperSize paper) {
  webview::PdfPrint print;
  print.path = path.string();
  print.width = paper.width;
  print.height = paper.height;
  // The page lays out whole sheets of paper with their own margins, running
  // head and foot (the web view on Linux clips to the printable area and
  // draws no page-margin boxes), so the print itself adds no margins.
  print.top = print.bottom = print.left = print.right = 0;
  // The print call hands back a channel, and its answer is received on the blocking pool below.
  auto written = request.app.print_to_pdf(window, std::move(print));
  return wait_blocking(runtime, [written = std::move(written)]() mutable {
    auto got = written.recv();
    return got && *got;  // a channel closed unanswered is no file
  });
}

// Asks where to save, then prints the window's page there. A missing meeting or window, or a
// dialog closed without a choice, answers false; a failed job or dialog call rejects.
void save_pdf_body(webview::InvokeRequest& request, const ShareShell& shell) {
  platform::Runtime& runtime = shell.runtime;
  const State app = take_app(request);
  if (!app) return;
  auto id = Arguments(request).name_text("id");
  if (!take_argument(request, id)) return;
  const auto meeting = load_meeting_with_asides(app->home, *id);
  const auto window = request.app.window(request.window);
  if (!meeting || !window) return reply_bool(request.resolver, false);
  const std::string name = suggested_file_name(*meeting, app->words, "pdf");
  // The result has three layers, checked in turn below: the pool job, the call on the UI thread,
  // and the path, which is empty when nothing was chosen. Only then is the triple dereference
  // valid.
  auto chosen = wait_blocking(runtime, [&] {
    return request.app.call_on_ui_thread([&] { return request.app.save_file_dialog(*window, name, "PDF", "pdf"); });
  });
  if (!chosen) return request.resolver.reject(chosen.error());
  if (!*chosen) return request.resolver.reject(chosen->error().message);
  if (!**chosen) return reply_bool(request.resolver, false);
  auto printed = print_page(request, runtime, *window, ***chosen, shell.paper);
  // Both tests are needed: the outcome may hold an error, and a held false means that no file was
  // written.
  if (printed && *printed) count_share(*app, "share");
  reply_bool(request.resolver, printed);
}

// A new folder for one share: the time in nanoseconds names it, moved on
// past a folder of that name that is there already.
Outcome<platform::Path> new_share_folder(const std::optional<platform::Path>& share_folder, const Clock& clock) {
  if (!share_folder) return std::unexpected(std::string("no temporary folder"));
  std::error_code error;
  std::filesystem::create_directories(*share_folder, error);
  if (error) return std::unexpected(fmt::format("io: {}", error.message()));
  const double now = clock.now();
  // A clock reading of 2.5 seconds gives 2500000000. Zero, negative, infinite or NaN readings
  // start at 0, because converting them to an unsigned integer could be undefined.
  auto nanos = now > 0 && std::isfinite(now) ? static_cast<std::uint64_t>(now * 1e9) : std::uint64_t{0};
  for (;; ++nanos) {
    const platform::Path folder = *share_folder / std::to_string(nanos);
    auto made = platform::make_folder(folder);
    if (!made) return std::unexpected(made.error().display());
    // Any other success means the name is taken, so 2500000000 is followed by 2500000001. A real
    // failure has already returned above, which keeps the loop from spinning on it.
    if (*made == platform::MakeFolder::created) return folder;
  }
}

// Writes the notes to a file in a new folder, as PDF or Markdown, and then offers that file in the
// share sheet. The file must be complete before the sheet is shown, so a failed print or write
// returns first.
void share_file_body(webview::InvokeRequest& request, const ShareShell& shell) {
  platform::Runtime& runtime = shell.runtime;
  const State app = take_app(request);
  if (!app) return;
  const auto call = take_call_and_date(request);
  if (!call) return;
  const Arguments args(request);
  auto transcript = args.boolean("transcript");
  if (!take_argument(request, transcript)) return;
  auto pdf = args.boolean("pdf");
  if (!take_argument(request, pdf)) return;

  const auto meeting = load_meeting_with_asides(app->home, call->id);
  if (!meeting) return reply_bool(request.resolver, false);
  const std::string title = call_title(placeholder_notes(*meeting), meeting->event, meeting->app, app->words);
  const std::string name = suggested_file_name(*meeting, app->words, *pdf ? "pdf" : "md");
  // A folder for each share lets the file keep its suggested name without overwriting that of an
  // earlier share.
  const auto folder = new_share_folder(shell.share_folder, *app->clock);
  if (!folder) return request.resolver.reject(folder.error());
  const platform::Path path = *folder / name;
  const auto window = request.app.window(request.window);
  if (*pdf) {
    if (!window) return reply_bool(request.resolver, false);
    auto printed = print_page(request, runtime, *window, path, shell.paper);
    if (!printed) return request.resolver.reject(printed.error());
    if (!*printed) return reply_bool(request.resolver, false);
  } else {
    const std::string markdown =
        export_notes_markdown(call_document_now(*app, *meeting, call->date), app->words, *transcript);
    if (auto written = platform::write_whole_file(path, markdown); !written) {
      return request.resolver.reject(written.error().display());
    }
  }
  if (!window) return reply_bool(request.resolver, false);
  // Waits on the pool, so the captured locals stay valid until the sheet has answered. As with the
  // save dialog, the job's failure and the sheet's own failure are checked separately, and the
  // innermost bool is the reply.
  auto shown = wait_blocking(runtime, [&] { return request.app.show_share_sheet(*window, path.string(), title); });
  if (!shown) return request.resolver.reject(shown.error());
  if (!*shown) return request.resolver.reject(shown->error().message);
  if (**shown) count_share(*app, "share");
  reply_bool(request.resolver, **shown);
}

}  // namespace

void share_text_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  const auto call = take_call_and_date(request);
  if (!call) return;
  const Arguments args(request);
  auto chat = args.boolean("chat");
  if (!take_argument(request, chat)) return;
  auto style = args.optional_count("app");
  if (!take_argument(request, style)) return;
  // `style` is optional and is passed on even when absent, leaving the choice to the text builder.
  reply_optional_text(request.resolver, build_share_text(*app, call->id, call->date, *chat, *style));
}

// Sends through one of the drafts made for the call, picked by its position in the list.
void send_share_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  const auto call = take_call_and_date(request);
  if (!call) return;
  const Arguments args(request);
  auto index = args.count("index");
  if (!take_argument(request, index)) return;
  const auto meeting = load_meeting_with_asides(app->home, call->id);
  if (!meeting) return reply_bool(request.resolver, false);
  const CallDocument document = call_document_now(*app, *meeting, call->date);
  const auto drafts = share::send_drafts(document, app->words);
  // The drafts are built afresh on every command, so the page's index may lie past the end: with
  // two drafts, index 2 answers false.
  if (*index >= drafts.size()) return reply_bool(request.resolver, false);
  const auto& draft = drafts[*index];
  const bool sent = copy_and_open(request, share::chat_text_for_style(document, app->words, draft.style), draft.links);
  if (sent) count_share(*app, "send");
  reply_bool(request.resolver, sent);
}

void send_notes_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  const Arguments args(request);
  auto person = args.name_text("id");
  if (!take_argument(request, person)) return;
  auto url = args.text("url");
  if (!take_argument(request, url)) return;
  auto from = args.optional_text("from");
  if (!take_argument(request, from)) return;
  auto date = args.optional_text("date");
  if (!take_argument(request, date)) return;
  // The outcome goes to the reply whole, so an error from the index or card stays distinct from a
  // false.
  reply_bool(request.resolver,
             send_notes(request, *app, {std::move(*person), std::move(*url), std::move(*from), std::move(*date)}));
}

void save_share_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  const auto call = take_call_and_date(request);
  if (!call) return;
  const Arguments args(request);
  auto transcript = args.boolean("transcript");
  if (!take_argument(request, transcript)) return;
  const auto window = request.app.window(request.window);
  const auto meeting = load_meeting_with_asides(app->home, call->id);
  if (!meeting) return reply_bool(request.resolver, false);
  const std::string name = suggested_file_name(*meeting, app->words, "md");
  const std::string markdown =
      export_notes_markdown(call_document_now(*app, *meeting, call->date), app->words, *transcript);
  if (!window) return reply_bool(request.resolver, false);
  // Called directly, unlike in the PDF save, which goes through `call_on_ui_thread` from its
  // runtime task. No chosen path answers false and nothing is written.
  const auto path = request.app.save_file_dialog(*window, name, "Markdown", "md");
  if (!path) return reply_bool(request.resolver, false);
  const bool written = platform::write_whole_file(*path, markdown).has_value();
  if (written) count_share(*app, "share");
  reply_bool(request.resolver, written);
}

void print_sheet_command(webview::InvokeRequest request, const CommandEnv&) {
  const State app = take_app(request);
  if (!app) return;
  const Arguments args(request);
  auto id = args.name_text("id");
  if (!take_argument(request, id)) return;
  auto transcript = args.boolean("transcript");
  if (!take_argument(request, transcript)) return;
  const auto sheet = build_print_sheet(*app, *id, *transcript, paper_of(request));
  // A sheet that cannot be built is answered with JSON null, not a rejection, so the page has to
  // handle null.
  if (!sheet) return request.resolver.resolve_json("null");
  request.resolver.resolve_json(write_print_sheet(*sheet));
}

void save_pdf_command(webview::InvokeRequest request, const CommandEnv&) {
  share_task(std::move(request), save_pdf_body);
}

void share_file_command(webview::InvokeRequest request, const CommandEnv&) {
  share_task(std::move(request), share_file_body);
}

}  // namespace yolt::window
