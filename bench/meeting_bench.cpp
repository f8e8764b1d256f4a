// Reading and writing meeting.json of a synthetic one-hour call, each beside
// its yardstick: parse_meeting beside a plain DOM parse of the same bytes by
// simdjson, which builds no record and checks no rule; meeting_to_json
// beside the generic pretty writer over a ready tree of the same call. The
// ratios, printed at the end of the run, are the figures to watch.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <map>
#include <string>

#include "synthetic_call.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/meeting.hpp"
#include "paired_timing.hpp"
#include "run_with_reporter.hpp"

namespace {

const std::string& call_bytes() {
  static const std::string bytes = yolt::bench::synthetic_call_json();
  return bytes;
}

void BM_ParseMeeting(benchmark::State& state) {
  const std::string& bytes = call_bytes();
  for (auto _ : state) {
    auto meeting = yolt::parse_meeting(bytes);
    if (!meeting) state.SkipWithError(meeting.error().message.c_str());
    benchmark::DoNotOptimize(meeting);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["file_kb"] = static_cast<double>(bytes.size()) / 1024;
}
BENCHMARK(BM_ParseMeeting)->Unit(benchmark::kMicrosecond);

// The search's reading of a hit call: the turns without word timings.
void BM_ParseMeetingWithoutWordTimings(benchmark::State& state) {
  const std::string& text = call_bytes();
  for (auto _ : state) {
    auto meeting = yolt::parse_meeting_without_word_timings(text);
    if (!meeting) std::abort();
    benchmark::DoNotOptimize(meeting);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseMeetingWithoutWordTimings)->Unit(benchmark::kMicrosecond);

// A light reading of one call, by `parse`.
void parse_lightly(benchmark::State& state, yolt::json::Result<yolt::Meeting> (*parse)(std::string_view)) {
  const std::string& text = call_bytes();
  for (auto _ : state) {
    auto meeting = parse(text);
    if (!meeting) std::abort();
    benchmark::DoNotOptimize(meeting);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// The import check's reading of one call: the turns checked, not kept.
void BM_ParseMeetingWithoutTurns(benchmark::State& state) { parse_lightly(state, yolt::parse_meeting_without_turns); }
BENCHMARK(BM_ParseMeetingWithoutTurns)->Unit(benchmark::kMicrosecond);

// The call list's: the notes' title alone kept beside no turns.
void BM_ParseMeetingForListing(benchmark::State& state) { parse_lightly(state, yolt::parse_meeting_for_listing); }
BENCHMARK(BM_ParseMeetingForListing)->Unit(benchmark::kMicrosecond);

void BM_SimdjsonDomParse(benchmark::State& state) {
  const simdjson::padded_string padded(call_bytes());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson refused the call");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * call_bytes().size()));
}
BENCHMARK(BM_SimdjsonDomParse)->Unit(benchmark::kMicrosecond);

void BM_MeetingToJson(benchmark::State& state) {
  const auto meeting = yolt::parse_meeting(call_bytes());
  for (auto _ : state) {
    auto bytes = yolt::meeting_to_json(*meeting);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * call_bytes().size()));
}
BENCHMARK(BM_MeetingToJson)->Unit(benchmark::kMicrosecond);

// The yardstick of meeting_to_json: the generic writer over a tree of the
// same call that is ready in memory.
void BM_WritePrettyTree(benchmark::State& state) {
  const auto tree = yolt::json::parse_value(call_bytes());
  if (!tree || yolt::json::to_pretty(*tree) != call_bytes()) state.SkipWithError("the tree gives other bytes");
  for (auto _ : state) {
    std::string bytes;
    yolt::json::write_json_pretty(*tree, 0, bytes);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * call_bytes().size()));
}
BENCHMARK(BM_WritePrettyTree)->Unit(benchmark::kMicrosecond);

// What a call edit costs in memory: parse, then render the same record.
void BM_LoadThenSave(benchmark::State& state) {
  const std::string& bytes = call_bytes();
  for (auto _ : state) {
    auto meeting = yolt::parse_meeting(bytes);
    auto saved = yolt::meeting_to_json(*meeting);
    if (!saved || *saved != bytes) state.SkipWithError("the round trip changed the bytes");
    benchmark::DoNotOptimize(saved);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadThenSave)->Unit(benchmark::kMicrosecond);

// The ratios themselves, each pair timed turn about (paired_timing.hpp):
// the figures least moved by a noisy machine.
void BM_ParseMeetingBesideSimdjson(benchmark::State& state) {
  const std::string& bytes = call_bytes();
  const simdjson::padded_string padded(bytes);
  simdjson::dom::parser parser;
  bool ok = true;
  yolt::bench::run_paired(
      state,
      [&] {
        auto meeting = yolt::parse_meeting(bytes);
        ok = ok && meeting.has_value();
        benchmark::DoNotOptimize(meeting);
      },
      [&] {
        simdjson::dom::element doc;
        ok = ok && parser.parse(padded).get(doc) == simdjson::SUCCESS;
        benchmark::DoNotOptimize(doc);
      });
  if (!ok) state.SkipWithError("a parse failed");
}
BENCHMARK(BM_ParseMeetingBesideSimdjson)->Unit(benchmark::kMicrosecond);

void BM_MeetingToJsonBesideTree(benchmark::State& state) {
  const auto meeting = yolt::parse_meeting(call_bytes());
  const auto tree = yolt::json::parse_value(call_bytes());
  if (!meeting || !tree) {
    state.SkipWithError("the call does not parse");
    return;
  }
  yolt::bench::run_paired(
      state,
      [&] {
        auto bytes = yolt::meeting_to_json(*meeting);
        benchmark::DoNotOptimize(bytes);
      },
      [&] {
        std::string bytes;
        yolt::json::write_json_pretty(*tree, 0, bytes);
        benchmark::DoNotOptimize(bytes);
      });
}
BENCHMARK(BM_MeetingToJsonBesideTree)->Unit(benchmark::kMicrosecond);

// Prints the ratios to the yardsticks once every run has been reported: of the median
// when the run has repetitions (--benchmark_repetitions), else of the one run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) rates_[run.run_name.function_name] = it->second.value;
    }
    for (const Run& run : runs) {
      auto it = run.counters.find("ratio");
      if (it == run.counters.end()) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) paired_[run.run_name.function_name] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Each pair: ours, its yardstick, the aim.
    struct Pair {
      const char* ours;
      const char* peer;
      double aim;
    };
    for (const Pair& pair :
         {Pair{"BM_ParseMeeting", "BM_SimdjsonDomParse", 3.0}, Pair{"BM_MeetingToJson", "BM_WritePrettyTree", 1.3}}) {
      const auto ours = rates_.find(pair.ours);
      const auto peer = rates_.find(pair.peer);
      if (ours == rates_.end() || peer == rates_.end() || ours->second <= 0) continue;
      std::printf("%s %.0f MiB/s, %s %.0f MiB/s: %.2fx the time (aim: within %.1fx)\n", pair.ours,
                  ours->second / 1048576, pair.peer, peer->second / 1048576, peer->second / ours->second, pair.aim);
    }
    for (const auto& [name, ratio] : paired_)
      std::printf("%s: %.2fx the time, timed turn about\n", name.c_str(), ratio);
  }

 private:
  std::map<std::string, double> rates_;
  std::map<std::string, double> paired_;
};

}  // namespace

int main(int argc, char** argv) { return yolt::bench::run_with_reporter<RatioReporter>(argc, argv); }
