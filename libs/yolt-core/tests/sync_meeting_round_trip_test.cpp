// A call's files through its rows and back: what the meeting store writes,
// recorded into a real sync store and rebuilt from the rows read out of it,
// must come back byte for byte, and recording the rebuilt files again must
// find nothing new.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "generated_calls.hpp"
#include "store_support.hpp"
#include "sync_support.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/core/sync/meeting/from_rows.hpp"
#include "yolt/core/sync/meeting/records.hpp"
#include "yolt/core/sync/meeting/take.hpp"

namespace yolt::sync {
namespace {

using platform::TempFolder;
using yolt::testing::CallGenerator;

constexpr int kCalls = 300;
constexpr double kNow = 1714554000;
const PeopleDirectory kNoPeople;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct CallFiles {
  std::string meeting;
  std::optional<std::string> context;
  std::optional<std::string> voices;
};

// The edits and blobs the recording side makes of a call's files.
struct Recording {
  std::vector<RowEdit> edits;
  std::vector<Bytes> blobs;
};

Recording recording_of(SyncStore& store, std::string_view id, const CallFiles& files) {
  const auto value = json::parse_value(files.meeting);
  EXPECT_TRUE(value) << value.error().message;
  if (!value) return {};
  const auto rows = rows_of_object(store, "meeting", id).value();
  const std::string by = hex_encode(store.device);
  MeetingEdits made = meeting_edits({id, *value, files.context, rows, kNoPeople, by, kNow});
  Recording out{std::move(made.edits), {}};
  if (made.take_blob) out.blobs.push_back(bytes_of(*made.take_blob));
  if (auto prints = voice_prints_edit(id, rows, files.voices)) {
    out.edits.push_back(std::move(prints->first));
    if (prints->second) out.blobs.push_back(bytes_of(*prints->second));
  }
  return out;
}

// The call's files as the rewriting side builds them from the store's rows.
std::optional<MeetingFiles> rebuild(SyncStore& store, std::string_view id) {
  auto rows = rows_of_object(store, "meeting", id).value();
  std::optional<Take> take;
  if (auto hash = take_hash_of_rows(rows)) {
    if (auto blob = get_blob(store, *hash).value()) take = parse_take(text_of(*blob));
  }
  std::optional<std::string> prints;
  auto row = std::find_if(rows.begin(), rows.end(), [](const SyncRow& r) { return r.key.field == "voice_prints"; });
  if (row != rows.end() && row->value.is_string()) {
    if (auto blob = get_blob(store, row->value.get<std::string>()).value()) prints = text_of(*blob);
  }
  return meeting_value_from_rows(id, rows, take, std::move(prints), kNoPeople);
}

TEST(SyncMeetingRoundTrip, WrittenCallsComeBackByteForByte) {
  TempFolder dir;
  SyncStore store = sync::testing::open_or_die(dir.path() / "store.sqlite", sync::testing::device_of(0x5c));
  for (int seed = 0; seed < kCalls; ++seed) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    CallGenerator gen(static_cast<std::uint64_t>(seed));
    const Meeting call = gen.written_meeting();
    CallFiles files;
    if (gen.chance(50)) files.context = fmt::format(R"({{"title":"{}"}})", seed);
    if (gen.chance(50)) files.voices = R"({"Me":[0.5,-1.25e-7]})";
    ASSERT_TRUE(create_meeting(dir.path(), call));
    files.meeting = yolt::testing::file_text(meeting_folder(dir.path(), call.id) / "meeting.json");

    Recording first = recording_of(store, call.id, files);
    ASSERT_TRUE(apply_row_batch(store, kNow, std::move(first.edits), first.blobs));
    const auto rebuilt = rebuild(store, call.id);
    ASSERT_TRUE(rebuilt);
    // A call recorded without a recorder gets this device as its recorder.
    Meeting expected = yolt::testing::as_read_back(call);
    if (!expected.recorded_by) expected.recorded_by = hex_encode(store.device);
    const std::string want = meeting_to_json(expected).value();
    const std::string got = meeting_file_bytes(rebuilt->meeting, true);
    ASSERT_TRUE(got == want) << yolt::testing::first_difference(got, want);
    ASSERT_EQ(rebuilt->context, files.context);
    ASSERT_EQ(rebuilt->voice_prints, files.voices);

    // The rebuilt files say nothing the rows do not.
    const Recording again = recording_of(store, call.id, {got, rebuilt->context, rebuilt->voice_prints});
    std::vector<std::string> fields;
    for (const RowEdit& e : again.edits) fields.push_back(e.key.field + "=" + value_text(e.value));
    ASSERT_EQ(fields, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace yolt::sync
