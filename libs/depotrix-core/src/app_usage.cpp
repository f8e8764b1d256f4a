/*
 * Keeps the record of which apps use a model and removes a model that is no longer needed.
 * Attaching and detaching change usage under the shared maintenance lock, while removal takes that
 * lock exclusively, so the two cannot overlap. Releasing runs all three in turn, each with its own
 * locking, so another program may change the store between the steps. Removal therefore looks the
 * model up again and repeats its checks once it holds the lock.
 */
#include <fmt/format.h>

#include <cmath>

#include "yolt/foundation/text.hpp"
#include "depotrix/registry.hpp"
#include "depotrix/store_files.hpp"
#include "registry_internal.hpp"
#include "yolt/platform/files.hpp"

namespace depotrix {

using yolt::platform::LockFile;

namespace {

// Whole seconds since 1970, rounded down; 0 before 1970.
std::int64_t seconds_now(const yolt::Clock& clock) {
  const double now = clock.now();
  // Written as a negated comparison so that NaN also gives 0.
  if (!(now > 0)) return 0;
  // Converting a double beyond the int64 range is undefined, so values near the limit (about
  // 9.22e18) are capped first.
  if (now >= 9.2e18) return INT64_MAX;
  return static_cast<std::int64_t>(std::floor(now));
}

// Releases the lock however the operation ends.
struct HeldLock {
  LockFile lock;
  ~HeldLock() { release_lock_file(lock); }
};

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

}  // namespace

StoreResult<void> attach_app(ModelStore& store, std::string_view query, std::string_view app_id, bool pinned,
                             const yolt::Clock& clock) {
  auto lock = lock_maintenance_shared(store.home);
  if (!lock) return std::unexpected(lock.error());
  HeldLock held{std::move(*lock)};
  // Resolved under the lock, so a removal cannot take the model away between the lookup and the
  // write.
  auto model = resolve_model(store.registry, query);
  if (!model) return std::unexpected(model.error());
  const std::int64_t now = seconds_now(clock);
  auto& db = store.registry.db;

  // Groups the usage row and its log entry, so that neither is committed without the other.
  // Declared after the lock, so on an early return its destructor runs while the lock is still
  // held.
  auto transaction = sql(yolt::sqlite::Transaction::begin(db, yolt::sqlite::Begin::immediate));
  if (!transaction) return std::unexpected(transaction.error());
  // A first use stores the same time in both columns and a count of 1. A later use keeps
  // first_used_at and adds 1 to the count. The name is bound as null here, so COALESCE keeps a
  // name already stored, while pinned is overwritten: passing false takes an earlier pin back.
  auto upsert = run(db,
                    "INSERT INTO app_usage (model_uid, app_id, app_name, pinned, first_used_at, last_used_at, "
                    "access_count)\n"
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?5, 1)\n"
                    "ON CONFLICT(model_uid, app_id) DO UPDATE SET\n"
                    "app_name = COALESCE(excluded.app_name, app_usage.app_name),\n"
                    "pinned = ?4,\n"
                    "last_used_at = excluded.last_used_at,\n"
                    "access_count = app_usage.access_count + 1",
                    model->uid, app_id, yolt::sqlite::Null{}, pinned ? 1 : 0, now);
  if (!upsert) return std::unexpected(upsert.error());
  auto logged = run(db, "INSERT INTO access_log (model_uid, app_id, event, ts) VALUES (?1, ?2, ?3, ?4)", model->uid,
                    app_id, pinned ? "pin" : "unpin", now);
  if (!logged) return std::unexpected(logged.error());
  return sql(transaction->commit());
}

StoreResult<bool> detach_app(ModelStore& store, std::string_view query, std::string_view app_id) {
  auto lock = lock_maintenance_shared(store.home);
  if (!lock) return std::unexpected(lock.error());
  HeldLock held{std::move(*lock)};
  auto model = resolve_model(store.registry, query);
  if (!model) return std::unexpected(model.error());
  const std::string_view id = yolt::trim_white_space_keeping_zwsp(app_id);
  if (id.empty()) return std::unexpected(StoreError{StoreError::BadInput{"detach requires an application ID"}});
  auto deleted = run(store.registry.db, "DELETE FROM app_usage WHERE model_uid = ?1 AND app_id = ?2", model->uid, id);
  if (!deleted) return std::unexpected(deleted.error());
  // The pair of model and app is unique, so at most one row goes; zero rows is a normal answer of
  // false, not an error.
  return *deleted > 0;
}

