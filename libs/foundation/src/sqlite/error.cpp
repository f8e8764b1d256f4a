/*
 * Turns SQLite result codes into readable names and short log tags, and reports the library's
 * version number. log_code() splits errors by origin: one from the library gets its name through
 * result_code_name(), any other gets a bare tag.
 */
#include <sqlite3.h>

#include <array>
#include <utility>

#include "yolt/foundation/sqlite.hpp"

namespace yolt::sqlite {

std::string_view result_code_name(int code) {
  static constexpr std::array<std::pair<int, std::string_view>, 23> names{{
      {SQLITE_INTERNAL, "InternalMalfunction"},
      {SQLITE_PERM, "PermissionDenied"},
      {SQLITE_ABORT, "OperationAborted"},
      {SQLITE_BUSY, "DatabaseBusy"},
      {SQLITE_LOCKED, "DatabaseLocked"},
      {SQLITE_NOMEM, "OutOfMemory"},
      {SQLITE_READONLY, "ReadOnly"},
      {SQLITE_INTERRUPT, "OperationInterrupted"},
      {SQLITE_IOERR, "SystemIoFailure"},
      {SQLITE_CORRUPT, "DatabaseCorrupt"},
      {SQLITE_NOTFOUND, "NotFound"},
      {SQLITE_FULL, "DiskFull"},
      {SQLITE_CANTOPEN, "CannotOpen"},
      {SQLITE_PROTOCOL, "FileLockingProtocolFailed"},
      {SQLITE_SCHEMA, "SchemaChanged"},
      {SQLITE_TOOBIG, "TooBig"},
      {SQLITE_CONSTRAINT, "ConstraintViolation"},
      {SQLITE_MISMATCH, "TypeMismatch"},
      {SQLITE_MISUSE, "ApiMisuse"},
      {SQLITE_NOLFS, "NoLargeFileSupport"},
      {SQLITE_AUTH, "AuthorizationForStatementDenied"},
      {SQLITE_RANGE, "ParameterOutOfRange"},
      {SQLITE_NOTADB, "NotADatabase"},
  }};
  // Extended codes keep the primary code in their low eight bits: SQLITE_BUSY_SNAPSHOT is 517
  // (0x205), and the mask leaves 5, SQLITE_BUSY. Without it the extended codes that
  // library_error() stores would miss the table.
  const int primary = code & 0xff;
  for (const auto& [value, name] : names) {
    if (value == primary) return name;
  }
  // SQLITE_ERROR has no row above, so generic failures such as a syntax error end here.
  return "Unknown";
}

std::string log_code(const Error& error) {
  if (!error.from_library()) return "sqlite";
  return "sqlite#" + std::string(result_code_name(error.code));
}

int library_version_number() { return sqlite3_libversion_number(); }

}  // namespace yolt::sqlite
