/*
 * Kills child processes in several ways and checks the crash record each one leaves in its home
 * folder. A test starts the child role, which arms the record and then dies, and the parent reads
 * the exit signal and crash.pending. take_fatal_record then turns that text into an event and
 * removes the file. The last test goes the whole way: a later client on the same home finds the
 * record and sends it through a fake curl.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <exception>
#include <string>
#include <thread>

#include "../../platform/tests/child_role.hpp"
#include "yolt/core/telemetry/client.hpp"
#include "yolt/core/telemetry/crash_client.hpp"
#include "yolt/core/telemetry/fatal.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/fake_program.hpp"
#include "yolt/platform/testing/temp_folder.hpp"
#include "yolt/platform/thread.hpp"

namespace yolt::telemetry {
namespace {

using platform::TempFolder;

// Runs off the end of any stack, in frames well under the guard page
// below a thread's stack so that the overflow stops there; the depth test
// that never ends it keeps the compiler from turning it into a loop.
int overflow(int depth) {
  volatile char page[256];
  page[0] = static_cast<char>(depth);
  if (depth < 0) return page[0];
  return overflow(depth + 1) + page[0];
}

// Child side: the first argument is the home folder, the second the way to die. Exit code 3 means
// that arming failed, so the parent sees no signal and its check on the signal fails.
int die_armed(const std::vector<std::string>& args) {
  const platform::Path home = args.at(0);
  if (!arm_fatal_record(home)) return 3;
  if (args.at(1) == "disarmed") disarm_fatal_record();
  if (args.at(1) == "terminate") std::terminate();
  if (args.at(1) == "overflow") return overflow(0);
  if (args.at(1) == "thread overflow") {
    // A new thread starts without an alternate signal stack, so its body is wrapped to give it
    // one. Without that the handler could not run once this stack is used up, and no record would
    // be written.
    std::thread(platform::on_signal_stack([] { (void)overflow(0); })).join();
    return 0;
  }
  ::raise(args.at(1) == "bus" ? SIGBUS : SIGSEGV);
  return 0;
}
CHILD_ROLE("telemetry-die-armed", die_armed);

platform::ExitStatus run_dying(const TempFolder& home, const char* how) {
  auto status = platform::testing::start_role("telemetry-die-armed", {home.path().string(), how}).wait();
  // A failed wait becomes a default status, which the callers' signal checks then judge.
  return status.value_or(platform::ExitStatus{});
}

std::string record(const TempFolder& home) {
  return platform::read_whole_file(home.path() / "crash.pending").value_or("<none>");
}

TEST(TelemetryFatal, HandlersWriteOneLineAndTheProcessStillDies) {
  struct Case {
    const char* how;
    int signal;
    const char* line_start;
    const char* type;
  };
  const Case cases[] = {
      {"segv", SIGSEGV, "signal 11 ", "SIGSEGV"},
      {"bus", SIGBUS, "signal 7 ", "SIGBUS"},
      {"terminate", SIGABRT, "terminate 0 ", "std::terminate"},
      // The handler has no room left on the overflowed stack: it runs on
      // the thread's alternate one.
      {"overflow", SIGSEGV, "signal 11 ", "SIGSEGV"},
      {"thread overflow", SIGSEGV, "signal 11 ", "SIGSEGV"},
  };
  for (const auto& c : cases) {
    TempFolder home;
    const auto status = run_dying(home, c.how);
    EXPECT_EQ(status.signal, c.signal) << c.how;
    const std::string line = record(home);
    EXPECT_TRUE(line.starts_with(c.line_start)) << c.how << ": " << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    const auto event = take_fatal_record(home.path());
    ASSERT_TRUE(event) << c.how;
    EXPECT_EQ(event->data["level"], "fatal");
    EXPECT_EQ(event->data["exception"]["values"][0]["type"], c.type);
    EXPECT_FALSE(platform::path_exists(home.path() / "crash.pending"));
  }
  TempFolder quiet;
  EXPECT_EQ(run_dying(quiet, "disarmed").signal, SIGSEGV);
  // Disarming leaves the file in place but empty, and an empty record gives no event, however
  // often it is taken.
  EXPECT_EQ(record(quiet), "");
  EXPECT_FALSE(take_fatal_record(quiet.path()));
  EXPECT_FALSE(take_fatal_record(quiet.path()));
}

TEST(TelemetryFatal, TheNextBoundRunReportsTheCrash) {
  TempFolder home;
  // The desktop app is on the release channel, where nothing is sent until the user has said yes.
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json", R"({"shareDiagnostics":true})"));
  ASSERT_EQ(run_dying(home, "segv").signal, SIGSEGV);

  TempFolder root;
  std::filesystem::create_directories(root.path() / "usr/bin");
  platform::FakeProgram curl(root.path() / "usr/bin", "curl");
  // SystemRoot leads the client to the fake curl under usr/bin, which keeps the input of each run.
  platform::MapEnvironment env{{"SystemRoot", root.path().string()}};
  const auto identity = new_diagnostics_identity(home.path(), "0.2.5", false, OsFacts{"22631", "", {}});
  {
    auto client = new_diagnostics_client(identity, "https://k@crash.example.org/1", env, nullptr);
    ASSERT_TRUE(client->bound());
    ASSERT_TRUE(client->bound()->flush(std::chrono::seconds(60)));
    EXPECT_EQ(record(home), "");  // armed again, empty
  }
  const auto runs = curl.runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::string& body = runs[0].input;
  // The event is the third line of the body: the inner find ends the first line, the outer one the
  // second, and the text after that is parsed.
  const auto payload = json::parse_value(body.substr(body.find('\n', body.find('\n') + 1) + 1));
  ASSERT_TRUE(payload) << body;
  EXPECT_EQ((*payload)["level"], "fatal");
  EXPECT_EQ((*payload)["exception"]["values"][0],
            json::parse_value(R"({"type":"SIGSEGV","value":"SIGSEGV","mechanism":{"type":"signalhandler",
                "handled":false,"meta":{"signal":{"number":11,"name":"SIGSEGV"}}}})")
                .value());
  EXPECT_EQ((*payload)["tags"]["channel"], "release");
}

}  // namespace
}  // namespace yolt::telemetry
