// The memory index over synthetic libraries of 1,000 and 10,000 one-hour
// calls: a full rebuild (time and index size; at 1,000 also beside reading
// the same records), search_passages beside the bare full-text query of the
// same tokens on the same database (median and 99th percentile over 100
// queries of 1-3 words), reindex_meetings over the unchanged library, which
// reads no call's file beyond its stamp, and one changed call indexed again.
// Over short calls of 20 turns: 1,000 and 20,000 new calls brought in, and
// the unchanged check at 1,000 and 5,000 calls beside its floor
// (BM_UnchangedBesideListing: the folder listed and each record statted bare).
// The libraries are written once per size into a temporary folder.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "record/meeting_store_internal.hpp"
#include "bare_full_text.hpp"
#include "paired_timing.hpp"
#include "percentiles.hpp"
#include "synthetic_call.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/memory/index_reindex.hpp"
#include "yolt/core/memory/index_search.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using yolt::Path;

const yolt::platform::TempFolder& scratch() {
  static const yolt::platform::TempFolder folder;
  return folder;
}

// A library of `calls` calls of `turns` turns, written on first use.
const Path& library(int calls, int turns = 1500) {
  static std::map<std::pair<int, int>, Path> homes;
  if (auto found = homes.find({calls, turns}); found != homes.end()) return found->second;
  constexpr int kDistinct = 8;
  const std::string base_id = yolt::bench::synthetic_call(1, turns).id;
  std::vector<std::string> texts;
  for (int s = 0; s < kDistinct; ++s) {
    texts.push_back(yolt::bench::synthetic_call_json(static_cast<std::uint64_t>(s + 1), turns));
  }
  const Path home = scratch().path() / ("home" + std::to_string(calls) + "x" + std::to_string(turns));
  for (int i = 0; i < calls; ++i) {
    const std::string id = yolt::call_id_text(1714554000000 + std::int64_t{i} * 3'600'000, 0x0badf00du + i);
    std::string text = texts[static_cast<std::size_t>(i % kDistinct)];
    const std::size_t at = text.find("\"" + base_id + "\"");
    if (at == std::string::npos || id.size() != base_id.size()) std::abort();
    text.replace(at + 1, id.size(), id);
    const Path folder = yolt::meeting_folder(home, id);
    if (!yolt::create_folders(folder) || !yolt::platform::write_whole_file(folder / "meeting.json", text)) std::abort();
  }
  return homes.emplace(std::pair(calls, turns), home).first->second;
}

double now_seconds() { return 1714600000; }

template <class Run>
double time_ms(Run run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::int64_t index_size(const Path& home) {
  std::int64_t size = 0;
  for (std::string suffix : {"", "-wal"}) {
    size += static_cast<std::int64_t>(
        yolt::platform::size_of_file(yolt::memory_index_path(home).string() + suffix).value_or(0));
  }
  return size;
}

yolt::MemoryIndex built(const Path& home) {
  auto index = yolt::ensure_memory_index(home, yolt::default_call_labels());
  if (!index || !yolt::reindex_meetings(*index, now_seconds())) std::abort();
  return std::move(*index);
}

// The floor of a build: every call's record read as indexing reads it.
void read_every_call(const Path& home) {
  auto listing = yolt::platform::FolderListing::open(home / "Meetings");
  if (!listing) std::abort();
  while (auto name = yolt::next_entry_name(*listing)) {
    auto call = yolt::load_meeting_without_word_timings(home, *name);
    if (!call) std::abort();
    benchmark::DoNotOptimize(call);
  }
}

// A full build from no index beside reading the same records, turn about
// (bench/paired_timing.hpp). The target: 3 s at 1,000 one-hour calls.
void BM_RebuildBesideReading(benchmark::State& state) {
  const Path& home = library(static_cast<int>(state.range(0)));
  yolt::bench::run_paired(
      state,
      [&] {
        yolt::delete_memory_index(home);
        auto index = built(home);
        if (!yolt::checkpoint_index(index)) std::abort();
      },
      [&] { read_every_call(home); });
}

// New calls brought into the index: a library of `n` short calls (20
// turns each, so that the index's own work per call stands out) and no
// index, indexed whole. Linear growth: 20,000 within 25x of 1,000, in the
// same run (`per_call_us` and, for 20,000, `x_of_1000`).
void BM_NewCalls(benchmark::State& state) {
  static double ms_of_1000 = 0, floor_of_1000 = 0;
  const int calls = static_cast<int>(state.range(0));
  const Path& home = library(calls, 20);
  std::vector<yolt::Meeting> records;
  {
    auto listing = yolt::platform::FolderListing::open(home / "Meetings");
    while (listing) {
      auto name = yolt::next_entry_name(*listing);
      if (!name) break;
      auto call = yolt::load_meeting_without_word_timings(home, *name);
      if (!call) std::abort();
      records.push_back(std::move(*call));
    }
  }
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  std::vector<double> ms, floor_ms;
  for (auto _ : state) {
    yolt::delete_memory_index(home);
    ms.push_back(time_ms([&] { benchmark::DoNotOptimize(built(home)); }));
    floor_ms.push_back(
        time_ms([&] { yolt::bench::insert_into_bare_full_text(scratch().path() / "bare.sqlite", records); }));
  }
  std::sort(ms.begin(), ms.end());
  std::sort(floor_ms.begin(), floor_ms.end());
  const double median = ms[ms.size() / 2], floor = floor_ms[floor_ms.size() / 2];
  if (calls == 1000) {
    ms_of_1000 = median;
    floor_of_1000 = floor;
  }
  state.counters["ms"] = median;
  state.counters["per_call_us"] = median * 1000 / calls;
  state.counters["bare_full_text_ms"] = floor;
  if (calls != 1000 && ms_of_1000 > 0) {
    state.counters["x_of_1000"] = median / ms_of_1000;
    state.counters["bare_x_of_1000"] = floor / floor_of_1000;
  }
}

void BM_Rebuild(benchmark::State& state) {
  const Path& home = library(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    yolt::delete_memory_index(home);
    state.ResumeTiming();
    auto index = built(home);
    if (!yolt::checkpoint_index(index)) std::abort();
  }
  state.counters["index_MB"] = static_cast<double>(index_size(home)) / 1e6;
}

std::vector<std::string> queries() {
  yolt::bench::SyntheticRandom random(7);
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) texts.push_back(yolt::bench::synthetic_words(random, random.between(1, 3)));
  return texts;
}

