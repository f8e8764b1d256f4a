// Throughput of the text normalisation (NFC of transcript text), of the case
// mappings and of name normalisation, each beside a peer in the same run: a
// plain byte copy of the same bytes, and for NFC the UTF-8 normaliser of ICU
// (linked into this program only, as the yardstick). The "allocs" counter of
// the NFC runs counts heap allocations per text: 0 for text already normal.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include "yolt/core/memory/names.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/foundation/unicode.hpp"

// The counting operator new below forwards to malloc; g++ cannot see that the
// matching delete is ours too once both are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Raised by each call of the operator new below, which the default array form also reaches; direct
// malloc calls and aligned new are not counted. Relaxed order is enough, as the number guards no
// other data.
std::atomic<long> allocations{0};
}  // namespace

// Replaces the global operator new for the whole program, so that allocations made inside the
// measured functions are counted too, not just those written in this file.
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failed allocation here, while operator new
  // must give a non-null pointer even for zero bytes. Hence at least one byte is asked for.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms must be replaced along with operator new, since its memory comes from malloc and has
// to go back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A call transcript as the engine writes it: mostly English, the odd curly
// quote, dash and accented name, a few turns in other languages.
std::string transcript() {
  const char* turns[] = {
      "Speaker 1: Okay, so let\u2019s go through the budget for Q3 before Ren\u00E9e joins.",
      "Me: Sure. I think the main thing is the marketing line \u2014 it went over by about 12%.",
      "Speaker 2: Right, Jos\u00E9 mentioned that on Tuesday. The caf\u00E9 event cost more than planned.",
      "Me: Can we move some of it to the next quarter? I\u2019d rather not cut the trade fair in M\u00FCnchen.",
      "Speaker 1: We could. Let me check with Zo\u00EB and get back to you by Friday.",
      "Speaker 3: Pour la partie fran\u00E7aise, on a d\u00E9j\u00E0 r\u00E9serv\u00E9 la salle \u00E0 Lyon.",
      "Speaker 2: Gr\u00FC\u00DFe an das Team in K\u00F6ln, die Zahlen sehen gut aus.",
      "Me: Great. So action items: I\u2019ll send the revised sheet, Speaker 1 talks to finance.",
      "Speaker 1: Sounds good \U0001F44D. One more thing about the \u201Cnorth star\u201D metric\u2026",
      "Speaker 4: Ch\u00FAng t\u00F4i s\u1EBD g\u1EEDi b\u00E1o c\u00E1o v\u00E0o th\u1EE9 Hai.",
      "Speaker 2: \uD68C\uC758\uB294 \uB2E4\uC74C \uC8FC \uC6D4\uC694\uC77C\uC5D0 \uB2E4\uC2DC \uD569\uC2DC\uB2E4.",
      "Me: Perfect, thanks everyone. Talk soon.",
  };
  std::string out;
  // Whole rounds of turns are added until the text reaches 65,536 bytes, so it ends a little past
  // that size and never in the middle of a character.
  while (out.size() < 64 * 1024) {
    for (const char* t : turns) {
      out += t;
      out += '\n';
    }
  }
  return out;
}

std::string ascii_transcript() {
  std::string out;
  while (out.size() < 64 * 1024) {
    // One round is 75 + 84 = 159 bytes, so the loop stops after 413 rounds with 65,667 bytes. Keep
    // these lines pure ASCII: the benchmarks on this text stand for input that has nothing to
    // normalise.
    out +=
        "Speaker 1: Okay, so let's go through the budget for Q3 before Renee joins.\n"
        "Me: Sure. I think the main thing is the marketing line - it went over by about 12%.\n";
  }
  return out;
}

std::vector<std::string> names() {
  const char* first[] = {"Jos\u00E9",
                         "Zo\u00EB",
                         "\u0141ukasz",
                         "Ren\u00E9e",
                         "Ana Mar\u00EDa",
                         "Bj\u00F6rn",
                         "Fran\u00E7ois",
                         "Nguy\u1EC5n V\u0103n",
                         "\u041E\u043B\u044C\u0433\u0430",
                         "Dana",
                         "\u5C71\u7530",
                         "\uAE40\uBBFC\uC900",
                         "Se\u00E1n",
                         "\u0130lker",
                         "Jean-Luc",
                         "Priya"};
  const char* last[] = {"Garc\u00EDa",
                        "Smith",
                        "Nowak",
                        "O'Brien",
                        "M\u00FCller",
                        "Stra\u00DFer",
                        "\u041F\u0435\u0442\u0440\u043E\u0432\u0430",
                        "An",
                        "\u592A\u90CE",
                        "Lee",
                        "\u00C5str\u00F6m",
                        "Dubois",
                        "Kowalczyk",
                        "Yilmaz",
                        "Papadopoulos",
                        "Sharma"};
  // The fixed seed gives the same list on each call, so BM_CopyNames and BM_NormalizeName work on
  // equal names although each builds its own list.
  std::mt19937 rng(11);
  std::vector<std::string> out;
  for (int i = 0; i < 2000; ++i) {
    std::string name = std::string(first[rng() % std::size(first)]) + " " + last[rng() % std::size(last)];
    // About a quarter of the names falls to each case; the default leaves the name as it was put
    // together.
    switch (rng() % 4) {
      case 0: name = " " + name + "  "; break;            // stray blanks
      case 1: name = yolt::unicode::to_nfd(name); break;  // decomposed input
      case 2:
        // Works byte by byte: in the default C locale only a to z change, so the bytes of accented
        // letters stay whole and "José" becomes "JOSé". The cast to unsigned char is needed
        // because toupper is undefined for negative values other than EOF.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        break;
      default: break;
    }
    out.push_back(std::move(name));
  }
  return out;
}

