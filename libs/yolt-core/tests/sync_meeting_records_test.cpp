/*
 * Checks which row edits meeting_edits makes from a meeting's JSON, its context, the rows already
 * held and a people directory. Tests first record a meeting into no rows, turn the edits into rows
 * with rows_after, then record again and compare the edits as plain text through fields. A second
 * recording of the same meeting must give no edits, and a changed one must give edits for the
 * changes alone. The smaller helpers for model rank, recorder and voice prints are called
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/meeting/notes/view.hpp"
#include "yolt/core/sync/meeting/records.hpp"
#include "yolt/core/sync/meeting/take.hpp"
#include "yolt/core/sync/queries.hpp"

namespace yolt::sync {
namespace {

// Has the form of a device id in hex, 64 digits, so it can stand as a recorder. The recorder test
// below shows that "short" is not accepted there.
const std::string kBy(64, 'a');
const PeopleDirectory kNoPeople;

// The rows a store would hold after the edits, stamped by one device.
std::vector<SyncRow> rows_after(const std::vector<RowEdit>& edits, std::vector<SyncRow> rows = {}) {
  // Stamps continue from the number of rows passed in. With nine rows stamped 1 to 9, two further
  // edits get 10 and 11, so they count as newer.
  std::uint64_t ms = rows.size();
  for (const RowEdit& e : edits) {
    // One row per key: an edit replaces the row it names, so a null edit stays behind as a row
    // with a null value rather than as a missing one.
    std::erase_if(rows, [&](const SyncRow& r) { return r.key == e.key; });
    SyncRow row;
    row.key = e.key;
    row.value = e.value;
    row.ty = e.ty;
    row.ms = ++ms;
    row.device.fill(0xaa);
    rows.push_back(std::move(row));
  }
  // The order is by field, then key, whatever order the edits came in. Type and object id are not
  // compared, so the helper suits the rows of a single object.
  std::sort(rows.begin(), rows.end(), [](const SyncRow& a, const SyncRow& b) {
    return std::tie(a.key.field, a.key.key) < std::tie(b.key.field, b.key.key);
  });
  return rows;
}

MeetingEdits edits_of(const json::Value& meeting, const std::vector<SyncRow>& rows,
                      std::optional<std::string_view> context = std::nullopt,
                      const PeopleDirectory& directory = kNoPeople) {
  return meeting_edits({"call", meeting, context, rows, directory, kBy, 1000.0});
}

std::vector<std::string> fields(const std::vector<RowEdit>& edits) {
  std::vector<std::string> out;
  // value_text gives JSON text, so a string keeps its quotes and a cleared field reads as
  // event=null. The key inside the field, such as a version id, does not show.
  for (const RowEdit& e : edits) out.push_back(e.key.field + "=" + value_text(e.value));
  return out;
}

// Builds the expected take apart from meeting_edits: the turns, the labels and the context are
// written and the bytes hashed. A change in any of the three therefore changes the hash.
std::string hash_of_take(const json::Value& meeting, const std::string& context) {
  Take take{meeting.value("turns", json::Value()), std::vector<std::string>{}, context};
  for (const json::Value& v : meeting["voices"]) {
    // Voices that are no object, or whose label is no string, give no label. For kCall that drops
    // "junk" and the label 5 and leaves {"A"}.
    if (v.is_object() && v["label"].is_string()) take.labels->push_back(v["label"]);
  }
  const std::string bytes = write_take(take);
  return blob_hash({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Two of the three voices are malformed on purpose for the label checks, and the first action has
// no "done" while the second has it as false. Tests copy this value before changing it.
const json::Value kCall = json::Value::parse(R"({
  "id": "call", "app": "a", "startedAt": "2024-05-01T09:30:00Z", "status": "ready", "event": "Standup",
  "model": "fast", "turns": [{"speaker": "A", "text": "hi"}],
  "voices": [{"label": "A", "name": "Bea"}, "junk", {"label": 5}],
  "notes": {"title": "T", "summary": ["one"], "decisions": [],
            "actions": [{"owner": "Bea", "task": "write", "at": 3}, {"owner": "Cy", "task": "read", "done": false}]}
})");

TEST(SyncMeetingRecords, AFirstRecordingThenOnlyWhatChanged) {
  const MeetingEdits first = edits_of(kCall, {}, "ctx");
  ASSERT_TRUE(first.take_blob);
  // The take edit comes first and holds only the hash of the blob; the bytes travel separately in
  // take_blob.
  EXPECT_EQ(first.edits[0].key.field, "take");
  EXPECT_EQ(first.edits[0].value,
            blob_hash({reinterpret_cast<const std::uint8_t*>(first.take_blob->data()), first.take_blob->size()}));
  const auto take = read_take(*first.take_blob);
  ASSERT_TRUE(take);
  EXPECT_EQ(take->labels, std::vector<std::string>{"A"});
  EXPECT_EQ(take->context, "ctx");
  std::vector<std::string> got = fields(first.edits);
  got.back() = got.back().substr(0, got.back().find('='));  // the version holds random ids
  EXPECT_EQ(got, (std::vector<std::string>{"take=\"" + first.edits[0].value.get<std::string>() + "\"", "app=\"a\"",
                                           "event=\"Standup\"", "model=\"fast\"", "startedAt=\"2024-05-01T09:30:00Z\"",
                                           "status=\"ready\"", "recordedBy=\"" + kBy + "\"", "voice/A/name=\"Bea\"",
                                           "notes/versions"}));
  // Rank 2 comes from the model "fast". The version also names the take it belongs to by the hash
  // of the first edit.
  EXPECT_EQ(first.edits.back().value["rank"], 2);
  EXPECT_EQ(first.edits.back().value["take"], first.edits[0].value);

  const std::vector<SyncRow> rows = rows_after(first.edits);
  // A new version would get new random ids, so this holds only if the notes are matched by their
  // content with the version already in the rows.
  EXPECT_TRUE(edits_of(kCall, rows, "ctx").edits.empty());

  // One step ticked: the tick of the shown version's step and the pin.
  json::Value ticked = kCall;
  ticked["notes"]["actions"][0]["done"] = true;
  // Step and version ids are random, so the expected field names have to be read from the rows.
  // The take's hash is passed along to find the version shown for it.
  const auto shown = notes_from_rows(rows, first.edits[0].value.get<std::string>());
  ASSERT_TRUE(shown);
  const std::string step_id = shown->version.body.actions[0].id;
  EXPECT_EQ(
      fields(edits_of(ticked, rows, "ctx").edits),
      (std::vector<std::string>{"notes/step/" + step_id + "/done=true", "notes/pin=\"" + shown->version.id + "\""}));
  // The tick is laid over the old rows, after which the same ticked meeting has nothing left to
  // record.
  const auto after_tick = rows_after(edits_of(ticked, rows, "ctx").edits, rows);
  EXPECT_TRUE(edits_of(ticked, after_tick, "ctx").edits.empty());

  // Three changes at once: the event and the notes are gone and the context differs. The first two
  // become null edits, and the context shows up as a new take hash because it is part of the take.
  // The unchanged fields and the recorder stay out.
  json::Value changed = kCall;
  changed.erase("event");
  changed.erase("notes");
  EXPECT_EQ(fields(edits_of(changed, rows, "other ctx").edits),
            (std::vector<std::string>{"take=\"" + hash_of_take(changed, "other ctx") + "\"", "event=null",
                                      "notes/versions=null"}));
}

TEST(SyncMeetingRecords, NewNotesWithATickArePinned) {
  // Recorded without a context, both here and below, so the take stays the same and no take edit
  // joins the two expected ones.
  const std::vector<SyncRow> rows = rows_after(edits_of(kCall, {}).edits);
  json::Value rewritten = kCall;
  rewritten["notes"]["title"] = "New";
  // The tick belongs to notes that also have a new title. It therefore goes into the new version
  // and gets no notes/step edit of its own, unlike a tick on a version already in the rows.
  rewritten["notes"]["actions"][1]["done"] = true;
  const auto edits = edits_of(rewritten, rows).edits;
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].key.field, "notes/versions");
  // A version's row is keyed by the version's own id, and the pin then holds that same id.
  EXPECT_EQ(edits[0].key.key, edits[0].value["id"]);
  EXPECT_EQ(edits[1].key.field, "notes/pin");
  EXPECT_EQ(edits[1].value, edits[0].value["id"]);
}

TEST(SyncMeetingRecords, RankFollowsTheModel) {
  // The match is case-sensitive: "fast" gives 2, but "Fast" gives 1 like "balanced". An empty name
  // counts the same as no model, 0.
  const std::vector<std::pair<std::optional<std::string>, std::uint32_t>> cases = {
      {"precise", 3}, {"fast", 2}, {"balanced", 1}, {"Fast", 1}, {"", 0}, {std::nullopt, 0}};
  for (const auto& [model, rank] : cases) EXPECT_EQ(rank_of_model(model), rank) << model.value_or("<none>");
}

TEST(SyncMeetingRecords, RecorderAndVoicePrintsAreWrittenOnce) {
  SyncRow started;
  started.key = {"meeting", "call", "startedAt", ""};
  started.value = "s";
  started.device.fill(0x0b);
  const std::string other(64, 'c');
  // The order of choice for the recorder: a well-formed id in the meeting, then the device that
  // stamped the startedAt row, then the id passed in. "short" fails the first and takes the 0x0b
  // device; the number 5 with no rows falls through to kBy.
  EXPECT_EQ(recorded_by_edit("call", {{"recordedBy", other}}, {}, kBy)->value, other);
  EXPECT_EQ(recorded_by_edit("call", {{"recordedBy", "short"}}, std::vector{started}, kBy)->value,
            hex_encode(started.device));
  EXPECT_EQ(recorded_by_edit("call", {{"recordedBy", 5}}, {}, kBy)->value, kBy);
  SyncRow recorded = started;
  recorded.key.field = "recordedBy";
  recorded.value = other;
  // A recordedBy row ends the matter: nothing is written even though the meeting names kBy and the
  // row holds another id.
  EXPECT_EQ(recorded_by_edit("call", {{"recordedBy", kBy}}, std::vector{recorded}, kBy), std::nullopt);

  EXPECT_EQ(voice_prints_edit("call", {}, std::nullopt), std::nullopt);
  auto first = voice_prints_edit("call", {}, std::string("prints"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->second, "prints");
  // The row keeps what the edit holds and not the prints, so the next call has to recognise equal
  // prints without being given the old bytes.
  const auto rows = rows_after({first->first});
  EXPECT_EQ(voice_prints_edit("call", rows, std::string("prints")), std::nullopt);
  // Prints that are gone give a null edit and no blob. With no row to clear, as in the first call
  // above, there is no edit at all.
  auto gone = voice_prints_edit("call", rows, std::nullopt);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->first.value.is_null());
  EXPECT_EQ(gone->second, std::nullopt);
}

TEST(SyncMeetingRecords, NamesTheRebuildDerivedAreNotWrittenBack) {
  // p-old was merged into p-new, whose name in the directory is now "Bea Now". A rebuild shows the
  // merged person and the current name, while the rows may still hold the older values.
  PeopleDirectory directory;
  directory.aliases["p-old"] = "p-new";
  directory.persons["p-new"].id = "p-new";
  directory.persons["p-new"].name = "Bea Now";
  // Device and stamp stay at their defaults, since these cases turn on keys and values alone.
  auto row = [](std::string field, json::Value value) {
    SyncRow r;
    r.key = {"meeting", "call", std::move(field), ""};
    r.value = std::move(value);
    return r;
  };
  struct Case {
    const char* name;
    json::Value voice;
    std::vector<SyncRow> rows;
    std::vector<std::string> edits;
  };
  // A difference that the directory explains is not an edit: p-old resolves to p-new, and "Bea
  // Now" is the name p-new has there. "Bee" is explained by neither, so it is written. A missing
  // name clears the row only if the directory knows the person, as it would otherwise have
  // supplied a name; for p-x the row's "Cy" stays. A link that is already null is not cleared
  // again.
  const std::vector<Case> cases = {
      {"merge root and current name",
       {{"label", "A"}, {"person", "p-new"}, {"name", "Bea Now"}},
       {row("voice/A/person", "p-old"), row("voice/A/name", "Bea Then")},
       {}},
      {"another name",
       {{"label", "A"}, {"person", "p-new"}, {"name", "Bee"}},
       {row("voice/A/person", "p-new"), row("voice/A/name", "Bea Then")},
       {"voice/A/name=\"Bee\""}},
      {"name gone, known person",
       {{"label", "A"}, {"person", "p-new"}},
       {row("voice/A/person", "p-new"), row("voice/A/name", "Bea Then")},
       {"voice/A/name=null"}},
      {"name gone, unknown person",
       {{"label", "A"}, {"person", "p-x"}},
       {row("voice/A/person", "p-x"), row("voice/A/name", "Cy")},
       {}},
      {"another person",
       {{"label", "A"}, {"person", "p-y"}},
       {row("voice/A/person", "p-old")},
       {"voice/A/person=\"p-y\""}},
      {"why gone", {{"label", "A"}}, {row("voice/A/why", "voice"), row("voice/A/link", nullptr)}, {"voice/A/why=null"}},
  };
  for (const Case& c : cases) {
    const json::Value meeting = {{"voices", json::Value::array({c.voice})}};
    std::vector<RowEdit> edits = edits_of(meeting, c.rows, std::nullopt, directory).edits;
    // The rows hold no take, so recording may add a take edit that has nothing to do with voices.
    std::erase_if(edits, [](const RowEdit& e) { return e.key.field == "take"; });
    EXPECT_EQ(fields(edits), c.edits) << c.name;
  }
}

}  // namespace
}  // namespace yolt::sync
