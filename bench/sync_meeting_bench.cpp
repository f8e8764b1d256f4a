// The record side and the rebuild side of a synthetic one-hour call, each
// beside parse_meeting of the same meeting.json: the ratio is the figure.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <tuple>

#include "synthetic_call.hpp"
#include "yolt/foundation/json.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/sync/meeting/from_rows.hpp"
#include "yolt/core/sync/meeting/records.hpp"
#include "yolt/core/sync/meeting/take.hpp"

namespace {

using namespace yolt;
using namespace yolt::sync;

// Members initialise in declaration order, so bytes must stay above value, which is parsed from
// it, and the constructor body can then use value and directory.
struct Fixture {
  std::string bytes = bench::synthetic_call_json();
  json::Value value = *json::parse_value(bytes);
  PeopleDirectory directory;
  std::vector<SyncRow> rows;
  std::optional<Take> take;

  // Diffs the call against an empty row list, so the edits that come out describe the call from
  // nothing, then turns each into a stored row.
  Fixture() {
    const MeetingEdits edits = meeting_edits({"call", value, std::nullopt, {}, directory, std::string(64, 'a'), 1.0});
    std::uint64_t ms = 0;
    for (const RowEdit& e : edits.edits) {
      SyncRow row;
      row.key = e.key;
      row.value = e.value;
      row.ty = e.ty;
      // Each row gets its own rising stamp: 1 for the first edit, 2 for the second.
      row.ms = ++ms;
      rows.push_back(std::move(row));
    }
    // Orders by field, then by key within a field; kind and object take no part.
    std::sort(rows.begin(), rows.end(), [](const SyncRow& a, const SyncRow& b) {
      return std::tie(a.key.field, a.key.key) < std::tie(b.key.field, b.key.key);
    });
    if (edits.take_blob) take = parse_take(*edits.take_blob);
  }
};

// Built on the first call and shared by the benchmarks. Each fetches it before its timing loop, so
// the setup stays out of the measured time.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_ParseMeeting(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(parse_meeting(f.bytes));
}
BENCHMARK(BM_ParseMeeting)->Unit(benchmark::kMillisecond);

// Recording an unchanged call against its own rows: every comparison runs,
// no edit comes out.
void BM_MeetingEdits(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        meeting_edits({"call", f.value, std::nullopt, f.rows, f.directory, std::string(64, 'a'), 1.0}));
  }
}
BENCHMARK(BM_MeetingEdits)->Unit(benchmark::kMillisecond);

// Starts from the rows and the take, so no JSON text is parsed from f.bytes here.
void BM_MeetingValueFromRows(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(meeting_value_from_rows("call", f.rows, f.take, std::nullopt, f.directory));
  }
}
BENCHMARK(BM_MeetingValueFromRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