// Each query's search and its bare query run back to back, so that a
// busy machine weighs on both alike.
void BM_Search(benchmark::State& state) {
  const Path& home = library(static_cast<int>(state.range(0)));
  auto index = built(home);
  const auto texts = queries();
  std::vector<double> search, bare;
  for (auto _ : state) {
    for (const auto& text : texts) {
      search.push_back(time_ms([&] {
        auto hits = yolt::search_passages(index, text, yolt::kSearchPassageLimit);
        if (!hits) std::abort();
        benchmark::DoNotOptimize(hits);
      }));
      bare.push_back(time_ms([&] {
        auto locked = index.lock();
        auto s = locked->cached("SELECT rowid FROM passages WHERE passages MATCH ? ORDER BY bm25(passages) LIMIT ?");
        if (!s || !(*s)->bind_all(*yolt::search_tokens(text), yolt::kSearchPassageLimit)) std::abort();
        while ((*s)->step().value_or(false)) {
        }
      }));
    }
  }
  yolt::bench::count_beside_bare(state, search, bare);
}

void BM_ReindexUnchanged(benchmark::State& state) {
  const Path& home = library(static_cast<int>(state.range(0)));
  auto index = built(home);
  for (auto _ : state) {
    auto indexed = yolt::reindex_meetings(index, now_seconds());
    if (!indexed || *indexed != 0) std::abort();
  }
}

// The floor of the check before every memory command: the Meetings folder
// listed and each call's meeting.json statted from the open folder, on one
// thread, with nothing kept.
std::size_t list_and_stat(const Path& meetings) {
  DIR* dir = ::opendir(meetings.c_str());
  if (dir == nullptr) std::abort();
  const int fd = ::dirfd(dir);
  std::size_t statted = 0;
  char relative[512];
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::snprintf(relative, sizeof relative, "%s/meeting.json", entry->d_name);
    struct stat st;
    if (::fstatat(fd, relative, &st, 0) == 0) ++statted;
  }
  ::closedir(dir);
  return statted;
}

// reindex_meetings over an unchanged library (what every memory command
// does before it reads), on an open index, and the same with the opening,
// each beside the bare listing and stats, turn about.
void BM_UnchangedBesideListing(benchmark::State& state) {
  const int calls = static_cast<int>(state.range(0));
  const bool opening = state.range(1) != 0;
  const Path& home = library(calls, 20);
  std::optional<yolt::MemoryIndex> open;
  open.emplace(built(home));
  if (opening) open.reset();
  yolt::bench::run_paired(
      state,
      [&] {
        if (opening) {
          auto index = yolt::ensure_memory_index(home, yolt::default_call_labels());
          if (!index || *yolt::reindex_meetings(*index, now_seconds()) != 0) std::abort();
        } else if (*yolt::reindex_meetings(*open, now_seconds()) != 0) {
          std::abort();
        }
      },
      [&] {
        if (list_and_stat(home / "Meetings") != static_cast<std::size_t>(calls)) std::abort();
      });
}

// One call changed: indexed again with its passages, which on a library
// without the full-text secure-delete option merges the full-text index.
void BM_ReindexOneChanged(benchmark::State& state) {
  const Path& home = library(static_cast<int>(state.range(0)));
  auto index = built(home);
  const Path file = yolt::meeting_folder(home, yolt::call_id_text(1714554000000, 0x0badf00du)) / "meeting.json";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
    state.ResumeTiming();
    auto indexed = yolt::reindex_meetings(index, now_seconds());
    if (!indexed || *indexed != 1) std::abort();
  }
}

BENCHMARK(BM_Rebuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RebuildBesideReading)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NewCalls)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Search)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReindexUnchanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedBesideListing)
    ->ArgsProduct({{1000, 5000}, {0, 1}})
    ->ArgNames({"calls", "opening"})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReindexOneChanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
