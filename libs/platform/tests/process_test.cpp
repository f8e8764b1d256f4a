/*
 * Starts real children and checks what comes back: captured streams, exit status, error texts and
 * recorded arguments. The fakes live in a temporary folder, are told beforehand what to print or
 * how to end, and are asked afterwards for the runs they recorded; a few tests use system programs
 * instead. run_process starts, feeds, reads and waits in one call, while start_process hands over
 * a Child to poll, write to, kill or drop. An answer has to be set before the start that is meant
 * to use it.
 */
#include "yolt/platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "yolt/platform/testing/fake_program.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::platform {
namespace {

using namespace std::chrono_literals;

// A command for `program` whose PATH is only `folder`.
Command in_folder(const Path& folder, std::string program, std::vector<std::string> args = {}) {
  Command command;
  command.program = std::move(program);
  command.args = std::move(args);
  // An entry with a value sets the variable for the child; tests below pass nullopt to remove one.
  command.env.emplace_back("PATH", folder.string());
  return command;
}

// The text repeats every 61 bytes, a length that shares no factor with power-of-two buffers. A
// lost block of 4096 bytes would shift the rest by 9 places (4096 = 67 * 61 + 9), so lost or
// swapped blocks show up in the comparison, even where the total size is right.
std::string pattern(std::size_t size, char seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i % 61);
  return out;
}

TEST(Process, CapturesAMebibyteOnEachStreamWhole) {
  TempFolder dir;
  FakeProgram talker(dir.path(), "talker");
  const std::string out = pattern(1 << 20, 'A');
  const std::string err = pattern(1 << 20, '!');
  // The fake writes all of its error stream before its output, so reading
  // the streams one after the other would stall both sides.
  talker.answer(FakeAnswer().prints(out).complains(err));

  Command command = in_folder(dir.path(), "talker");
  command.output = Stdio::pipe;
  command.error = Stdio::pipe;
  auto done = run_process(command);
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_TRUE(done->status.success());
  EXPECT_FALSE(done->timed_out);
  EXPECT_EQ(done->out.size(), out.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a mebibyte each.
  EXPECT_TRUE(done->out == out);
  EXPECT_EQ(done->err.size(), err.size());
  EXPECT_TRUE(done->err == err);
}

TEST(Process, FeedsInputWhileReadingOutput) {
  // cat writes while we still write: a writer that only read afterwards
  // would stall once both pipes are full.
  const std::string input = pattern(1 << 20, '0');
  Command command;
  command.program = "/bin/cat";
  command.input = Stdio::pipe;
  command.output = Stdio::pipe;
  auto done = run_process(command, input);
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_TRUE(done->status.success());
  EXPECT_TRUE(done->out == input);
}

TEST(Process, StartFailuresHaveTheirTexts) {
  TempFolder dir;
  FakeProgram present(dir.path(), "present");
  ASSERT_TRUE(write_whole_file(dir.path() / "plain", "not a program"));
  const Path elsewhere = dir.path() / "elsewhere";
  ASSERT_TRUE(make_folder(elsewhere));
  FakeProgram away(elsewhere, "away");
  // This path does lead to the folder holding the program when followed from the current
  // directory. The lookup must therefore refuse it for being relative, not for failing to find
  // anything there.
  const Path relative = std::filesystem::relative(elsewhere, std::filesystem::current_path());
  ASSERT_TRUE(relative.is_relative());

  struct Case {
    std::string what;
    Command command;
    std::string text;
  };
  // A bare name that matches a file without execute permission is passed over in the search, so it
  // ends as not found. The same file named by its path is tried directly and gives the system's
  // own refusal. The NUL argument is built with an explicit length of 3, since a plain literal
  // would stop at "a".
  const std::vector<Case> cases = {
      {"bare name not on PATH", in_folder(dir.path(), "Yolt.exe"), "program not found"},
      {"no such path", in_folder(dir.path(), (dir.path() / "missing").string()), "program not found"},
      {"empty name", in_folder(dir.path(), ""), "program not found"},
      {"not executable, by bare name", in_folder(dir.path(), "plain"), "program not found"},
      {"relative PATH entry", in_folder(relative, "away"), "program not found"},
      {"not executable, by path", in_folder(dir.path(), (dir.path() / "plain").string()),
       "Permission denied (os error 13)"},
      {"NUL inside an argument", in_folder(dir.path(), "present", {std::string("a\0b", 3)}),
       "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto started = start_process(c.command);
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error().display(), c.text) << c.what;
  }

  Command no_path;
  no_path.program = "present";
  no_path.env.emplace_back("PATH", std::nullopt);
  auto started = start_process(no_path);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind, StartError::Kind::not_found);

  // The control case: the same folder and program start once the argument is left out, so the NUL
  // alone caused the refusal above. It also sets the count of runs to one for the check at the
  // end.
  EXPECT_TRUE(run_process(in_folder(dir.path(), "present")));
  EXPECT_TRUE(present.runs().size() == 1);

  Command nul_env = in_folder(dir.path(), "present");
  nul_env.env.emplace_back("YOLT_HOME", std::string("/a\0b", 4));
  EXPECT_EQ(start_process(nul_env).error().display(), "Invalid argument (os error 22)");
  EXPECT_EQ(present.runs().size(), 1u);  // neither refused run started
}

