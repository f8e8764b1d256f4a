#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::platform {

// The Windows registry as the program uses it: values named inside keys
// (a backslash-separated path) under a hive, each of one type. Key paths and
// value names compare without regard to ASCII letter case, as Windows
// compares them. Reads follow RegGetValueW with a type restriction and the
// caller's buffer; writes follow RegSetKeyValueW (the key is created when
// missing).

enum class Hive { current_user, local_machine };
// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE".
std::string_view hive_name(Hive hive);

enum class RegistryType { sz, dword, qword, binary };
// "REG_SZ", "REG_DWORD", "REG_QWORD", "REG_BINARY".
std::string_view registry_type_name(RegistryType type);
std::optional<RegistryType> parse_registry_type(std::string_view name);

// One typed value: text (REG_SZ, UTF-8 here, UTF-16 in the registry), a
// 32-bit or 64-bit number, or bytes.
using RegistryValue = std::variant<std::string, std::uint32_t, std::uint64_t, std::vector<std::uint8_t>>;
RegistryType registry_type_of(const RegistryValue& value);

// The bytes the value takes in the registry and so in a reader's buffer:
// text as UTF-16 with its terminating NUL, numbers 4 and 8, bytes as they
// are.
std::size_t registry_data_size(const RegistryValue& value);

enum class RegistryErrorKind {
  not_found,   // no such key or value (ERROR_FILE_NOT_FOUND)
  wrong_type,  // the value is of another type (ERROR_UNSUPPORTED_TYPE)
  more_data,   // the value does not fit in the caller's buffer (ERROR_MORE_DATA)
  system,      // the store itself failed
};

struct RegistryError {
  RegistryErrorKind kind = RegistryErrorKind::system;
  SysError system;  // for `system`

  // The registry's own messages, "The system cannot find the file
  // specified. (os error 2)" and so on; the store's failure otherwise.
  std::string display() const;
};

// Buffer sizes the callers read with.
inline constexpr std::size_t utf16_units(std::size_t units) { return units * 2; }

class Registry {
 public:
  virtual ~Registry() = default;
  // The whole stored value, whatever its size; not_found when the key or the
  // value is missing, wrong_type when it holds a type this layer does not
  // know.
  virtual std::expected<RegistryValue, RegistryError> query(Hive hive, std::string_view key,
                                                            std::string_view name) const = 0;
  // Writes the value, creating the key when missing and replacing a value of
  // that name whatever its type. Text that is not UTF-8 is stored with
  // U+FFFD in place of each broken sequence.
  virtual std::expected<void, RegistryError> set_value(Hive hive, std::string_view key, std::string_view name,
                                                       const RegistryValue& value) = 0;
};

// RegGetValueW restricted to `type`, into a buffer of `buffer_bytes`: a value
// of another type is wrong_type, one whose data (see `registry_data_size`) is
// larger than the buffer is more_data. Text comes back up to its first NUL.
std::expected<RegistryValue, RegistryError> get_value(const Registry& registry, Hive hive, std::string_view key,
                                                      std::string_view name, RegistryType type,
                                                      std::size_t buffer_bytes);

std::expected<std::string, RegistryError> get_text(const Registry& registry, Hive hive, std::string_view key,
                                                   std::string_view name, std::size_t buffer_bytes);
std::expected<std::uint32_t, RegistryError> get_dword(const Registry& registry, Hive hive, std::string_view key,
                                                      std::string_view name);
std::expected<std::uint64_t, RegistryError> get_qword(const Registry& registry, Hive hive, std::string_view key,
                                                      std::string_view name);
std::expected<std::vector<std::uint8_t>, RegistryError> get_binary(const Registry& registry, Hive hive,
                                                                   std::string_view key, std::string_view name,
                                                                   std::size_t buffer_bytes);

// An in-memory registry for tests; safe to share between threads.
class MemoryRegistry final : public Registry {
 public:
  std::expected<RegistryValue, RegistryError> query(Hive hive, std::string_view key,
                                                    std::string_view name) const override;
  std::expected<void, RegistryError> set_value(Hive hive, std::string_view key, std::string_view name,
                                               const RegistryValue& value) override;

 private:
  struct Entry {
    Hive hive;
    std::string key;
    std::string name;
    RegistryValue value;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The user's registry on Linux: one JSON file holding the current user's
// hive. There is no machine hive: its values read as not found and writing
// there is refused (access denied). Each write rewrites the file whole
// through a temporary file and a rename, under a lock file beside it, so
// other processes see the old or the new file and no write is lost.
//
//   {"HKEY_CURRENT_USER": {"Software\\...\\Run": {"Yolt": {"type": "REG_SZ",
//    "data": "..."}}}}
//
// Numbers are JSON numbers, bytes lower-case hexadecimal text. A file that is
// not of this form reads as failing; the next write keeps it beside as
// "<name>.unreadable-<nanoseconds>" before it starts a new one.
class FileRegistry final : public Registry {
 public:
  // An empty path is a registry with no place to live: nothing is found and
  // writes fail.
  explicit FileRegistry(Path file) : file_(std::move(file)) {}
  // The user's file: "yolt/registry.json" under XDG_CONFIG_HOME (when set and
  // absolute), else under ".config" in HOME.
  static FileRegistry for_user(const Environment& env);

  const Path& file() const { return file_; }

  std::expected<RegistryValue, RegistryError> query(Hive hive, std::string_view key,
                                                    std::string_view name) const override;
  std::expected<void, RegistryError> set_value(Hive hive, std::string_view key, std::string_view name,
                                               const RegistryValue& value) override;

 private:
  Path file_;
};

}  // namespace yolt::platform
