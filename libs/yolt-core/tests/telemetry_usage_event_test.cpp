/*
 * Pins down what a usage event may carry before it is queued or sent. The first tests cover the
 * helpers that coarsen durations into buckets and normalise version and OS texts. The next ones
 * pass events through build_usage_event, which joins the event's own fields with facts from a
 * diagnostics snapshot, a day and a reference, and gives no row when a part is not acceptable. The
 * last test takes a good row, alters it and expects check_usage_event to refuse each altered form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "yolt/core/telemetry/usage_event.hpp"

namespace yolt::telemetry {
namespace {

const DiagnosticsSnapshot beta_snapshot{"windows", "app.yolt.mobile", "0.2.5", "11.22631", "", false, Consent::unset};
// Thirty-two lowercase letters; the same length in capitals is refused further down.
const std::string reference(32, 'a');

TEST(TelemetryUsageEvent, Buckets) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The input is in seconds although the labels are minutes. A lower bound belongs to its bucket,
  // so 299 gives 1-5 and 300 gives 5-15. Negative, NaN and infinite input all fall in the lowest
  // bucket, so infinity is not 120+.
  const std::pair<double, std::string_view> minutes[] = {
      {59.9, "0-1"},    {60, "1-5"},      {299, "1-5"},   {300, "5-15"}, {900, "15-30"}, {1800, "30-60"},
      {3600, "60-120"}, {7199, "60-120"}, {7200, "120+"}, {-5, "0-1"},   {nan, "0-1"},   {inf, "0-1"},
  };
  for (const auto& [s, want] : minutes) EXPECT_EQ(minutes_bucket(s), want) << s;
  const std::pair<double, std::string_view> seconds[] = {
      {9.9, "0-10"},      {10, "10-30"},      {30, "30-60"}, {60, "60-120"}, {120, "120-300"},
      {299.9, "120-300"}, {599.9, "300-600"}, {600, "600+"}, {-1, "0-10"},   {nan, "0-10"},
  };
  for (const auto& [s, want] : seconds) EXPECT_EQ(seconds_bucket(s), want) << s;
}

TEST(TelemetryUsageEvent, VersionAndOsTexts) {
  // Surrounding blanks are trimmed, then exactly three numeric groups are needed. A five-digit
  // group is refused, as is an empty one.
  const std::pair<std::string_view, std::optional<std::string>> versions[] = {
      {"0.2.5", "0.2.5"},          {" 1.22.333 \t", "1.22.333"}, {"1.2", std::nullopt},  {"1.2.3.4", std::nullopt},
      {"1.2.33333", std::nullopt}, {"1.2.x", std::nullopt},      {"1..3", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [text, want] : versions) EXPECT_EQ(three_part_version(text), want) << text;
  // Only the first two groups are kept, and a missing second group becomes 0, so 11 gives 11.0.
  // Leading zeros go, so 007.01 gives 7.1. Five digits pass in a group but six do not, and a
  // trailing dot is refused.
  const std::pair<std::string_view, std::optional<std::string>> oses[] = {
      {"10.0.26100", "10.0"},     {"11", "11.0"},
      {"007.01", "7.1"},          {" 11.22631 ", "11.22631"},
      {"11.2263a", std::nullopt}, {"123456.1", std::nullopt},
      {"11.", std::nullopt},      {"", std::nullopt},
  };
  for (const auto& [text, want] : oses) EXPECT_EQ(os_version_short(text), want) << text;
}

TEST(TelemetryUsageEvent, RowsOfEachKind) {
  struct Case {
    UsageEvent event;
    std::optional<json::Value> extra;  // the event's own fields; none: not counted
  };
  // An unlisted source or way, even one differing only in case, drops the whole event, while an
  // unlisted failure code is still counted as other. An empty object means a row with no fields of
  // its own. 61 seconds becomes the bucket 1-5, so the exact duration never appears in the row.
  const Case cases[] = {
      {AppOpened{}, json::Value::object()},
      {RecordingSaved{"call", 61}, json::Value{{"minutes", "1-5"}, {"source", "call"}}},
      {RecordingSaved{"Call", 61}, std::nullopt},
      {NotesWritten{7200, 600}, json::Value{{"minutes", "120+"}, {"seconds", "600+"}}},
      {NotesFailed{"  disk\n"}, json::Value{{"code", "disk"}}},
      {NotesFailed{"Disk"}, json::Value{{"code", "other"}}},
      {ModelsReady{10}, json::Value{{"minutes", "0-1"}}},
      {NoteShared{"send"}, json::Value{{"way", "send"}}},
      {NoteShared{"print"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto row = build_usage_event(c.event, beta_snapshot, "2025-03-31", reference);
    ASSERT_EQ(row.has_value(), c.extra.has_value()) << usage_event_name(c.event);
    if (!row) continue;
    json::Value want = {{"event", std::string(usage_event_name(c.event))},
                        {"day", "2025-03-31"},
                        {"reference", reference},
                        {"platform", "windows"},
                        {"channel", "beta"},
                        {"version", "0.2.5"},
                        {"os", "11.22631"},
                        {"device", "pc"}};
    want.update(*c.extra);
    // Whole-object equality also catches any field beyond the expected ones.
    EXPECT_EQ(*row, want) << usage_event_name(c.event);
  }
}

TEST(TelemetryUsageEvent, SnapshotsThatCountNothing) {
  struct Case {
    const char* why;
    DiagnosticsSnapshot snapshot;
    std::string day;
  };
  // Changes a copy, so each case differs from the good snapshot in one field only.
  auto with = [](auto change) {
    DiagnosticsSnapshot s = beta_snapshot;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"capital platform", with([](auto& s) { s.platform = "Windows"; }), "2025-03-31"},
      {"two-group version", with([](auto& s) { s.version = "0.2"; }), "2025-03-31"},
      {"letter in os", with([](auto& s) { s.os = "11.x"; }), "2025-03-31"},
      {"day before 2000", beta_snapshot, "1999-12-31"},
      {"month 13", beta_snapshot, "2025-13-01"},
      {"day 32", beta_snapshot, "2025-01-32"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(build_usage_event(AppOpened{}, c.snapshot, c.day, reference)) << c.why;
  }
  // The channel comes from the identifier; the device from the platform.
  auto ipad = with([](auto& s) {
    s.platform = "ios";
    s.device = "iPad13,1";
    s.app_id = "app.yolt.mobile.preview";
  });
  auto row = build_usage_event(AppOpened{}, ipad, "2025-03-31", reference);
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["device"], "ipad");
  EXPECT_EQ((*row)["channel"], "preview");
}

TEST(TelemetryUsageEvent, CheckRefusesWhatTheRulesDoNotName) {
  json::Value row = *build_usage_event(NoteShared{"copy"}, beta_snapshot, "2025-03-31", reference);
  EXPECT_TRUE(check_usage_event(row));
  const std::pair<const char*, json::Value> changes[] = {
      {"extra", json::Value{{"name", "Ann"}}},
      {"reference", json::Value{{"reference", std::string(32, 'A')}}},
      {"way as number", json::Value{{"way", 1}}},
      {"unknown event", json::Value{{"event", "call_started"}}},
  };
  for (const auto& [why, change] : changes) {
    // Starting from a fresh copy each time keeps the changes from adding up, so each refusal has a
    // single cause.
    json::Value changed = row;
    changed.update(change);
    EXPECT_FALSE(check_usage_event(changed)) << why;
  }
  // Every expected field must be present as well: a row without os is refused, and so is a value
  // that is not an object.
  json::Value missing = row;
  missing.erase("os");
  EXPECT_FALSE(check_usage_event(missing));
  EXPECT_FALSE(check_usage_event(json::Value::array()));
}

}  // namespace
}  // namespace yolt::telemetry
