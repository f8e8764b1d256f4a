#pragma once

// A sync store for the people records' tests, written to through the write
// path with a clock the test moves on.

#include "sync_support.hpp"
#include "yolt/core/sync/people_directory.hpp"

namespace yolt::sync::testing {

class PeopleRows : public ::testing::Test {
 protected:
  PeopleRows() : store(open_or_die(dir.path() / "store.sqlite", device_of(1))) {}
  void write(std::vector<RowEdit> edits, std::vector<Bytes> blobs = {}) {
    now += 1;
    auto written = apply_row_batch(store, now, std::move(edits), blobs);
    ASSERT_TRUE(written) << written.error().display();
  }
  PeopleDirectory directory() {
    auto built = build_people_from_rows(store);
    EXPECT_TRUE(built) << built.error().display();
    return built ? std::move(*built) : PeopleDirectory{};
  }
  static RowEdit library(std::string_view field, json::Value value, std::string_view key = {}) {
    return edit("library", "library", field, std::move(value), key);
  }
  platform::TempFolder dir;
  SyncStore store;
  double now = 1700000000.0;
};

}  // namespace yolt::sync::testing
