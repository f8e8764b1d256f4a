/*
 * Turns the next value of a pull-style JSON reader into a C++ value, or into an error made by that
 * same reader. Except for doubles on a reader with its own read_f64, the kind is peeked before
 * anything is consumed, so a mismatch is reported while the value is still waiting. The container
 * functions drive the begin and next calls and lend the reader to a callback, which must consume
 * exactly one value before it returns. The first error ends the read and goes back to the caller;
 * nothing here rewinds. The position lives in the reader, so no state is kept between calls.
 */
#pragma once

// The strict readers of single values and records, written once over the
// reader type: instantiated over ByteReader they scan the bytes with no
// virtual call, over Reader they serve every other reader. The functions of
// json.hpp are their instantiations over Reader.

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "yolt/foundation/json.hpp"

namespace yolt::json::typed {

// T is only the success type of the caller's Result, so it must be named at the call. The cold
// attribute keeps the formatting of failures out of the path of good input.
template <class T, class R>
[[gnu::cold]] Result<T> fail_at(R& reader, std::string message) {
  return std::unexpected(reader.error(std::move(message)));
}

template <class R>
Result<std::string> read_string(R& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::string) return std::unexpected(reader.invalid_type("a string"));
  return reader.read_string();
}

// As read_string, without a copy: valid until the reader moves on.
template <class R>
Result<std::string_view> read_string_view(R& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::string) return std::unexpected(reader.invalid_type("a string"));
  return reader.read_string_view();
}

template <class R>
Result<bool> read_bool(R& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::boolean) return std::unexpected(reader.invalid_type("a boolean"));
  return reader.read_bool();
}

template <class R>
Result<double> read_f64(R& reader) {
  // The byte reader converts a plain fraction straight from its digits.
  if constexpr (requires { reader.read_f64(); }) {
    // This path has no peek in front, so the reader's own read_f64 has to refuse other kinds
    // itself.
    return reader.read_f64();
  } else {
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::number) return std::unexpected(reader.invalid_type("f64"));
    auto n = reader.read_number();
    if (!n) return std::unexpected(n.error());
    // Integers are accepted too and converted, so a large one can lose its low digits.
    return n->as_double();
  }
}

template <class R>
Result<std::int64_t> read_i64(R& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::number) return std::unexpected(reader.invalid_type("i64"));
  auto n = reader.read_number();
  if (!n) return std::unexpected(n.error());
  switch (n->type) {
    case Number::Type::signed_int: return n->i;
    case Number::Type::unsigned_int:
      // An unsigned value passes up to 9223372036854775807; one more is an "invalid value" error,
      // since the cast below would turn it negative.
      if (n->u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail_at<std::int64_t>(reader, fmt::format("invalid value: {}, expected i64", describe(*n)));
      }
      return static_cast<std::int64_t>(n->u);
    case Number::Type::floating: break;
  }
  // Reached only by a floating number, which is refused whatever its value: there is no rounding,
  // even of a whole one.
  return fail_at<std::int64_t>(reader, fmt::format("invalid type: {}, expected i64", describe(*n)));
}

template <class R>
Result<std::uint64_t> read_u64(R& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::number) return std::unexpected(reader.invalid_type("u64"));
  auto n = reader.read_number();
  if (!n) return std::unexpected(n.error());
  switch (n->type) {
    case Number::Type::unsigned_int: return n->u;
    // The sign is not looked at: any signed_int is refused, so a non-negative integer has to
    // arrive as unsigned_int to be accepted.
    case Number::Type::signed_int:
      return fail_at<std::uint64_t>(reader, fmt::format("invalid value: {}, expected u64", describe(*n)));
    case Number::Type::floating: break;
  }
  return fail_at<std::uint64_t>(reader, fmt::format("invalid type: {}, expected u64", describe(*n)));
}