TEST(Process, ChildSeesItsEnvironmentArgumentsAndEndOfInput) {
  TempFolder dir;
  FakeProgram engine = install_fake_engine(dir.path());
  // These would be split, unquoted or executed if a shell stood between the two processes. The
  // touch commands would leave a file named pwned, which is looked for below in both the program's
  // folder and the current one. The empty argument must arrive as an argument too, not vanish.
  const std::vector<std::string> args = {
      "--ask", "id 1", "say \"hi\"\nand 'bye'", "", "$(touch pwned); `touch pwned`", "a;b|c&&d"};

  Command command = in_folder(dir.path(), "Yolt.exe", args);
  command.env.emplace_back("YOLT_HOME", "/data home/Yolt");
  ASSERT_TRUE(run_process(command));  // standard input is the null device

  command.input = Stdio::pipe;
  // This is the second entry for YOLT_HOME in the same list, and the later one wins: the variable
  // is removed although the earlier entry set it.
  command.env.emplace_back("YOLT_HOME", std::nullopt);
  ASSERT_TRUE(run_process(command, "fed\nthrough a pipe"));

  command.input = Stdio::pipe;  // a pipe given nothing is closed at once
  ASSERT_TRUE(run_process(command));

  const auto runs = engine.runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].args, args);
  EXPECT_EQ(runs[0].yolt_home, "/data home/Yolt");
  EXPECT_EQ(runs[0].input, "");
  EXPECT_EQ(runs[1].yolt_home, std::nullopt);
  EXPECT_EQ(runs[1].input, "fed\nthrough a pipe");
  EXPECT_EQ(runs[2].input, "");
  EXPECT_FALSE(path_exists(dir.path() / "pwned"));
  EXPECT_FALSE(path_exists(std::filesystem::current_path() / "pwned"));
}

TEST(Process, ExitCodesAndWaits) {
  TempFolder dir;
  FakeProgram tool(dir.path(), "tool");
  tool.answer("--fail", FakeAnswer().exits(3));
  tool.answer("--hang", FakeAnswer().hangs());

  auto failed = run_process(in_folder(dir.path(), "tool", {"--fail"}));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status.code, 3);
  EXPECT_FALSE(failed->status.success());

  auto child = start_process(in_folder(dir.path(), "tool", {"--hang"}));
  ASSERT_TRUE(child);
  // The outer result tells whether the question could be asked, the inner optional whether the
  // child has ended. A running child is thus a success holding nothing.
  auto now = child->try_wait();
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->has_value());
  auto later = child->wait_for(50ms);
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->has_value());
  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_EQ(status->code, std::nullopt);
  // Once a child is collected, the system may give its id to another process, so a late kill must
  // not send a signal.
  EXPECT_TRUE(child->kill());  // already waited for: nothing to do
  // The system hands out an exit status once, so the Child has to remember it for later questions.
  auto again = child->try_wait();
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ((*again)->signal, SIGKILL);

  auto quick = start_process(in_folder(dir.path(), "tool"));
  ASSERT_TRUE(quick);
  // The five minutes are a ceiling for a slow machine; the wait returns as soon as the child ends.
  auto ended = quick->wait_for(std::chrono::minutes(5));
  ASSERT_TRUE(ended && ended->has_value());
  EXPECT_EQ((*ended)->code, 0);
}

