// The pull reader over a JSON value already in memory, and what both
// readers share.

#include <fmt/format.h>

#include <vector>

#include "json_internal.hpp"
#include "yolt/foundation/json.hpp"
#include "yolt/foundation/json_write.hpp"

namespace yolt::json {

// Integers beyond 2^53 in magnitude may be rounded: 9007199254740993 becomes 9007199254740992.
double Number::as_double() const {
  switch (type) {
    case Type::unsigned_int: return static_cast<double>(u);
    case Type::signed_int: return static_cast<double>(i);
    case Type::floating: break;
  }
  return f;
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe(const Number& number) {
  switch (number.type) {
    case Number::Type::unsigned_int: return fmt::format("integer `{}`", number.u);
    case Number::Type::signed_int: return fmt::format("integer `{}`", number.i);
    case Number::Type::floating: break;
  }
  // Through float64_text a whole float keeps its fraction, so 1.0 reads `1.0` and stays apart from
  // integer `1`.
  return fmt::format("floating point `{}`", float64_text(number.f));
}

std::string describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned: return describe(Number::of_unsigned(value.get<std::uint64_t>()));
    case Value::value_t::number_integer: return describe(Number::of_signed(value.get<std::int64_t>()));
    case Value::value_t::number_float: return describe(Number::of_float(value.get<double>()));
    case Value::value_t::string: return describe_string(value.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "unknown";
  }
}

// Copies the view into an owned string, so the key stays good whatever the reader does next. An
// empty optional means the object has ended.
Result<std::optional<std::string>> Reader::next_key() {
  auto key = next_key_view();
  if (!key) return std::unexpected(std::move(key.error()));
  if (!*key) return std::optional<std::string>();
  return std::optional<std::string>(std::string(**key));
}

// Must be called while the value is still pending. A scalar is read so that the message can quote
// it, and is consumed by that; a container is only named and left unread. Reading by the kind
// peek() gave also keeps ValueReader::expect(), which calls this, from mismatching again and
// looping. If the value itself cannot be read, that error is returned instead.
Error Reader::invalid_type(std::string_view expected) {
  std::string found;
  auto kind = peek();
  if (!kind) return kind.error();
  switch (*kind) {
    case Kind::null:
      if (auto r = read_null(); !r) return r.error();
      found = "null";
      break;
    case Kind::boolean: {
      auto b = read_bool();
      if (!b) return b.error();
      found = *b ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Kind::number: {
      auto n = read_number();
      if (!n) return n.error();
      found = describe(*n);
      break;
    }
    case Kind::string: {
      auto s = read_string();
      if (!s) return s.error();
      found = describe_string(*s);
      break;
    }
    case Kind::array: found = "sequence"; break;
    case Kind::object: found = "map"; break;
  }
  return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

// The outer loop reads one value into *slot; the inner loop finds the next slot. For [1,{"a":2}]
// the root becomes an array, 1 fills its first element, the second becomes an object, 2 goes under
// "a", then both containers are popped and the root is returned. On an error the partly built tree
// is dropped.
Result<Value> build_value(Reader& reader) {
  // Each open container and, for objects, the key its next value goes to.
  struct Open {
    // Stays valid while open: a parent gets a new element only after the child above it has been
    // popped, so a growing array moves no container that is still pointed to from here.
    Value* container;
    std::string key;
  };
  Value root;
  std::vector<Open> open;
  Value* slot = &root;  // where the value being read goes
  for (;;) {
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    switch (*kind) {
      case Kind::null:
        if (auto r = reader.read_null(); !r) return std::unexpected(r.error());
        *slot = nullptr;
        break;
      case Kind::boolean: {
        auto b = reader.read_bool();
        if (!b) return std::unexpected(b.error());
        *slot = *b;
        break;
      }
      case Kind::number: {
        auto n = reader.read_number();
        if (!n) return std::unexpected(n.error());
        // Keeps the number's own type, so a large 64-bit integer is not rounded through a double.
        switch (n->type) {
          case Number::Type::unsigned_int: *slot = n->u; break;
          case Number::Type::signed_int: *slot = n->i; break;
          case Number::Type::floating: *slot = n->f; break;
        }
        break;
      }
      case Kind::string: {
        auto s = reader.read_string();
        if (!s) return std::unexpected(s.error());
        *slot = std::move(*s);
        break;
      }
      case Kind::array:
        if (auto r = reader.begin_array(); !r) return std::unexpected(r.error());
        *slot = Value::array();
        open.push_back({slot, {}});
        break;
      case Kind::object:
        if (auto r = reader.begin_object(); !r) return std::unexpected(r.error());
        *slot = Value::object();
        open.push_back({slot, {}});
        break;
    }
    // Find the next slot to fill, closing finished containers.
    for (;;) {
      // With nothing open the value just read was the root; a lone scalar returns here in the
      // first round.
      if (open.empty()) return root;
      Open& top = open.back();
      if (top.container->is_array()) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (*more) {
          // The null is a placeholder that the next round overwrites. The slot is taken after the
          // push, which may move the earlier elements.
          top.container->push_back(nullptr);
          slot = &top.container->back();
          break;
        }
      } else {
        auto key = reader.next_key();
        if (!key) return std::unexpected(key.error());
        if (*key) {
          // Of a repeated key the later value stays.
          slot = &(*top.container)[**key];
          break;
        }
      }
      // The finished container was itself a value of the one below, so the search goes on there:
      // at the end of [[1]] two are popped in a row.
      open.pop_back();
    }
  }
}

namespace {

// A cursor over the tree: next_ is the value due to be read and frames_ the containers entered so
// far. Reading clears next_, and next_element() or next_key_view() sets it again, so a second read
// without one of them in between fails instead of repeating the value.
class ValueReader final : public Reader {
 public:
  explicit ValueReader(const Value& value) : next_(&value) {}

  Result<Kind> peek() override {
    if (next_ == nullptr) return std::unexpected(Error{"EOF while parsing a value"});
    switch (next_->type()) {
      case Value::value_t::null: return Kind::null;
      case Value::value_t::boolean: return Kind::boolean;
      case Value::value_t::number_integer:
      case Value::value_t::number_unsigned:
      case Value::value_t::number_float: return Kind::number;
      case Value::value_t::string: return Kind::string;
      case Value::value_t::array: return Kind::array;
      case Value::value_t::object: return Kind::object;
      default: return std::unexpected(Error{"expected value"});
    }
  }

  Result<void> read_null() override {
    if (auto r = expect(Kind::null, "null"); !r) return r;
    next_ = nullptr;
    return {};
  }

  Result<bool> read_bool() override {
    if (auto r = expect(Kind::boolean, "a boolean"); !r) return std::unexpected(r.error());
    const bool b = next_->get<bool>();
    next_ = nullptr;
    return b;
  }

  Result<Number> read_number() override {
    if (auto r = expect(Kind::number, "a number"); !r) return std::unexpected(r.error());
    Number n;
    // is_number_integer() holds for unsigned numbers too, so this test comes first; otherwise 2^63
    // would come out negative.
    if (next_->is_number_unsigned()) {
      n = Number::of_unsigned(next_->get<std::uint64_t>());
    } else if (next_->is_number_integer()) {
      n = Number::of_signed(next_->get<std::int64_t>());
    } else {
      n = Number::of_float(next_->get<double>());
    }
    next_ = nullptr;
    return n;
  }

  Result<std::string> read_string() override {
    if (auto r = expect(Kind::string, "a string"); !r) return std::unexpected(r.error());
    std::string s = next_->get<std::string>();
    next_ = nullptr;
    return s;
  }

  Result<std::string_view> read_string_view() override {
    if (auto r = expect(Kind::string, "a string"); !r) return std::unexpected(r.error());
    // Refers to the string inside the value, so the view outlasts later reads.
    const std::string& s = next_->get_ref<const std::string&>();
    next_ = nullptr;
    return std::string_view(s);
  }

  Result<void> begin_array() override {
    if (auto r = expect(Kind::array, "a sequence"); !r) return r;
    // The frame takes the container's address before next_ is cleared. Elements are reached only
    // through next_element().
    frames_.push_back(Frame{next_, 0, {}});
    next_ = nullptr;
    return {};
  }

  Result<void> begin_object() override {
    if (auto r = expect(Kind::object, "a map"); !r) return r;
    frames_.push_back(Frame{next_, 0, next_->begin()});
    next_ = nullptr;
    return {};
  }

  Result<bool> next_element() override {
    // Needs an open array. After false the frame is gone, so one more call would act on the
    // container outside it.
    Frame& frame = frames_.back();
    if (frame.index < frame.container->size()) {
      // Overwrites next_ even if the last element was not read, which passes over that element.
      next_ = &(*frame.container)[frame.index++];
      return true;
    }
    frames_.pop_back();
    next_ = nullptr;
    return false;
  }

  // A view of the key in the value, which outlives the reader.
  Result<std::optional<std::string_view>> next_key_view() override {
    Frame& frame = frames_.back();
    if (frame.it != frame.container->end()) {
      // Refers to the key stored in the object, not to the iterator, so it stays good after the
      // step below.
      const std::string& key = frame.it.key();
      next_ = &frame.it.value();
      ++frame.it;
      return std::optional<std::string_view>(key);
    }
    frames_.pop_back();
    next_ = nullptr;
    return std::optional<std::string_view>();
  }

  Result<void> skip_value() override {
    if (next_ == nullptr) return std::unexpected(Error{"EOF while parsing a value"});
    // Dropping the pointer skips a whole subtree at once, as nothing in it has been entered.
    next_ = nullptr;
    return {};
  }

  Result<std::unique_ptr<Reader>> read_whole() override {
    if (next_ == nullptr) return std::unexpected(Error{"EOF while parsing a value"});
    // The sub-reader walks the same tree without a copy and has its own frames; this reader goes
    // on behind the value.
    auto sub = std::make_unique<ValueReader>(*next_);
    next_ = nullptr;
    return std::unique_ptr<Reader>(std::move(sub));
  }

  Result<Value> read_value() override {
    if (next_ == nullptr) return std::unexpected(Error{"EOF while parsing a value"});
    Value copy = *next_;
    next_ = nullptr;
    return copy;
  }

  Error error(std::string message) const override { return Error{std::move(message)}; }

  Error too_many_elements() const override {
    // Takes the innermost open array, so it must be asked before next_element() returns false and
    // pops that frame.
    const std::size_t length = frames_.empty() ? 0 : frames_.back().container->size();
    return Error{fmt::format("invalid length {}, expected fewer elements in array", length)};
  }

  bool from_bytes() const override { return false; }

 private:
  // Arrays advance `index` and objects advance `it`; the other field stays unused.
  struct Frame {
    const Value* container;
    std::size_t index;
    Value::const_iterator it;
  };

  // After a mismatch a scalar has been consumed by invalid_type(), so the read cannot be tried
  // again as another type. A caller unsure of the kind should peek() first.
  Result<void> expect(Kind kind, std::string_view expected) {
    auto found = peek();
    if (!found) return std::unexpected(found.error());
    if (*found != kind) return std::unexpected(invalid_type(expected));
    return {};
  }

  const Value* next_;
  std::vector<Frame> frames_;
};

}  // namespace

// Only the address of `value` is kept, so a temporary passed here would be gone by the first read.
std::unique_ptr<Reader> value_reader(const Value& value) { return std::make_unique<ValueReader>(value); }

}  // namespace yolt::json
