// The fast paths of the call record against their references, over
// generated calls and hostile texts made from them: the byte reader's
// record readers against the same rules through the Reader interface and
// through the value in memory, the light readings (without turns, without
// word timings) against the full one, and the direct pretty writer against
// the value tree rendered by write_json_pretty.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "generated_calls.hpp"
#include "meeting_both.hpp"
#include "yolt/foundation/date_json.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/foundation/value_tree.hpp"

namespace yolt {
namespace {

using testing::CallGenerator;

constexpr int kCalls = 3000;

// The record as a value tree through the put_ helpers, rendered by the
// generic writer: the writer's reference.
std::expected<std::string, InvalidData> tree_form(const Meeting& m) {
  if (m.timings) {
    for (const auto& [key, value] : *m.timings) {
      if (!std::isfinite(value))
        return std::unexpected(InvalidData{fmt::format("not a finite number: timings.{}", key)});
    }
  }
  json::Value o = json::Value::object();
  if (m.agents_out) put_opt_bool(o, "agentsOut", *m.agents_out);
  put_text(o, "app", m.app);
  if (m.emails) {
    json::Value emails = json::Value::object();
    for (const auto& [key, address] : *m.emails) put_text(emails, key, address);
    o["emails"] = std::move(emails);
  }
  if (m.ended_at) o["endedAt"] = datetime_to_value(*m.ended_at);
  if (m.event) put_text(o, "event", *m.event);
  if (m.everything_started_at_micros) put_i64(o, "everythingStartedAtMicros", *m.everything_started_at_micros);
  if (m.failure) put_text(o, "failure", *m.failure);
  put_text(o, "id", m.id);
  if (m.imported) put_text(o, "imported", *m.imported);
  if (m.invitees) put_text_list(o, "invitees", *m.invitees);
  if (m.left_out) put_opt_bool(o, "leftOut", *m.left_out);
  if (m.mic_started_at) o["micStartedAt"] = datetime_to_value(*m.mic_started_at);
  if (m.mic_started_at_micros) put_i64(o, "micStartedAtMicros", *m.mic_started_at_micros);
  if (m.model) put_text(o, "model", *m.model);
  if (m.notes) put_notes(o, *m.notes);
  if (m.others_silent) put_opt_bool(o, "othersSilent", *m.others_silent);
  if (m.others_started_at) o["othersStartedAt"] = datetime_to_value(*m.others_started_at);
  if (m.others_started_at_micros) put_i64(o, "othersStartedAtMicros", *m.others_started_at_micros);
  if (m.recorded_by) put_text(o, "recordedBy", *m.recorded_by);
  if (m.scratchpad) put_text(o, "scratchpad", *m.scratchpad);
  o["startedAt"] = datetime_to_value(m.started_at);
  put_text(o, "status", meeting_status_text(m.status));
  if (m.template_name) put_text(o, "template", *m.template_name);
  if (m.timings) {
    json::Value timings = json::Value::object();
    for (const auto& [key, value] : *m.timings) put_number(timings, key, value);
    o["timings"] = std::move(timings);
  }
  if (m.turns) {
    if (auto r = put_turns(o, *m.turns); !r) return std::unexpected(std::move(r.error()));
  }
  if (m.voices) put_voices(o, *m.voices);
  if (m.you) put_text(o, "you", *m.you);
  return meeting_value_to_pretty(o);
}

std::string outcome(const json::Result<Meeting>& read) { return read ? "ok" : read.error().message; }

TEST(RecordPaths, DirectWriterGivesTheValueTreesBytes) {
  for (int seed = 0; seed < kCalls; ++seed) {
    CallGenerator gen(static_cast<std::uint64_t>(seed));
    Meeting m = gen.meeting();
    // Now and then a value the writers refuse.
    if (gen.chance(3) && m.turns && !m.turns->empty()) m.turns->back().end = std::nan("");
    if (gen.chance(3)) {
      if (!m.timings) m.timings.emplace();
      (*m.timings)["x"] = INFINITY;
    }
    ASSERT_EQ(meeting_to_json(m), tree_form(m)) << "seed " << seed;
  }
}

// A file the store wrote from what it read comes back byte for byte: no
// number changes kind or sign on the way (-0 stays -0).
TEST(RecordPaths, LoadThenSaveKeepsTheBytes) {
  for (int seed = 0; seed < kCalls; ++seed) {
    CallGenerator gen(static_cast<std::uint64_t>(seed));
    const std::string stored = meeting_to_json(testing::as_read_back(gen.written_meeting())).value();
    const auto loaded = parse_meeting(stored);
    ASSERT_TRUE(loaded) << "seed " << seed << ": " << loaded.error().message;
    const std::string saved = meeting_to_json(*loaded).value();
    ASSERT_TRUE(saved == stored) << "seed " << seed << ", " << testing::first_difference(saved, stored);
  }
}

TEST(RecordPaths, ReadersAgreeOnHostileTexts) {
  int read = 0;
  for (int seed = 0; seed < kCalls; ++seed) {
    CallGenerator gen(static_cast<std::uint64_t>(seed));
    const auto pretty = meeting_to_json(gen.meeting());
    ASSERT_TRUE(pretty);
    const std::string text = gen.hostile_text(*pretty);
    SCOPED_TRACE(fmt::format("seed {}: {}", seed, text));

    const auto fast = parse_meeting(text);
    // The same rules through the Reader interface.
    auto reader = json::byte_reader(text);
    auto slow = read_meeting(*reader);
    if (auto f = json::finish(*reader); slow && !f) slow = std::unexpected(f.error());
    ASSERT_EQ(outcome(fast), outcome(slow));
    if (fast) {
      ASSERT_EQ(*fast, *slow);
    }

    // The light readings refuse the same texts with the same messages.
    const auto light = parse_meeting_without_turns(text);
    ASSERT_EQ(outcome(light), outcome(fast));
    const auto untimed = parse_meeting_without_word_timings(text);
    ASSERT_EQ(outcome(untimed), outcome(fast));
    if (fast) {
      Meeting without = *fast;
      without.turns.reset();
      ASSERT_EQ(*light, without);
      ASSERT_EQ(*untimed, testing::without_word_timings(*fast));
    }

    // What the bytes give, the value in memory gives too, unless a key was
    // repeated where a lenient rule drops the refusal.
    if (fast && !gen.repeated_line()) {
      ++read;
      const auto value = json::parse_value(text);
      if (!value) {
        // Only an unknown key's value may nest past the limit.
        ASSERT_EQ(testing::without_place(value.error().message), "recursion limit exceeded");
        continue;
      }
      const auto from_value = meeting_from_value(*value);
      ASSERT_EQ(outcome(from_value), "ok");
      ASSERT_EQ(*from_value, *fast);
    }
  }
  // The texts are hostile, not hopeless.
  EXPECT_GT(read, kCalls / 10);
}

}  // namespace
}  // namespace yolt
