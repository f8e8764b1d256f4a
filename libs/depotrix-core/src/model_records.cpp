/*
 * Reads model records from the registry database and compares them with the files on disk.
 * get_model assembles a record from the model's row, its file rows and its usage rows, and
 * resolve_model finds such a record by uid, alias or slug. check_model_row then needs the file
 * list and view path that get_model filled in. Database failures are returned as StoreError values
 * at the first one met, so no partly read record or set reaches a caller.
 */
#include <fmt/format.h>

#include <map>
#include <set>

#include "depotrix/registry.hpp"
#include "depotrix/store_files.hpp"
#include "registry_internal.hpp"
#include "text.hpp"
#include "yolt/foundation/json.hpp"
#include "yolt/platform/files.hpp"

namespace depotrix {

using yolt::sqlite::Statement;

namespace {

// A JSON array of strings; anything else reads as an empty list.
std::vector<std::string> string_list(const std::string& text) {
  auto value = yolt::json::parse_value(text);
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value) {
    // One item of another type empties the whole list: ["cpu", 1] reads as no backends, not as
    // "cpu" alone.
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Reads each column in order into the fields; the first failure stops it.
class Columns {
 public:
  explicit Columns(const Statement& statement) : statement_(statement) {}
  template <typename T, typename Read>
  void read(T& field, Read read) {
    // After a failure the remaining reads leave their fields untouched, so a caller can name all
    // its columns in a row and test failed_ once at the end.
    if (failed_) return;
    // The column number advances with each read, so the calls must follow the order of the SELECT
    // list. The member pointer chooses which Statement accessor does the reading.
    auto value = (statement_.*read)(next_++);
    if (!value) {
      failed_ = sqlite_error(std::move(value.error()));
      return;
    }
    field = std::move(*value);
  }
  void text(std::string& f) { read(f, &Statement::column_text); }
  void optional_text(std::optional<std::string>& f) { read(f, &Statement::column_optional_text); }
  void integer(std::int64_t& f) { read(f, &Statement::column_int); }
  void optional_real(std::optional<double>& f) { read(f, &Statement::column_optional_real); }
  std::optional<StoreError> failed_;

 private:
  // Only borrowed: the statement must outlive this reader and stay on the same row while its
  // columns are read.
  const Statement& statement_;
  int next_ = 0;
};

// The reads match the SELECT in get_model column by column; a column added, removed or moved there
// needs the same change here. The view path, files and usage are left for get_model to fill in.
StoreResult<ModelRecord> read_model_row(const Statement& row) {
  ModelRecord m;
  std::string modality, format, backends, tags, source, stored_view;
  Columns c(row);
  c.text(m.uid);
  c.text(m.slug);
  c.text(m.family);
  c.text(modality);
  c.text(format);
  c.optional_text(m.quant);
  c.optional_real(m.params_b);
  c.optional_real(m.min_ram_gb);
  c.text(backends);
  c.text(tags);
  c.optional_text(m.license);
  c.text(source);
  c.text(m.pinned_rev);
  c.optional_text(m.latest_rev);
  c.integer(m.total_bytes);
  c.integer(m.installed_at);
  c.integer(m.verified_at);
  c.text(stored_view);  // must be text; the path is derived instead
  if (c.failed_) return std::unexpected(std::move(*c.failed_));
  // Unknown modality or format text becomes "other" instead of failing, so a row with a name this
  // code doesn't know can still be loaded.
  m.modality = parse_modality(modality);
  m.format = parse_model_format(format);
  m.backends = string_list(backends);
  m.tags = string_list(tags);
  // Redacted on reading as well, since the stored address may still carry a user name, a password
  // or a query.
  m.source_uri = redact_source_uri(source);
  return m;
}

// "name-00001-of-00003.gguf": the prefix, index and total of a shard file.
struct Shard {
  std::string prefix;
  std::string extension;
  std::uint32_t index = 0;
  std::uint32_t total = 0;
};

// The limit of six digits keeps the value at or below 999999, so the arithmetic can't overflow 32
// bits. Leading zeros are fine: "00003" gives 3.
std::optional<std::uint32_t> shard_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint32_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<std::uint32_t>(c - '0');
  return n;
}

// Works from the end of the name: extension, total, index, and what remains is the prefix. A name
// that doesn't fit the pattern is an ordinary file, not an error. The extension test ignores case,
// but the returned extension keeps its case.
std::optional<Shard> shard_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  const std::string lower = ascii_lower(extension);
  if (lower != "gguf" && lower != "safetensors") return std::nullopt;
  const std::string_view stem = name.substr(0, dot);
  // The last "-of-" counts, so "best-of-two-00001-of-00002.gguf" still gives the prefix
  // "best-of-two" with index 1 and total 2.
  const auto of = stem.rfind("-of-");
  if (of == std::string_view::npos) return std::nullopt;
  const std::string_view before = stem.substr(0, of);
  const auto dash = before.rfind('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  auto index = shard_number(before.substr(dash + 1));
  auto total = shard_number(stem.substr(of + 4));
  if (!index || !total) return std::nullopt;
  return Shard{std::string(before.substr(0, dash)), std::string(extension), *index, *total};
}

StoreError invalid(std::string message) { return {StoreError::Invalid{std::move(message)}}; }

// Groups the shards by prefix and extension and requires every group to be whole. The first shard
// of a group sets its total, and later ones must agree with it. Files that aren't shards are
// ignored.
StoreResult<void> check_shards(const std::vector<ModelFile>& files) {
  struct Group {
    std::string prefix, extension;
    std::uint32_t total = 0;
    std::set<std::uint32_t> seen;
  };
  std::vector<Group> groups;
  for (const auto& file : files) {
    auto shard = shard_of(file.rel_path);
    if (!shard) continue;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return g.prefix == shard->prefix && g.extension == shard->extension;
    });
    if (group == groups.end()) {
      groups.push_back(Group{shard->prefix, shard->extension, shard->total, {}});
      // push_back may move the elements and invalidate the iterator, so it is taken again.
      group = std::prev(groups.end());
    }
    // The insertion stands last so that only an index within range is recorded; it reports false
    // for an index already seen, which makes a repeated shard inconsistent.
    if (shard->index == 0 || shard->index > shard->total || shard->total != group->total ||
        !group->seen.insert(shard->index).second) {
      return std::unexpected(invalid(fmt::format("inconsistent shard '{}'", file.rel_path)));
    }
  }
  for (const auto& group : groups) {
    // The indexes recorded are distinct and lie between 1 and the total, so an equal count proves
    // that none is absent. Shards 1 and 3 of 3 give a count of 2 and fail.
    if (group.seen.size() != group.total) {
      return std::unexpected(invalid(fmt::format("incomplete {}*.{} ({} of {} parts), resolve the full model again",
                                                 group.prefix, group.extension, group.seen.size(), group.total)));
    }
  }
  return {};
}

}  // namespace

