#pragma once

// The shared rules for trimming a name or label, putting it in one Unicode
// form and telling whether two of them are the same text.

#include <optional>
#include <string>
#include <string_view>

namespace yolt {

// The text without the blank characters at both ends: Unicode White_Space
// and U+200B ZERO WIDTH SPACE. A view of the input. An ill-formed byte
// counts as text.
std::string_view trim_whitespace(std::string_view text);
// As trim_whitespace with White_Space only: a U+200B at an end stays. The
// settings changes trim with it (a name, a key, a provider).
std::string_view trim_white_space_keeping_zwsp(std::string_view text);

// The text with A-Z mapped to a-z and every other byte as it is.
std::string to_ascii_lower(std::string_view text);
// Same length, and equal byte by byte once A-Z are mapped to a-z.
bool equal_ascii_case(std::string_view a, std::string_view b);

// A text in NFC: a view of the input when it already was (no copy, no
// allocation), else a copy of its own. A borrowed result must not outlive the
// input; moving the result is safe either way.
class NormalizedText {
 public:
  explicit NormalizedText(std::string_view borrowed) : borrowed_(borrowed) {}
  explicit NormalizedText(std::string owned) : owned_(std::move(owned)) {}

  std::string_view view() const { return owned_ ? std::string_view(*owned_) : borrowed_; }
  bool borrowed() const { return !owned_; }
  std::string to_string() const { return std::string(view()); }
  std::string into_string() && { return owned_ ? std::move(*owned_) : std::string(borrowed_); }

 private:
  std::string_view borrowed_;
  std::optional<std::string> owned_;
};

// Normalization Form C (canonical mappings only; compatibility forms stay).
NormalizedText normalize_unicode(std::string_view text);

// Same bytes, or (unless both are ASCII, which compare exactly, case
// included) the same NFC form.
bool same_text_normalized(std::string_view a, std::string_view b);

}  // namespace yolt
