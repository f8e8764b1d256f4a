// How long each page command holds the user-interface thread, over
// generated libraries of 1,000 and 5,000 one-hour calls with 200 people
// (synthetic_library.hpp; `--benchmark_filter=calls:1000` for one size):
// the time from entering `invoke_dispatch` to its return, on the headless
// framework's loop thread, with the command worker as the program runs.
//
// Every row of the command table has a row here ({command, window, its
// arguments}), with arguments that make the command do its real work at
// library scale: a real call, the person in the most calls, an export folder,
// a calendar file of meetings with the library's people. A command of the
// table without a row aborts the benchmark, so a new command can't be missed.
//
// Three scenarios, each a few rounds, median and max:
// - alone: the command sent to an idle worker;
// - behind `people` and behind `calls`: the command sent right after one of
//   them was posted to the worker (for the commands over the library);
// - behind a build: the command sent while the memory index's build lock is
//   held (a rebuild that runs), released after kBuildMs.
// The table flags every hold over a frame (16 ms).
//
// Commands that change the library run on a working copy made fresh for the
// run, each round on its own call or person where the change can't be done
// twice. The library is written once into YOLT_BENCH_LIBRARIES (or a
// temporary folder) as `hold<calls>` and reused.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "synthetic_library.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/index_reindex.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/core/record/call_labels.hpp"
#include "yolt/core/calendar/feed.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/date.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/headless.hpp"
#include "yolt/window/commands/command_table.hpp"
#include "yolt/window/commands/command_worker.hpp"
#include "yolt/window/commands/dispatch.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/startup/routing.hpp"
#include "yolt/window/startup/services.hpp"

