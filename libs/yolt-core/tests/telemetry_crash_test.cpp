#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "yolt/foundation/testing/fake_clock.hpp"
#include "yolt/core/telemetry/client.hpp"
#include "yolt/core/telemetry/crash_client.hpp"
#include "yolt/core/telemetry/crash_options.hpp"
#include "yolt/core/telemetry/crash_transport.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/fake_program.hpp"
#include "yolt/platform/testing/refused_threads.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::telemetry {
namespace {

using crash_client::Event;
using platform::FakeAnswer;
using platform::FakeProgram;
using platform::TempFolder;

// It has a port and a path before the final number, so the tests see that both reach the envelope
// address.
constexpr const char* endpoint_text = "https://0123abcd@crash.example.org:8443/base/42";

json::Value parse(std::string_view text) { return json::parse_value(text).value(); }

struct Home {
  TempFolder folder;
  explicit Home(const char* settings = R"({"shareDiagnostics":true})") { set(settings); }
  void set(const char* settings) const {
    if (!platform::write_whole_file(folder.path() / "settings.json", settings)) std::abort();
  }
  DiagnosticsIdentity identity(bool dev = false) const {
    return new_diagnostics_identity(folder.path(), "0.2.5", dev, OsFacts{"22631", "23H2", 1});
  }
};

// A fake tool in the tool's place under a system root of the test's own.
struct FakeCurl {
  TempFolder root;
  platform::MapEnvironment env;
  std::unique_ptr<FakeProgram> curl;
  FakeCurl() {
    std::filesystem::create_directories(root.path() / "usr/bin");
    curl = std::make_unique<FakeProgram>(root.path() / "usr/bin", "curl");
    // The transport looks for curl below SystemRoot, so this setting makes it start the fake
    // instead of the system's own.
    env.set("SystemRoot", root.path().string());
    // The real arguments make curl print only the HTTP status, so the fake prints a bare 200.
    curl->answer(FakeAnswer().prints("200"));
  }
  // Runs write their pid and then wait for `release` to appear.
  void hang_until_released() const {
    // Each run polls for the one release file. Once made, it frees all waiting runs, and runs
    // started later end by themselves because the file stays.
    curl->answer(
        FakeAnswer().does("echo $$ > \"$run/pid\"; while [ ! -e '" + release().string() + "' ]; do sleep 0.02; done"));
  }
  platform::Path release() const { return root.path() / "release"; }
  std::string pid_of(int run) const {
    const auto file = curl->path().string() + ".fake/runs/" + std::to_string(run) + "/pid";
    // The shell makes the file before it writes the line: wait for the line.
    std::string pid;
    // 6000 rounds of 10 ms give up after about a minute. What was read by then is returned,
    // possibly nothing.
    for (int i = 0; i < 6000; ++i) {
      pid = platform::read_whole_file(file).value_or("");
      if (!pid.empty() && pid.back() == '\n') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return pid;
  }
};

// No such process any more (collected), or, with `or_exited`, one that has
// exited and waits to be collected.
bool gone(const std::string& pid, bool or_exited = false) {
  for (int i = 0; i < 6000; ++i) {
    // Linux keeps this file until the parent has collected the process, so a failed read means
    // that it is gone. In the line, the state follows the command name in parentheses, and Z marks
    // a process that has exited but is not yet collected.
    auto stat = platform::read_whole_file("/proc/" + pid + "/stat");
    if (!stat) return true;
    if (or_exited && stat->find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

crash_client::Envelope envelope_of(std::string payload) {
  // Id and time are fixed so that the bytes can be compared, and leaving out the dsn leaves it out
  // of the header line too.
  return {"fc6d8c0c43fc4630ad850ee518f1b9d0", std::nullopt, "2025-03-31T12:00:00Z", {{"event", std::move(payload)}}};
}

TEST(TelemetryCrash, EndpointAddressAndAuthentication) {
  const auto endpoint = crash_client::parse_endpoint(endpoint_text);
  ASSERT_TRUE(endpoint);
  // The last path segment is the project number and moves behind api, while /base before it stays
  // in front.
  EXPECT_EQ(crash_client::envelope_url(*endpoint), "https://crash.example.org:8443/base/api/42/envelope/");
  EXPECT_EQ(crash_client::auth_value(*endpoint, "sentry.yolt/0.1.0"),
            "Sentry sentry_version=7, sentry_client=sentry.yolt/0.1.0, sentry_key=0123abcd");
  const auto plain = crash_client::parse_endpoint("http://k:s@host/7");
  ASSERT_TRUE(plain);
  EXPECT_EQ(crash_client::envelope_url(*plain), "http://host/api/7/envelope/");
  EXPECT_EQ(plain->secret_key, "s");
  // In order: empty, no scheme, a scheme other than http or https, no key, no project, an empty
  // project, one that is not a number, a port above 65535, and an empty key.
  for (const char* bad : {"", "crash.example.org/42", "ftp://k@h/1", "https://h/1", "https://k@h", "https://k@h/",
                          "https://k@h/abc", "https://k@h:99999/1", "https://@h/1"}) {
    EXPECT_FALSE(crash_client::parse_endpoint(bad)) << bad;
  }
}

TEST(TelemetryCrash, EnvelopeBytes) {
  auto envelope = envelope_of(R"({"level":"fatal"})");
  envelope.dsn = endpoint_text;
  // Three lines, each ended by a newline: envelope header, item header, payload. The length 17
  // counts the bytes of {"level":"fatal"} without its newline.
  EXPECT_EQ(crash_client::envelope_bytes(envelope),
            std::string("{\"dsn\":\"") + endpoint_text +
                "\",\"event_id\":\"fc6d8c0c43fc4630ad850ee518f1b9d0\",\"sent_at\":\"2025-03-31T12:00:00Z\"}\n"
                "{\"length\":17,\"type\":\"event\"}\n{\"level\":\"fatal\"}\n");
  Event bad;
  // The byte 0xff never occurs in UTF-8, so the event cannot be written as JSON and no envelope
  // comes out.
  bad.data["message"] = std::string("\xff");
  EXPECT_FALSE(crash_client::envelope_bytes(crash_client::event_envelope(bad, std::nullopt, 0)));
}

TEST(TelemetryCrash, ProcessorSetsTagsAndContextsAndScrubs) {
  Home home;
  Event event;
  event.data = parse(R"({"event_id":"fc6d8c0c43fc4630ad850ee518f1b9d0","level":"error",
      "message":"secret","tags":{"channel":"release","user":"ann"},
      "contexts":{"os":{"name":"Linux","version":"6.1"},"culture":{"locale":"it"}},
      "debug_meta":{"images":[
        {"type":"symbolic","name":"C:\\a\\yolt.exe","id":"3249d99d-0c40","image_addr":"0x10","path":"x"},
        {"type":"pe","name":"kept out","code_file":"/a/b.dll"}]}})");
  const auto out = crash_event_processor(event, home.identity());
  ASSERT_TRUE(out);
  // Only known fields get through. The message, the user tag and the culture context are gone, the
  // system facts come from the identity and not from the event, paths are cut to the file name,
  // and a pe image loses its name but keeps its code_file.
  EXPECT_EQ(out->data, parse(R"({"event_id":"fc6d8c0c43fc4630ad850ee518f1b9d0","level":"error",
      "tags":{"channel":"release"},
      "contexts":{"os":{"name":"Windows","version":"11.22631"},"app":{"app_version":"0.2.5"},
                  "device":{"family":"Windows","arch":"x86_64"}},
      "debug_meta":{"images":[
        {"type":"symbolic","name":"yolt.exe","id":"3249d99d-0c40","image_addr":"0x10"},
        {"type":"pe","code_file":"b.dll"}]}})"));

  struct Case {
    const char* images;
    const char* want;  // the debug_meta written, or nullptr when it is gone
  };
  // A symbolic image with an unfit id or name is dropped whole, and the others stay. When no image
  // is left, debug_meta goes as well and is not sent empty.
  const Case cases[] = {
      {R"([{"type":"symbolic","name":"a.so","id":"{bad}"}])", nullptr},
      {R"([{"type":"symbolic","name":"a b","id":"12345678"},{"type":"elf","code_file":"c.so"}])",
       R"({"images":[{"type":"elf","code_file":"c.so"}]})"},
      {R"([])", nullptr},
  };
  for (const auto& c : cases) {
    Event e;
    e.data = json::Value{{"debug_meta", {{"images", parse(c.images)}}}};
    const auto got = crash_event_processor(e, home.identity());
    ASSERT_TRUE(got) << c.images;
    if (c.want == nullptr) {
      EXPECT_FALSE(got->data.contains("debug_meta")) << c.images;
    } else {
      EXPECT_EQ(got->data["debug_meta"], parse(c.want)) << c.images;
    }
  }
}

TEST(TelemetryCrash, ProcessorDropsWithoutConsent) {
  Home home;
  EXPECT_FALSE(crash_event_processor(Event{}, home.identity(true)));  // test form: never
  EXPECT_TRUE(crash_event_processor(Event{}, home.identity()));
  // The settings file is rewritten between the checks, so each one shows the consent as it stands
  // at that moment.
  home.set(R"({"shareDiagnostics":false})");
  EXPECT_FALSE(crash_event_processor(Event{}, home.identity()));
  home.set("{}");  // unset in the release channel
  EXPECT_FALSE(crash_event_processor(Event{}, home.identity()));
  Event type_only;
  type_only.data["type"] = "transaction";
  // Consent is on again, so it is the type alone that drops this event.
  home.set(R"({"shareDiagnostics":true})");
  EXPECT_FALSE(crash_event_processor(type_only, home.identity()));
}

TEST(TelemetryCrash, ToolPathAndArguments) {
  platform::MapEnvironment env;
  EXPECT_EQ(curl_program(env), "/usr/bin/curl");
  // An empty SystemRoot counts as unset, so the path falls back to /usr/bin/curl.
  env.set("SystemRoot", "");
  EXPECT_EQ(curl_program(env), "/usr/bin/curl");
  env.set("SystemRoot", "/opt/sys");
  EXPECT_EQ(curl_program(env), "/opt/sys/usr/bin/curl");

  FakeCurl fake;
  const auto endpoint = crash_client::parse_endpoint(endpoint_text);
  CurlTransport transport(*endpoint, crash_client::client_name(), fake.env);
  transport.send(envelope_of(R"({"level":"fatal"})"));
  // The send only starts the run. The flush waits for its end, so the record of arguments and
  // input is complete when it is read.
  EXPECT_TRUE(transport.flush(std::chrono::seconds(60)));
  const auto runs = fake.curl->runs();
  ASSERT_EQ(runs.size(), 1u);
  // -q must come first for curl to ignore a user's configuration file. The body is read from
  // standard input (@-), the answer is thrown away and only its status printed, and the empty
  // Expect header stops curl from asking for a 100-continue first.
  EXPECT_EQ(runs[0].args,
            (std::vector<std::string>{
                "-q",
                "-sS",
                "--max-time",
                "15",
                "--proto",
                "=https,http",
                "-o",
                "/dev/null",
                "-w",
                "%{http_code}",
                "-X",
                "POST",
                "--data-binary",
                "@-",
                "-H",
                "Expect:",
                "-H",
                "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=sentry.yolt/0.1.0, sentry_key=0123abcd",
                "-H",
                "Content-Type: application/x-sentry-envelope",
                "https://crash.example.org:8443/base/api/42/envelope/"}));
  EXPECT_EQ(runs[0].input, crash_client::envelope_bytes(envelope_of(R"({"level":"fatal"})")));
}

TEST(TelemetryCrash, AFlushWithoutItsWaiterKeepsTheRunsForTheNext) {
  FakeCurl fake;
  fake.hang_until_released();
  CurlTransport transport(*crash_client::parse_endpoint(endpoint_text), "c", fake.env);
  transport.send(envelope_of("{}"));
  // Reading the pid also waits until the run has really started and hangs.
  const std::string pid = fake.pid_of(1);
  {
    // While this object lives no thread can be started, so the flush gets no waiter. It has to
    // fail at once and leave the run in the list, or nothing would collect it later.
    const platform::RefusedThreads refused;
    EXPECT_FALSE(transport.flush(std::chrono::seconds(60)));
  }
  EXPECT_EQ(transport.running(), 1u);
  ASSERT_TRUE(platform::write_whole_file(fake.release(), ""));
  // With threads allowed again the same run is waited for and collected, which the missing process
  // confirms.
  EXPECT_TRUE(transport.flush(std::chrono::seconds(60)));
  EXPECT_EQ(transport.running(), 0u);
  EXPECT_TRUE(gone(pid));
}

TEST(TelemetryCrash, RunsAreCollectedAndAHangingRunFailsTheFlush) {
  FakeCurl fake;
  fake.hang_until_released();
  CurlTransport transport(*crash_client::parse_endpoint(endpoint_text), "c", fake.env);
  EXPECT_TRUE(transport.flush(std::chrono::milliseconds(0)));  // nothing running
  transport.send(envelope_of("{}"));
  transport.send(envelope_of("{}"));
  EXPECT_EQ(transport.running(), 2u);  // the first still runs, the second is added
  const std::string first = fake.pid_of(1), second = fake.pid_of(2);
  // Both runs hang, so 50 ms pass and the flush fails. The list is empty afterwards even so,
  // because the runs now belong to the waiter.
  EXPECT_FALSE(transport.flush(std::chrono::milliseconds(50)));
  EXPECT_EQ(transport.running(), 0u);
  // The flush's waiter keeps them and collects them once they end.
  ASSERT_TRUE(platform::write_whole_file(fake.release(), ""));
  EXPECT_TRUE(gone(first));
  EXPECT_TRUE(gone(second));

  // A run that has ended leaves the list at the next send.
  transport.send(envelope_of("{}"));
  const std::string third = fake.pid_of(3);
  // The release file is still there, so the third run ends by itself. Waiting for its exit makes
  // sure that the next send finds it ended, not still running.
  ASSERT_TRUE(gone(third, true));
  transport.send(envelope_of("{}"));
  // The third was collected and taken off as the fourth was added. Had it stayed, the count would
  // be 2.
  EXPECT_EQ(transport.running(), 1u);
  EXPECT_TRUE(gone(third));
  EXPECT_TRUE(transport.shutdown(std::chrono::seconds(60)));
  EXPECT_EQ(fake.curl->runs().size(), 4u);
}

TEST(TelemetryCrash, WithoutEndpointNothingRuns) {
  FakeCurl fake;
  crash_client::Options options;
  // Without an endpoint there is still a transport to call: it accepts the envelope, starts no
  // tool, and its flush succeeds with nothing to wait for.
  auto transport = create_crash_transport(options, fake.env);
  transport->send(envelope_of("{}"));
  EXPECT_TRUE(transport->flush(std::chrono::milliseconds(0)));
  EXPECT_TRUE(fake.curl->runs().empty());
  // An endpoint that does not parse leaves the options without one.
  Home home;
  DiagnosticsClient client(home.identity(), "not an endpoint", fake.env, nullptr);
  EXPECT_FALSE(crash_client_options(client, "not an endpoint").endpoint);
}

TEST(TelemetryCrash, ClientBindsByConsentAndReportsThroughTheTool) {
  FakeCurl fake;
  Home home;
  auto& hub = crash_client::main_hub();
  // No endpoint: never bound.
  auto none = new_diagnostics_client(home.identity(), std::nullopt, fake.env, nullptr);
  EXPECT_FALSE(none->bound());

  // The fake clock stands at 2025-03-31 12:00 UTC, so the timestamp in the sent event can be
  // compared exactly.
  auto client =
      new_diagnostics_client(home.identity(), endpoint_text, fake.env, std::make_shared<FakeClock>(1743422400.0));
  const auto bound = client->bound();
  ASSERT_TRUE(bound);
  EXPECT_EQ(hub.client(), bound);
  EXPECT_EQ(bound->options().release, "app.yolt.desktop@0.2.5");
  EXPECT_EQ(bound->options().environment, "release");
  EXPECT_EQ(bound->options().max_breadcrumbs, 0u);
  EXPECT_EQ(bound->options().in_app_include, (std::vector<std::string>{"yolt_", "qev_"}));
  // With consent unchanged a refresh keeps the same client object and does not bind a new one.
  client->refresh();
  EXPECT_EQ(client->bound(), bound);

  Event event;
  event.data = parse(R"({"message":"secret","exception":{"values":[{"type":"SIGSEGV","value":"at C:\\x",
      "stacktrace":{"frames":[{"module":"yolt_core","function":"open","lineno":3},
                              {"module":"libc","function":"raise"}]}}]}})");
  ASSERT_TRUE(hub.capture_event(event));
  ASSERT_TRUE(bound->flush(std::chrono::seconds(60)));
  const auto runs = fake.curl->runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::string& body = runs[0].input;
  const auto lines = [&] {
    std::vector<std::string> out;
    std::size_t begin = 0;
    // Takes only pieces that end in a newline, so text after the last one would not be counted as
    // a line.
    for (std::size_t end; (end = body.find('\n', begin)) != std::string::npos; begin = end + 1) {
      out.push_back(body.substr(begin, end - begin));
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 3u);
  const auto sent = parse(lines[2]);
  EXPECT_EQ(sent["level"], "error");
  EXPECT_EQ(sent["platform"], "native");
  EXPECT_EQ(sent["release"], "app.yolt.desktop@0.2.5");
  EXPECT_EQ(sent["timestamp"], 1743422400.0);
  EXPECT_EQ(sent["sdk"], parse(R"({"name":"sentry.yolt","version":"0.1.0"})"));
  EXPECT_FALSE(sent.contains("message"));
  // The free text in value is replaced by the type. The yolt_ prefix marks the first frame as
  // in_app, and the libc frame loses both its module and its function.
  EXPECT_EQ(sent["exception"]["values"][0], parse(R"({"type":"SIGSEGV","value":"SIGSEGV","stacktrace":{"frames":[
                {"in_app":true,"module":"yolt_core","function":"open","lineno":3},{"in_app":false}]}})"));
  // The event was captured without an id, so one was made on the way, and header and payload must
  // carry the same.
  EXPECT_EQ(parse(lines[0])["event_id"], sent["event_id"]);

  // Off: the hub is left with no client and the old one takes no more.
  home.set(R"({"shareDiagnostics":false})");
  // The identity was made before the file changed, so it is the refresh that picks up the new
  // setting.
  client->refresh();
  EXPECT_FALSE(client->bound());
  EXPECT_FALSE(hub.client());
  // `bound` keeps the old client alive after the hub has let go of it, so a late caller could
  // still reach it. It returns no event and starts no further run.
  EXPECT_FALSE(bound->capture_event(event));
  EXPECT_EQ(fake.curl->runs().size(), 1u);
}

}  // namespace
}  // namespace yolt::telemetry