void copy_bench(benchmark::State& state, const std::string& text) {
  // Allocated once before the timed loop, so the loop measures the copy alone.
  std::string buffer(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(buffer.data(), text.data(), text.size());
    // Nothing reads the buffer, so without these two calls the compiler could drop the copy and
    // the loop would time nothing.
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  // The library wants the total over the whole run, not the bytes of one iteration, and divides it
  // by the measured time itself.
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}

// Reads the allocation counter just before and just after each call and adds up the differences.
// Anything allocated outside that window, such as the input text, stays out of the count.
void nfc_bench(benchmark::State& state, const std::string& text) {
  long counted = 0;
  for (auto _ : state) {
    const long before = allocations.load(std::memory_order_relaxed);
    yolt::NormalizedText n = yolt::normalize_unicode(text);
    // The difference is taken while the result is still alive. Its later release does not matter,
    // as operator delete leaves the counter alone.
    counted += allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(n.view().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
  // Turns the sum into an average per text: 3 allocations in each of 1,000 iterations give 3,000 /
  // 1,000 = 3.
  state.counters["allocs"] = static_cast<double>(counted) / static_cast<double>(state.iterations());
}

void icu_nfc_bench(benchmark::State& state, const std::string& text) {
  // ICU functions do nothing when handed a code that already holds a failure, so it has to start
  // as U_ZERO_ERROR.
  UErrorCode error = U_ZERO_ERROR;
  // ICU owns this shared instance; it must not be deleted here.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
  if (U_FAILURE(error)) {
    state.SkipWithError("no ICU NFC instance");
    return;
  }
  for (auto _ : state) {
    // A new string in each iteration makes ICU pay for its output buffer every time instead of
    // reusing the last one. The sink is told the input size as the capacity to reserve.
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, error);
    benchmark::DoNotOptimize(out.data());
  }
  // One check after the loop is enough: a failure stays in the code, and later calls leave it
  // there.
  if (U_FAILURE(error)) state.SkipWithError("ICU normalisation failed");
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}

// "a", then 32,000 U+0301 and 32,000 U+0323: one run of marks to reorder.
std::string long_mark_run() {
  // U+0301 has combining class 230 and U+0323 has 220, so canonical order puts all the later marks
  // before all the earlier ones. Swapping neighbours would take 32,000 * 32,000 = 1,024,000,000
  // steps, which makes this text show whether reordering grows with the square of the run. It is 1
  // + 64,000 * 2 = 128,001 bytes long.
  std::string out = "a";
  for (int i = 0; i < 32000; ++i) out += "\u0301";
  for (int i = 0; i < 32000; ++i) out += "\u0323";
  return out;
}

void BM_CopyTranscript(benchmark::State& state) {
  // The library may call a benchmark function several times while it looks for a good iteration
  // count. The static text is built on the first call only, and always ahead of the timed loop.
  static const std::string text = transcript();
  copy_bench(state, text);
}
// Registers the function during static initialisation, before main runs; a benchmark without this
// line compiles but is never run.
BENCHMARK(BM_CopyTranscript);

void BM_NormalizeUnicodeTranscript(benchmark::State& state) {
  static const std::string text = transcript();
  nfc_bench(state, text);
}
BENCHMARK(BM_NormalizeUnicodeTranscript);

void BM_IcuNfcTranscript(benchmark::State& state) {
  static const std::string text = transcript();
  icu_nfc_bench(state, text);
}
BENCHMARK(BM_IcuNfcTranscript);

void BM_NormalizeUnicodeAsciiTranscript(benchmark::State& state) {
  static const std::string text = ascii_transcript();
  nfc_bench(state, text);
}
BENCHMARK(BM_NormalizeUnicodeAsciiTranscript);

void BM_IcuNfcAsciiTranscript(benchmark::State& state) {
  static const std::string text = ascii_transcript();
  icu_nfc_bench(state, text);
}
BENCHMARK(BM_IcuNfcAsciiTranscript);

// The same transcript decomposed: every accented letter must be composed.
void BM_NormalizeUnicodeDecomposedTranscript(benchmark::State& state) {
  // Decomposing makes the text longer: "é" grows from 2 bytes to 3, and a Hangul syllable from 3
  // bytes to 6 or 9. The rate counts these longer input bytes.
  static const std::string text = yolt::unicode::to_nfd(transcript());
  nfc_bench(state, text);
}
BENCHMARK(BM_NormalizeUnicodeDecomposedTranscript);

void BM_CopyDecomposedTranscript(benchmark::State& state) {
  // The copy peer needs the decomposed text as well, since a rate is only comparable with one
  // taken over the same bytes.
  static const std::string text = yolt::unicode::to_nfd(transcript());
  copy_bench(state, text);
}
BENCHMARK(BM_CopyDecomposedTranscript);

void BM_IcuNfcDecomposedTranscript(benchmark::State& state) {
  static const std::string text = yolt::unicode::to_nfd(transcript());
  icu_nfc_bench(state, text);
}
BENCHMARK(BM_IcuNfcDecomposedTranscript);

void BM_ToNfdTranscript(benchmark::State& state) {
  static const std::string text = transcript();
  for (auto _ : state) benchmark::DoNotOptimize(yolt::unicode::to_nfd(text));
  // Counts the composed input bytes, not the longer output.
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_ToNfdTranscript);

void BM_NfcLongMarkRun(benchmark::State& state) {
  static const std::string text = long_mark_run();
  // Calls to_nfc directly and not through nfc_bench, so this run reports no "allocs" counter.
  for (auto _ : state) benchmark::DoNotOptimize(yolt::unicode::to_nfc(text));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_NfcLongMarkRun)->Unit(benchmark::kMillisecond);

void BM_IcuNfcLongMarkRun(benchmark::State& state) {
  static const std::string text = long_mark_run();
  icu_nfc_bench(state, text);
}
BENCHMARK(BM_IcuNfcLongMarkRun)->Unit(benchmark::kMillisecond);

void quick_check_bench(benchmark::State& state, const std::string& text) {
  // The result is not used otherwise, so DoNotOptimize is what keeps the check from being removed.
  for (auto _ : state) benchmark::DoNotOptimize(yolt::unicode::nfc_quick_check(text));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}

void BM_QuickCheckAsciiTranscript(benchmark::State& state) {
  static const std::string text = ascii_transcript();
  quick_check_bench(state, text);
}
BENCHMARK(BM_QuickCheckAsciiTranscript);

void BM_QuickCheckTranscript(benchmark::State& state) {
  static const std::string text = transcript();
  quick_check_bench(state, text);
}
BENCHMARK(BM_QuickCheckTranscript);

// Case folding one character at a time, as callers had to before the
// string-level fold: the peer of BM_FoldCaseTranscript.
std::string fold_per_character(std::string_view text) {
  std::string out;
  // Only a first guess: folding can change the number of bytes, and the string then grows by
  // itself.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const yolt::unicode::Decoded d = yolt::unicode::decode(text, i);
    // One character can fold to several, as "ß" does to "ss" in full case folding, so the result
    // is walked as a sequence.
    for (char32_t c : yolt::unicode::case_fold(d.cp)) yolt::unicode::append_utf8(out, c);
    // Moves on by the bytes that decode consumed; the loop relies on that being at least one.
    i += d.length;
  }
  return out;
}

void BM_CaseFoldPerCharacterTranscript(benchmark::State& state) {
  static const std::string text = transcript();
  for (auto _ : state) benchmark::DoNotOptimize(fold_per_character(text));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_CaseFoldPerCharacterTranscript);

void BM_FoldCaseTranscript(benchmark::State& state) {
  static const std::string text = transcript();
  for (auto _ : state) benchmark::DoNotOptimize(yolt::unicode::fold_case(text));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_FoldCaseTranscript);

void BM_LowerCaseTranscript(benchmark::State& state) {
  static const std::string text = transcript();
  for (auto _ : state) benchmark::DoNotOptimize(yolt::unicode::lower_case(text));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_LowerCaseTranscript);

void BM_LowerCaseAsciiTranscript(benchmark::State& state) {
  static const std::string text = ascii_transcript();
  for (auto _ : state) benchmark::DoNotOptimize(yolt::unicode::lower_case(text));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_LowerCaseAsciiTranscript);

void BM_CopyNames(benchmark::State& state) {
  static const std::vector<std::string> list = names();
  std::string joined;
  // Joined without separators, so the byte total equals the sum that BM_NormalizeName reports and
  // the two rates can be set side by side.
  for (const std::string& n : list) joined += n;
  copy_bench(state, joined);
}
BENCHMARK(BM_CopyNames);

void BM_NormalizeName(benchmark::State& state) {
  static const std::vector<std::string> list = names();
  // One iteration goes through the whole list, so both totals below are per list: the summed
  // bytes, and 2,000 items, which makes the item rate names per second.
  long bytes = 0;
  for (const std::string& n : list) bytes += static_cast<long>(n.size());
  for (auto _ : state) {
    for (const std::string& n : list) benchmark::DoNotOptimize(yolt::normalize_name(n));
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(list.size()));
}
BENCHMARK(BM_NormalizeName);

}  // namespace
// Stands outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
