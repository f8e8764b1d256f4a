/*
 * Keeps the desktop autostart entry that starts the program at login: finds its path, reads its
 * command, tells whether it is active, creates it and switches it on or off. Reading and switching
 * walk the file line by line and heed only keys inside the [Desktop Entry] group. Changes write
 * the whole file anew through a temporary neighbour. Failures to write are not reported, so a
 * caller learns the outcome by reading the entry again.
 */
#include "yolt/window/startup/login_item.hpp"

#include <fmt/format.h>

#include <vector>

#include "yolt/core/library/library_files.hpp"
#include "yolt/platform/utf8.hpp"
#include "yolt/window/startup/startup.hpp"

namespace yolt::window {
namespace {

constexpr std::string_view entry_group = "[Desktop Entry]";
constexpr std::string_view enabled_key = "X-GNOME-Autostart-enabled=";
// The Windows reader's buffer: 256 UTF-16 units, the last one the end mark.
constexpr std::size_t longest_command = 255;
// Autostart entries are a few lines; anything much larger is not ours.
constexpr std::size_t entry_limit = 64 * 1024;

// Splits without the line ends. A final newline adds no empty line, so "a\nb\n" gives two lines,
// while blank lines in the middle are kept; empty text gives none.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void replace_whole(const Path& entry, std::string_view text) {
  // Through a temporary file, so that a failed write never leaves half an entry.
  const Path temporary = entry.parent_path() / (entry.filename().string() + ".tmp");
  // The temporary file lies in the entry's own folder, so the replacement stays within one
  // directory. If either step fails, the leftover is removed and the old entry remains.
  if (platform::write_whole_file(temporary, text) && platform::replace_file(temporary, entry)) return;
  (void)platform::remove_file(temporary);
}

}  // namespace

std::optional<Path> login_item_path(const platform::Environment& env) {
  Path config;
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME; with neither usable there is no
  // path at all.
  if (auto xdg = usable_variable(env, "XDG_CONFIG_HOME"); xdg && Path(*xdg).is_absolute()) {
    config = *xdg;
  } else if (auto home = usable_variable(env, "HOME")) {
    config = Path(*home) / ".config";
  } else {
    return std::nullopt;
  }
  return config / "autostart" / "Yolt.desktop";
}

// Nothing means no readable entry or a command that is too long; an empty string means an entry
// without a command. Callers must keep the two apart. The first Exec line in the group decides.
std::optional<std::string> read_login_item(const Path& entry) {
  auto text = platform::read_file_prefix(entry, entry_limit);
  if (!text) return std::nullopt;
  bool in_entry = false;
  for (const std::string& line : lines_of(*text)) {
    if (line.starts_with('[')) {
      in_entry = line == entry_group;
    } else if (in_entry && line.starts_with("Exec=")) {
      std::string command = platform::lossy_utf8(std::string_view(line).substr(5));
      // Counted in UTF-16 units, not bytes: 255 units still pass, 256 make the item count as
      // unreadable.
      if (platform::utf16_length(command) > longest_command) return std::nullopt;
      return command;
    }
  }
  // An entry without a command still stands for a login item.
  return std::string();
}

bool login_item_active(const Path& entry) {
  // Tests for presence, not for text, so an entry without a command can still be active.
  if (!read_login_item(entry)) return false;
  auto text = platform::read_file_prefix(entry, entry_limit);
  if (!text) return false;
  bool in_entry = false;
  bool on = true;
  for (const std::string& line : lines_of(*text)) {
    if (line.starts_with('[')) {
      in_entry = line == entry_group;
    } else if (in_entry && line.starts_with(enabled_key)) {
      // Only the exact text "false" switches it off; a missing key leaves it on, and of several
      // such lines the last one counts.
      on = std::string_view(line).substr(enabled_key.size()) != "false";
    }
  }
  return on;
}

// Both escape layers are applied in one pass: a path a$b becomes "a\\$b" with two backslashes in
// the file, and a single backslash becomes four.
std::string login_command_line(const Path& engine) {
  // Inside double quotes an Exec value escapes " ` $ and \ with a backslash,
  // and the value itself doubles every backslash.
  std::string quoted = "\"";
  for (const char c : engine.string()) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted.push_back(c);
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted.push_back(c);
    }
  }
  quoted += "\" --background";
  return quoted;
}

void add_login_item(const Path& entry, std::string_view command_line) {
  // An existing entry is left untouched, even one that is switched off, so adding never undoes
  // that choice.
  if (platform::path_exists(entry)) return;
  (void)create_folders(entry.parent_path());
  replace_whole(
      entry, fmt::format("{}\nType=Application\nName=Yolt\nExec={}\n{}true\n", entry_group, command_line, enabled_key));
}

void set_login_item_enabled(const Path& entry, bool enabled) {
  auto text = platform::read_file_prefix(entry, entry_limit);
  if (!text) return;
  const std::string wanted = fmt::format("{}{}", enabled_key, enabled ? "true" : "false");
  std::vector<std::string> lines = lines_of(*text);
  bool in_entry = false;
  bool set = false;
  // One past the last line stands for "no group found yet"; a real index replaces it when the
  // header turns up.
  std::size_t group_line = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with('[')) {
      in_entry = lines[i] == entry_group;
      if (in_entry) group_line = i;
    } else if (in_entry && lines[i].starts_with(enabled_key)) {
      lines[i] = wanted;
      set = true;
    }
  }
  if (!set) {
    // A file without the group gets the header as its first line, which makes index 0 the place to
    // insert after.
    if (group_line == lines.size()) {
      lines.insert(lines.begin(), std::string(entry_group));
      group_line = 0;
    }
    // Directly below the header the key is sure to belong to the right group; at the end of the
    // file it could fall into another one.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(group_line) + 1, wanted);
  }
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  replace_whole(entry, out);
}

}  // namespace yolt::window
