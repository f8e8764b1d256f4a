#pragma once

// The two byte forms the library writes.
//
// Pretty: the form shared with the product's other platforms (meeting.json
// and most library files): two-space indent, keys in byte order, " : " after
// a key, the slash escaped, numbers as format_json_number gives them.
//
// Compact: lists of texts, voice prints, the take and the numbers of
// settings.json: no white space, the slash as is, floats always with a point
// or an exponent.
//
// Both write each ill-formed UTF-8 sequence of a text (value or key) as one
// U+FFFD, so that their readers never refuse what they wrote.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "yolt/foundation/json.hpp"

namespace yolt::json {

// ---- Pretty form ----------------------------------------------------------

// Appends `value` laid out for `depth` (0 for a whole file). No line break
// follows the last character.
void write_json_pretty(const Value& value, unsigned depth, std::string& out);
// The whole value as a file's bytes.
std::string to_pretty(const Value& value);
// As to_pretty, except that an integer of magnitude 2^53 or more that is
// the value of one of `exact_keys` (at any depth) is written in exact
// decimal, for the integer keys whose reader takes nothing else: the number
// text would round it to a float text that the reader refuses.
std::string to_pretty_keeping_integers(const Value& value, std::span<const std::string_view> exact_keys);
void write_pretty_string(std::string_view text, std::string& out);
// 0, -0, 3, 0.1, 1e-05, 9.007199254740992e+15: integers below 2^53 in
// decimal, fixed notation from 1e-4, else a two-digit signed exponent.
std::string format_json_number(double x);
void write_json_number(double x, std::string& out);
// Of two shortest texts equally close to x, the one ending in an even digit.
std::string even_tie_digit(double x, std::string shortest);
// Every number replaced by what a reader gets back from its pretty text.
Value canonical_numbers(Value value);

// The pretty form written straight from a record, with no tree between:
// the same bytes as write_json_pretty of the record's value, provided the
// caller gives each object's keys in byte order, each once.
class PrettyWriter {
 public:
  // Appends to `out`, laid out for `depth`.
  explicit PrettyWriter(std::string& out, unsigned depth = 0) : out_(out), depth_(depth) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The next member of the open object; its value follows.
  void key(std::string_view name) {
    next();
    write_pretty_string(name, out_);
    out_ += " : ";
  }
  // The next element of the open array; its value follows.
  void element() { next(); }

  void text(std::string_view value) { write_pretty_string(value, out_); }
  void boolean(bool value) { out_ += value ? "true" : "false"; }
  // A value that is not finite is written as null, as the value tree holds it.
  void number(double value) { write_json_number(value, out_); }
  // An integer of an exact integer key (to_pretty_keeping_integers): exact
  // decimal from 2^53 up, else the number text.
  void exact_integer(std::int64_t value);
  void exact_integer(std::uint64_t value);
  // Bytes the caller knows need no escaping, as one string.
  std::string& raw() { return out_; }

 private:
  void open(char bracket) {
    out_.push_back(bracket);
    ++depth_;
    empty_ = true;
  }
  void next() {
    out_ += empty_ ? "\n" : ",\n";
    out_.append(2 * static_cast<std::size_t>(depth_), ' ');
    empty_ = false;
  }
  void close(char bracket) {
    out_ += empty_ ? "\n\n" : "\n";
    --depth_;
    out_.append(2 * static_cast<std::size_t>(depth_), ' ');
    out_.push_back(bracket);
    empty_ = false;  // the closed value was the parent's member
  }

  std::string& out_;
  unsigned depth_;
  bool empty_ = false;  // the innermost open object or array has no member yet
};

// ---- Compact form ---------------------------------------------------------

// The sign of a decimal exponent: the library's files always write it
// (1e+16, 1e-7); the sync rows and their operation text only a minus (1e16).
enum class ExponentSign { always, negative_only };

void write_compact(const Value& value, std::string& out, ExponentSign sign = ExponentSign::always);
std::string to_compact(const Value& value, ExponentSign sign = ExponentSign::always);
void write_compact_string(std::string_view text, std::string& out);
void write_integer(std::int64_t value, std::string& out);
void write_integer(std::uint64_t value, std::string& out);
// Shortest digits; fixed notation for decimal exponents -5..15 (64-bit) or
// -6..12 (32-bit) with ".0" on whole numbers, else 1e-7 / 1.5e+16 (1.5e16
// with `negative_only`); non-finite values as null.
void write_float64(double value, std::string& out, ExponentSign sign = ExponentSign::always);
void write_float32(float value, std::string& out, ExponentSign sign = ExponentSign::always);
std::string float64_text(double value, ExponentSign sign = ExponentSign::always);
std::string float32_text(float value, ExponentSign sign = ExponentSign::always);

}  // namespace yolt::json
