// The notes parser reads whatever the notes model wrote: an ordinary answer
// of about 20 KB, and hostile ones (one line without a break, many
// headings, deep brackets, many details of one item) whose time must grow
// linearly from 100 KB to 1 MB; 4 MB shows that a slower step near 1 MB is
// the caches and the allocator, not the parser.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "yolt/core/notes/v2/parse.hpp"

namespace {

// Times parse_notes_output on texts built in memory: one laid out like a full set of meeting
// notes, the others stretched from a single awkward pattern. A builder takes a target size and
// returns the text, which is complete before the timed loop in parse begins, so building it does
// not count. The cases swept over sizes pass through hostile, which also gives the library the
// size it needs to fit a linear cost.
std::string model_answer(std::size_t bytes) {
  std::string text = "<think>The user wants notes of the weekly planning call.</think>\n# Weekly planning\n\n";
  for (int s = 0; text.size() < bytes; ++s) {
    text += "## **Topic " + std::to_string(s) + "**\n";
    for (int i = 0; i < 6; ++i) {
      // Adding 10 keeps the seconds at two digits: i = 3 ends its line with [3:13].
      text += "- Discussed the rollout of part " + std::to_string(i) + " and its budget [" + std::to_string(i) + ":" +
              std::to_string(10 + i) + "]\n";
      text += "  - Owner: Speaker " + std::to_string(i % 3) + ", due next week\n";
    }
    text += "\n## Decisions\n- Ship version " + std::to_string(s) + " on Friday\n- No decision on pricing\n";
    text += "\n## Next steps\n- Speaker 1 | Send the deck for topic " + std::to_string(s) +
            " | Friday | \"I will send the deck\"\n- [Me] - Book a room (Alice)\n\n";
  }
  return text;
}

// Appends whole units until the size is reached, so the text can run past bytes by part of a unit,
// and a multi-byte character in unit is never cut in half.
std::string repeat_to(std::size_t bytes, const std::string& head, const std::string& unit) {
  std::string text = head;
  while (text.size() < bytes) text += unit;
  return text;
}

std::string long_line(std::size_t bytes) {
  return repeat_to(bytes, "## Next steps\n- ", "word [x] (y) | **z** 1:00 é ");
}
std::string many_headings(std::size_t bytes) { return repeat_to(bytes, "", "## Heading **number** one\n"); }
// One time stamp sits inside bytes / 2 brackets on each side: 100 << 10 gives 51,200 levels and
// 102,406 bytes in all.
std::string deep_brackets(std::size_t bytes) {
  return "- " + std::string(bytes / 2, '[') + "0:01" + std::string(bytes / 2, ']');
}
std::string many_details(std::size_t bytes) {
  std::string text = "# T\n- item\n";
  // Detail texts start over after 5,000 lines, about 79 KB, so even the 100 KB case holds
  // duplicates under its one item.
  for (int i = 0; text.size() < bytes; ++i) text += "  - detail " + std::to_string(i % 5000) + "\n";
  return text;
}

void parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto notes = yolt::notes::parse_notes_output(text);
    benchmark::DoNotOptimize(notes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseModelAnswer20K(benchmark::State& state) { parse(state, model_answer(20 << 10)); }
BENCHMARK(BM_ParseModelAnswer20K);

void hostile(benchmark::State& state, const std::function<std::string(std::size_t)>& make) {
  const std::string text = make(static_cast<std::size_t>(state.range(0)));
  parse(state, text);
  // The fit takes the requested size, not text.size(); the two differ by less than one repeated
  // unit.
  state.SetComplexityN(state.range(0));
}

#define HOSTILE(name, make)                                         \
  void BM_##name(benchmark::State& state) { hostile(state, make); } \
  BENCHMARK(BM_##name)                                              \
      ->Arg(100 << 10)                                              \
      ->Arg(200 << 10)                                              \
      ->Arg(400 << 10)                                              \
      ->Arg(800 << 10)                                              \
      ->Arg(1 << 20)                                                \
      ->Arg(4 << 20)                                                \
      ->Complexity(benchmark::oN)                                   \
      ->Unit(benchmark::kMillisecond)

HOSTILE(LongLine, long_line);
HOSTILE(ManyHeadings, many_headings);
HOSTILE(DeepBrackets, deep_brackets);
HOSTILE(ManyDetails, many_details);

}  // namespace

BENCHMARK_MAIN();
