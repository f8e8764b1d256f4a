// The call view of a synthetic one-hour call beside parse_meeting of the
// same call's bytes: a view is built right after a parse each time the call
// page opens, so it must not cost more than the parse. The ratio of the two
// times, printed at the end of the run, is the figure to watch.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "synthetic_call.hpp"
#include "qev/words/words.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/notes/share_text.hpp"
#include "yolt/core/turns/line.hpp"
#include "run_with_reporter.hpp"

namespace {

const std::string& call_bytes() {
  static const std::string bytes = yolt::bench::synthetic_call_json();
  return bytes;
}

const yolt::Meeting& call() {
  static const yolt::Meeting meeting = *yolt::parse_meeting(call_bytes());
  return meeting;
}

const qev::words::Words& words() {
  static const qev::words::Words english = qev::words::load_strings("yolt", "en");
  return english;
}

yolt::CallViewInput view_input(const yolt::Meeting& m) {
  yolt::CallViewInput input;
  input.title = m.notes->title;
  input.user_name = "Dana";
  input.speakers = *m.voices;
  input.turns = *m.turns;
  input.notes = &*m.notes;
  input.source = m.app;
  input.duration = 3600;
  return input;
}

void BM_ParseMeeting(benchmark::State& state) {
  for (auto _ : state) {
    auto meeting = yolt::parse_meeting(call_bytes());
    benchmark::DoNotOptimize(meeting);
  }
}
BENCHMARK(BM_ParseMeeting)->Unit(benchmark::kMicrosecond);

void BM_ComposeCallView(benchmark::State& state) {
  const yolt::CallViewInput input = view_input(call());
  for (auto _ : state) {
    auto view = yolt::compose_call_view(input, words());
    benchmark::DoNotOptimize(view);
  }
  state.counters["lines"] = static_cast<double>(call().turns->size());
}
BENCHMARK(BM_ComposeCallView)->Unit(benchmark::kMicrosecond);

void BM_ShareTextWithTranscript(benchmark::State& state) {
  const yolt::CallView view = yolt::compose_call_view(view_input(call()), words());
  for (auto _ : state) {
    auto text = yolt::export_notes_markdown(view, words(), true);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ShareTextWithTranscript)->Unit(benchmark::kMicrosecond);

// Prints the view-to-parse ratio once every run has been reported: of the
// medians when the run has repetitions, else of the one run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto parse = times_.find("BM_ParseMeeting");
    const auto view = times_.find("BM_ComposeCallView");
    if (parse == times_.end() || view == times_.end() || parse->second <= 0) return;
    std::printf("parse_meeting %.0f us, compose_call_view %.0f us: the view costs %.2fx the parse (aim: at most 1x)\n",
                parse->second, view->second, view->second / parse->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) { return yolt::bench::run_with_reporter<RatioReporter>(argc, argv); }
