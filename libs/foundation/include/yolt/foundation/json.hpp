#pragma once

// The JSON layer shared by every library file.
//
// Generic values are nlohmann::json (`json::Value`): its objects keep their
// keys in byte order, which is the order every writer of ours needs.
//
// Records are read through `Reader`, a pull reader with one implementation
// over the bytes of a file and one over a value already in memory, so that
// each record reader is written once and serves both paths. The byte reader
// never builds a tree for what it reads into a record, refuses the 128th
// level of nesting, and skips unknown values without recursion.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace yolt::json {

using Value = nlohmann::json;

// A refused document. On the byte path the message ends with
// " at line L column C": L counts from 1, C is the number of bytes of that
// line that had been consumed when reading stopped.
struct Error {
  std::string message;
  const std::string& display() const { return message; }
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

enum class Kind { null, boolean, number, string, array, object };

// A number as the reader found it: a non-negative integer text is unsigned, a
// negative one signed, anything with a fraction or exponent (or beyond the
// 64-bit ranges) a float, and so is "-0" (-0.0, its sign kept).
struct Number {
  enum class Type { unsigned_int, signed_int, floating };
  Type type = Type::unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  static Number of_unsigned(std::uint64_t v) { return {Type::unsigned_int, v, 0, 0}; }
  static Number of_signed(std::int64_t v) { return {Type::signed_int, 0, v, 0}; }
  static Number of_float(double v) { return {Type::floating, 0, 0, v}; }
  double as_double() const;
};

// How an unexpected value is named in "invalid type: {}, expected {}":
// null, boolean `true`, integer `5`, floating point `1.5`, string "x",
// sequence, map.
std::string describe(const Value& value);
std::string describe(const Number& number);
std::string describe_string(std::string_view text);

class Reader {
 public:
  virtual ~Reader() = default;

  // The kind of the next value, without consuming it. Fails on a syntax
  // error ("expected value", "EOF while parsing a value").
  virtual Result<Kind> peek() = 0;

  virtual Result<void> read_null() = 0;
  virtual Result<bool> read_bool() = 0;
  virtual Result<Number> read_number() = 0;
  virtual Result<std::string> read_string() = 0;
  // As read_string, without a copy where it can: the view stays valid
  // until the reader moves on.
  virtual Result<std::string_view> read_string_view() = 0;

  // Opens the array or object that is next; counts one level of nesting.
  virtual Result<void> begin_array() = 0;
  virtual Result<void> begin_object() = 0;
  // Inside an array: true when another element follows (it is then the next
  // value), false when the array closed.
  virtual Result<bool> next_element() = 0;
  // Inside an object: the next key (its value is then the next value), or
  // none when the object closed.
  Result<std::optional<std::string>> next_key();
  // As next_key, without a copy: the view stays valid until the reader
  // moves on.
  virtual Result<std::optional<std::string_view>> next_key_view() = 0;

  // Consumes the next value whole. It must be well formed; the nesting limit
  // does not apply.
  virtual Result<void> skip_value() = 0;
  // Consumes the next value whole (nesting limit applies) and gives a reader
  // positioned at it, for values that are interpreted after they were read.
  virtual Result<std::unique_ptr<Reader>> read_whole() = 0;
  // Consumes the next value whole into a generic value (nesting limit
  // applies; of a repeated key the later value stays).
  virtual Result<Value> read_value() = 0;

  // An error at the current place.
  virtual Error error(std::string message) const = 0;
  // An array held more values than the record takes: "trailing characters"
  // on the byte path, the array's length on the value path.
  virtual Error too_many_elements() const = 0;
  // True for the byte reader: the value path differs in a few messages.
  virtual bool from_bytes() const = 0;

  // Consumes the next value and names it in "invalid type: {}, expected {}".
  Error invalid_type(std::string_view expected);
};

// A reader over the bytes of one document. The bytes must outlive it.
std::unique_ptr<Reader> byte_reader(std::string_view bytes);
// A reader over a value in memory. The value must outlive it.
std::unique_ptr<Reader> value_reader(const Value& value);

// After the document's value: only white space may follow, else
// "trailing characters". A no-op on the value path.
Result<void> finish(Reader& reader);

// The whole document as a generic value (nesting limit 128, no trailing text).
Result<Value> parse_value(std::string_view bytes);

// ---- Strict readers of single values ------------------------------------
// `expected` texts follow one vocabulary: "a string", "a boolean", "i64",
// "u64", "f64", "a sequence", "a map", "struct X".

Result<std::string> read_string(Reader& reader);
Result<bool> read_bool(Reader& reader);
// Any number, as a 64-bit float.
Result<double> read_f64(Reader& reader);
// An integer text within the signed range; a float is an invalid type, an
// unsigned integer beyond the range an invalid value.
Result<std::int64_t> read_i64(Reader& reader);
// A non-negative integer text; a negative integer is an invalid value.
Result<std::uint64_t> read_u64(Reader& reader);

// null gives none; anything else is read by `read`.
template <class T>
Result<std::optional<T>> read_optional(Reader& reader, Result<T> (*read)(Reader&)) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == Kind::null) {
    if (auto r = reader.read_null(); !r) return std::unexpected(r.error());
    return std::optional<T>();
  }
  auto value = read(reader);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

// An array whose elements are each read by `element`.
Result<void> read_array(Reader& reader, const std::function<Result<void>(Reader&)>& element);
// An object whose values are each read by `entry` (given the key).
Result<void> read_map(Reader& reader, const std::function<Result<void>(std::string key, Reader&)>& entry);

// ---- Records --------------------------------------------------------------

// The shape of a record that comes as an object of named keys or as an array
// of its values in position order.
struct RecordShape {
  std::string_view name;                       // "Meeting": in "struct Meeting"
  std::span<const std::string_view> keys;      // in position order
  std::span<const std::string_view> required;  // checked in this order
  // Bit p set: position p may be missing when the array form ends early.
  std::uint64_t may_be_missing = 0;
};

// Reads one record: `field` is called with the position of each key present
// (object form) or each value given (array form), positioned at its value.
// Handles unknown keys (skipped), repeated keys ("duplicate field `k`"),
// missing required keys ("missing field `k`"), short arrays ("invalid length
// p, expected struct X with n elements"), long arrays, and other values
// ("invalid type: ..., expected struct X").
Result<void> read_record(Reader& reader, const RecordShape& shape,
                         const std::function<Result<void>(std::size_t position, Reader&)>& field);

// A text of a fixed set: a string naming one of `variants`, or an object with
// one such key and a null value. Gives the variant's index.
Result<std::size_t> read_variant(Reader& reader, std::string_view enum_name,
                                 std::span<const std::string_view> variants);

}  // namespace yolt::json