namespace {

using namespace yolt;
using Steady = std::chrono::steady_clock;
using json::Value;

constexpr double kFrameMs = 16;
constexpr int kRoundsAlone = 5;
constexpr int kRoundsBehind = 3;
// A command that waits for the build lock on the loop thread shows a hold close to this long, far
// above a frame, so it stands out in the table.
constexpr int kBuildMs = 100;

double ms_since(Steady::time_point from) {
  return std::chrono::duration<double, std::milli>(Steady::now() - from).count();
}

// ---- The library ----------------------------------------------------------------

struct Library {
  // Commands change this copy and not the kept library it was made from.
  Path home;  // the working copy
  bench::LibraryShape shape;
  std::string person;     // the person in the most calls
  // The first such call that isn't left out; it stays empty if there is none.
  std::string from_call;  // one of their calls
  std::string call;       // a call with voices, notes and a transcript
  Path exports;           // the export folder
  Path calendar;          // an .ics file of meetings with the library's people
};

// Writes seconds since the epoch as a UTC calendar time and drops the fraction: 0 gives
// "19700101T000000Z". The closing Z is what marks it as UTC, so the machine's own time zone plays
// no part.
std::string ics_time(double at) {
  const auto t = static_cast<std::time_t>(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

// Meetings over the next hours, each with three of the library's people.
std::string calendar_text(double now) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  for (int e = 0; e < 12; ++e) {
    // The first meeting starts ten minutes from now and the others follow every half hour. The
    // twelfth starts 600 + 11 * 1800 = 20,400 seconds from now, or 340 minutes, inside the 600
    // minutes that the upcoming_briefs row asks for.
    const double start = now + 600 + e * 1800.0;
    text += fmt::format("BEGIN:VEVENT\r\nUID:hold-{}\r\nSUMMARY:Weekly sync {}\r\nDTSTART:{}\r\nDTEND:{}\r\n", e, e,
                        ics_time(start), ics_time(start + 1800));
    // Steps of five from e % 5 give three people whatever the event: event 7 starts at 2 and
    // invites persons 2, 7 and 12.
    for (int p = e % 5; p < 15; p += 5) {
      text +=
          fmt::format("ATTENDEE;CN={}:mailto:{}\r\n", bench::library_person_name(p), bench::library_person_email(p));
    }
    text += "END:VEVENT\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

// Prepares what the rows need: the generated library with its index, a fresh working copy, the ids
// to ask for, an empty export folder and a calendar file. Any step that can't be done and is
// checked here aborts the run, since a command over half a library would be timed for the wrong
// work.
Library library(int calls) {
  // Static, because the paths in the returned Library point into this folder and must outlive the
  // call.
  static platform::TempFolder scratch;
  const auto kept = platform::process_environment().get("YOLT_BENCH_LIBRARIES");
  const Path root = kept && !kept->empty() ? Path(*kept) : scratch.path();
  const bench::LibraryShape shape{.calls = calls};
  const Path base = root / ("hold" + std::to_string(calls));
  // The marker is written last, after the index. A run stopped halfway leaves a folder without it,
  // and the next run deletes that folder and starts over instead of timing a partial library.
  if (!platform::size_of_file(base / ".bench-complete")) {
    std::filesystem::remove_all(base);
    (void)bench::write_synthetic_library(base, shape);
    // The index is built in the kept library, so the working copy below gets it by plain copying
    // and no run has to build it again.
    auto index = ensure_memory_index(base, default_call_labels());
    if (!index || !reindex_meetings(*index, 1.9e9) || !checkpoint_index(*index)) std::abort();
    if (!platform::write_whole_file(base / ".bench-complete", "")) std::abort();
  }
  Library lib;
  lib.shape = shape;
  lib.home = root / ("hold" + std::to_string(calls) + "-work");
  // An earlier run has deleted calls and renamed people in its copy, so the old one goes before
  // the new one is made.
  std::filesystem::remove_all(lib.home);
  std::filesystem::copy(base, lib.home, std::filesystem::copy_options::recursive);
  lib.person = bench::library_person_id(0);
  // Generates the calls again from the shape rather than reading them from disk, and stops after
  // the first call that has the person in it.
  for (int i = 0; i < calls && lib.from_call.empty(); ++i) {
    const auto call = bench::synthetic_library_call(shape, i);
    for (const auto& voice : call.voices.value_or(std::vector<Voice>{})) {
      if (voice.person == lib.person && !call.left_out.value_or(false)) lib.from_call = call.id;
    }
  }
  // Taken from the middle of the library, because the delete_call row removes calls from the end:
  // with 1,000 calls this is number 500, while deletions go from 999 down to 989.
  lib.call = bench::synthetic_library_call_id(shape, calls / 2);
  lib.exports = root / ("hold" + std::to_string(calls) + "-exports");
  std::filesystem::remove_all(lib.exports);
  std::filesystem::create_directories(lib.exports);
  lib.calendar = root / ("hold" + std::to_string(calls) + ".ics");
  if (!platform::write_whole_file(lib.calendar, calendar_text(make_system_clock()->now()))) std::abort();
  // Loaded first and then changed, so the other preferences of the library stay as they were. With
  // these two set, the export and calendar commands have a folder to fill and a file to read.
  Prefs prefs = load_prefs(lib.home);
  prefs.export_folder = lib.exports.string();
  prefs.calendar_ics_url = lib.calendar.string();
  if (!save_prefs(lib.home, prefs, *make_system_clock())) std::abort();
  return lib;
}

// ---- The framework, the dispatcher called on its loop thread --------------------

struct Answer {
  bool ok = false;
  std::string json;
};

struct Sent {
  // Covers only the time until invoke_dispatch returned. The answer can come much later from the
  // worker, and that wait isn't part of the figure.
  double hold_ms = 0;
  std::future<Answer> answer;
};

struct World {
  webview::Context context{{}};
  // Points to the backend that `app` owns after the constructor, so it is valid only while `app`
  // lives.
  webview::HeadlessBackend* page = nullptr;
  std::unique_ptr<webview::App> app;
  std::shared_ptr<window::CommandEnv> env = std::make_shared<window::CommandEnv>();
  // The same mutex is handed to the app state as its build lock, which lets the benchmark play a
  // running rebuild by holding it.
  std::shared_ptr<std::mutex> build = std::make_shared<std::mutex>();
  std::thread loop;
  platform::MapEnvironment environment;

  // Fills the environment with quiet or in-memory services where the real ones would touch the
  // machine, then starts the app on its own thread. State and services are managed before that
  // thread starts, so a command can't run without them.
  explicit World(const Library& lib) {
    env->registry = std::make_shared<platform::MemoryRegistry>();
    env->play_chime = [](chimes::ChimeKind) {};
    env->start_memory_rebuild = window::start_memory_rebuild_thread;
    env->device_name = [] { return std::string("bench"); };
    // The lambda keeps `this` for the life of the environment, so a World must stay where it was
    // built; copying is deleted below.
    env->read_calendar = [this](std::string_view source) { return read_calendar_text(source, environment); };
    env->memory_budget = [] { return depotrix::MemoryBudget{16ull << 30, 0}; };
    env->model_store_home = [](const platform::Path& home) { return home / "Depotrix"; };
    env->worker = std::make_shared<window::CommandWorker>();
    webview::AppConfig config;
    // Some commands close their window. The loop has to survive that, or the commands after it
    // would have no thread to run on.
    config.exit_when_last_window_closes = false;
    auto backend = std::make_unique<webview::HeadlessBackend>();
    page = backend.get();
    app = std::make_unique<webview::App>(std::move(backend), context, std::move(config));
    window::Yolt state;
    state.home = lib.home;
    state.words = qev::words::load_strings("yolt", "en");
    state.clock = make_system_clock();
    state.index_build = build;
    app->handle().manage<window::Yolt>(std::make_shared<const window::Yolt>(std::move(state)));
    auto services = std::make_shared<window::ShellServices>();
    services->runtime = std::make_shared<platform::Runtime>();
    app->handle().manage<window::ShellServices>(std::move(services));
    loop = std::thread([this] { app->run(); });
    // Windows are built only once the loop runs, since the calls below come from another thread.
    page->wait_running();
    for (const char* label : {"main", "notes", "welcome"}) ensure_window(label);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  // The order matters: the worker finishes first, while the app its requests refer to is still
  // there, then the loop is told to end and is joined. Destroying a thread that is still joinable
  // would end the program.
  ~World() {
    env->worker->wait_idle();
    app->handle().exit(0);
    loop.join();
  }

  // Does nothing for an open window, so it can be called before each command to bring back one
  // that an earlier command closed.
  void ensure_window(const std::string& label) {
    if (page->open_window(label)) return;
    webview::WindowOptions options;
    options.label = label;
    options.page = label == "main" ? "settings.html" : label + ".html";
    (void)app->handle().build_window(options);
  }

  webview::InvokeRequest request(std::string command, Value args, std::string label,
                                 std::shared_ptr<std::promise<Answer>> promise) {
    // The resolver shares the promise, which keeps it alive when the answer comes after send has
    // returned. A promise takes one value only; set_value throws on a second one.
    webview::Resolver resolver([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
    return webview::InvokeRequest{std::move(command), std::move(args), std::move(label), std::move(resolver),
                                  app->handle()};
  }

  // On the loop thread: `before` (when given) is dispatched first, untimed,
  // then the command, timed.
  struct Command {
    std::string name, window;
    Value args;
  };
  // Dispatches the command on the loop thread and returns its hold with the futures of the
  // answers. The first future is empty when nothing was sent ahead.
  std::pair<std::optional<std::future<Answer>>, Sent> send(const Command& command, const Command* before) {
    auto first = std::make_shared<std::promise<Answer>>();
    auto second = std::make_shared<std::promise<Answer>>();
    std::optional<std::future<Answer>> first_answer;
    if (before) first_answer = first->get_future();
    Sent sent;
    sent.answer = second->get_future();
    // Both dispatches sit in one task, so the loop does nothing else between them and the earlier
    // command gets as little head start on the worker as possible. The lambda may use locals by
    // reference because its result is read here before the function goes on.
    auto held = app->handle().call_on_ui_thread([&] {
      if (before && !window::invoke_dispatch(request(before->name, before->args, before->window, first), *env)) {
        std::abort();
      }
      // The clock starts before the request is made, so copying the arguments counts towards the
      // hold.
      const auto from = Steady::now();
      if (!window::invoke_dispatch(request(command.name, command.args, command.window, second), *env)) std::abort();
      return ms_since(from);
    });
    if (!held) std::abort();
    sent.hold_ms = *held;
    return {std::move(first_answer), std::move(sent)};
  }
};

// Gives up after five minutes and names the command, so that one which never answers can't hang
// the whole run. The precision in the format is needed because a string_view needn't end in a zero
// byte.
Answer wait(std::future<Answer>& answer, std::string_view command) {
  if (answer.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
    std::fprintf(stderr, "%.*s: no answer\n", static_cast<int>(command.size()), command.data());
    std::abort();
  }
  return answer.get();
}

// ---- The rows -------------------------------------------------------------------

struct Row {
  // A view, so it must point at text that outlives the rows; the table below uses string literals.
  std::string_view command;
  // The command of round `round`: its window and arguments.
  std::function<World::Command(const Library&, int round)> make;
};

World::Command on(std::string name, std::string window, Value args = Value::object()) {
  return {std::move(name), std::move(window), std::move(args)};
}

// Builds the row of each command by name. Where a row uses r % 2, the value flips between one
// round alone and the next, so the command has a real change to write and can't get away with
// finding things as they are.
std::vector<Row> rows() {
  using L = const Library&;
  // Persons other than the card's and the rename's, in many calls each.
  static constexpr int kForgotten[] = {2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 17};
  const std::string date = "Mar 5, 2026 at 9:00";
  return {
      {"acknowledgements", [](L, int) { return on("acknowledgements", "main"); }},
      {"agents", [](L, int) { return on("agents", "main"); }},
      {"apply_app_update", [](L, int) { return on("apply_app_update", "main"); }},
      {"ask_call",
       [](L l, int) {
         return on("ask_call", "notes", {{"id", l.call}, {"recipe", "ask"}, {"question", "budget?"}});
       }},
      {"call",
       [](L l, int) {
         return on("call", "notes", {{"id", l.call}});
       }},
      {"call_agents_out",
       [](L l, int r) {
         return on("call_agents_out", "notes", {{"id", l.call}, {"out", r % 2 == 0}});
       }},
      {"call_audio",
       [](L l, int) {
         return on("call_audio", "notes", {{"id", l.call}});
       }},
      {"calls", [](L, int) { return on("calls", "notes"); }},
      {"calls_change",
       [](L, int r) {
         return on("calls_change", "main",
                   {{"change", Value::parse(r % 2 ? R"({"change":"start","start":"always"})"
                                                  : R"({"change":"start","start":"ask"})")}});
       }},
      {"calls_pane", [](L, int) { return on("calls_pane", "main"); }},
      {"check_for_updates", [](L, int) { return on("check_for_updates", "main"); }},
      {"connect",
       [](L, int r) {
         // The round is part of the name, so that rounds add agents under different names.
         return on("connect", "main",
                   {{"name", fmt::format("Agent {}", r)}, {"preset", "notes"}, {"since", "now"}, {"lasts", "days30"}});
       }},
      {"connect_name",
       [](L, int) {
         return on("connect_name", "main", {{"typed", "Agent"}});
       }},
      {"connect_sheet", [](L, int) { return on("connect_sheet", "main"); }},
      {"copy",
       [](L, int) {
         return on("copy", "notes", {{"text", "budget"}});
       }},
      {"copy_report", [](L, int) { return on("copy_report", "main"); }},
      {"delete_call",
       [](L l, int r) {
         // Counts back from the last call, so rounds don't delete the same one: of 1,000 calls,
         // round 0 takes number 999 and round 10, the highest round, number 989.
         return on("delete_call", "notes", {{"id", bench::synthetic_library_call_id(l.shape, l.shape.calls - 1 - r)}});
       }},
      {"delete_notes_model",
       [](L, int) {
         return on("delete_notes_model", "main", {{"id", "notes-medium"}});
       }},
      {"devices_add_code", [](L, int) { return on("devices_add_code", "main"); }},
      {"devices_pane", [](L, int) { return on("devices_pane", "main"); }},
      {"devices_remove",
       [](L, int) {
         return on("devices_remove", "main", {{"device", std::string(64, 'a')}});
       }},
      {"devices_set_voices",
       [](L, int r) {
         return on("devices_set_voices", "main", {{"on", r % 2 == 0}});
       }},
      {"dismiss_upgrade_banner", [](L, int) { return on("dismiss_upgrade_banner", "notes"); }},
      {"export_all_to_folder", [](L, int) { return on("export_all_to_folder", "main"); }},
      {"finish_welcome", [](L, int) { return on("finish_welcome", "welcome"); }},
      {"fit",
       [](L, int) {
         return on("fit", "main", {{"height", 400}});
       }},
      {"forget_person",
       [](L, int r) {
         // The rounds go from 0 to 10 and the list has 12 entries, so different rounds pick
         // different people; the remainder only guards the bounds. The list has no multiple of 4,
         // which leaves the people of the remove_link row alone.
         return on("forget_person", "notes", {{"id", bench::library_person_id(kForgotten[r % std::size(kForgotten)])}});
       }},
      {"general_pane", [](L, int) { return on("general_pane", "main"); }},
      {"import_recording", [](L, int) { return on("import_recording", "notes"); }},
      {"leave_out",
       [](L l, int r) {
         return on("leave_out", "notes", {{"id", l.call}, {"out", r % 2 == 0}});
       }},
      {"log", [](L, int) { return on("log", "main"); }},
      {"memory_change",
       [](L, int r) {
         return on(
             "memory_change", "main",
             {{"change", Value::parse(r % 2 ? R"({"change":"resume"})" : R"({"change":"pause","pause":"hour"})")}});
       }},
      {"memory_pane", [](L, int) { return on("memory_pane", "main"); }},
      {"name_voice",
       [](L l, int r) {
         return on("name_voice", "notes",
                   {{"id", l.call}, {"label", "Speaker 1"}, {"name", bench::library_person_name(20 + r % 2)}});
       }},
      {"notes_change",
       [](L, int r) {
         // Doubled braces are fmt's way to write a single one: round 3 gives
         // {"kind":"yourName","name":"Me 3"}.
         return on("notes_change", "main",
                   {{"change", Value::parse(fmt::format(R"({{"kind":"yourName","name":"Me {}"}})", r))}});
       }},
      {"notes_markdown",
       [](L l, int) {
         return on("notes_markdown", "notes", {{"id", l.call}});
       }},
      {"notes_pane", [](L, int) { return on("notes_pane", "main"); }},
      {"notes_try_again", [](L, int) { return on("notes_try_again", "main"); }},
      {"open_link",
       [](L, int) {
         return on("open_link", "notes", {{"url", "https://t.me/person0"}});
       }},
      {"open_mic_settings", [](L, int) { return on("open_mic_settings", "main"); }},
      {"open_settings", [](L, int) { return on("open_settings", "welcome"); }},
      {"open_settings_tab",
       [](L, int) {
         return on("open_settings_tab", "notes", {{"tab", "memory"}});
       }},
      {"pause",
       [](L, int r) {
         return on("pause", "main", {{"choice", r % 2 ? "resume" : "hour"}});
       }},
      {"people", [](L, int) { return on("people", "notes"); }},
      {"person",
       [](L l, int) {
         return on("person", "notes", {{"id", l.person}, {"from", l.from_call}});
       }},
      {"pick_tab",
       [](L, int) {
         return on("pick_tab", "main", {{"key", "memory"}});
       }},
      {"print_sheet",
       [](L l, int) {
         return on("print_sheet", "notes", {{"id", l.call}, {"transcript", true}});
       }},
      {"remove_link",
       [](L l, int r) {
         // A link can be removed only once, so the person moves on with the round: round 0 takes
         // person 4, round 1 person 8 and round 10 person 44.
         const int p = 4 * (r + 1);
         return on("remove_link", "notes",
                   {{"id", bench::library_person_id(p)},
                    {"url", fmt::format("https://t.me/person{}", p)},
                    {"from", l.from_call}});
       }},
      {"rename_person",
       [](L l, int r) {
         // Even rounds set the new name and odd rounds put the generated one back, so neighbouring
         // rounds alone both rename.
         return on("rename_person", "notes",
                   {{"id", bench::library_person_id(1)},
                    {"name", r % 2 ? bench::library_person_name(1) : "Bo Renamed"},
                    {"from", l.from_call}});
       }},
      {"retry_voice_models", [](L, int) { return on("retry_voice_models", "main"); }},
      {"revoke",
       [](L, int) {
         return on("revoke", "main", {{"id", "g_nothing"}});
       }},
      {"rewrite_notes",
       [](L l, int) {
         return on("rewrite_notes", "notes", {{"id", l.call}, {"template", "auto"}});
       }},
      {"save_notes_edit",
       [](L l, int r) {
         // The round in the heading makes the saved text differ from the last one.
         return on("save_notes_edit", "notes",
                   {{"id", l.call}, {"markdown", fmt::format("# Budget review {}\n\n- the numbers\n", r)}});
       }},
      {"save_pdf",
       [](L l, int) {
         return on("save_pdf", "notes", {{"id", l.call}});
       }},
      {"save_scratchpad",
       [](L l, int r) {
         return on("save_scratchpad", "notes", {{"id", l.call}, {"text", fmt::format("note {}", r)}});
       }},
      {"save_share",
       [date](L l, int) {
         // The date is captured by value, because the row is called after rows() has returned and
         // its local is gone.
         return on("save_share", "notes", {{"id", l.call}, {"date", date}, {"transcript", true}});
       }},
      {"search",
       [](L, int) {
         return on("search", "notes", {{"text", "budget"}});
       }},
      {"send_notes",
       [date](L l, int) {
         return on("send_notes", "notes",
                   {{"id", l.person},
                    {"url", "mailto:" + bench::library_person_email(0)},
                    {"from", l.from_call},
                    {"date", date}});
       }},
      {"send_share",
       [date](L l, int) {
         return on("send_share", "notes", {{"id", l.call}, {"date", date}, {"index", 0}});
       }},
      {"set_agents_out",
       [](L l, int r) {
         return on("set_agents_out", "notes", {{"id", l.person}, {"out", r % 2 == 0}, {"from", l.from_call}});
       }},
      {"set_calendar_ics",
       [](L l, int) {
         return on("set_calendar_ics", "main", {{"source", l.calendar.string()}});
       }},
      {"set_diagnostics",
       [](L, int r) {
         return on("set_diagnostics", "main", {{"on", r % 2 == 0}});
       }},
      {"set_export_folder",
       [](L l, int) {
         return on("set_export_folder", "main", {{"folder", l.exports.string()}});
       }},
      {"set_login",
       [](L, int) {
         return on("set_login", "main", {{"on", false}});
       }},
      {"set_on",
       [](L, int r) {
         return on("set_on", "main", {{"on", r % 2 == 0}});
       }},
      {"set_sound",
       [](L, int r) {
         return on("set_sound", "main", {{"on", r % 2 == 0}});
       }},
      {"set_updates",
       [](L, int r) {
         return on("set_updates", "main", {{"on", r % 2 == 0}});
       }},
      {"set_welcome_name",
       [](L, int) {
         return on("set_welcome_name", "welcome", {{"name", "Sam"}});
       }},
      {"share_file",
       [date](L l, int) {
         return on("share_file", "notes", {{"id", l.call}, {"date", date}, {"transcript", true}, {"pdf", false}});
       }},
      {"share_text",
       [date](L l, int) {
         return on("share_text", "notes", {{"id", l.call}, {"date", date}, {"chat", true}});
       }},
      {"show_people", [](L, int) { return on("show_people", "main"); }},
      {"tabs", [](L, int) { return on("tabs", "main"); }},
      {"tick_step",
       [](L l, int) {
         return on("tick_step", "notes", {{"id", l.call}, {"index", 0}});
       }},
      {"try_again",
       [](L l, int) {
         return on("try_again", "notes", {{"id", l.call}});
       }},
      {"unpause", [](L, int) { return on("unpause", "main"); }},
      {"upcoming_briefs",
       [](L, int) {
         // Ten hours ahead, wide enough to take in the twelve generated meetings.
         return on("upcoming_briefs", "main", {{"horizonMinutes", 600}});
       }},
      {"welcome_status", [](L, int) { return on("welcome_status", "welcome"); }},
  };
}

// ---- The table ------------------------------------------------------------------

struct Holds {
  std::vector<double> ms;
  // Sorts a copy, so the holds keep the order they were measured in. Both round counts are odd, so
  // the element at size / 2 is the true middle: index 2 of 5, or index 1 of 3.
  double median() const {
    if (ms.empty()) return 0;
    auto sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  // Zero without samples, so a scenario that wasn't run can't flag a command.
  double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

struct Line {
  // The last three stay empty for commands that don't touch the library, and print as "-".
  Holds alone, behind_people, behind_calls, behind_build;
  std::string refused;  // the first refusal's text, shortened
};

// The mark follows the longest hold and not the median: holds of 1.5, 20 and 2 ms print as "2.00 /
// 20.00 !". A hold of exactly 16 ms isn't marked.
std::string cell(const Holds& holds) {
  if (holds.ms.empty()) return "-";
  const bool over = holds.max() > kFrameMs;
  return fmt::format("{:.2f} / {:.2f}{}", holds.median(), holds.max(), over ? " !" : "");
}

void BM_CommandHold(benchmark::State& state) {
  // Prepared before the benchmark's loop, so writing and copying the library isn't in its time.
  const Library lib = library(static_cast<int>(state.range(0)));
  const auto all = rows();
  // Holds pointers into `all`, which therefore has to stay unchanged while the map is in use.
  std::map<std::string_view, const Row*> by_name;
  for (const auto& row : all) by_name.emplace(row.command, &row);
  for (const auto& command : window::command_table) {
    if (!by_name.contains(command.name)) {
      std::fprintf(stderr, "command `%.*s` has no row\n", static_cast<int>(command.name.size()), command.name.data());
      std::abort();
    }
  }
  // A std::map, whose references survive inserts: `run` gets a reference into one of these lines
  // and looks lines up again while it holds it.
  std::map<std::string_view, Line> lines;
  int over = 0;
  for (auto _ : state) {
    World world(lib);
    const World::Command people = on("people", "notes");
    const World::Command calls = on("calls", "notes");
    // Measures one command from start to finish: windows open, arguments made outside the timed
    // part, command sent, answers awaited, worker drained. Without the drain, work left from one
    // command would slow the next and spoil the figures that are meant for an idle worker.
    auto run = [&](const window::CommandRow& row, int round, const World::Command* before, Holds& into) {
      for (const char* label : {"main", "notes", "welcome"}) world.ensure_window(label);
      auto command = by_name.at(row.name)->make(lib, round);
      auto [first, sent] = world.send(command, before);
      into.ms.push_back(sent.hold_ms);
      if (first) (void)wait(*first, before->name);
      const auto answer = wait(sent.answer, row.name);
      auto& line = lines[row.name];
      // A refusal doesn't stop the run, but its time is that of a refusal and not of the real
      // work, so the first text is kept for the last column.
      if (!answer.ok && line.refused.empty()) line.refused = answer.json.substr(0, 60);
      world.env->worker->wait_idle();
      // A window that closes after its answer (the welcome's) closes from a
      // task queued behind a task: two round trips, so that it is gone
      // before the next command opens it again.
      for (int trip = 0; trip < 2; ++trip) (void)world.app->handle().call_on_ui_thread([] {});
    };
    // Goes through the whole table once a round, so a command's five samples are spread over the
    // run and see the changes other commands made in between.
    for (int round = 0; round < kRoundsAlone; ++round) {
      for (const auto& row : window::command_table) run(row, round, nullptr, lines[row.name].alone);
    }
    for (int round = 0; round < kRoundsBehind; ++round) {
      for (std::size_t i = 0; i < window::command_table.size(); ++i) {
        const auto& row = window::command_table[i];
        if (!window::touches_library(i)) continue;
        // Round numbers go on after the 0 to 4 used alone: the first pass sends 5 behind people
        // and 6 behind calls, the last 9 and 10. Rows that pick a call or person by round
        // therefore reach fresh ones here.
        run(row, kRoundsAlone + 2 * round, &people, lines[row.name].behind_people);
        run(row, kRoundsAlone + 2 * round + 1, &calls, lines[row.name].behind_calls);
        // A rebuild that runs: the build lock held from another thread.
        std::promise<void> locked;
        std::thread builder([&] {
          const std::lock_guard hold(*world.build);
          locked.set_value();
          std::this_thread::sleep_for(std::chrono::milliseconds(kBuildMs));
        });
        // Waits until the other thread has the lock; otherwise the command could get in first and
        // be timed without any build in its way.
        locked.get_future().wait();
        // The run waits for the answer too, so a command whose worker part needs the lock takes
        // the rest of the build, but only its time on the loop thread goes into the column.
        run(row, kRoundsAlone + 2 * round, nullptr, lines[row.name].behind_build);
        builder.join();
      }
    }
  }
  std::printf("\n%-24s %-7s %-18s %-18s %-18s %-18s %s\n", "command", "kind", "alone ms (med/max)", "behind people",
              "behind calls", "behind a build", "refused (as the bench sends it)");
  for (const auto& row : window::command_table) {
    const auto& line = lines[row.name];
    const bool flagged = line.alone.max() > kFrameMs || line.behind_people.max() > kFrameMs ||
                         line.behind_calls.max() > kFrameMs || line.behind_build.max() > kFrameMs;
    // Adds one per command however many of its scenarios were over, since a bool counts as 0 or 1.
    over += flagged;
    const auto kind = window::command_kind_text(row.kind);
    std::printf("%-24.*s %-7.*s %-18s %-18s %-18s %-18s %s\n", static_cast<int>(row.name.size()), row.name.data(),
                static_cast<int>(kind.size()), kind.data(), cell(line.alone).c_str(), cell(line.behind_people).c_str(),
                cell(line.behind_calls).c_str(), cell(line.behind_build).c_str(), line.refused.c_str());
  }
  std::printf("commands over a frame (%.0f ms) in some scenario: %d\n\n", kFrameMs, over);
  state.counters["over_frame"] = over;
}

// One iteration already holds the rounds of each scenario, and they change the library, so the
// framework mustn't repeat it at will. The time it reports covers the entire run, set-up of the
// World included; the figures to read are in the printed table and the over_frame counter.
BENCHMARK(BM_CommandHold)
    ->Arg(1000)
    ->Arg(5000)
    ->ArgNames({"calls"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