// `element` runs once per item, in order, and must consume that item, or the next call to
// next_element would start in the wrong place. An empty array succeeds without calling it.
template <class R, class F>
Result<void> read_array(R& reader, F&& element) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::array) return std::unexpected(reader.invalid_type("a sequence"));
  if (auto r = reader.begin_array(); !r) return r;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto r = element(reader); !r) return r;
  }
}

// Repeated keys are not detected here: `entry` is called for each occurrence and decides what a
// duplicate means. It receives the key as its own to keep, and must consume the value.
template <class R, class F>
Result<void> read_map(R& reader, F&& entry) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::object) return std::unexpected(reader.invalid_type("a map"));
  if (auto r = reader.begin_object(); !r) return r;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    if (auto r = entry(std::move(**key), reader); !r) return r;
  }
}

// Accepts a record as an object, matched by key, or as an array, matched by position. `field` gets
// the index into shape.keys either way and must read that value. Fields already handed over stay
// read when a later one fails, so the caller must drop a partial record on error.
template <class R, class F>
Result<void> read_record(R& reader, const RecordShape& shape, F&& field) {
  const std::size_t count = shape.keys.size();
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());

  if (*kind == Kind::object) {
    if (auto r = reader.begin_object(); !r) return r;
    // Records have at most a few dozen keys: one bit each, no allocation.
    std::uint64_t seen_bits = 0;
    // Positions from 64 up go here, shifted down by 64: with 70 keys there are 6 flags, and
    // position 66 is flag 2. With 64 keys or fewer the vector is empty.
    std::vector<bool> seen_more(count > 64 ? count - 64 : 0, false);
    auto seen = [&](std::size_t p) {
      return p < 64 ? (seen_bits >> p & 1) != 0 : static_cast<bool>(seen_more[p - 64]);
    };
    auto mark = [&](std::size_t p) {
      if (p < 64) {
        seen_bits |= std::uint64_t{1} << p;
      } else {
        seen_more[p - 64] = true;
      }
    };
    auto same = [](std::string_view a, std::string_view b) {
      // Keys are short: compared in place rather than through memcmp.
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
      }
      return true;
    };
    // Writers put keys in position order, so the key after the last one
    // found is tried first.
    std::size_t guess = 0;
    for (;;) {
      auto key = reader.next_key_view();
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      const std::string_view name = **key;
      std::size_t position = count;
      // With keys a, b, c and input a, c: after a the guess is 1, b does not match, the scan finds
      // c at 2 and the guess becomes 3, which the bound check keeps from being used as an index.
      if (guess < count && same(shape.keys[guess], name)) {
        position = guess;
      } else {
        for (std::size_t p = 0; p < count; ++p) {
          if (same(shape.keys[p], name)) {
            position = p;
            break;
          }
        }
      }
      // `count` stands for "not found". The value of an unknown key must still be skipped so that
      // the reader reaches the next key; repeats of such a key are not errors.
      if (position == count) {
        if (auto r = reader.skip_value(); !r) return r;
        continue;
      }
      // Checked before `field` runs, so a duplicate never overwrites the first value, and while
      // `name`, a view into the reader, is still valid.
      if (seen(position)) return fail_at<void>(reader, fmt::format("duplicate field `{}`", name));
      mark(position);
      guess = position + 1;
      if (auto r = field(position, reader); !r) return r;
    }
    // Only a key that was not seen can be a missing required one.
    const std::uint64_t all = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    // With 3 keys `all` is 0b111. The case of 64 or more is separate because shifting a 64-bit
    // value by 64 is undefined.
    if ((all & ~seen_bits) == 0 && std::find(seen_more.begin(), seen_more.end(), false) == seen_more.end()) return {};
    for (std::string_view required : shape.required) {
      for (std::size_t p = 0; p < count; ++p) {
        if (!seen(p) && same(shape.keys[p], required)) {
          return fail_at<void>(reader, fmt::format("missing field `{}`", required));
        }
      }
    }
    return {};
  }

  if (*kind == Kind::array) {
    if (auto r = reader.begin_array(); !r) return r;
    for (std::size_t p = 0; p < count; ++p) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        // The array ended: the remaining positions must all be allowed to
        // be missing; the first that is not names the length.
        for (std::size_t q = p; q < count; ++q) {
          // Positions from 64 up have no bit and so are never allowed to be missing. With 4 keys,
          // 2 elements and may_be_missing 0b0100, position 2 passes and position 3 fails, giving
          // "invalid length 3".
          if (q >= 64 || !(shape.may_be_missing & (std::uint64_t{1} << q))) {
            return fail_at<void>(reader, fmt::format("invalid length {}, expected struct {} with {} element{}", q,
                                                     shape.name, count, count == 1 ? "" : "s"));
          }
        }
        return {};
      }
      if (auto r = field(p, reader); !r) return r;
    }
    // Needed even when every position was filled: this call finds the end of the array, or an
    // element too many.
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (*more) return std::unexpected(reader.too_many_elements());
    return {};
  }

  return std::unexpected(reader.invalid_type(fmt::format("struct {}", shape.name)));
}