StoreResult<bool> release_model(ModelStore& store, std::string_view query, std::string_view app_id,
                                const yolt::Clock& clock) {
  // The query may be an alias or a slug; the later steps use the uid found here, so they all mean
  // the same model.
  auto model = resolve_model(store.registry, query);
  if (!model) return std::unexpected(model.error());
  // Taking this app's pin back and its usage row; their failures only show
  // in what the registry holds afterwards.
  (void)attach_app(store, model->uid, app_id, false, clock);
  (void)detach_app(store, model->uid, app_id);

  auto again = resolve_model(store.registry, model->uid);
  if (!again) return std::unexpected(again.error());
  // A row of another app keeps the model, pinned or not. A row of this app that is still there
  // does not stop the loop, but if it is still pinned the removal below refuses it.
  for (const auto& use : again->usage) {
    if (use.app_id != app_id) return false;
  }
  // Only an early answer: a lease can still be taken after this, so the removal tries the lease
  // lock itself.
  if (lease_held(store.home / "leases", again->uid)) return false;
  auto removed = remove_unused_model(store, again->uid, false, clock);
  if (removed) return true;
  const auto& error = removed.error();
  // These three mean the model is still needed, which is a plain false. Other failures, the busy
  // store among them, go to the caller as errors.
  if (error.is<StoreError::Leased>() || error.is<StoreError::Pinned>() || error.is<StoreError::HasDependents>()) {
    return false;
  }
  return std::unexpected(error);
}

// The row carries the fixed app id "cli", whichever caller started the removal.
StoreResult<void> log_removal(Registry& registry, std::string_view uid, const yolt::Clock& clock) {
  auto logged = run(registry.db, "INSERT INTO access_log (model_uid, app_id, event, ts) VALUES (?1, ?2, ?3, ?4)", uid,
                    "cli", "remove", seconds_now(clock));
  if (!logged) return std::unexpected(logged.error());
  return {};
}

StoreResult<std::uint64_t> remove_unused_model(ModelStore& store, std::string_view query, bool force,
                                               const yolt::Clock& clock) {
  // Taken before the lookup, so the usage read with the model cannot be changed by attach_app or
  // detach_app while the checks run.
  auto maintenance = lock_maintenance_exclusive(store.home);
  if (!maintenance) return std::unexpected(maintenance.error());
  HeldLock held_maintenance{std::move(*maintenance)};
  auto model = resolve_model(store.registry, query);
  if (!model) return std::unexpected(model.error());

  const Path leases = store.home / "leases";
  if (auto made = yolt::platform::make_folder_tree(leases); !made) return std::unexpected(io_error(made.error()));
  auto lease = LockFile::open(lease_path(leases, model->uid));
  if (!lease) return std::unexpected(io_error(std::move(lease.error())));
  // Declared after the maintenance lock, so released before it.
  HeldLock held_lease{std::move(*lease)};
  // Locking both tests for a lease and blocks a new one: no other handle can lock the file until
  // this function returns.
  if (!held_lease.lock.lock(yolt::platform::LockMode::exclusive, yolt::platform::LockWait::fail_immediately)) {
    return std::unexpected(StoreError{StoreError::Leased{model->uid}});
  }

  auto children = prepare(store.registry.db,
                          "SELECT child_uid FROM model_deps WHERE parent_uid = ?1 ORDER BY child_uid ASC", model->uid);
  if (!children) return std::unexpected(children.error());
  std::vector<std::string> dependents;
  for (;;) {
    auto next = sql(children->step());
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    auto child = sql(children->column_text(0));
    if (!child) return std::unexpected(child.error());
    dependents.push_back(std::move(*child));
  }
  if (!dependents.empty()) return std::unexpected(StoreError{StoreError::HasDependents{model->uid, join(dependents)}});

  // Force skips only the pins; a lease or a dependent model has already refused the call. Unpinned
  // use by other apps is not checked here but in release_model.
  if (!force) {
    std::vector<std::string> pinned_by;
    for (const auto& use : model->usage) {
      if (use.pinned) pinned_by.push_back(use.app_name.value_or(use.app_id));
    }
    if (!pinned_by.empty()) return std::unexpected(StoreError{StoreError::Pinned{model->uid, join(pinned_by)}});
  }

  // From here on each step stands on its own: the store is shared, so
  // there is no transaction across the folder, the row and the blobs.
  if (auto removed = remove_view_folder(model->view_path); !removed) return std::unexpected(removed.error());
  // The row goes after the folder, so when deleting the folder fails the model can still be looked
  // up and the removal tried again.
  if (auto deleted = run(store.registry.db, "DELETE FROM models WHERE uid = ?1", model->uid); !deleted) {
    return std::unexpected(deleted.error());
  }
  (void)log_removal(store.registry, model->uid, clock);
  // Must follow the row's deletion, or the removed model would still count as a user of its blobs.
  // A failure has to end the call here, because going on with an empty set would delete every
  // blob.
  auto referenced = referenced_blob_hashes(store.registry);
  if (!referenced) return std::unexpected(referenced.error());
  auto cleaned = remove_unreferenced_blobs(store.home, *referenced);
  if (!cleaned) return std::unexpected(cleaned.error());
  // The walk covers the whole store, so this can include blobs left over from an earlier removal
  // that failed midway.
  return cleaned->bytes;
}

}  // namespace depotrix
