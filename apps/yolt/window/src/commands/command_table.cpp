#include "yolt/window/commands/command_table.hpp"

namespace yolt::window {

std::string_view command_kind_text(CommandKind kind) {
  switch (kind) {
    case CommandKind::async: return "async";
    case CommandKind::thread: return "thread";
    case CommandKind::worker: return "worker";
    case CommandKind::sync: break;
  }
  return "sync";
}

std::optional<std::size_t> find_command(std::string_view name) {
  if (name.size() < shortest_command || name.size() > longest_command) return std::nullopt;
  for (std::size_t i = 0; i < command_table.size(); ++i) {
    const auto& row = command_table[i].name;
    if (row.size() == name.size() && row == name) return i;
  }
  return std::nullopt;
}

bool touches_library(std::size_t row) {
  static constexpr std::string_view kNoLibraryFiles[] = {"acknowledgements", "connect_name", "copy", "fit",
                                                          "open_link", "open_mic_settings"};
  if (row >= command_table.size()) return false;
  for (const std::string_view name : kNoLibraryFiles) {
    if (command_table[row].name == name) return false;
  }
  return true;
}

}  // namespace yolt::window
