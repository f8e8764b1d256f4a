#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/platform/files.hpp"

namespace yolt::platform {

// How a fake program answers a run.
struct FakeAnswer {
  int exit_code = 0;
  std::string out;     // written to standard output
  std::string err;     // written to standard error, before `out`
  bool hang = false;   // after writing, wait until killed
  std::string action;  // sh commands run first, e.g. to change a file under "$YOLT_HOME"

  // FakeAnswer().prints("{}").exits(1)
  FakeAnswer exits(int code) const {
    auto a = *this;
    a.exit_code = code;
    return a;
  }
  FakeAnswer prints(std::string text) const {
    auto a = *this;
    a.out = std::move(text);
    return a;
  }
  FakeAnswer complains(std::string text) const {
    auto a = *this;
    a.err = std::move(text);
    return a;
  }
  FakeAnswer hangs() const {
    auto a = *this;
    a.hang = true;
    return a;
  }
  FakeAnswer does(std::string sh) const {
    auto a = *this;
    a.action = std::move(sh);
    return a;
  }
};

// One run of a fake program, as it saw it.
struct FakeRun {
  std::vector<std::string> args;         // one item each, as received
  std::optional<std::string> yolt_home;  // YOLT_HOME, when it was set
  std::string input;                     // all it read from standard input
  std::string path;                      // the PATH it was given
};

// A stand-in program installed as `folder`/`name` (tests/fakes/fake-program.sh)
// that records every run and answers as the test tells it. Put `folder` on
// the child's PATH to stand in for a tool found by bare name. For tests.
class FakeProgram {
 public:
  FakeProgram(const std::filesystem::path& folder, std::string_view name)
      : path_(folder / std::string(name)), control_(folder / (std::string(name) + ".fake")) {
    std::filesystem::create_directories(control_ / "runs");
    std::filesystem::create_directories(control_ / "answers");
    auto script = read_whole_file(script_source());
    if (!script || !write_whole_file(path_, *script) || ::chmod(path_.c_str(), 0755) != 0) {
      std::fprintf(stderr, "cannot install fake program %s\n", path_.c_str());
      std::abort();
    }
  }

  const std::filesystem::path& path() const { return path_; }

  // The answer to every run that has no answer of its own.
  void answer(const FakeAnswer& answer) { write_answer("default", answer); }
  // The answer to runs whose first argument is `first_argument` ("--ask").
  void answer(std::string_view first_argument, const FakeAnswer& answer) {
    std::string_view key = first_argument;
    while (!key.empty() && key.front() == '-') key.remove_prefix(1);
    const bool usable =
        !key.empty() && key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._,=-") ==
                            std::string_view::npos;
    if (!usable) {
      std::fprintf(stderr, "fake program: no answer key for %.*s\n", static_cast<int>(first_argument.size()),
                   first_argument.data());
      std::abort();
    }
    write_answer(std::string(key), answer);
  }

  // Whether `count` runs have started and written their whole record: a
  // run still starting may have made its folder and only part of its
  // files. For a test that waits for a run it does not wait for the end of.
  bool recorded(std::size_t count) const {
    for (std::size_t n = 1; n <= count; ++n) {
      if (!std::filesystem::exists(control_ / "runs" / std::to_string(n) / "recorded")) return false;
    }
    return true;
  }

  // Every run so far, in the order they started.
  std::vector<FakeRun> runs() const {
    std::vector<FakeRun> out;
    for (int n = 1;; ++n) {
      const auto run = control_ / "runs" / std::to_string(n);
      if (!std::filesystem::is_directory(run)) break;
      FakeRun one;
      const std::string args = read_whole_file(run / "args").value_or("");
      std::size_t begin = 0;
      for (std::size_t end; (end = args.find('\0', begin)) != std::string::npos; begin = end + 1) {
        one.args.push_back(args.substr(begin, end - begin));
      }
      if (auto home = read_whole_file(run / "home")) one.yolt_home = *home;
      one.input = read_whole_file(run / "input").value_or("");
      one.path = read_whole_file(run / "path").value_or("");
      out.push_back(std::move(one));
    }
    return out;
  }

 private:
  static std::filesystem::path script_source() {
#ifdef YOLT_FAKE_PROGRAM_SCRIPT
    return YOLT_FAKE_PROGRAM_SCRIPT;
#else
    // This header sits in libs/platform/include/yolt/platform/testing/.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path().parent_path() /
           "tests" / "fakes" / "fake-program.sh";
#endif
  }

  void write_answer(const std::string& key, const FakeAnswer& answer) {
    const auto folder = control_ / "answers" / key;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    bool ok = write_whole_file(folder / "exit", std::to_string(answer.exit_code)).has_value();
    if (!answer.out.empty()) ok = ok && write_whole_file(folder / "stdout", answer.out);
    if (!answer.err.empty()) ok = ok && write_whole_file(folder / "stderr", answer.err);
    if (answer.hang) ok = ok && write_whole_file(folder / "hang", "");
    if (!answer.action.empty()) ok = ok && write_whole_file(folder / "action", answer.action);
    if (!ok) std::abort();
  }

  std::filesystem::path path_;
  std::filesystem::path control_;
};

// The engine's stand-in, `folder`/Yolt.exe: answer its verbs by name
// ("--check-update", "--ask", ...).
inline FakeProgram install_fake_engine(const std::filesystem::path& folder) { return FakeProgram(folder, "Yolt.exe"); }

}  // namespace yolt::platform
