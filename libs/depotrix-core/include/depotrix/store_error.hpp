#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "yolt/foundation/sqlite.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/files.hpp"

namespace depotrix {

using yolt::platform::Path;

// The error of every model store operation. The window never shows one; the
// display texts are for logs and tests.
struct StoreError {
  // An operating-system failure, or a failure of the general kind with a
  // message of its own (the busy store, an empty path).
  struct Io {
    enum class Kind { os, other, invalid_input };
    Kind kind = Kind::os;
    yolt::platform::SysError error;  // for `os`
    std::string message;             // for the others
  };
  struct Sqlite {
    yolt::sqlite::Error error;
  };
  // The store's version, the version it requires of readers, the highest
  // version this code supports.
  struct Incompatible {
    std::int64_t found = 0;
    std::int64_t required = 0;
    std::int64_t supported = 0;
  };
  struct NotFound {
    std::string query;
  };
  struct Ambiguous {
    std::string query;
    std::size_t count = 0;
  };
  struct Invalid {
    std::string message;
  };
  struct BadInput {
    std::string message;
  };
  struct Missing {
    Path path;
  };
  struct SizeMismatch {
    Path path;
    std::uint64_t actual = 0;
    std::int64_t expected = 0;
  };
  struct Leased {
    std::string uid;
  };
  struct Pinned {
    std::string uid;
    std::string by;  // labels of the pinning apps, joined with ", "
  };
  struct HasDependents {
    std::string uid;
    std::string children;  // joined with ", "
  };

  std::variant<Io, Sqlite, Incompatible, NotFound, Ambiguous, Invalid, BadInput, Missing, SizeMismatch, Leased, Pinned,
               HasDependents>
      kind;

  template <typename Kind>
  bool is() const {
    return std::holds_alternative<Kind>(kind);
  }
  template <typename Kind>
  const Kind* as() const {
    return std::get_if<Kind>(&kind);
  }
  std::string display() const;
};

template <typename T>
using StoreResult = std::expected<T, StoreError>;

inline StoreError io_error(yolt::platform::SysError error) {
  return {StoreError::Io{StoreError::Io::Kind::os, std::move(error), {}}};
}
inline StoreError io_error(StoreError::Io::Kind kind, std::string message) {
  return {StoreError::Io{kind, {}, std::move(message)}};
}
inline StoreError sqlite_error(yolt::sqlite::Error error) { return {StoreError::Sqlite{std::move(error)}}; }

// The busy store's text: another process installs or cleans up.
inline constexpr std::string_view kStoreBusy = "store is busy with an installation or cleanup, retry after it finishes";

}  // namespace depotrix
