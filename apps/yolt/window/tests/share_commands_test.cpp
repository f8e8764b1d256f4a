// The share and print commands as the notes window sends them, over a real
// data home of real call folders; only the desktop, the clipboard, the Save
// dialog, the PDF print and the share sheet are the headless backend's.

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "command_support.hpp"
#include "share_calls.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/telemetry/telemetry.hpp"
#include "yolt/core/notes/share_text.hpp"
#include "yolt/core/share/chat.hpp"
#include "yolt/platform/testing/fake_desktop.hpp"
#include "yolt/platform/testing/time_zone.hpp"
#include "yolt/window/notes/share_views.hpp"

namespace yolt::window {
namespace {

using namespace testing;
using namespace testing::share_fixture;
using json::Value;

// Builds the object member by member, so it is an object even for an empty list; the
// missing-argument check of save_pdf relies on that.
Value args(std::initializer_list<std::pair<const char*, Value>> members) {
  Value object = Value::object();
  for (const auto& [key, value] : members) object[key] = value;
  return object;
}

// A CommandWorld whose home holds the share calls and whose desktop, paper size and share folder
// the test controls. Its helpers compute expected texts from the same state the commands use, so a
// test compares a command with the functions behind it instead of with long literals.
struct ShareCommands {
  CommandWorld world{false};
  std::shared_ptr<platform::FakeDesktop> desktop = std::make_shared<platform::FakeDesktop>();
  platform::TempFolder out;  // where the user saves, and the temporary folder
  std::shared_ptr<const Yolt> app;

  // The measurement system decides the paper: US gives Letter, metric gives A4.
  explicit ShareCommands(platform::MeasurementSystem measurement = platform::MeasurementSystem::metric) {
    write_share_calls(world.home.path());
    // The world hands its services out as const, so the cast is needed to change them. They are
    // registered again below, before a command runs.
    auto services = std::const_pointer_cast<ShellServices>(world.shell.services());
    services->desktop = desktop;
    services->measurement = measurement;
    // Only a name at this point: the folder is left for the command to create, and one test puts a
    // file in its place.
    services->share_folder = out.path() / "Yolt Share";
    world.app.handle().manage<ShellServices>(services);
    // The state is copied, changed and then published as a new shared object. The fixture keeps
    // the same pointer in app, so document and chat see the words, home and clock setting that the
    // commands see.
    Yolt state = world.state();
    state.clock24 = false;
    // Counts reach telemetry.json only once the user allowed diagnostics.
    state.diagnostics = std::make_shared<telemetry::Telemetry>();
    state.diagnostics->identity = {world.home.path(), "app.yolt.desktop", "windows", "0.2.5", "11.22631"};
    state.diagnostics->clock = world.clock;
    app = std::make_shared<const Yolt>(std::move(state));
    world.app.handle().manage<Yolt>(app);
  }

