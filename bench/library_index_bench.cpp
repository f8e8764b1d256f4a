// The memory index and the command worker over generated libraries of
// one-hour calls with 200 people and natural-frequency transcripts
// (synthetic_library.hpp), each figure beside its floor in the same run:
//
// - BM_SearchBesideBareQuery: the `search` command through the headless
//   framework's bridge, 100 queries of one to three words drawn from the
//   vocabulary's frequency curve, each beside the bare FTS5 query of the
//   same tokens (ranked rowids, LIMIT 80) on the same index; medians and
//   99th percentiles, and the median of the per-query ratios. Target:
//   median 1.3x, p99 1.5x.
// - BM_BuildBesideFullText: a full build of a missing index beside the
//   bare full-text inserts of the same passages (records read beforehand)
//   into a bare FTS5 table of the same tokenizer, with FTS5's defaults (the
//   pairs), and (three more after them) of the passages cut beforehand with
//   the build's own full-text settings and batches. Target: 3 s at 1,000.
// - BM_HoldOfTheUserInterface: how long the dispatcher keeps the
//   user-interface thread for `calls`, `people`, `person` (plain and from a
//   call), `search` and the first memory command on a missing index, with
//   the command worker as the program runs, beside the time to the answer
//   (which is what the thread was held for when they ran there). Target:
//   16 ms, one frame.
// - BM_TypedBesideBareQuery: the same beside-the-bare-query timing for the
//   texts a user sends while typing (every prefix of a common, a middling
//   and a rare word, and two two-word texts), one benchmark per text, all
//   at 1,000 calls, then at 5,000.
// - BM_ReadingAHitCall: one hit call's record (the library's first) parsed
//   as the search reads it: every turn without word timings, the turns of
//   one window only, and no turn built (the strict check alone).
//
// Libraries are written once per run into a temporary folder, or, when
// YOLT_BENCH_LIBRARIES names a folder, into `index<calls>` there and reused.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bare_full_text.hpp"
#include "headless_notes.hpp"
#include "memory/index_internal.hpp"
#include "paired_timing.hpp"
#include "percentiles.hpp"
#include "synthetic_library.hpp"
#include "yolt/core/record/call_labels.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/core/memory/index.hpp"
#include "yolt/core/memory/index_reindex.hpp"
#include "yolt/core/memory/index_search.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/webview/app.hpp"
#include "yolt/webview/headless.hpp"
#include "yolt/window/commands/command_worker.hpp"
#include "yolt/window/startup/services.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace {

using namespace yolt;
using Steady = std::chrono::steady_clock;

double ms_since(Steady::time_point from) {
  return std::chrono::duration<double, std::milli>(Steady::now() - from).count();
}

using yolt::bench::percentiles;

// ---- Libraries ------------------------------------------------------------

struct Library {
  Path home;
  std::string person;     // the person in the most calls
  std::string from_call;  // one of their calls
};

const Library& library(int calls) {
  static platform::TempFolder scratch;
  static std::map<int, Library> made;
  if (auto found = made.find(calls); found != made.end()) return found->second;
  const auto kept = platform::process_environment().get("YOLT_BENCH_LIBRARIES");
  const Path root = kept && !kept->empty() ? Path(*kept) : scratch.path();
  const bench::LibraryShape shape{.calls = calls};
  const Path home = root / ("index" + std::to_string(calls));
  if (!platform::size_of_file(home / ".bench-complete")) {
    (void)bench::write_synthetic_library(home, shape);
    auto index = ensure_memory_index(home, default_call_labels());
    if (!index || !reindex_meetings(*index, 1.9e9) || !checkpoint_index(*index)) std::abort();
    if (!platform::write_whole_file(home / ".bench-complete", "")) std::abort();
  }
  Library lib{home, bench::library_person_id(0), {}};
  for (int i = 0; i < calls && lib.from_call.empty(); ++i) {
    const auto call = bench::synthetic_library_call(shape, i);
    for (const auto& voice : call.voices.value_or(std::vector<Voice>{})) {
      if (voice.person == lib.person && !call.left_out.value_or(false)) lib.from_call = call.id;
    }
  }
  return made.emplace(calls, std::move(lib)).first->second;
}

