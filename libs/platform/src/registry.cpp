/*
 * Typed reads over any Registry, and a registry kept in memory. get_text, get_dword, get_qword and
 * get_binary each hand the type they expect to get_value, which queries, checks the type and then
 * the size, and cuts text at its first NUL. The wrappers can then unwrap the variant without a
 * further check, since the type already matched. MemoryRegistry looks entries up by hive and by
 * key and name without regard to case, and query and set_value hold mutex_ for the whole scan.
 */
#include "yolt/platform/registry.hpp"

#include <fmt/format.h>

#include "registry_names.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::platform {
namespace {

std::unexpected<RegistryError> fail(RegistryErrorKind kind) { return std::unexpected(RegistryError{kind, {}}); }

// Only text is changed: each broken UTF-8 sequence becomes U+FFFD, while numbers and binary data
// are copied as they are.
RegistryValue normalised(const RegistryValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return lossy_utf8(*text);
  return value;
}

}  // namespace

std::string_view hive_name(Hive hive) {
  switch (hive) {
    case Hive::current_user: return "HKEY_CURRENT_USER";
    case Hive::local_machine: return "HKEY_LOCAL_MACHINE";
  }
  return "";
}

std::string_view registry_type_name(RegistryType type) {
  switch (type) {
    case RegistryType::sz: return "REG_SZ";
    case RegistryType::dword: return "REG_DWORD";
    case RegistryType::qword: return "REG_QWORD";
    case RegistryType::binary: return "REG_BINARY";
  }
  return "";
}

// Goes through registry_type_name, so both directions share one set of names. The match is exact,
// case included: "reg_sz" gives nullopt. A new type has to be added to this list as well as to the
// switch above.
std::optional<RegistryType> parse_registry_type(std::string_view name) {
  for (auto type : {RegistryType::sz, RegistryType::dword, RegistryType::qword, RegistryType::binary}) {
    if (registry_type_name(type) == name) return type;
  }
  return std::nullopt;
}

// The variant's index decides the type, so the alternatives of RegistryValue must stay in the
// order text, 32-bit number, 64-bit number, bytes. Another order would mislabel values, and the
// std::get calls that rely on this answer could throw.
RegistryType registry_type_of(const RegistryValue& value) {
  switch (value.index()) {
    case 0: return RegistryType::sz;
    case 1: return RegistryType::dword;
    case 2: return RegistryType::qword;
    default: return RegistryType::binary;
  }
}

std::size_t registry_data_size(const RegistryValue& value) {
  switch (registry_type_of(value)) {
    // Text is counted as UTF-16 with a closing NUL: "abc" takes 2 * (3 + 1) = 8 bytes, and an
    // empty string still takes 2.
    case RegistryType::sz: return 2 * (utf16_length(std::get<std::string>(value)) + 1);
    case RegistryType::dword: return 4;
    case RegistryType::qword: return 8;
    case RegistryType::binary: return std::get<std::vector<std::uint8_t>>(value).size();
  }
  return 0;
}

// Three kinds have fixed texts; only the system kind reads the SysError carried along, which
// fail() leaves empty.
std::string RegistryError::display() const {
  switch (kind) {
    case RegistryErrorKind::not_found: return "The system cannot find the file specified. (os error 2)";
    case RegistryErrorKind::wrong_type: return "Data of this type is not supported. (os error 1630)";
    case RegistryErrorKind::more_data: return "More data is available. (os error 234)";
    case RegistryErrorKind::system: return system.display();
  }
  return system.display();
}

// The order of the checks decides the error: a value of the wrong type that is also too large
// gives wrong_type. buffer_bytes is an inclusive limit, so "abc" passes with 8 and gives more_data
// with 7. An error from query is handed on unchanged.
std::expected<RegistryValue, RegistryError> get_value(const Registry& registry, Hive hive, std::string_view key,
                                                      std::string_view name, RegistryType type,
                                                      std::size_t buffer_bytes) {
  auto value = registry.query(hive, key, name);
  if (!value) return value;
  if (registry_type_of(*value) != type) return fail(RegistryErrorKind::wrong_type);
  if (registry_data_size(*value) > buffer_bytes) return fail(RegistryErrorKind::more_data);
  // The size check has already counted the whole stored text, so "ab\0cd" needs 12 bytes although
  // only "ab" is returned.
  if (auto* text = std::get_if<std::string>(&*value)) {
    if (auto nul = text->find('\0'); nul != std::string::npos) text->resize(nul);
  }
  return value;
}

std::expected<std::string, RegistryError> get_text(const Registry& registry, Hive hive, std::string_view key,
                                                   std::string_view name, std::size_t buffer_bytes) {
  auto value = get_value(registry, hive, key, name, RegistryType::sz, buffer_bytes);
  if (!value) return std::unexpected(value.error());
  return std::get<std::string>(std::move(*value));
}

// The limit of 4 is exactly what registry_data_size gives for a dword, so the size check in
// get_value cannot refuse one.
std::expected<std::uint32_t, RegistryError> get_dword(const Registry& registry, Hive hive, std::string_view key,
                                                      std::string_view name) {
  auto value = get_value(registry, hive, key, name, RegistryType::dword, 4);
  if (!value) return std::unexpected(value.error());
  return std::get<std::uint32_t>(*value);
}

std::expected<std::uint64_t, RegistryError> get_qword(const Registry& registry, Hive hive, std::string_view key,
                                                      std::string_view name) {
  auto value = get_value(registry, hive, key, name, RegistryType::qword, 8);
  if (!value) return std::unexpected(value.error());
  return std::get<std::uint64_t>(*value);
}

std::expected<std::vector<std::uint8_t>, RegistryError> get_binary(const Registry& registry, Hive hive,
                                                                   std::string_view key, std::string_view name,
                                                                   std::size_t buffer_bytes) {
  auto value = get_value(registry, hive, key, name, RegistryType::binary, buffer_bytes);
  if (!value) return std::unexpected(value.error());
  return std::get<std::vector<std::uint8_t>>(std::move(*value));
}

std::expected<RegistryValue, RegistryError> MemoryRegistry::query(Hive hive, std::string_view key,
                                                                  std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry.hive == hive && same_registry_name(entry.key, key) && same_registry_name(entry.name, name)) {
      // The value is copied while the lock is held, so a later set_value does not change what the
      // caller got.
      return entry.value;
    }
  }
  return fail(RegistryErrorKind::not_found);
}

std::expected<void, RegistryError> MemoryRegistry::set_value(Hive hive, std::string_view key, std::string_view name,
                                                             const RegistryValue& value) {
  std::lock_guard lock(mutex_);
  // A match is overwritten in place, even by a value of another type, so no second entry arises
  // for the same name. The first spelling stays: setting "Run" and then "RUN" leaves one entry
  // named "Run".
  for (auto& entry : entries_) {
    if (entry.hive == hive && same_registry_name(entry.key, key) && same_registry_name(entry.name, name)) {
      entry.value = normalised(value);
      return {};
    }
  }
  entries_.push_back(Entry{hive, std::string(key), std::string(name), normalised(value)});
  return {};
}

}  // namespace yolt::platform
