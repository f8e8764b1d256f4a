#pragma once

// The store's registry database (registry.sqlite): opening and migration,
// model records and lookups, app usage, release and removal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "depotrix/model_spec.hpp"
#include "depotrix/store_error.hpp"
#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/sqlite.hpp"

namespace depotrix {

inline constexpr std::int64_t kRegistrySchemaVersion = 3;
inline constexpr std::int64_t kStoreFormatVersion = 1;
inline constexpr std::string_view kStoreLibraryVersion = "0.2.3";

// The schema, in its two batches, exactly as stored in sqlite_master.
extern const std::string_view kRegistryTables;
extern const std::string_view kRegistryMeta;

struct Registry {
  yolt::sqlite::Database db;
  Path home;  // the database file's absolute folder; view folders hang off it
};

// Opens (creating parents, file and schema) the registry at `path`. The first
// opening and migration are serialised among processes by the init lock
// beside the file, which this waits for without a limit; SQLite then waits up
// to 5 seconds for a locked database.
StoreResult<Registry> open_registry(const Path& path);
// Brings the schema to version 3 in one IMMEDIATE transaction, refusing a
// store that needs a newer reader. Called by `open_registry`.
StoreResult<void> migrate_registry(Registry& registry);
// A `store_meta` value as a signed decimal; none when missing or not a number.
StoreResult<std::optional<std::int64_t>> read_store_meta_number(Registry& registry, std::string_view key);

struct ModelFile {
  std::string rel_path;
  std::string sha256;
  std::int64_t bytes = 0;
  std::string source_url;
};

struct AppUsage {
  std::string model_uid;
  std::string app_id;
  std::optional<std::string> app_name;
  bool pinned = false;
  std::int64_t first_used_at = 0;
  std::int64_t last_used_at = 0;
  std::int64_t access_count = 0;
};

struct ModelRecord {
  std::string uid;
  std::string slug;
  std::string family;
  Modality modality = Modality::other;
  ModelFormat format = ModelFormat::other;
  std::optional<std::string> quant;
  std::optional<double> params_b;
  std::optional<double> min_ram_gb;
  std::vector<std::string> backends;
  std::vector<std::string> tags;
  std::optional<std::string> license;
  std::string source_uri;  // redacted
  std::string pinned_rev;
  std::optional<std::string> latest_rev;
  std::int64_t total_bytes = 0;
  std::int64_t installed_at = 0;
  std::int64_t verified_at = 0;
  Path view_path;                // home/views/<slug>/<pinned_rev>, never the stored column
  std::vector<ModelFile> files;  // by rel_path
  std::vector<AppUsage> usage;   // most recent use first
};

StoreResult<std::optional<ModelRecord>> get_model(Registry& registry, std::string_view uid);
// A uid, else a capability alias, else a slug naming exactly one model.
StoreResult<ModelRecord> resolve_model(Registry& registry, std::string_view query);
// The model's files are in its view folder with their sizes and shard sets
// are whole; contents are not hashed.
StoreResult<void> check_model_row(const ModelRecord& record);
StoreResult<std::unordered_set<std::string>> referenced_blob_hashes(Registry& registry);

// The opened store: its absolute home and registry, for one operation.
struct ModelStore {
  Path home;
  Registry registry;
};

// Records one use of the model by the app (and whether it wants it kept),
// logging "pin" or "unpin". Waits for the shared maintenance lock without a
// limit while an installation or clean-up runs.
StoreResult<void> attach_app(ModelStore& store, std::string_view query, std::string_view app_id, bool pinned,
                             const yolt::Clock& clock);
// Removes the app's usage row; true when there was one. Waits for the shared
// maintenance lock as `attach_app` does.
StoreResult<bool> detach_app(ModelStore& store, std::string_view query, std::string_view app_id);
// Takes this app's use of the model back and removes the model when no other
// app uses it, no lease holds it, nothing depends on it and nobody pinned it:
// true when removed. Its usage steps wait for the maintenance lock (see
// `attach_app`), so a page command runs it on the blocking pool.
StoreResult<bool> release_model(ModelStore& store, std::string_view query, std::string_view app_id,
                                const yolt::Clock& clock);
// Removes an unused model: its view folder, its row and the blobs no other
// model references; the bytes of blobs deleted. Never waits for a lock: a busy
// store or a held lease is refused at once. The steps are not one
// transaction (other programs share the store); a failure leaves the earlier
// ones done.
StoreResult<std::uint64_t> remove_unused_model(ModelStore& store, std::string_view query, bool force,
                                               const yolt::Clock& clock);
// Appends the "remove" row of `uid` to the access log.
StoreResult<void> log_removal(Registry& registry, std::string_view uid, const yolt::Clock& clock);

}  // namespace depotrix
