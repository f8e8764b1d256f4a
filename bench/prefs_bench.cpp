// settings.json is read anew by every command and view model that needs a
// preference: the read and the text form of a well-filled file.

#include <benchmark/benchmark.h>

#include "prefs/prefs_internal.hpp"
#include "yolt/core/prefs/prefs.hpp"

namespace {

// Measures both directions between a filled yolt::Prefs and its text form. Both cases start from
// the same value, with 12 apps and 200 words, prepared before the timed loop, so the figures cover
// only the conversion itself.
yolt::Prefs typical() {
  yolt::Prefs p;
  p.share_diagnostics = true;
  p.settings_tab = "notes";
  for (int i = 0; i < 12; ++i) {
    p.call_apps.push_back({"app" + std::to_string(i) + ".exe", "App " + std::to_string(i)});
    p.call_policies["app" + std::to_string(i) + ".exe"] = yolt::CallPolicy::take_notes;
  }
  p.no_pill = {"app1.exe", "app2.exe"};
  p.microphone = "hw:CARD=PCH,DEV=0";
  p.your_name = "Ada Lovelace";
  for (int i = 0; i < 200; ++i) p.words.push_back("Word" + std::to_string(i));
  p.cloud_provider = "mistral";
  p.cloud_model = "m";
  p.memory_paused_until = 1714555800.5;
  return p;
}

void BM_ReadPrefs(benchmark::State& state) {
  // The input comes from prefs_text, so read_prefs is timed on the layout the program itself
  // writes; its length also sets the bytes-per-second figure.
  const std::string text = yolt::prefs_text(typical());
  for (auto _ : state) {
    auto prefs = yolt::read_prefs(text);
    benchmark::DoNotOptimize(prefs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPrefs);

void BM_PrefsText(benchmark::State& state) {
  const yolt::Prefs prefs = typical();
  for (auto _ : state) {
    auto text = yolt::prefs_text(prefs);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PrefsText);

}  // namespace

BENCHMARK_MAIN();