// ---- The framework over a library, its dispatcher timed ----------------------

struct World {
  std::shared_ptr<window::CommandEnv> env;
  std::mutex mutex;
  double last_hold_ms = 0;  // of the latest request, on the user-interface thread
  bench::HeadlessNotes notes;

  World(const Path& home, bool worker)
      : env(env_with(worker)),
        notes(
            home,
            [this](webview::InvokeRequest request) {
              const auto from = Steady::now();
              const bool handled = window::invoke_dispatch(std::move(request), *env);
              const double held = ms_since(from);
              const std::lock_guard lock(mutex);
              last_hold_ms = held;
              return handled;
            },
            std::make_shared<std::mutex>()) {}

  static std::shared_ptr<window::CommandEnv> env_with(bool worker) {
    auto env = std::make_shared<window::CommandEnv>();
    if (worker) env->worker = std::make_shared<window::CommandWorker>();
    return env;
  }

  struct Timed {
    double hold_ms = 0;
    double answer_ms = 0;
  };
  Timed run(std::string_view command, json::Value args) {
    const auto from = Steady::now();
    notes.run(command, std::move(args));
    const double answered = ms_since(from);
    const std::lock_guard lock(mutex);
    return {last_hold_ms, answered};
  }
};

// ---- Search -------------------------------------------------------------------

// One to three words each: most from the common head of the curve, some
// from its tail, as people search.
std::vector<std::string> queries() {
  bench::SyntheticRandom random(11);
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) texts.push_back(bench::natural_words(random, random.between(1, 3)));
  return texts;
}

// The search's ranked rowids, as the command's first statement asks for
// them; and, for the typed texts, two parts of it.
constexpr std::string_view kBareRanked =
    "SELECT rowid FROM passages WHERE passages MATCH ? ORDER BY bm25(passages) LIMIT ?";
constexpr std::string_view kMatchCount = "SELECT count(*) FROM passages WHERE passages MATCH ?";
constexpr std::string_view kMatchUnranked = "SELECT rowid FROM passages WHERE passages MATCH ?";

// The rows the statement gave.
std::size_t bare_query(MemoryIndex& index, const std::string& text, std::string_view statement = kBareRanked) {
  auto locked = index.lock();
  auto s = locked->cached(statement);
  const auto tokens = search_tokens(text);
  if (!s || !tokens) std::abort();
  if (statement == kBareRanked ? !(*s)->bind_all(*tokens, kSearchPassageLimit) : !(*s)->bind_all(*tokens)) {
    std::abort();
  }
  std::size_t rows = 0;
  while ((*s)->step().value_or(false)) ++rows;
  return rows;
}

// The command's and the bare query's times of each text, side by side.
struct BesideBare {
  std::vector<double> ours, bare;

  // `text` as the `search` command through the bridge and as its bare
  // ranked query, turn about: `command_first` says which goes first.
  void run(World& world, MemoryIndex& index, const std::string& text, bool command_first) {
    double a = 0, b = 0;
    auto search = [&] { a = world.run("search", {{"text", text}}).answer_ms; };
    auto floor = [&] {
      const auto from = Steady::now();
      bare_query(index, text);
      b = ms_since(from);
    };
    if (command_first) {
      search();
      floor();
    } else {
      floor();
      search();
    }
    ours.push_back(a);
    bare.push_back(b);
  }

  // Medians and 99th percentiles of both, and the median of each text's
  // command beside its own bare query, run next to it: less swayed by the
  // load of a shared machine than the two medians apart.
  void count(benchmark::State& state) const {
    yolt::bench::count_beside_bare(state, ours, bare);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / bare[i]);
    state.counters["paired_median_x"] = percentiles(ratios).median;
  }
};