  // The loaded call is dereferenced without a check, so the id must be one that write_share_calls
  // stored.
  CallDocument document(const char* id, std::string_view date) const {
    return call_document_now(*app, *load_meeting_with_asides(app->home, id), date);
  }
  // The date is fixed to "Mar 3", so a command compared with this text must be sent the same date.
  // In these tests style 0 goes with Telegram, 1 with WhatsApp and 3 with a call from Discord.
  std::string chat(const char* id, std::uint8_t style) const {
    return share::chat_text_for_style(document(id, "Mar 3"), app->words, style);
  }
};

TEST(ShareCommands, PrintSheetAnswersTheSheetOrNull) {
  ShareCommands us(platform::MeasurementSystem::us);
  auto sheet = us.world.run("print_sheet", args({{"id", notes_ready_id}, {"transcript", false}}));
  ASSERT_TRUE(sheet.ok) << sheet.json;
  const auto expected = build_print_sheet(*us.app, notes_ready_id, false, us_letter);
  ASSERT_TRUE(expected);
  EXPECT_EQ(sheet.json, write_print_sheet(*expected));
  // Without the transcript its member stays in the sheet as an empty list, so the page can read
  // the same shape both times.
  EXPECT_NE(sheet.json.find(R"("transcript":[],"footer")"), std::string::npos);
  // Sizes are in points, 72 to the inch: Letter is 8.5 by 11 inches, which gives 612 by 792.
  EXPECT_NE(sheet.json.find(R"("paper":[612.0,792.0])"), std::string::npos);

  ShareCommands metric;
  auto a4 = metric.world.run("print_sheet", args({{"id", notes_ready_id}, {"transcript", true}}));
  EXPECT_NE(a4.json.find(R"("paper":[595.28,841.89])"), std::string::npos) << a4.json;
  // A well-formed id with no call behind it is answered with null and no error, while the missing
  // argument below is an error that names it.
  auto gone = metric.world.run("print_sheet", args({{"id", "1740996930000-deadbeef"}, {"transcript", true}}));
  EXPECT_TRUE(gone.ok);
  EXPECT_EQ(gone.json, "null");
  auto missing = metric.world.run("print_sheet", args({{"id", notes_ready_id}}));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.json.find("transcript"), std::string::npos) << missing.json;
}

TEST(ShareCommands, ShareTextReadsItsOptionalApp) {
  ShareCommands s;
  const Value base = args({{"id", notes_ready_id}, {"date", "Mar 3"}, {"chat", true}});
  // Lets a test leave the app out altogether, which is a different request from sending null,
  // although both must give the same answer.
  auto with = [&](std::optional<Value> app) {
    Value a = base;
    if (app) a["app"] = *app;
    return s.world.run("share_text", a);
  };
  EXPECT_EQ(with(Value(4)).value(), Value(s.chat(notes_ready_id, 4)));
  EXPECT_EQ(with(std::nullopt).value(), Value(s.chat(notes_ready_id, 3)));  // recorded from Discord
  EXPECT_EQ(with(Value(nullptr)).json, with(std::nullopt).json);
  // A whole number beyond the last style is valid as an argument but matches nothing, so the
  // answer is null.
  EXPECT_EQ(with(Value(5)).json, "null");
  // A negative number, a fraction, a string and a list are the wrong type and are refused, with
  // both the command and the argument named in the error.
  for (const Value& bad : {Value(-1), Value(1.5), Value("4"), Value::array()}) {
    const auto answer = with(bad);
    EXPECT_FALSE(answer.ok) << bad;
    EXPECT_NE(answer.json.find("share_text"), std::string::npos) << answer.json;
    EXPECT_NE(answer.json.find("app"), std::string::npos) << answer.json;
  }
  EXPECT_TRUE(s.world.page().clipboard().empty());  // the page copies
}

TEST(ShareCommands, SendShareCopiesThenOpensTheFirstOpenableLink) {
  ShareCommands s;
  auto send = [&](std::size_t index) {
    return s.world.run("send_share", args({{"id", notes_ready_id}, {"date", "Mar 3"}, {"index", index}}));
  };
  // Ana and Cy share one Telegram link: two drafts, Telegram then WhatsApp.
  EXPECT_EQ(send(2).json, "false");
  EXPECT_TRUE(s.world.page().clipboard().empty());

  const std::string telegram = share::percent_encode(s.chat(notes_ready_id, 0));
  EXPECT_EQ(send(0).json, "true");  // no program for tg: the web link
  // Once a program handles tg, the app link is tried first and the web link is not opened as well.
  s.desktop->schemes = {"tg"};
  EXPECT_EQ(send(0).json, "true");
  EXPECT_EQ(send(1).json, "true");
  // From here the desktop refuses to open links. The attempt is still recorded, which is why the
  // WhatsApp link stands twice in the list below.
  s.desktop->opens = false;
  EXPECT_EQ(send(1).json, "false");
  EXPECT_EQ(s.desktop->opened,
            (std::vector<std::string>{
                "https://t.me/ana_smith?text=" + telegram, "tg://resolve?domain=ana_smith&text=" + telegram,
                "https://wa.me/4915112345678?text=" + share::percent_encode(s.chat(notes_ready_id, 1)),
                "https://wa.me/4915112345678?text=" + share::percent_encode(s.chat(notes_ready_id, 1))}));
  // The clipboard is filled before any link is tried, also when it fails.
  EXPECT_EQ(s.world.page().clipboard(),
            (std::vector<std::string>{s.chat(notes_ready_id, 0), s.chat(notes_ready_id, 0), s.chat(notes_ready_id, 1),
                                      s.chat(notes_ready_id, 1)}));
  EXPECT_EQ(s.world.run("send_share", args({{"id", "1740996930000-deadbeef"}, {"date", ""}, {"index", 0}})).json,
            "false");
}

TEST(ShareCommands, SendNotesFindsTheCardsLinkAndItsSendCall) {
  ShareCommands s;
  // Pins the zone, because the second send writes the call's start as local time.
  platform::ScopedTimeZone utc("UTC");
  Stored ana;
  ana.id = "P-ANA";
  ana.name = "Ana";
  // Both links name the ready call as their source. The time is in seconds and is that call's
  // start, 23:30 UTC on 3 March 2025.
  ana.links = {Link{LinkKind::telegram, "https://t.me/ana_smith", "@ana_smith", notes_ready_id, 1'741'044'600.0},
               Link{LinkKind::email, "mailto:ana@example.com", "ana@example.com", notes_ready_id, 1'741'044'600.0}};
  ASSERT_TRUE(save_people(s.app->home, {ana}));
  auto send = [&](const char* person, const char* url, std::optional<const char*> from,
                  std::optional<const char*> date) {
    Value a = args({{"id", person}, {"url", url}});
    if (from) a["from"] = *from;
    if (date) a["date"] = *date;
    return s.world.run("send_notes", a).json;
  };
  // The link is matched without regard to letter case, in the address as well as in the user name.
  EXPECT_EQ(send("P-ANA", "HTTPS://T.ME/Ana_Smith", notes_ready_id, "Mar 3"), "true");
  auto document = s.document(notes_ready_id, "Mar 3");
  EXPECT_EQ(s.world.page().clipboard().back(), share::chat_text_for_style(document, s.app->words, 0));

  // Without a date the call's start is written in the user's language and clock.
  EXPECT_EQ(send("P-ANA", "https://t.me/ana_smith", notes_ready_id, std::nullopt), "true");
  // Formats the same moment with the app's own formatter, so the check follows its language and
  // clock settings.
  const std::string start = date_time_text_closure(*s.app)(1'741'044'600.0);
  // Needed before the search below, since an empty text is found in any string and would let the
  // check pass.
  ASSERT_FALSE(start.empty());
  EXPECT_NE(s.world.page().clipboard().back().find(start), std::string::npos) << s.world.page().clipboard().back();

  const std::size_t copies = s.world.page().clipboard().size();
  EXPECT_EQ(send("P-ANA", "mailto:ana@example.com", notes_ready_id, "Mar 3"), "false");  // not sendable
  // One letter short of the stored link: a link that merely begins the same is no match.
  EXPECT_EQ(send("P-ANA", "https://t.me/ana_smit", notes_ready_id, "Mar 3"), "false");
  EXPECT_EQ(send("P-NOBODY", "https://t.me/ana_smith", notes_ready_id, "Mar 3"), "false");
  EXPECT_EQ(send("P-ANA", "https://t.me/ana_smith", notes_short_id, "Mar 3"), "false");  // no notes to send
  // None of the four refusals reached the clipboard. The copy comes only after the person, the
  // link and the call's notes have all been found.
  EXPECT_EQ(s.world.page().clipboard().size(), copies);
}

TEST(ShareCommands, SaveShareWritesTheMarkdownTheUserChose) {
  ShareCommands s;
  platform::ScopedTimeZone tokyo("Asia/Tokyo");  // 23:30 UTC is the next morning there
  const platform::Path chosen = s.out.path() / "notes.md";
  auto save = [&](bool transcript) {
    return s.world.run("save_share", args({{"id", notes_ready_id}, {"date", "Mar 3"}, {"transcript", transcript}}))
        .json;
  };
  // An answer serves one dialog, so it is set again before each save that should succeed. A dialog
  // with no answer waiting counts as cancelled.
  s.world.page().answer_save_dialog(chosen.string());
  EXPECT_EQ(save(false), "true");
  EXPECT_EQ(platform::read_whole_file(chosen).value(),
            export_notes_markdown(s.document(notes_ready_id, "Mar 3"), s.app->words, false));
  s.world.page().answer_save_dialog(chosen.string());  // replaces the file
  EXPECT_EQ(save(true), "true");
  EXPECT_EQ(platform::read_whole_file(chosen).value(),
            export_notes_markdown(s.document(notes_ready_id, "Mar 3"), s.app->words, true));

  EXPECT_EQ(save(true), "false");  // cancelled
  // The dialog is answered, but the folder does not exist, so the write fails and the command
  // answers false, the same as for a cancel.
  s.world.page().answer_save_dialog((s.out.path() / "no folder" / "notes.md").string());
  EXPECT_EQ(save(true), "false");
  const auto dialogs = s.world.page().save_dialogs();
  // Two saves, one cancel and one failed write: the dialog was shown for each of them.
  ASSERT_EQ(dialogs.size(), 4u);
  EXPECT_EQ(dialogs[0].owner, "main");
  // The name is made of the notes' title and the call's local date. 23:30 UTC on 3 March is 08:30
  // on 4 March in Tokyo, hence 2025-03-04.
  EXPECT_EQ(dialogs[0].suggested_name, "Launch plan - 2025-03-04.md");
  EXPECT_EQ(dialogs[0].filter_name, "Markdown");
  EXPECT_EQ(dialogs[0].extension, "md");
  EXPECT_EQ(
      s.world.run("save_share", args({{"id", "1740996930000-deadbeef"}, {"date", ""}, {"transcript", true}})).json,
      "false");
  EXPECT_EQ(s.world.page().save_dialogs().size(), 4u);  // no dialog for a call that is gone
}

TEST(ShareCommands, SavePdfPrintsThePageToTheChosenFile) {
  ShareCommands us(platform::MeasurementSystem::us);
  platform::ScopedTimeZone utc("UTC");
  const platform::Path chosen = us.out.path() / "call.pdf";
  auto& page = us.world.page();
  EXPECT_EQ(us.world.run("save_pdf", args({{"id", "1740996930000-deadbeef"}})).json, "false");
  EXPECT_TRUE(page.save_dialogs().empty());  // no dialog for a call that is gone

  EXPECT_EQ(us.world.run("save_pdf", args({{"id", notes_ready_id}})).json, "false");  // cancelled
  // The path is asked for before anything is printed, so a cancelled dialog leaves no print
  // behind.
  EXPECT_TRUE(page.prints().empty());

  page.answer_save_dialog(chosen.string());
  EXPECT_EQ(us.world.run("save_pdf", args({{"id", notes_ready_id}})).json, "true");
  const auto prints = page.prints();
  ASSERT_EQ(prints.size(), 1u);
  EXPECT_EQ(prints[0].window, "main");
  // The print goes straight to the path the user chose.
  EXPECT_EQ(prints[0].print.path, chosen.string());
  EXPECT_EQ(prints[0].print.width, 612.0);
  EXPECT_EQ(prints[0].print.height, 792.0);
  EXPECT_EQ((std::array{prints[0].print.top, prints[0].print.bottom, prints[0].print.left, prints[0].print.right}),
            (std::array{0.0, 0.0, 0.0, 0.0}));  // the page draws its own margins
  EXPECT_TRUE(platform::path_exists(chosen));
  const auto dialogs = page.save_dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  // Index 1, because the cancelled dialog was recorded first. In UTC the call keeps its own date,
  // 3 March.
  EXPECT_EQ(dialogs[1].suggested_name, "Launch plan - 2025-03-03.pdf");
  EXPECT_EQ(dialogs[1].filter_name, "PDF");
  EXPECT_EQ(dialogs[1].extension, "pdf");

  // A print the engine reports failed, and one into a folder that is not there.
  page.fail_prints(true);
  page.answer_save_dialog(chosen.string());
  EXPECT_EQ(us.world.run("save_pdf", args({{"id", notes_ready_id}})).json, "false");
  page.fail_prints(false);
  page.answer_save_dialog((us.out.path() / "gone" / "call.pdf").string());
  EXPECT_EQ(us.world.run("save_pdf", args({{"id", notes_ready_id}})).json, "false");
  // A request without an id is an error, unlike an id whose call is gone, which is answered with
  // false.
  EXPECT_FALSE(us.world.run("save_pdf", args({})).ok);

  ShareCommands metric;
  metric.world.page().answer_save_dialog((metric.out.path() / "a4.pdf").string());
  EXPECT_EQ(metric.world.run("save_pdf", args({{"id", notes_ready_id}})).json, "true");
  ASSERT_EQ(metric.world.page().prints().size(), 1u);
  // The default fixture is metric, so the page is A4, 210 by 297 mm in points.
  EXPECT_EQ(metric.world.page().prints()[0].print.width, 595.28);
  EXPECT_EQ(metric.world.page().prints()[0].print.height, 841.89);
}

TEST(ShareCommands, ShareFileWritesIntoAFreshFolderAndAsksForTheSheet) {
  ShareCommands s;
  platform::ScopedTimeZone utc("UTC");
  auto& page = s.world.page();
  auto share = [&](bool pdf, bool transcript) {
    return s.world
        .run("share_file", args({{"id", notes_ready_id}, {"date", "Mar 3"}, {"transcript", transcript}, {"pdf", pdf}}))
        .json;
  };
  // This desktop has no share sheet: the file is made, the answer is false.
  EXPECT_EQ(share(false, false), "false");
  // From here the desktop takes the sheet. The file was written and the sheet asked for in the
  // first call too, so three requests are expected below.
  page.show_share_sheets(true);
  EXPECT_EQ(share(false, true), "true");
  EXPECT_EQ(share(true, false), "true");
  const auto sheets = page.share_sheets();
  ASSERT_EQ(sheets.size(), 3u);
  std::set<platform::Path> folders;
  for (const auto& sheet : sheets) {
    EXPECT_EQ(sheet.window, "main");
    EXPECT_EQ(sheet.title, "Launch plan");
    const platform::Path path(sheet.path);
    // Two levels up from the file is the share folder: each share gets a folder of its own in
    // between. That lets the file keep its plain name without overwriting an earlier share.
    EXPECT_EQ(path.parent_path().parent_path(), s.out.path() / "Yolt Share");
    EXPECT_TRUE(platform::path_exists(path)) << path;
    folders.insert(path.parent_path());
  }
  // The test clock stands still, so the time alone could not tell the folders apart.
  EXPECT_EQ(folders.size(), 3u);  // one clock reading, three folders
  EXPECT_EQ(platform::Path(sheets[0].path).filename(), "Launch plan - 2025-03-03.md");
  EXPECT_EQ(platform::read_whole_file(sheets[0].path).value(),
            export_notes_markdown(s.document(notes_ready_id, "Mar 3"), s.app->words, false));
  EXPECT_EQ(platform::read_whole_file(sheets[1].path).value(),
            export_notes_markdown(s.document(notes_ready_id, "Mar 3"), s.app->words, true));
  EXPECT_EQ(platform::Path(sheets[2].path).filename(), "Launch plan - 2025-03-03.pdf");
  ASSERT_EQ(page.prints().size(), 1u);
  // The PDF is printed to the very path that is then handed to the sheet, with no copy in between.
  EXPECT_EQ(page.prints()[0].print.path, sheets[2].path);

  page.fail_prints(true);
  EXPECT_EQ(share(true, false), "false");
  EXPECT_EQ(page.share_sheets().size(), 3u);  // no sheet for a failed print
  EXPECT_EQ(s.world
                .run("share_file",
                     args({{"id", "1740996930000-deadbeef"}, {"date", ""}, {"transcript", true}, {"pdf", false}}))
                .json,
            "false");

  // A share folder that cannot be made is the command's error.
  ShareCommands blocked;
  // A plain file now holds the share folder's name, so the folder can't be created.
  ASSERT_TRUE(platform::write_whole_file(blocked.out.path() / "Yolt Share", "a file"));
  const auto refused = blocked.world.run(
      "share_file", args({{"id", notes_ready_id}, {"date", ""}, {"transcript", true}, {"pdf", false}}));
  EXPECT_FALSE(refused.ok);
  // This failure is reported as an error with its cause, while a failed print or an absent sheet
  // is answered with false.
  EXPECT_NE(refused.json.find("io: "), std::string::npos) << refused.json;
}

TEST(ShareCommands, OnlyASuccessfulShareIsCounted) {
  ShareCommands s;
  Prefs prefs = load_prefs(s.app->home);
  // Counts are kept only with this consent, so without it both lists below would be empty and the
  // first check would prove nothing.
  prefs.share_diagnostics = true;
  ASSERT_TRUE(save_prefs(s.app->home, prefs, *s.world.clock));
  auto& page = s.world.page();
  // Reads the counted ways out of the queue file in order. From each "way" key it goes to the
  // colon, then takes the text between the next two quotes, so "way":"copy" gives copy. Without a
  // file nothing has been counted, and the list is empty.
  const auto ways = [&] {
    std::vector<std::string> found;
    const auto queue = platform::read_whole_file(s.app->home / "telemetry.json");
    if (!queue) return found;
    const std::string mark = "\"way\"";
    for (auto at = queue->find(mark); at != std::string::npos; at = queue->find(mark, at + 1)) {
      const auto open = queue->find('"', queue->find(':', at) + 1);
      found.push_back(queue->substr(open + 1, queue->find('"', open + 1) - open - 1));
    }
    return found;
  };
  const Value text = args({{"id", notes_ready_id}, {"date", ""}, {"chat", false}});
  // The call still recording has nothing to share, so its text is null.
  const Value silent = args({{"id", notes_recording_id}, {"date", ""}, {"chat", false}});
  const Value save = args({{"id", notes_ready_id}, {"date", ""}, {"transcript", false}});
  const Value pdf = args({{"id", notes_ready_id}});
  const Value file = args({{"id", notes_ready_id}, {"date", ""}, {"transcript", false}, {"pdf", false}});
  EXPECT_EQ(s.world.run("share_text", silent).json, "null");
  // There are two drafts, so index 9 matches none.
  EXPECT_EQ(s.world.run("send_share", args({{"id", notes_ready_id}, {"date", ""}, {"index", 9}})).json, "false");
  EXPECT_EQ(s.world.run("save_share", save).json, "false");  // cancelled
  page.fail_prints(true);
  page.answer_save_dialog((s.out.path() / "a.pdf").string());
  EXPECT_EQ(s.world.run("save_pdf", pdf).json, "false");
  page.fail_prints(false);
  EXPECT_EQ(s.world.run("share_file", file).json, "false");  // no sheet
  // Five commands have run and each fell short in its own way: no text, no draft, a cancelled
  // dialog, a failed print and no sheet. None may leave a count.
  EXPECT_EQ(ways(), std::vector<std::string>{});

  EXPECT_TRUE(s.world.run("share_text", text).ok);
  EXPECT_EQ(s.world.run("send_share", args({{"id", notes_ready_id}, {"date", ""}, {"index", 0}})).json, "true");
  page.answer_save_dialog((s.out.path() / "a.md").string());
  EXPECT_EQ(s.world.run("save_share", save).json, "true");
  page.answer_save_dialog((s.out.path() / "a.pdf").string());
  EXPECT_EQ(s.world.run("save_pdf", pdf).json, "true");
  page.show_share_sheets(true);
  EXPECT_EQ(s.world.run("share_file", file).json, "true");
  // The same five kinds of command, now successful and counted once each in the order they ran.
  // Saving Markdown, saving a PDF and sharing a file all count as "share".
  EXPECT_EQ(ways(), (std::vector<std::string>{"copy", "send", "share", "share", "share"}));
}

}  // namespace
}  // namespace yolt::window
