// The notes pane is asked for every second while its tab is shown: one
// answer built and written, over a data home whose store is empty and over
// one whose store holds a notes model (each answer looks every model up in
// the store's registry).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "depotrix/entry_points.hpp"
#include "qev/words/words.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/core/prefs/prefs.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/window/settings/notes_models.hpp"
#include "yolt/window/settings/notes_pane.hpp"

namespace {

using namespace yolt;
namespace fs = std::filesystem;

void sparse(const fs::path& path, std::uint64_t bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, bytes);
}

struct Home {
  platform::TempFolder folder;
  window::Yolt app;
  fs::path store;

  explicit Home(bool stored) {
    app.home = folder.path() / "Yolt";
    app.words = qev::words::load_strings("yolt", "en");
    app.clock = make_system_clock();
    store = app.home / "Depotrix";
    Prefs prefs;
    for (int i = 0; i < 50; ++i) prefs.words.push_back("Word" + std::to_string(i));
    fs::create_directories(app.home);
    (void)save_prefs(app.home, prefs, *app.clock);
    auto opened = depotrix::open_store_registry(store);
    if (!opened || !stored) return;
    const auto& d = window::balanced_notes_model;
    const auto& file = d.files.front();
    const std::string rev = "0e50c01ee999871cc2b0021a02bbd9ee3379507a";
    (void)opened->registry.db.execute_batch(fmt::format(
        "INSERT INTO models VALUES ('{0}@{2}', '{0}', 'qwen3', 'llm', 'gguf', NULL, 1, NULL, '[\"cpu\"]', '[]', "
        "NULL, 'https://host/x', '{2}', NULL, 10, 1, 0, 'x');"
        "INSERT INTO model_files VALUES ('{0}@{2}', '{1}', '{3}', {4}, 'https://host/f');",
        d.id, file.name, rev, file.sha256, file.bytes));
    sparse(store / "views" / std::string(d.id) / rev / std::string(file.name), file.bytes);
  }
};

void BM_NotesPaneAnswer(benchmark::State& state) {
  const Home home(state.range(0) != 0);
  const window::NotesModelPlaces places{home.store, {16ull << 30, 0}};
  for (auto _ : state) {
    std::string out;
    window::write_notes_pane(window::build_notes_pane(home.app, places), out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NotesPaneAnswer)->Arg(0)->Arg(1)->ArgName("stored")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