// Gives the index into `variants` of the name read, either from a plain string or from a map with
// that name as its single key and null as its value.
template <class R>
Result<std::size_t> read_variant(R& reader, std::string_view enum_name, std::span<const std::string_view> variants) {
  auto unknown = [&](const std::string& text) {
    std::string expected;
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += fmt::format("`{}`", variants[i]);
    }
    return reader.error(fmt::format("unknown variant `{}`, expected one of {}", text, expected));
  };
  auto match = [&](const std::string& text) -> Result<std::size_t> {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (variants[i] == text) return i;
    }
    return std::unexpected(unknown(text));
  };

  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == Kind::string) {
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    return match(*text);
  }
  if (*kind == Kind::object) {
    if (!reader.from_bytes()) {
      // In memory an enumeration value is a map with exactly one key.
      auto value = reader.read_value();
      if (!value) return std::unexpected(value.error());
      // The size is checked before begin() is used, which an empty map could not support. It also
      // comes before the name, so two keys fail on the count here, while the byte path below meets
      // an unknown first name first.
      if (value->size() != 1) {
        return std::unexpected(reader.error("invalid value: map, expected map with a single key"));
      }
      auto index = match(value->begin().key());
      if (!index) return index;
      if (!value->begin().value().is_null()) {
        return std::unexpected(
            reader.error(fmt::format("invalid type: {}, expected unit variant", describe(value->begin().value()))));
      }
      return index;
    }
    if (auto r = reader.begin_object(); !r) return std::unexpected(r.error());
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return std::unexpected(reader.error("invalid value: map, expected map with a single key"));
    auto index = match(**key);
    if (!index) return index;
    auto null_kind = reader.peek();
    if (!null_kind) return std::unexpected(null_kind.error());
    if (*null_kind != Kind::null) return std::unexpected(reader.invalid_type("unit variant"));
    if (auto r = reader.read_null(); !r) return std::unexpected(r.error());
    // Asks for another key to get past the closing brace as well as to refuse a second member.
    auto end = reader.next_key();
    if (!end) return std::unexpected(end.error());
    if (*end) return std::unexpected(reader.error("invalid value: map, expected map with a single key"));
    return index;
  }
  if (!reader.from_bytes()) {
    return std::unexpected(reader.invalid_type("string or map"));
  }
  return std::unexpected(reader.invalid_type(fmt::format("enum {}", enum_name)));
}

// null gives none; anything else is read by `read`.
template <class R, class F>
auto read_optional(R& reader, F&& read) -> Result<std::optional<typename std::invoke_result_t<F&, R&>::value_type>> {
  using T = typename std::invoke_result_t<F&, R&>::value_type;
  // Relies on peek leaving the value in place, as `read` usually peeks again. `read` must return a
  // Result, whose value type becomes T. A missing key is not handled here, only an explicit null.
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == Kind::null) {
    if (auto r = reader.read_null(); !r) return std::unexpected(std::move(r.error()));
    return std::optional<T>();
  }
  auto value = read(reader);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

}  // namespace yolt::json::typed