TEST(Process, HangingChildIsKilledAtItsTimeOut) {
  TempFolder dir;
  FakeProgram tool(dir.path(), "tool");
  tool.answer(FakeAnswer().prints("partial").hangs());
  Command command = in_folder(dir.path(), "tool");
  command.output = Stdio::pipe;
  command.error = Stdio::pipe;
  auto done = run_process(command, {}, 100ms);
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_TRUE(done->timed_out);
  EXPECT_EQ(done->status.signal, SIGKILL);
  // What was read before the time-out is kept, not thrown away with the killed child.
  EXPECT_EQ(done->out, "partial");

  // Without pipes the time-out still holds.
  Command quiet_command = in_folder(dir.path(), "tool");
  // With no stream to read, the time limit has to be kept by the wait for the child itself.
  quiet_command.output = Stdio::null;
  auto quiet = run_process(quiet_command, {}, 100ms);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->timed_out);

  tool.answer(FakeAnswer().prints("quick"));
  auto in_time = run_process(command, {}, std::chrono::minutes(5));
  ASSERT_TRUE(in_time);
  EXPECT_FALSE(in_time->timed_out);
  EXPECT_EQ(in_time->out, "quick");
}

TEST(Process, OutputEndsWithTheChildNotWithWhatItLeftBehind) {
  // The shell exits at once but its background sleep keeps the pipe open.
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", "sleep 600 & echo $!"};
  command.output = Stdio::pipe;
  // The sleep inherits the write end of the pipe, so end of file would come only after 600
  // seconds. The read has to stop on the end of the shell instead.
  auto done = run_process(command);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->status.success());
  // The shell printed the id of its background sleep. It is needed to end that process here, as
  // run_process knows nothing of it.
  const int left_behind = std::stoi(done->out);
  ASSERT_GT(left_behind, 0);
  ::kill(left_behind, SIGKILL);
}

TEST(Process, WritingToAChildThatStoppedReadingIsAnError) {
  Command command;
  command.program = "/bin/true";
  command.input = Stdio::pipe;
  auto child = start_process(command);
  ASSERT_TRUE(child);
  // Wait for its end without closing our end of the pipe.
  for (int i = 0; i < 100000; ++i) {
    // Polling leaves the input pipe open on our side, which the write below depends on. The loop
    // is bounded, so a child that never ends cannot hang the test.
    auto done = child->try_wait();
    ASSERT_TRUE(done);
    if (done->has_value()) break;
    std::this_thread::sleep_for(1ms);
  }
  // With the reader gone, such a write raises SIGPIPE, which by default ends the process. It has
  // to come back as an error instead.
  auto wrote = child->write_input("nobody reads this");
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error().code, EPIPE);  // and this process is still here
}

TEST(Process, DroppingARunningChildKillsAndCollectsIt) {
  TempFolder dir;
  FakeProgram tool(dir.path(), "tool");
  tool.answer(FakeAnswer().hangs());
  int pid = 0;
  {
    auto child = start_process(in_folder(dir.path(), "tool"));
    ASSERT_TRUE(child);
    pid = static_cast<int>(child->id());
    // Two moves in a row: the emptied objects are destroyed here as well and must leave the child
    // to its last owner.
    Child moved = std::move(*child);
    Child other = std::move(moved);
  }
  // Signal 0 sends nothing and just asks whether the id exists. A zombie would still answer with
  // 0, so ESRCH proves the child was collected as well as killed.
  EXPECT_NE(::kill(pid, 0), 0);  // gone, not even a zombie
  EXPECT_EQ(errno, ESRCH);
}

TEST(Process, DetachedChildRunsOnItsOwn) {
  TempFolder dir;
  FakeProgram tool(dir.path(), "tool");
  Command command = in_folder(dir.path(), "tool", {"--models"});
  command.output = Stdio::pipe;  // a detached child gets the null device instead
  ASSERT_TRUE(start_detached(command));
  // Nobody waits for a detached child, so its record is polled for. The arguments are part of the
  // condition, so that a run listed before they are written is not read too early.
  auto recorded = [&] { return !tool.runs().empty() && !tool.runs()[0].args.empty(); };
  for (int i = 0; i < 100000 && !recorded(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(tool.runs().size(), 1u);
  EXPECT_EQ(tool.runs()[0].args, std::vector<std::string>{"--models"});

  // A program that cannot be started is still reported to the caller, detached or not.
  auto missing = start_detached(in_folder(dir.path(), "Yolt.exe"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "program not found");
}

}  // namespace
}  // namespace yolt::platform
