#pragma once

// A real library in a temporary folder with its sync store, and a second
// device whose rows are merged into it the way the engine brings them in:
// copied row for row and blob for blob into the store.

#include <string>
#include <vector>

#include "store_support.hpp"
#include "sync_support.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/record/meeting.hpp"
#include "yolt/core/sync/meeting/records.hpp"
#include "yolt/core/sync/recorder_state.hpp"

namespace yolt::sync::testing {

inline RecorderState library_state(const platform::Path& library, bool sync_settings = false) {
  return RecorderState{library, "model", false, sync_settings,
                       {},      {},      {},    open_or_die(library / "sync" / "store.sqlite", device_of(1))};
}

inline json::Value call_value(const std::string& id, std::string app = "Video Call") {
  Meeting m = yolt::testing::call_record(id);
  m.app = std::move(app);
  return json::parse_value(meeting_to_json(m).value()).value();
}

inline std::int64_t count_rows(SyncStore& store, const std::string& where) {
  return int_of(store, "SELECT count(*) FROM rows WHERE " + where);
}

inline std::string mark_of(SyncStore& store, const std::string& relative) {
  return meta_get(store, "mark:" + relative).value().value_or("<absent>");
}

// Another device with its own store, writing through the write path.
struct Peer {
  platform::TempFolder dir;
  SyncStore store = open_or_die(dir.path() / "store.sqlite", device_of(2));
  double now = 1800000000.0;

  void write(std::vector<RowEdit> edits, std::vector<Bytes> blobs = {}) {
    now += 1;
    auto written = apply_row_batch(store, now, std::move(edits), blobs);
    ASSERT_TRUE(written) << written.error().display();
  }
  void write_call(const std::string& id, std::string app = "Video Call") {
    const PeopleDirectory none;
    const json::Value meeting = call_value(id, std::move(app));
    MeetingEdits made = meeting_edits({id, meeting, std::nullopt, {}, none, hex_encode(store.device), now});
    std::vector<Bytes> blobs;
    if (made.take_blob) blobs.emplace_back(made.take_blob->begin(), made.take_blob->end());
    write(std::move(made.edits), std::move(blobs));
  }
  void write_tombstone(const std::string& id) {
    write({RowEdit{std::nullopt, row_key("meeting", id, "deleted"), json::Value(true), ValueType::tombstone}});
  }
  // Copies every row and blob of this device into `into`.
  void send_to(SyncStore& into) {
    const std::string path = (dir.path() / "store.sqlite").string();
    exec(into, "ATTACH DATABASE '" + path + "' AS peer");
    exec(into,
         "INSERT OR REPLACE INTO main.rows SELECT * FROM peer.rows; "
         "INSERT OR IGNORE INTO main.blobs SELECT * FROM peer.blobs; DETACH DATABASE peer");
  }
};

}  // namespace yolt::sync::testing
