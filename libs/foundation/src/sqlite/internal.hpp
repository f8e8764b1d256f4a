#pragma once

#include <sqlite3.h>

#include <string>

#include "yolt/foundation/sqlite.hpp"

namespace yolt::sqlite {

// The connection's latest failure, as the library tells it.
inline Error library_error(sqlite3* db, int rc) {
  Error error;
  if (db != nullptr) {
    error.code = sqlite3_extended_errcode(db);
    if (error.code == SQLITE_OK) error.code = rc;
    error.message = sqlite3_errmsg(db);
  } else {
    error.code = rc;
    error.message = sqlite3_errstr(rc);
  }
  return error;
}

inline Error layer_error(std::string message) { return Error{0, std::move(message)}; }

}  // namespace yolt::sqlite