// An unknown uid gives an empty optional, while an unreadable or invalid row gives an error. Files
// come sorted by path and usage with the latest use first.
StoreResult<std::optional<ModelRecord>> get_model(Registry& registry, std::string_view uid) {
  auto row = prepare(registry.db,
                     "SELECT uid, slug, family, modality, format, quant, params_b, min_ram_gb, "
                     "backends_json, tags_json, license, source_uri, pinned_rev, latest_rev, "
                     "total_bytes, installed_at, verified_at, view_path FROM models WHERE uid = ?1",
                     uid);
  if (!row) return std::unexpected(row.error());
  auto found = sql(row->step());
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::optional<ModelRecord>();
  auto model = read_model_row(*row);
  if (!model) return std::unexpected(model.error());

  // Checked before any path is built from them: a view path stays in views.
  if (!is_safe_relative_path(model->slug) || model->slug.find("..") != std::string::npos) {
    return std::unexpected(invalid(fmt::format("invalid slug '{}'", model->slug)));
  }
  // The slug may contain "/" and so span several folders, but the revision must be a single folder
  // name.
  if (!is_safe_relative_path(model->pinned_rev) || model->pinned_rev.find('/') != std::string::npos ||
      model->pinned_rev.find("..") != std::string::npos) {
    return std::unexpected(invalid(fmt::format("invalid pinned_rev '{}'", model->pinned_rev)));
  }
  // Built from the home of the opened registry and not from the stored column, so the path fits
  // the place where the store is now.
  model->view_path = registry.home / "views" / model->slug / model->pinned_rev;

  auto files = prepare(registry.db,
                       "SELECT rel_path, sha256, bytes, source_url FROM model_files WHERE model_uid = ?1 "
                       "ORDER BY rel_path ASC",
                       model->uid);
  if (!files) return std::unexpected(files.error());
  for (;;) {
    auto next = sql(files->step());
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    ModelFile file;
    std::string source;
    // A new reader for each row, because column numbers start again at 0.
    Columns c(*files);
    c.text(file.rel_path);
    c.text(file.sha256);
    c.integer(file.bytes);
    c.text(source);
    if (c.failed_) return std::unexpected(std::move(*c.failed_));
    file.source_url = redact_source_uri(source);
    model->files.push_back(std::move(file));
  }

  auto usage = prepare(registry.db,
                       "SELECT model_uid, app_id, app_name, pinned, first_used_at, last_used_at, access_count "
                       "FROM app_usage WHERE model_uid = ?1 ORDER BY last_used_at DESC",
                       model->uid);
  if (!usage) return std::unexpected(usage.error());
  for (;;) {
    auto next = sql(usage->step());
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    AppUsage use;
    std::int64_t pinned = 0;
    Columns c(*usage);
    c.text(use.model_uid);
    c.text(use.app_id);
    c.optional_text(use.app_name);
    c.integer(pinned);
    c.integer(use.first_used_at);
    c.integer(use.last_used_at);
    c.integer(use.access_count);
    if (c.failed_) return std::unexpected(std::move(*c.failed_));
    // The database holds this flag as an integer; any value but 0 counts as pinned.
    use.pinned = pinned != 0;
    model->usage.push_back(std::move(use));
  }
  return std::optional<ModelRecord>(std::move(*model));
}

