#pragma once

// The button shape of the view models, the core's panes and the window's
// alike, and its JSON object {"id", "text", "role"}.

#include <cstdint>
#include <string>
#include <string_view>

namespace yolt {

enum class ButtonRole : std::uint8_t { primary = 0, cancel = 1, destructive = 2, plain = 3 };
// "primary", "cancel", "destructive", "plain".
std::string_view button_role_text(ButtonRole role);

struct Button {
  std::string_view id;  // a constant of the builder: the command word the page sends back
  std::string text;
  ButtonRole role = ButtonRole::plain;
  friend bool operator==(const Button&, const Button&) = default;
};

// Appends the button's JSON object, compact, keys in the order above.
void write_button(const Button& button, std::string& out);

}  // namespace yolt
