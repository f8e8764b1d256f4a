#pragma once

// Heap accounting for a benchmark program: live bytes and their peak, by
// usable size, and the number of allocations, while `g_counting` is on. It
// replaces the global operator new and delete, so exactly one source file
// of a program includes it.
// Off while work is timed, so the times hold none of the accounting's cost
// (two usable-size lookups and atomics per allocation); on for one untimed
// run that gives the peak.

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace yolt::bench {

inline std::atomic<bool> g_counting{false};
inline std::atomic<std::int64_t> g_live{0};
inline std::atomic<std::int64_t> g_peak{0};
inline std::atomic<std::int64_t> g_allocations{0};

inline void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (!g_counting.load(std::memory_order_relaxed)) return p;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  const std::int64_t live = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                            static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

inline void counted_free(void* p) {
  if (p == nullptr) return;
  // Only what was counted in is counted out: the memory of a counted run is
  // taken and freed within it.
  if (g_counting.load(std::memory_order_relaxed)) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

// The peak of live heap bytes while `run` runs, counted from zero.
template <class Run>
std::int64_t heap_peak_of(Run&& run) {
  g_live.store(0);
  g_peak.store(0);
  g_allocations.store(0);
  g_counting.store(true);
  run();
  g_counting.store(false);
  return g_peak.load();
}

}  // namespace yolt::bench

void* operator new(std::size_t size) { return yolt::bench::counted_alloc(size); }
void* operator new[](std::size_t size) { return yolt::bench::counted_alloc(size); }
void operator delete(void* p) noexcept { yolt::bench::counted_free(p); }
void operator delete[](void* p) noexcept { yolt::bench::counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { yolt::bench::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { yolt::bench::counted_free(p); }