// Tries the uid, then the alias, then the slug, so a query that matches in several ways takes the
// earliest of these. Only a slug can be ambiguous, as uids and alias slots are primary keys.
StoreResult<ModelRecord> resolve_model(Registry& registry, std::string_view query) {
  auto by_uid = get_model(registry, query);
  if (!by_uid) return std::unexpected(by_uid.error());
  if (*by_uid) return std::move(**by_uid);

  auto alias = prepare(registry.db, "SELECT model_uid FROM capability_aliases WHERE slot = ?1", query);
  if (!alias) return std::unexpected(alias.error());
  auto aliased = sql(alias->step());
  if (!aliased) return std::unexpected(aliased.error());
  if (*aliased) {
    auto uid = sql(alias->column_text(0));
    if (!uid) return std::unexpected(uid.error());
    auto model = get_model(registry, *uid);
    if (!model) return std::unexpected(model.error());
    // An alias whose model isn't found doesn't end the search; the query is still tried as a slug.
    if (*model) return std::move(**model);
  }

  auto by_slug = prepare(registry.db, "SELECT uid FROM models WHERE slug = ?1 ORDER BY installed_at DESC", query);
  if (!by_slug) return std::unexpected(by_slug.error());
  std::vector<std::string> uids;
  for (;;) {
    auto next = sql(by_slug->step());
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    auto uid = sql(by_slug->column_text(0));
    if (!uid) return std::unexpected(uid.error());
    uids.push_back(std::move(*uid));
  }
  const StoreError not_found{StoreError::NotFound{std::string(query)}};
  if (uids.empty()) return std::unexpected(not_found);
  // Several revisions can share one slug. None is chosen for the caller: the error carries the
  // count, and a uid is needed to pick one.
  if (uids.size() > 1) return std::unexpected(StoreError{StoreError::Ambiguous{std::string(query), uids.size()}});
  auto model = get_model(registry, uids.front());
  if (!model) return std::unexpected(model.error());
  // The uid and the record come from separate queries; a row that is gone by the second one counts
  // as not found.
  if (!*model) return std::unexpected(not_found);
  return std::move(**model);
}

// Compares kinds and sizes only and reads no file contents, so a changed file of equal size
// passes. The first problem found is returned.
StoreResult<void> check_model_row(const ModelRecord& record) {
  // A record without files would pass the loop below with nothing tested, so it is reported as
  // missing here.
  if (record.files.empty() || !yolt::platform::is_folder(record.view_path)) {
    return std::unexpected(StoreError{StoreError::Missing{record.view_path}});
  }
  // Done before the disk is looked at: a record that lacks a shard is incomplete even when every
  // file it lists is present.
  if (auto shards = check_shards(record.files); !shards) return shards;
  for (const auto& file : record.files) {
    const Path path = record.view_path / file.rel_path;
    // The file itself, never a link; what has no size of its own is missing.
    if (yolt::platform::entry_kind(path).value_or(yolt::platform::EntryKind::missing) !=
        yolt::platform::EntryKind::file) {
      return std::unexpected(StoreError{StoreError::Missing{path}});
    }
    const auto size = yolt::platform::size_of_file(path);
    if (!size) return std::unexpected(StoreError{StoreError::Missing{path}});
    // The recorded size is signed. The negative case is tested first because the cast would turn
    // it into a huge unsigned number.
    if (file.bytes < 0 || *size != static_cast<std::uint64_t>(file.bytes)) {
      return std::unexpected(StoreError{StoreError::SizeMismatch{path, *size, file.bytes}});
    }
  }
  return {};
}

// A hash used by several models appears once. On failure the caller gets the error and never a
// partial set, in which blobs still in use would look unreferenced.
StoreResult<std::unordered_set<std::string>> referenced_blob_hashes(Registry& registry) {
  auto rows = prepare(registry.db, "SELECT DISTINCT sha256 FROM model_files");
  if (!rows) return std::unexpected(rows.error());
  std::unordered_set<std::string> hashes;
  for (;;) {
    auto next = sql(rows->step());
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    auto hash = sql(rows->column_text(0));
    if (!hash) return std::unexpected(hash.error());
    hashes.insert(std::move(*hash));
  }
  return hashes;
}

}  // namespace depotrix
