/*
 * Runs one prepared SQLite statement: values are bound by position, step() or run() executes it,
 * and typed getters read the current row. Column getters need a step() that has just returned
 * true, and a statement that has been stepped must be reset() before it is bound again. Bind
 * indexes count from 1, column indexes from 0. Failures of the library pass through
 * library_error(), which reads the connection's latest error; those found here carry code 0 from
 * layer_error().
 */
#include <fmt/format.h>

#include <climits>
#include <utility>

#include "internal.hpp"

namespace yolt::sqlite {

namespace {

std::string_view type_name(ColumnType type) {
  switch (type) {
    case ColumnType::integer: return "Integer";
    case ColumnType::real: return "Real";
    case ColumnType::text: return "Text";
    case ColumnType::blob: return "Blob";
    case ColumnType::null: return "Null";
  }
  return "Null";
}

}  // namespace

// The source keeps a null handle, so the statement is finalized once, by its new owner. The
// connection is only borrowed.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // On self-assignment the finalize below would destroy the very handle being kept.
  if (this != &other) {
    sqlite3_finalize(statement_);
    db_ = other.db_;
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Result<void> Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) return std::unexpected(library_error(db_, rc));
  return {};
}

// SQLite reads an unbound parameter as NULL without complaint, so a short list has to be caught
// here. The library reports the largest parameter index: a statement using just ?5 takes 5.
Result<void> Statement::check_parameter_count(int count) const {
  const int wanted = sqlite3_bind_parameter_count(statement_);
  if (wanted != count) {
    return std::unexpected(
        layer_error(fmt::format("wrong number of parameters: the statement takes {}, {} given", wanted, count)));
  }
  return {};
}

Result<void> Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(statement_, index, value));
}

Result<void> Statement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(statement_, index, value));
}

Result<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the view may die before
  // step(). The explicit size means no terminator is needed.
  return check_bind(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, Null) { return check_bind(sqlite3_bind_null(statement_, index)); }

Result<void> Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  // A zero-length blob still binds as a blob, not as NULL.
  static const std::uint8_t none = 0;
  // An empty span may hold a null pointer, which SQLite would bind as NULL; the address of a
  // static byte avoids that, and size 0 keeps it from being read.
  return check_bind(
      sqlite3_bind_blob64(statement_, index, bytes.empty() ? &none : bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(library_error(db_, rc));
}

// Steps to completion and discards any rows. The count is the connection's, from its latest
// completed INSERT, UPDATE or DELETE, so it says nothing about a SELECT.
Result<std::int64_t> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
  }
  return sqlite3_changes64(db_);
}

// The ignored result only repeats a failure that step() has already returned. Bindings survive a
// reset until clear_bindings() sets them to NULL.
void Statement::reset() { sqlite3_reset(statement_); }
void Statement::clear_bindings() { sqlite3_clear_bindings(statement_); }

int Statement::column_count() const { return sqlite3_column_count(statement_); }

ColumnType Statement::column_type(int column) const {
  // SQLite leaves an out-of-range column undefined, so it is answered here as null; column_error()
  // later tells the two cases apart.
  if (column < 0 || column >= column_count()) return ColumnType::null;
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER: return ColumnType::integer;
    case SQLITE_FLOAT: return ColumnType::real;
    case SQLITE_TEXT: return ColumnType::text;
    case SQLITE_BLOB: return ColumnType::blob;
    default: return ColumnType::null;
  }
}

// Text at column 2 read as an integer gives "invalid column type Text at index 2, expected
// Integer".
Error Statement::column_error(int column, std::string_view wanted) const {
  if (column < 0 || column >= column_count()) {
    return layer_error(fmt::format("invalid column index: {}", column));
  }
  return layer_error(
      fmt::format("invalid column type {} at index {}, expected {}", type_name(column_type(column)), column, wanted));
}

Result<std::int64_t> Statement::column_int(int column) const {
  if (column_type(column) != ColumnType::integer) {
    return std::unexpected(column_error(column, "Integer"));
  }
  return sqlite3_column_int64(statement_, column);
}

Result<std::optional<std::int64_t>> Statement::column_optional_int(int column) const {
  // The range test must come along with the null test, since column_type() also says null for a
  // bad index, which would then pass for an empty value.
  if (column >= 0 && column < column_count() && column_type(column) == ColumnType::null) {
    return std::optional<std::int64_t>();
  }
  auto value = column_int(column);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<std::int64_t>(*value);
}

// Integers are accepted and widened, so a stored 3 reads as 3.0; beyond 2^53 the result may be
// rounded.
Result<double> Statement::column_real(int column) const {
  const ColumnType type = column_type(column);
  if (type != ColumnType::real && type != ColumnType::integer) {
    return std::unexpected(column_error(column, "Real"));
  }
  if (type == ColumnType::integer) {
    return static_cast<double>(sqlite3_column_int64(statement_, column));
  }
  return sqlite3_column_double(statement_, column);
}

Result<std::optional<double>> Statement::column_optional_real(int column) const {
  if (column >= 0 && column < column_count() && column_type(column) == ColumnType::null) {
    return std::optional<double>();
  }
  auto value = column_real(column);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<double>(*value);
}

Result<std::string> Statement::column_text(int column) const {
  if (column_type(column) != ColumnType::text) return std::unexpected(column_error(column, "Text"));
  // Fetch the text before its size: this call settles the UTF-8 form that sqlite3_column_bytes()
  // then measures. Using the size keeps embedded zero bytes.
  const auto* bytes = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

Result<std::optional<std::string>> Statement::column_optional_text(int column) const {
  if (column >= 0 && column < column_count() && column_type(column) == ColumnType::null) {
    return std::optional<std::string>();
  }
  auto value = column_text(column);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<std::string>(std::move(*value));
}

Result<std::vector<std::uint8_t>> Statement::column_blob(int column) const {
  if (column_type(column) != ColumnType::blob) return std::unexpected(column_error(column, "Blob"));
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  // SQLite returns a null pointer for a zero-length blob; NULL itself was already refused by the
  // type check.
  if (bytes == nullptr) return std::vector<std::uint8_t>();
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace yolt::sqlite
