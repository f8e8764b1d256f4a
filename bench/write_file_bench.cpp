// write_file_atomic of a 200 KB file beside a bare open/write/close/rename of
// the same bytes: the ratio is the cost of the temporary name, the per-target
// turn and the change hook.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "yolt/core/library/library_files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace {

// Built on the first call and then shared by both benchmarks: 204,800 bytes that repeat a to z,
// with index 26 back at 'a'. The reference stays valid until the program ends.
const std::string& payload() {
  static const std::string bytes = [] {
    std::string s(200 * 1024, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
  }();
  return bytes;
}

void BM_write_file_atomic(benchmark::State& state) {
  yolt::platform::TempFolder dir;
  // The first iteration creates the target and the later ones replace it, as in the bare version.
  const yolt::Path target = dir.path() / "people.json";
  const std::string& bytes = payload();
  for (auto _ : state) {
    if (!yolt::write_file_atomic(target, bytes)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_write_file_atomic)->Unit(benchmark::kMicrosecond);

void BM_bare_write_rename(benchmark::State& state) {
  yolt::platform::TempFolder dir;
  const std::string target = (dir.path() / "people.json").string();
  // Kept in the target's folder so that the rename stays within one file system, where it replaces
  // the target in one step.
  const std::string temp = (dir.path() / ".people.json.tmp").string();
  const std::string& bytes = payload();
  for (auto _ : state) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from `done`: after 131,072 of
    // 204,800 bytes, 73,728 are left.
    while (fd >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // The order of the tests matters: the rename runs only after all bytes are written and close
    // has succeeded.
    if (fd < 0 || done != bytes.size() || ::close(fd) != 0 || std::rename(temp.c_str(), target.c_str()) != 0) {
      state.SkipWithError("write failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_bare_write_rename)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
