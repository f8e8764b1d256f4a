/*
 * Exercises the usage queue kept in telemetry.json, from recording an event to finishing an
 * upload. Recording adds a row if consent allows it, taking a batch marks the queue as in flight
 * but leaves the rows there, and finishing drops the sent rows or sets a time for the retry. Time
 * is passed in as seconds, so the tests need no clock. The last tests run a second process on the
 * same folder to check the locking and that a reader never meets half a file.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "../../platform/tests/child_role.hpp"
#include "yolt/foundation/date.hpp"
#include "yolt/core/telemetry/telemetry.hpp"
#include "yolt/core/telemetry/usage_queue.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::telemetry {
namespace {

using platform::TempFolder;

// A release desktop app whose user has said yes, so recording succeeds; tests that need a refusal
// copy it and change the consent or the app id.
const DiagnosticsSnapshot consenting{"windows", "app.yolt.desktop", "0.2.5", "11.22631", "", false, Consent::on};

// The date is used unchecked, so the text must be valid.
double at(std::string_view rfc3339) { return datetime_to_timestamp(*parse_date(rfc3339)); }

json::Value row_of_day(std::string day, int n = 0) { return json::Value{{"day", std::move(day)}, {"n", n}}; }

// Rows are numbered from 0 in the order they were added, which lets a test tell which end of the
// queue was cut. The other fields keep their defaults: no start time, no failures and nothing in
// flight.
Kept with_rows(std::size_t count, std::string day = "2025-03-31") {
  Kept kept;
  for (std::size_t i = 0; i < count; ++i) kept.rows.push_back(row_of_day(day, static_cast<int>(i)));
  return kept;
}

std::string file_text(const TempFolder& home) {
  return platform::read_whole_file(home.path() / "telemetry.json").value_or("<missing>");
}

TEST(TelemetryQueue, FileBytesAndKeyOrder) {
  TempFolder home;
  const double now = at("2025-03-31T12:00:00Z");
  ASSERT_EQ(record_usage_event(home.path(), NoteShared{"copy"}, consenting, now), true);
  const Kept kept = load_usage_queue(home.path());
  ASSERT_TRUE(kept.reference);
  // The reference is not known beforehand, so it is read back and placed into the expected text,
  // where it must appear both at the top and in the row.
  const std::string ref = kept.reference->value;
  // The bytes are compared, not the parsed values, which fixes the order of the keys and the form
  // of the numbers: noon on this day is 1743422400.0, with the fraction written out. An empty
  // device in the snapshot becomes "pc" in the row.
  EXPECT_EQ(file_text(home), "{\"reference\":{\"day\":\"2025-03-31\",\"value\":\"" + ref +
                                 "\"},\"opened\":null,\"rows\":[{\"channel\":\"release\",\"day\":\"2025-03-31\","
                                 "\"device\":\"pc\",\"event\":\"note_shared\",\"os\":\"11.22631\",\"platform\":"
                                 "\"windows\",\"reference\":\"" +
                                 ref +
                                 "\",\"version\":\"0.2.5\",\"way\":\"copy\"}],\"since\":1743422400.0,"
                                 "\"retryAt\":null,\"failures\":0,\"inFlight\":null}");
  // Fills the fields that were null, with the largest 32-bit count and with fractions, since a
  // double that lost digits in the text would not compare equal after the round trip.
  Kept full = kept;
  full.opened = "2025-03-31";
  full.retry_at = 1743422400.25;
  full.failures = 4294967295u;
  full.in_flight = 0.1;
  EXPECT_EQ(parse_usage_queue(queue_text(full)), full);
}

TEST(TelemetryQueue, ReaderRules) {
  // Unknown keys are skipped at both levels, the keys of the reference may come in either order, a
  // whole number is accepted as a time, and white space around the object is ignored.
  const std::string good = R"({"rows":[{"day":"2025-03-31"}],"failures":2,"opened":"2025-03-30","since":5,)"
                           R"("reference":{"value":"v","day":"d","x":1},"future":[1,{"a":2}],"retryAt":null})";
  auto kept = parse_usage_queue(" \n" + good + "\n ");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->failures, 2u);
  EXPECT_EQ(kept->since, 5.0);
  EXPECT_EQ(kept->reference, (Reference{"d", "v"}));
  EXPECT_EQ(kept->rows.size(), 1u);
  EXPECT_EQ(parse_usage_queue("{}"), Kept{});
  // One bad field refuses the whole text and not just that field. Repeated keys, negative or
  // fractional counts, counts over 4294967295, wrong types, a reference without its value, and
  // text after the object all count as bad.
  const char* refused[] = {
      R"({"failures":1,"failures":2})",
      R"({"failures":-1})",
      R"({"failures":1.5})",
      R"({"failures":4294967296})",
      R"({"since":"5"})",
      R"({"opened":3})",
      R"({"rows":{}})",
      R"({"reference":{"day":"d"}})",
      R"({"reference":{"day":"d","value":"v","day":"e"}})",
      R"({"reference":"d"})",
      R"({} x)",
      R"([])",
      R"({"rows":[)",
      "",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_usage_queue(text)) << text;
}

TEST(TelemetryQueue, AppOpenedOncePerUtcDayAndDailyReference) {
  TempFolder home;
  EXPECT_EQ(record_usage_event(home.path(), AppOpened{}, consenting, at("2025-03-31T08:00:00Z")), true);
  // The result has two layers: a false inside it means that nothing was queued, while a result
  // without a value means that the operation failed.
  EXPECT_EQ(record_usage_event(home.path(), AppOpened{}, consenting, at("2025-03-31T23:59:59Z")), false);
  EXPECT_EQ(record_usage_event(home.path(), NoteShared{"send"}, consenting, at("2025-03-31T23:59:59Z")), true);
  // One second later it is a new UTC day, so the app counts as opened again and a new reference is
  // drawn.
  EXPECT_EQ(record_usage_event(home.path(), AppOpened{}, consenting, at("2025-04-01T00:00:00Z")), true);
  const Kept kept = load_usage_queue(home.path());
  ASSERT_EQ(kept.rows.size(), 3u);
  EXPECT_EQ(kept.rows[0]["reference"], kept.rows[1]["reference"]);
  EXPECT_NE(kept.rows[1]["reference"], kept.rows[2]["reference"]);
  EXPECT_EQ(kept.rows[2]["day"], "2025-04-01");
  EXPECT_EQ(kept.opened, "2025-04-01");
  // The start time belongs to the oldest waiting row; later events do not move it.
  EXPECT_EQ(kept.since, at("2025-03-31T08:00:00Z"));
}

TEST(TelemetryQueue, ConsentDecidesWhatIsQueued) {
  struct Case {
    const char* app_id;
    Consent consent;
    bool queued;
  };
  // The same unset consent queues for the mobile app, which is on beta, and not for the desktop
  // one. The test id queues nothing even with consent on.
  const Case cases[] = {
      {"app.yolt.desktop", Consent::unset, false},   {"app.yolt.mobile", Consent::unset, true},
      {"app.yolt.mobile", Consent::off, false},      {"app.yolt.desktop", Consent::on, true},
      {"app.yolt.desktop.test", Consent::on, false},
  };
  const double now = at("2025-03-31T12:00:00Z");
  for (const auto& c : cases) {
    TempFolder home;
    DiagnosticsSnapshot snapshot = consenting;
    snapshot.app_id = c.app_id;
    snapshot.consent = c.consent;
    EXPECT_EQ(record_usage_event(home.path(), NoteShared{"copy"}, snapshot, now), c.queued) << c.app_id;
    EXPECT_EQ(load_usage_queue(home.path()).rows.size(), c.queued ? 1u : 0u);
  }
  // Turning consent off empties what was queued, once.
  TempFolder home;
  ASSERT_TRUE(save_usage_queue(home.path(), with_rows(3)));
  DiagnosticsSnapshot off = consenting;
  off.consent = Consent::off;
  EXPECT_EQ(record_usage_event(home.path(), AppOpened{}, off, now), false);
  // The rows are gone and the file is the text of an empty queue, so nothing recorded before the
  // refusal can be sent later, even when a batch is asked for at once.
  EXPECT_EQ(file_text(home), queue_text(Kept{}));
  EXPECT_EQ(take_usage_batch(home.path(), off, now, true), UsageBatch{NothingToSend{}});
}

TEST(TelemetryQueue, RowLimitAndThirtyDays) {
  TempFolder home;
  // The queue is filled to its limit, so the next event must push out the oldest row: the first
  // one left is number 1, and the new event is at index 499.
  ASSERT_TRUE(save_usage_queue(home.path(), with_rows(500)));
  ASSERT_EQ(record_usage_event(home.path(), AppOpened{}, consenting, at("2025-03-31T12:00:00Z")), true);
  Kept kept = load_usage_queue(home.path());
  ASSERT_EQ(kept.rows.size(), 500u);
  EXPECT_EQ(kept.rows[0]["n"], 1);
  EXPECT_EQ(kept.rows[499]["event"], "app_opened");

  // Thirty days before March 31 is March 1, which is kept, while February 28 is one day too old.
  // Rows with no day, or with a day that is not text, cannot be dated and go as well.
  Kept old;
  old.rows = {row_of_day("2025-02-28"), row_of_day("2025-03-01"), json::Value{{"n", 1}}, json::Value{{"day", 20250331}},
              row_of_day("2025-03-31")};
  prune_usage_rows(old, "2025-03-31");
  EXPECT_EQ(old.rows, (std::vector<json::Value>{row_of_day("2025-03-01"), row_of_day("2025-03-31")}));
  // With a current day that cannot be read there is nothing to measure from, so the rows stay.
  prune_usage_rows(old, "not a day");
  EXPECT_EQ(old.rows.size(), 2u);
}

TEST(TelemetryQueue, WhenABatchIsDue) {
  const double now = at("2025-03-31T12:00:00Z");
  Kept kept = with_rows(19);
  kept.since = now - 600;
  // 19 rows are one short of a batch, so the age decides: the queue began 600 seconds ago and is
  // due at 3600, which leaves 3000 to wait.
  EXPECT_EQ(next_usage_batch(kept, consenting, now, false), UsageBatch{UsageWait{now + 3000}});
  kept.rows.push_back(row_of_day("2025-03-31", 19));
  auto batch = next_usage_batch(kept, consenting, now, false);
  ASSERT_TRUE(std::holds_alternative<UsageBatchBody>(batch));
  EXPECT_EQ(std::get<UsageBatchBody>(batch).rows, 20u);
  // Asking for a batch changes the queue: it notes when the batch was taken, so that a second
  // caller does not send the same rows.
  EXPECT_EQ(kept.in_flight, now);
  // Taken 100 seconds ago and not finished: wait for 120 after it.
  EXPECT_EQ(next_usage_batch(kept, consenting, now + 100, true), UsageBatch{UsageWait{now + 120}});

  // The last argument asks for a batch at once and skips the wait for 20 rows or an hour. It
  // overrides neither a batch in flight, as above, nor a retry time, as below.
  Kept one = with_rows(1);
  EXPECT_EQ(next_usage_batch(one, consenting, now, true),
            UsageBatch{(UsageBatchBody{"{\"events\":[{\"day\":\"2025-03-31\",\"n\":0}],\"schema\":1}", 1})});
  one = with_rows(1);
  one.retry_at = now + 5;
  EXPECT_EQ(next_usage_batch(one, consenting, now, true), UsageBatch{UsageWait{now + 5}});
  one = with_rows(1);
  // Exactly an hour is enough, even for a single row.
  one.since = now - 3600;
  EXPECT_TRUE(std::holds_alternative<UsageBatchBody>(next_usage_batch(one, consenting, now, false)));
  Kept empty;
  empty.since = now;
  EXPECT_EQ(next_usage_batch(empty, consenting, now, false), UsageBatch{NothingToSend{}});
  // An empty queue loses its start time, or the next row would seem to have waited since then.
  EXPECT_EQ(empty.since, std::nullopt);
}

TEST(TelemetryQueue, SixtyRowsGoInTwoBatches) {
  TempFolder home;
  const double now = at("2025-03-31T12:00:00Z");
  ASSERT_TRUE(save_usage_queue(home.path(), with_rows(60)));
  // The rows have no start time and the call does not ask for haste, so the count alone makes this
  // batch due.
  auto batch = take_usage_batch(home.path(), consenting, now, false);
  ASSERT_TRUE(batch && std::holds_alternative<UsageBatchBody>(*batch));
  EXPECT_EQ(std::get<UsageBatchBody>(*batch).rows, 50u);
  // The sent rows are named by their number and cut from the front, which works because new rows
  // are added at the end.
  ASSERT_TRUE(finish_usage_upload(home.path(), 50, 202, now + 3));
  const Kept kept = load_usage_queue(home.path());
  EXPECT_EQ(kept.rows.size(), 10u);
  EXPECT_EQ(kept.rows[0]["n"], 50);
  // The ten rows left begin a new wait at the time of the finish, not at the time of the take.
  EXPECT_EQ(kept.since, now + 3);
  EXPECT_EQ(kept.in_flight, std::nullopt);
}

TEST(TelemetryQueue, StatusesThatDropAndThatKeep) {
  struct Case {
    std::optional<std::uint16_t> status;
    bool dropped;
  };
  // Success and refusal both drop the rows, since sending refused ones again would not help. 408
  // and 429 are the exceptions among the 4xx codes, and like the other codes, or no answer at all,
  // they keep the rows for a retry.
  const Case cases[] = {
      {200, true},  {299, true},  {400, true},  {404, true},  {499, true},  {408, false},          {429, false},
      {500, false}, {503, false}, {100, false}, {302, false}, {600, false}, {std::nullopt, false},
  };
  const double now = at("2025-03-31T12:00:00Z");
  for (const auto& c : cases) {
    TempFolder home;
    Kept start = with_rows(3);
    start.failures = 2;
    start.since = now - 10;
    ASSERT_TRUE(save_usage_queue(home.path(), start));
    // Two of the three rows were sent, so a drop leaves one and a retry leaves three.
    ASSERT_TRUE(finish_usage_upload(home.path(), 2, c.status, now));
    const Kept kept = load_usage_queue(home.path());
    const auto shown = c.status ? std::to_string(*c.status) : "none";
    EXPECT_EQ(kept.rows.size(), c.dropped ? 1u : 3u) << shown;
    EXPECT_EQ(kept.failures, c.dropped ? 0u : 3u) << shown;
    // The delay comes from the failures before this one: two give 300 doubled twice, which is
    // 1200, and then the count goes to 3.
    EXPECT_EQ(kept.retry_at, c.dropped ? std::nullopt : std::optional<double>(now + 1200)) << shown;
    EXPECT_EQ(kept.since, c.dropped ? now : now - 10) << shown;
  }
}

TEST(TelemetryQueue, BackOff) {
  // The delay starts at 300 seconds and doubles with each failure up to six hours: 6 gives 19200,
  // and 7 would give 38400 but is held at 21600. The largest count must land on the same limit and
  // not overflow on the way.
  const std::pair<std::uint32_t, double> cases[] = {
      {0, 300},  {1, 600},   {2, 1200},  {3, 2400},   {4, 4800},
      {5, 9600}, {6, 19200}, {7, 21600}, {16, 21600}, {4294967295u, 21600},
  };
  for (const auto& [failures, delay] : cases) EXPECT_EQ(retry_delay(failures), delay) << failures;
  TempFolder home;
  Kept most = with_rows(1);
  most.failures = 4294967295u;
  ASSERT_TRUE(save_usage_queue(home.path(), most));
  ASSERT_TRUE(finish_usage_upload(home.path(), 1, 500, 10));
  // The count stays at its largest value; wrapping to 0 would bring the delay back to 300 seconds.
  EXPECT_EQ(load_usage_queue(home.path()).failures, 4294967295u);
}

TEST(TelemetryQueue, DamagedFileIsReplacedOnlyByAChange) {
  TempFolder home;
  const double now = at("2025-03-31T12:00:00Z");
  ASSERT_TRUE(platform::write_whole_file(home.path() / "telemetry.json", "{\"rows\":[1,"));
  DiagnosticsSnapshot off = consenting;
  off.consent = Consent::off;
  // Reads as the empty queue, which is what an off queue is: nothing written.
  EXPECT_EQ(record_usage_event(home.path(), AppOpened{}, off, now), false);
  EXPECT_EQ(file_text(home), "{\"rows\":[1,");
  EXPECT_EQ(record_usage_event(home.path(), AppOpened{}, consenting, now), true);
  EXPECT_EQ(load_usage_queue(home.path()).rows.size(), 1u);
  EXPECT_TRUE(parse_usage_queue(file_text(home)));
  // A part file left by a writer that was killed does not stand in the way.
  ASSERT_TRUE(platform::write_whole_file(home.path() / "telemetry.json.part", "{\"ro"));
  EXPECT_EQ(record_usage_event(home.path(), NoteShared{"copy"}, consenting, now), true);
  EXPECT_EQ(load_usage_queue(home.path()).rows.size(), 2u);
  EXPECT_FALSE(platform::path_exists(home.path() / "telemetry.json.part"));
}

TEST(TelemetryQueue, ErrorsLeaveTheFileAlone) {
  TempFolder home;
  // A folder where the lock file should be: the operation fails.
  ASSERT_TRUE(platform::make_folder(home.path() / "telemetry.lock"));
  // This checks for a failed operation, not for an event that was turned down, which would be a
  // result holding false.
  EXPECT_FALSE(record_usage_event(home.path(), AppOpened{}, consenting, 1e9));
  EXPECT_FALSE(platform::path_exists(home.path() / "telemetry.json"));
  EXPECT_FALSE(take_usage_batch(home.path(), consenting, 1e9, true));
}

// ---- Two processes -------------------------------------------------------

const DiagnosticsSnapshot child_snapshot = consenting;

// Child side of the counting test. Exit code 2 means the go file did not come, and 1 that an event
// failed or was not queued, so a 0 tells the parent that all the events went in.
int record_many(const std::vector<std::string>& args) {
  const platform::Path home = args.at(0);
  const int count = std::stoi(args.at(1));
  // Wait for the other side so that both really write at once.
  if (!platform::testing::wait_for_file(home / "go")) return 2;
  for (int i = 0; i < count; ++i) {
    auto queued = record_usage_event(home, NoteShared{"send"}, child_snapshot, at("2025-03-31T12:00:00Z"));
    if (!queued || !*queued) return 1;
  }
  return 0;
}
CHILD_ROLE("telemetry-record-many", record_many);

// Has no end of its own: the parent has to kill it, which is how a write gets cut off at an
// arbitrary point.
int record_forever(const std::vector<std::string>& args) {
  const platform::Path home = args.at(0);
  while (true) {
    (void)record_usage_event(home, NoteShared{"copy"}, child_snapshot, at("2025-03-31T12:00:00Z"));
  }
}
CHILD_ROLE("telemetry-record-forever", record_forever);

TEST(TelemetryQueue, TwoProcessesCountEveryEventOnce) {
  TempFolder home;
  const int each = 100;
  auto other = platform::testing::start_role("telemetry-record-many", {home.path().string(), std::to_string(each)});
  // Written after the child is started, because the child holds back until this file is there.
  ASSERT_TRUE(platform::write_whole_file(home.path() / "go", ""));
  int mine = 0;
  for (int i = 0; i < each; ++i) {
    auto queued = record_usage_event(home.path(), NoteShared{"copy"}, consenting, at("2025-03-31T12:00:00Z"));
    mine += queued && *queued;
  }
  auto status = other.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(mine, each);
  const Kept kept = load_usage_queue(home.path());
  // 200 rows stay well under the limit of 500, so a missing row means a lost update and not a row
  // pushed out by newer ones.
  ASSERT_EQ(kept.rows.size(), 2u * each);
  std::size_t sends = 0;
  for (const auto& row : kept.rows) sends += row["way"] == "send";
  // The child records "send" and the parent "copy", so this shows that neither side overwrote the
  // other's rows.
  EXPECT_EQ(sends, static_cast<std::size_t>(each));
  // One reference for the day, whoever drew it.
  for (const auto& row : kept.rows) EXPECT_EQ(row["reference"], kept.reference->value);
}

TEST(TelemetryQueue, AKilledWriterLeavesAReadableFile) {
  TempFolder home;
  auto writer = platform::testing::start_role("telemetry-record-forever", {home.path().string()});
  // Let it write a good number of times, then kill it wherever it is.
  std::size_t seen = 0;
  // Stops at 40 rows, or after 60000 polls so that a writer that does nothing cannot hang the
  // test. The file may not exist yet in the first polls, which is not an error.
  for (int polls = 0; seen < 40 && polls < 60000; ++polls) {
    if (auto bytes = platform::read_whole_file(home.path() / "telemetry.json")) {
      // This read takes no lock, so it may fall in the middle of a write and must still find a
      // complete file.
      auto kept = parse_usage_queue(*bytes);
      ASSERT_TRUE(kept) << "a reader saw a file it refuses";
      seen = kept->rows.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(seen, 40u);
  ASSERT_TRUE(writer.kill());
  (void)writer.wait();
  auto bytes = platform::read_whole_file(home.path() / "telemetry.json");
  ASSERT_TRUE(bytes);
  auto kept = parse_usage_queue(*bytes);
  ASSERT_TRUE(kept);
  // The writer went on between the last poll and the kill, so there may be more rows than were
  // seen, but not fewer.
  EXPECT_GE(kept->rows.size(), seen);
  // Recording still works after the kill, so a lock the writer may have held does not outlive it.
  EXPECT_EQ(record_usage_event(home.path(), NoteShared{"send"}, consenting, at("2025-03-31T12:00:00Z")), true);
  EXPECT_EQ(load_usage_queue(home.path()).rows.size(), kept->rows.size() + 1);
}

}  // namespace
}  // namespace yolt::telemetry