void BM_SearchBesideBareQuery(benchmark::State& state) {
  const Library& lib = library(static_cast<int>(state.range(0)));
  World world(lib.home, false);
  auto index = ensure_memory_index(lib.home, default_call_labels());
  if (!index) std::abort();
  const auto texts = queries();
  BesideBare timed;
  bool ours_first = true;
  for (auto _ : state) {
    for (const auto& text : texts) {
      timed.run(world, *index, text, ours_first);
      ours_first = !ours_first;
    }
  }
  // Where the command's time above the bare query goes, each part alone:
  // the check that the index is in line with the calls (opening it and
  // reindex_meetings over unchanged calls, as every memory command does),
  // and the search without reading the hit calls' records (so no hit is
  // placed in its turn); and the search itself beside the same search
  // reading every turn of each hit call (the reading it had before it built
  // only the hit windows' turns), each without the command around it; and
  // the search on a connection just opened, as the command's is (its
  // statement and page caches empty; the opening not timed).
  std::vector<double> in_line, unread, whole_reads, hit_windows, fresh_connection;
  for (const auto& text : texts) {
    auto from = Steady::now();
    {
      auto checked = ensure_memory_index(lib.home, default_call_labels());
      if (!checked || !reindex_meetings(*checked, 1.9e9)) std::abort();
    }
    in_line.push_back(ms_since(from));
    from = Steady::now();
    benchmark::DoNotOptimize(search_passages_reading(
        *index, text, kSearchPassageLimit, [](const Path&, std::string_view) { return std::optional<Meeting>(); }));
    unread.push_back(ms_since(from));
    from = Steady::now();
    benchmark::DoNotOptimize(
        search_passages_reading(*index, text, kSearchPassageLimit, load_meeting_without_word_timings));
    whole_reads.push_back(ms_since(from));
    from = Steady::now();
    benchmark::DoNotOptimize(search_passages(*index, text, kSearchPassageLimit));
    hit_windows.push_back(ms_since(from));
    auto fresh = ensure_memory_index(lib.home, default_call_labels());
    if (!fresh) std::abort();
    from = Steady::now();
    benchmark::DoNotOptimize(search_passages(*fresh, text, kSearchPassageLimit));
    fresh_connection.push_back(ms_since(from));
  }
  state.counters["in_line_median_ms"] = percentiles(in_line).median;
  state.counters["unread_median_ms"] = percentiles(unread).median;
  state.counters["whole_reads_median_ms"] = percentiles(whole_reads).median;
  state.counters["hit_windows_median_ms"] = percentiles(hit_windows).median;
  state.counters["fresh_connection_median_ms"] = percentiles(fresh_connection).median;
  timed.count(state);
}

// The texts a user sends while typing a word, each prefix of it from one
// letter to the whole word (the page sends a search at every keystroke,
// and the last word is always a prefix): a very common word, a middling
// one and a rare one of the generated vocabulary, and two two-word texts
// as they stand when the second word is begun. A short prefix matches
// thousands of terms, which FTS5 merges for the bare query too.
std::vector<std::string> typed_texts() {
  std::vector<std::string> texts;
  for (const std::string word : {"the", "budget", "lodorhal"}) {
    for (std::size_t n = 1; n <= word.size(); ++n) texts.push_back(word.substr(0, n));
  }
  texts.push_back("the b");
  texts.push_back("we ne");
  return texts;
}

// Rounds of each typed text: the bare query of a one-letter prefix takes
// seconds at 5,000 calls. The p99 of so few is their slowest.
constexpr int kTypedRounds = 9;

