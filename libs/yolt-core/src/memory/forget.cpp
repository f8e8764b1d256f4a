/*
 * Keeps the list of forgotten names as salted SHA-256 digests in one file, so the names themselves
 * are not written there. forget_name and unforget_name load the list, change it and save the whole
 * of it; is_name_forgotten and the two filters answer whether a name is to be left out. Changes go
 * through load_forgotten_to_change, which reports an unreadable file, while load_forgotten falls
 * back to a fresh list. The salt has to be kept with the names, since plain entries match under
 * that salt alone.
 */
#include "yolt/core/memory/forget.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "record/record_read.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/core/library/library_files.hpp"
#include "yolt/core/memory/names.hpp"
#include "yolt/core/record/voice.hpp"

namespace yolt {
namespace {

using detail::into;
using json::Reader;
using json::Result;

constexpr std::array<std::string_view, 2> kKeys = {"salt", "names"};
const json::RecordShape kShape{"Forgotten", kKeys, kKeys, 0};

Path forgotten_path(const Path& home) { return home / memory_folder_name / forgotten_file_name; }

Forgotten fresh_forgotten() { return Forgotten{random_hex_id(16), {}}; }

}  // namespace

std::string forget_digest(std::string_view salt, std::string_view name) {
  // Spellings that normalise alike get one digest. The two updates hash the salt's bytes followed
  // directly by the name's, so salt "ab" with the normalised name "ann" hashes "abann". Changing
  // either part or their order would make stored entries stop matching.
  const std::string normalized = normalize_name(name);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(normalized.data()), normalized.size());
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> hash{};
  crypto_hash_sha256_final(&state, hash.data());
  return hex_encode(hash);
}

// A plain entry is a digest under the file's own salt, which the caller passes in ready-made. An
// entry with a colon carries its own salt in front: in "ab:12cd" the salt is "ab", and "12cd" is
// compared with a digest made for it, which costs one more hash.
bool forgotten_entry_matches(std::string_view entry, std::string_view digest, std::string_view name) {
  const auto colon = entry.find(':');
  if (colon == std::string_view::npos) return entry == digest;
  return forget_digest(entry.substr(0, colon), name) == entry.substr(colon + 1);
}

bool is_name_forgotten(const Forgotten& forgotten, std::string_view name) {
  const std::string digest = forget_digest(forgotten.salt, name);
  return std::any_of(forgotten.names.begin(), forgotten.names.end(),
                     [&](const std::string& entry) { return forgotten_entry_matches(entry, digest, name); });
}

Result<Forgotten> read_forgotten(std::string_view bytes) {
  auto reader = json::byte_reader(bytes);
  Forgotten forgotten;
  auto kind = reader->peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  // A record can also be given as an array of positions, as for Meeting; here just the object form
  // is taken.
  if (*kind != json::Kind::object) return std::unexpected(reader->invalid_type("struct Forgotten"));
  auto r = json::read_record(*reader, kShape, [&](std::size_t position, Reader& in) -> Result<void> {
    if (position == 0) return into(forgotten.salt, json::read_string(in));
    return into(forgotten.names, detail::read_text_list(in));
  });
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto end = json::finish(*reader); !end) return std::unexpected(std::move(end.error()));
  return forgotten;
}

std::string forgotten_bytes(const Forgotten& forgotten) {
  std::string out = R"({"salt":)";
  json::write_compact_string(forgotten.salt, out);
  out.append(R"(,"names":)");
  write_string_list(forgotten.names, out);
  out.push_back('}');
  return out;
}

// For readers: a failed load counts as no name forgotten, under a new salt. Saving that result
// could replace names that were there, so code that changes the list uses
// load_forgotten_to_change.
Forgotten load_forgotten(const platform::Path& home) {
  auto loaded = load_forgotten_to_change(home);
  if (!loaded) return fresh_forgotten();
  return std::move(*loaded);
}

ForgottenResult<Forgotten> load_forgotten_to_change(const platform::Path& home) {
  const Path path = forgotten_path(home);
  // No file yet is an empty list, not an error. Its new salt lasts once the list is saved.
  if (!platform::path_exists(path)) return fresh_forgotten();
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::unexpected(ForgottenError::from(std::move(bytes.error())));
  auto forgotten = read_forgotten(*bytes);
  if (!forgotten) {
    return std::unexpected(ForgottenError::unreadable(forgotten_file_name, forgotten.error().message));
  }
  return std::move(*forgotten);
}

std::expected<void, platform::SysError> save_forgotten(const platform::Path& home, const Forgotten& forgotten) {
  // The write is tried even when the folder could not be made: it may be
  // there after all. Its failure is the one reported.
  const auto made = create_folders(home / memory_folder_name);
  auto written = write_file_atomic(forgotten_path(home), forgotten_bytes(forgotten));
  if (!written && !made) return made;
  return written;
}

ForgottenResult<> forget_name(const platform::Path& home, std::string_view name) {
  auto forgotten = load_forgotten_to_change(home);
  if (!forgotten) return std::unexpected(std::move(forgotten.error()));
  std::string digest = forget_digest(forgotten->salt, name);
  // Only plain entries stop it: a salted one from another device may match
  // too, and the plain one is added beside it.
  if (std::find(forgotten->names.begin(), forgotten->names.end(), digest) != forgotten->names.end()) return {};
  forgotten->names.push_back(std::move(digest));
  if (auto saved = save_forgotten(home, *forgotten); !saved)
    return std::unexpected(ForgottenError::from(saved.error()));
  return {};
}

// Takes out matching salted entries too, which forget_name does not look for, as one left behind
// would keep the name forgotten.
ForgottenResult<> unforget_name(const platform::Path& home, std::string_view name) {
  auto forgotten = load_forgotten_to_change(home);
  if (!forgotten) return std::unexpected(std::move(forgotten.error()));
  const std::string digest = forget_digest(forgotten->salt, name);
  const auto before = forgotten->names.size();
  std::erase_if(forgotten->names,
                [&](const std::string& entry) { return forgotten_entry_matches(entry, digest, name); });
  // Nothing matched: return without writing, so a missing file is not created.
  if (forgotten->names.size() == before) return {};
  if (auto saved = save_forgotten(home, *forgotten); !saved)
    return std::unexpected(ForgottenError::from(saved.error()));
  return {};
}

std::expected<void, platform::SysError> remove_memory_folder(const platform::Path& home) {
  auto removed = platform::remove_folder_tree(home / memory_folder_name);
  // Told also after a failure: part of the folder, forgotten.json with it,
  // may be gone.
  notify_library_change(forgotten_path(home));
  return removed;
}

bool ForgottenNameFilter::leaves_out(std::optional<std::string_view> name) const {
  return name && is_name_forgotten(forgotten_, *name);
}

// name_kept_ turns the filter off, as when another person still listed has the same name.
// normalized_name_ is compared as it stands, so it has to be normalised already.
bool EqualsNameFilter::leaves_out(std::optional<std::string_view> name) const {
  return !name_kept_ && name && normalize_name(*name) == normalized_name_;
}

}  // namespace yolt
