#include "yolt/foundation/button.hpp"

#include "yolt/foundation/json_members.hpp"

namespace yolt {

std::string_view button_role_text(ButtonRole role) {
  switch (role) {
    case ButtonRole::primary: return "primary";
    case ButtonRole::cancel: return "cancel";
    case ButtonRole::destructive: return "destructive";
    case ButtonRole::plain: break;
  }
  return "plain";
}

void write_button(const Button& button, std::string& out) {
  json::Members m(out);
  m.text("id", button.id);
  m.text("text", button.text);
  m.text("role", button_role_text(button.role));
  m.close();
}

}  // namespace yolt