// One typed text as the `search` command through the bridge, beside its
// own bare ranked query (search_tokens's MATCH text, bm25, LIMIT 80), turn
// about; counters as BM_SearchBesideBareQuery's.
void BM_TypedBesideBareQuery(benchmark::State& state, const std::string& text) {
  const Library& lib = library(static_cast<int>(state.range(0)));
  World world(lib.home, false);
  auto index = ensure_memory_index(lib.home, default_call_labels());
  if (!index) std::abort();
  BesideBare timed;
  for (auto _ : state) {
    for (int round = 0; round < kTypedRounds; ++round) timed.run(world, *index, text, round % 2 == 0);
  }
  // Where the command's time above its bare query goes: search_passages
  // alone (no command around it, no index check), and the same without
  // the reads that place hits in their turns. And where the bare query's
  // own goes: FTS5 merging the matches of every term of the prefix (a count
  // of the matching passages), and their rowids unranked (`matches`, how
  // many).
  std::vector<double> passages, unread, merged, unranked;
  std::size_t matches = 0;
  for (int round = 0; round < kTypedRounds; ++round) {
    auto from = Steady::now();
    bare_query(*index, text, kMatchCount);
    merged.push_back(ms_since(from));
    from = Steady::now();
    matches = bare_query(*index, text, kMatchUnranked);
    unranked.push_back(ms_since(from));
    from = Steady::now();
    benchmark::DoNotOptimize(search_passages(*index, text, kSearchPassageLimit));
    passages.push_back(ms_since(from));
    from = Steady::now();
    benchmark::DoNotOptimize(search_passages_reading(
        *index, text, kSearchPassageLimit, [](const Path&, std::string_view) { return std::optional<Meeting>(); }));
    unread.push_back(ms_since(from));
  }
  state.counters["passages_median_ms"] = percentiles(passages).median;
  state.counters["unread_median_ms"] = percentiles(unread).median;
  state.counters["merge_median_ms"] = percentiles(merged).median;
  state.counters["unranked_median_ms"] = percentiles(unranked).median;
  state.counters["matches"] = static_cast<double>(matches);
  // The letters of the prefix typed so far (the last word).
  const std::size_t space = text.rfind(' ');
  state.counters["letters"] = static_cast<double>(text.size() - (space == std::string::npos ? 0 : space + 1));
  timed.count(state);
}

// One hit call's record (the library's first, a one-hour call) parsed as
// the search reads it: 0, every turn built without word timings; 1, only
// the turns of one window a minute in (as a hit window is read); 2, no turn
// built (the strict check alone, the floor of any reading of the record).
void BM_ReadingAHitCall(benchmark::State& state) {
  const Library& lib = library(1000);
  const auto ids = list_meeting_ids(lib.home);
  if (ids.empty()) std::abort();
  const auto bytes = read_meeting_record(lib.home, ids.front());
  if (!bytes) std::abort();
  for (auto _ : state) {
    json::Result<Meeting> read;
    switch (state.range(0)) {
      case 0: read = parse_meeting_without_word_timings(*bytes); break;
      case 1:
        read = parse_meeting_with_turns_where(*bytes,
                                              [](std::size_t, double start) { return start >= 60 && start < 120; });
        break;
      default: read = parse_meeting_without_turns(*bytes); break;
    }
    if (!read) std::abort();
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes->size()));
}

// ---- Full build ---------------------------------------------------------------

