#pragma once

// The MCP client configuration that agents paste to start the engine as
// their server, and the short texts of the agent server's refusal codes.

#include <optional>
#include <string>
#include <string_view>

#include "yolt/platform/files.hpp"

namespace yolt::agents {

// The engine path as text and the token; sorted keys, slashes unescaped.
std::string mcp_client_config(std::string_view engine_path, std::string_view token);

// The engine in the folder `bin` beside our own executable; the relative
// bin/yolt(.exe) when our own path is unknown.
platform::Path mcp_engine_path(const std::optional<platform::Path>& own_executable);

// English source texts; none for any other code, case included.
std::optional<std::string_view> agent_error_text(std::string_view code);

}  // namespace yolt::agents
