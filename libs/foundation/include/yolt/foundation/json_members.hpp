#pragma once

// The compact writer of view models: one JSON object whose members come in
// the caller's order (generic values would sort them), no white space,
// texts as their UTF-8 bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yolt::json {

// Writes one JSON object: "{" on construction, "}" on `close`; each member
// writes the comma before it and the colon after its key.
class Members {
 public:
  explicit Members(std::string& out);
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;

  void text(std::string_view key, std::string_view value);
  void optional_text(std::string_view key, const std::optional<std::string>& value);  // null when none
  void boolean(std::string_view key, bool value);
  void number(std::string_view key, double value);  // null when not finite
  void optional_number(std::string_view key, std::optional<double> value);
  void count(std::string_view key, std::uint64_t value);
  void null(std::string_view key);
  // The key, then whatever `write` appends (one JSON value).
  template <class Write>
  void value(std::string_view key, Write&& write) {
    this->key(key);
    write(out_);
  }
  // The key, then `write`'s value, or null when `value` is none.
  template <class T, class Write>
  void optional_value(std::string_view key, const std::optional<T>& value, Write&& write) {
    this->key(key);
    if (value) {
      write(*value, out_);
    } else {
      out_ += "null";
    }
  }
  void close();

  // The key and its colon, with the comma before it when needed.
  void key(std::string_view key);
  std::string& out() { return out_; }

 private:
  std::string& out_;
  bool first_ = true;
};

// A JSON array of `list`, each item appended by `write(item, out)`.
template <class List, class Write>
void write_list(const List& list, std::string& out, Write&& write) {
  out.push_back('[');
  bool first = true;
  for (const auto& item : list) {
    if (!first) out.push_back(',');
    first = false;
    write(item, out);
  }
  out.push_back(']');
}

}  // namespace yolt::json