void BM_BuildBesideFullText(benchmark::State& state) {
  const Library& lib = library(static_cast<int>(state.range(0)));
  // A copy of the library's calls without its index, built again and again.
  const Path home = lib.home.parent_path() / (lib.home.filename().string() + "-build");
  if (!std::filesystem::exists(home)) {
    std::filesystem::create_directories(home);
    std::filesystem::copy(lib.home / "Meetings", home / "Meetings", std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(lib.home / "people.json", home / "people.json");
  }
  std::vector<Meeting> calls;
  {
    auto listing = platform::FolderListing::open(home / "Meetings");
    while (listing) {
      auto name = next_entry_name(*listing);
      if (!name) break;
      auto call = load_meeting_without_word_timings(home, *name);
      if (call && !call->left_out.value_or(false)) calls.push_back(std::move(*call));
    }
  }
  const Path bare = home / "bare.sqlite";
  bench::run_paired(
      state,
      [&] {
        delete_memory_index(home);
        auto index = ensure_memory_index(home, default_call_labels());
        if (!index || !reindex_meetings(*index, 1.9e9) || !checkpoint_index(*index)) std::abort();
      },
      [&] { bench::insert_into_bare_full_text(bare, calls); });
  // The floor under the build's writing thread (its inserts, without the
  // checkpoints the build runs beside them), after the pairs.
  bench::CutCalls cut;
  for (const auto& call : calls) cut.emplace_back(call.id, meeting_passages(call, kPassageWindowSeconds));
  std::vector<double> tuned;
  for (int i = 0; i < 3; ++i) {
    const auto from = Steady::now();
    auto db = bench::insert_cut_into_bare_full_text(bare, cut);
    tuned.push_back(ms_since(from));
  }
  state.counters["peer_tuned_us"] = percentiles(tuned).median * 1000;
}

// ---- The user-interface thread ----------------------------------------------

enum Command { kCalls, kPeople, kPersonFromCall, kPerson, kSearch, kFirstMemoryCommand };

void BM_HoldOfTheUserInterface(benchmark::State& state) {
  const auto command = static_cast<Command>(state.range(0));
  const Library& lib = library(static_cast<int>(state.range(1)));
  // The first memory command builds the index: on a copy of the library's
  // calls, so that the other figures keep theirs.
  Path home = lib.home;
  if (command == kFirstMemoryCommand) {
    home = lib.home.parent_path() / (lib.home.filename().string() + "-build");
    if (!std::filesystem::exists(home)) std::abort();  // BM_BuildBesideFullText made it
  }
  World world(home, true);
  std::vector<double> holds, answers;
  for (auto _ : state) {
    if (command == kFirstMemoryCommand) delete_memory_index(home);
    World::Timed timed;
    switch (command) {
      case kCalls: timed = world.run("calls", json::Value::object()); break;
      case kPeople: timed = world.run("people", json::Value::object()); break;
      case kPersonFromCall: timed = world.run("person", {{"id", lib.person}, {"from", lib.from_call}}); break;
      case kPerson: timed = world.run("person", {{"id", bench::library_person_id(150)}}); break;
      case kSearch:
      case kFirstMemoryCommand: timed = world.run("search", {{"text", "budget"}}); break;
    }
    holds.push_back(timed.hold_ms);
    answers.push_back(timed.answer_ms);
  }
  state.counters["hold_ms"] = percentiles(holds).median;
  state.counters["hold_max_ms"] = *std::max_element(holds.begin(), holds.end());
  state.counters["answer_ms"] = percentiles(answers).median;
  state.counters["frame_ms"] = 16;
}

BENCHMARK(BM_SearchBesideBareQuery)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Named by the text, a space written as "_"; all texts at 1,000 calls,
// then all at 5,000.
const bool typed_registered = [] {
  for (const int calls : {1000, 5000}) {
    for (const auto& text : typed_texts()) {
      std::string name = "BM_TypedBesideBareQuery/" + text;
      std::replace(name.begin(), name.end(), ' ', '_');
      benchmark::RegisterBenchmark(name.c_str(), BM_TypedBesideBareQuery, text)
          ->Arg(calls)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return true;
}();
BENCHMARK(BM_ReadingAHitCall)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildBesideFullText)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HoldOfTheUserInterface)
    ->ArgsProduct({{kCalls, kPeople, kPersonFromCall, kPerson, kSearch}, {1000, 5000}})
    ->ArgNames({"command", "calls"})
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HoldOfTheUserInterface)
    ->Args({kFirstMemoryCommand, 1000})
    ->ArgNames({"command", "calls"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
