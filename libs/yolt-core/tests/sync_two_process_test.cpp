/*
 * Two processes open one store file under the same device id and write batches of rows for about
 * two seconds. The parent creates the store, starts the child role, waits for its ready file and
 * then makes the go file, so that the two loops run together. When the child has exited, the store
 * is opened again and the rows of both must form one digest chain, as many as the two writers
 * counted.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "child_role.hpp"
#include "sync_support.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::sync {
namespace {

using platform::testing::start_role;
using platform::testing::wait_for_file;
using testing::chain_verifies;
using testing::device_of;
using testing::edit;
using testing::open_or_die;
using testing::rows_of_device;

constexpr std::uint8_t kSharedDevice = 0x5a;

// Keeps one store open and writes batches of one to three new rows, named
// `prefix`-batch-row, until two seconds have passed; gives the rows written.
std::optional<std::size_t> write_for_a_while(const std::filesystem::path& path, const std::string& prefix) {
  auto store = open_sync_store(path, device_of(kSharedDevice));
  if (!store) return std::nullopt;
  SystemClock clock;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::size_t written = 0;
  for (std::size_t batch = 0; std::chrono::steady_clock::now() < end; ++batch) {
    std::vector<RowEdit> edits;
    for (std::size_t i = 0; i <= batch % 3; ++i) {
      // Batch and row number make each object name new, so no edit is skipped as an unchanged
      // value. Batch 4 writes two rows, child-4-0 and child-4-1.
      edits.push_back(edit("person", prefix + "-" + std::to_string(batch) + "-" + std::to_string(i), "name", "x"));
    }
    auto rows = apply_row_batch(*store, clock.now(), std::move(edits));
    if (!rows) return std::nullopt;
    written += rows->size();
  }
  return written;
}

// args: the store, a file to make when ready, the file that says go, the
// file to write the count of rows into.
int sync_writer(const std::vector<std::string>& args) {
  // Ready is announced before the wait for go, or both sides would wait for each other. The exit
  // codes tell the parent which step failed: 1 the handshake, 2 the writing, 3 the count file.
  if (!platform::write_whole_file(args.at(1), "") || !wait_for_file(args.at(2))) return 1;
  auto written = write_for_a_while(args.at(0), "child");
  if (!written) return 2;
  return platform::write_whole_file(args.at(3), std::to_string(*written)) ? 0 : 3;
}
CHILD_ROLE("sync-writer", sync_writer);

TEST(SyncTwoProcesses, OneDeviceIdNeverReusesASequenceNumber) {
  platform::TempFolder dir;
  const auto path = dir.path() / "sync" / "store.sqlite";
  { SyncStore created = open_or_die(path, device_of(kSharedDevice)); }
  const auto ready = dir.path() / "ready";
  const auto go = dir.path() / "go";
  const auto count = dir.path() / "count";
  auto child = start_role("sync-writer", {path.string(), ready.string(), go.string(), count.string()});
  ASSERT_TRUE(wait_for_file(ready));
  ASSERT_TRUE(platform::write_whole_file(go, ""));
  const auto mine = write_for_a_while(path, "parent");
  // The child is waited for before the parent's own result is checked, and its count is read only
  // after exit code 0.
  auto status = child.wait();
  ASSERT_TRUE(mine);
  ASSERT_TRUE(status && status->code);
  ASSERT_EQ(*status->code, 0);
  const std::size_t theirs = std::stoul(platform::read_whole_file(count).value());

  SyncStore store = open_or_die(path, device_of(kSharedDevice));
  const auto rows = rows_of_device(store, device_of(kSharedDevice));
  ASSERT_EQ(rows.size(), *mine + theirs);
  EXPECT_TRUE(chain_verifies(store, rows));

  // Both wrote while the other was writing.
  std::uint64_t first[2] = {UINT64_MAX, UINT64_MAX}, last[2] = {0, 0};
  // Parent is 0, child is 1. Had the parent written seq 1 to 3 and the child 4 to 9, first[1]
  // would be 4 and last[0] 3, and the check below would fail. A writer without rows keeps
  // UINT64_MAX as its first and fails too.
  for (const auto& row : rows) {
    const int who = row.key.object.starts_with("child") ? 1 : 0;
    first[who] = std::min(first[who], row.seq);
    last[who] = std::max(last[who], row.seq);
  }
  EXPECT_LT(first[1], last[0]);
  EXPECT_LT(first[0], last[1]);
}

}  // namespace
}  // namespace yolt::sync
