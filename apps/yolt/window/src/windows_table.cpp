/*
 * Turns command kinds into text and looks a command name up in command_table by a linear scan,
 * giving its index or nullopt.
 */
#include "yolt/window/windows_table.hpp"

namespace yolt::window {

std::string_view command_kind_text(CommandKind kind) {
  switch (kind) {
    case CommandKind::async: return "async";
    case CommandKind::thread: return "thread";
    case CommandKind::sync: break;
  }
  return "sync";
}

std::optional<std::size_t> find_command(std::string_view name) {
  // Lengths outside the two bounds are refused before any row is compared.
  if (name.size() < shortest_command || name.size() > longest_command) return std::nullopt;
  for (std::size_t i = 0; i < command_table.size(); ++i) {
    const auto& row = command_table[i].name;
    if (row.size() == name.size() && row == name) return i;
  }
  return std::nullopt;
}

}  // namespace yolt::window
