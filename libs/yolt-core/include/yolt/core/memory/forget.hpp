#pragma once

// Forgotten names: forgotten.json in the memory folder keeps salted SHA-256
// digests of normalised names, never the names. A missing file is no names
// and a fresh salt; the first name forgotten writes it.
//
// A forgotten.json that is there but does not read is never written over:
// that would un-forget every name and change the salt. The changes then
// fail; readers see no names.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/json.hpp"
#include "yolt/core/memory/file_error.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"

namespace yolt {

inline constexpr std::string_view memory_folder_name = "memory";
inline constexpr std::string_view forgotten_file_name = "forgotten.json";

struct Forgotten {
  std::string salt;                // used as the text it is
  std::vector<std::string> names;  // digests, or "<salt>:<digest>" from other devices
  friend bool operator==(const Forgotten&, const Forgotten&) = default;
};

using ForgottenError = MemoryFileError;

template <class T = void>
using ForgottenResult = std::expected<T, ForgottenError>;

// SHA-256 of the salt text followed by the normalised name, as 64
// lower-case hexadecimal digits.
std::string forget_digest(std::string_view salt, std::string_view name);
// A plain entry matches `digest` (the name's under the file's salt); a
// "<salt>:<digest>" entry matches the name's digest under its own salt.
bool forgotten_entry_matches(std::string_view entry, std::string_view digest, std::string_view name);
// True when an entry matches the name.
bool is_name_forgotten(const Forgotten& forgotten, std::string_view name);

// One object with `salt` and `names` (any order, other keys skipped); white
// space around it only.
json::Result<Forgotten> read_forgotten(std::string_view bytes);
// {"salt":"...","names":[...]}: compact, no final line feed.
std::string forgotten_bytes(const Forgotten& forgotten);

// The file's record; no names and a fresh salt when it is missing,
// unreadable or refused. Nothing is written.
Forgotten load_forgotten(const platform::Path& home);
// The record that a change starts from: a fresh one when there is no file,
// an error when the file can't be read or is refused.
ForgottenResult<Forgotten> load_forgotten_to_change(const platform::Path& home);
// Creates the memory folder when missing and writes the file whole.
std::expected<void, platform::SysError> save_forgotten(const platform::Path& home, const Forgotten& forgotten);

// Adds the name's digest unless the same plain entry is there (then nothing
// is written).
ForgottenResult<> forget_name(const platform::Path& home, std::string_view name);
// Removes every entry that matches the name; writes nothing when none does.
ForgottenResult<> unforget_name(const platform::Path& home, std::string_view name);

// Removes the memory folder with everything in it (the index, the forgotten
// names) and tells the change recorder, as for a write, that forgotten.json
// went. A folder that is not there is no failure.
std::expected<void, platform::SysError> remove_memory_folder(const platform::Path& home);

// Asked whether a name must be left out of the memory. Keeps no state
// between calls and changes nothing.
class NameFilter {
 public:
  virtual ~NameFilter() = default;
  virtual bool leaves_out(std::optional<std::string_view> name) const = 0;
};

// The forgotten names loaded once by its maker; asks no file itself.
class ForgottenNameFilter final : public NameFilter {
 public:
  explicit ForgottenNameFilter(Forgotten forgotten) : forgotten_(std::move(forgotten)) {}
  bool leaves_out(std::optional<std::string_view> name) const override;

 private:
  Forgotten forgotten_;
};

// One name being forgotten: true for a name given, while the name is not
// kept by someone else, whose normalised form is that name.
class EqualsNameFilter final : public NameFilter {
 public:
  EqualsNameFilter(bool name_kept, std::string normalized_name)
      : name_kept_(name_kept), normalized_name_(std::move(normalized_name)) {}
  bool leaves_out(std::optional<std::string_view> name) const override;

 private:
  bool name_kept_;
  std::string normalized_name_;
};

}  // namespace yolt
