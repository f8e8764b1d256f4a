#pragma once

// The memory index: memory/index.sqlite, derived from the call folders and
// rebuilt from them whenever it is lost. One connection per opening, used
// under the index's own lock; every operation is one statement group.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/record/call_labels.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/memory/person_calls.hpp"
#include "yolt/foundation/sqlite.hpp"
#include "yolt/platform/error.hpp"

namespace yolt {

inline constexpr std::string_view memory_index_file_name = "index.sqlite";
inline constexpr std::int64_t memory_index_version = 1;

struct IndexError {
  enum class Kind { missing, schema, sqlite, io, json };
  Kind kind = Kind::sqlite;
  std::string path;           // missing
  std::int64_t version = 0;   // schema
  sqlite::Error database;     // sqlite
  platform::SysError system;  // io (code 0: not from the system)
  std::string json;           // json

  static IndexError from(sqlite::Error error);
  static IndexError from(platform::SysError error);
  friend bool operator==(const IndexError& a, const IndexError& b) {
    return a.kind == b.kind && a.path == b.path && a.version == b.version && a.database.code == b.database.code &&
           a.database.message == b.database.message && a.system.code == b.system.code &&
           a.system.message == b.system.message && a.json == b.json;
  }
};

template <class T = void>
using IndexResult = std::expected<T, IndexError>;

// "no index at {}", "index schema {}, this reader knows {}", "sqlite: {}",
// "io: {}", "json: {}".
std::string index_error_text(const IndexError& error);
// The activity-log code: "missing", "schema#3", "sqlite#DatabaseBusy",
// "sqlite", "os#2", "io#Other", "json".
std::string index_error_code(const IndexError& error);

// The schema batch, without the version: the four tables and two indexes
// dropped and made again, then the full-text table's secure-delete option.
std::string_view memory_index_schema();

// An open index. Move-only; the connection closes when it goes.
class MemoryIndex final : public LeftOutMeetings<IndexError> {
 public:
  MemoryIndex(Path home, CallLabels labels, sqlite::Database db);
  MemoryIndex(MemoryIndex&&) noexcept = default;
  MemoryIndex& operator=(MemoryIndex&&) noexcept = default;

  const Path& home() const { return home_; }
  const CallLabels& labels() const { return labels_; }
  // Whether the full-text table drops deleted text by itself; otherwise the
  // writers merge it after deleting passages.
  bool fts_secure_delete() const { return fts_secure_delete_; }

  // The connection, held for as long as the guard lives.
  class Locked {
   public:
    sqlite::Database& db() { return *db_; }
    sqlite::Database* operator->() { return db_; }

   private:
    friend class MemoryIndex;
    Locked(std::mutex& mutex, sqlite::Database& db) : guard_(mutex), db_(&db) {}
    std::unique_lock<std::mutex> guard_;
    sqlite::Database* db_;
  };
  Locked lock() { return Locked(*mutex_, db_); }

  std::expected<std::vector<std::string>, IndexError> left_out_meeting_ids() override;

 private:
  Path home_;
  CallLabels labels_;
  std::unique_ptr<std::mutex> mutex_;
  sqlite::Database db_;
  bool fts_secure_delete_ = false;
};

// <home>/memory/index.sqlite.
Path memory_index_path(const Path& home);
// Opens the index, creating the folder, the file and the schema as needed; a
// database of another version is made again from empty tables.
IndexResult<MemoryIndex> open_memory_index(const Path& home, const CallLabels& labels);
// open_memory_index; on a failure other than a busy or locked database the
// files are deleted and it is opened once more. A busy database is another
// connection writing: its log must not go, so that error is returned.
IndexResult<MemoryIndex> ensure_memory_index(const Path& home, const CallLabels& labels);
// Removes index.sqlite, then its -wal and -shm; never fails.
void delete_memory_index(const Path& home);
// Folds the log back into the database and empties it.
IndexResult<> checkpoint_index(MemoryIndex& index);

}  // namespace yolt
