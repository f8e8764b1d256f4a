#pragma once
// The login item. On Windows it is the Run value "Yolt" and its
// StartupApproved byte; here it is the XDG autostart entry Yolt.desktop:
// the entry's presence stands for the Run value (the program never removes
// it) and X-GNOME-Autostart-enabled=true/false for the approval 02/03.

#include <optional>
#include <string>
#include <string_view>

#include "yolt/platform/files.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::window {

using platform::Path;

// "<config>/autostart/Yolt.desktop", <config> being $XDG_CONFIG_HOME when
// absolute, else ~/.config; none without a home folder.
std::optional<Path> login_item_path(const platform::Environment& env);

// The entry's command line (its Exec value); none when there is no entry, it
// cannot be read, or the command is longer than the 255 characters the
// Windows reader takes.
std::optional<std::string> read_login_item(const Path& entry);

// `"<engine>" --background`, quoted as an Exec value.
std::string login_command_line(const Path& engine);

// Writes a new entry with `command_line`, enabled, when there is none; an
// existing entry is left exactly as it is. Missing folders are made.
void add_login_item(const Path& entry, std::string_view command_line);

// The login item is on: there is an entry (a command that reads) and its
// approval is not X-GNOME-Autostart-enabled=false. As on Windows, an approval
// that is missing or unreadable counts as on.
bool login_item_active(const Path& entry);

// Sets X-GNOME-Autostart-enabled in an existing entry; without an entry
// there is nothing to approve and nothing is written.
void set_login_item_enabled(const Path& entry, bool enabled);

}  // namespace yolt::window
