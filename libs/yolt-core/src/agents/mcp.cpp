/*
 * Builds the JSON configuration with which an MCP client starts the engine, works out the engine's
 * path from the running executable, and maps error codes to short texts. The three functions share
 * no state.
 */
#include "yolt/core/agents/mcp.hpp"

#include <array>
#include <utility>

#include "yolt/core/agents/json.hpp"
#include "yolt/core/constants.hpp"

namespace yolt::agents {

// The nested objects are built from the inside out, and the writer sorts their keys and escapes
// quotes and backslashes in the path. The result contains the token in plain text, so treat it as
// a secret.
std::string mcp_client_config(std::string_view engine_path, std::string_view token) {
  JsonValue env = JsonValue::object({{"YOLT_TOKEN", JsonValue::string(std::string(token))}});
  JsonValue server = JsonValue::object({
      {"args", JsonValue::array({JsonValue::string("mcp")})},
      {"command", JsonValue::string(std::string(engine_path))},
      {"env", std::move(env)},
  });
  JsonValue servers = JsonValue::object({{"yolt", std::move(server)}});
  return write_json_sorted(JsonValue::object({{"mcpServers", std::move(servers)}}), false);
}

// Without a known executable the folder is empty and the result is a relative path, which depends
// on the working directory.
platform::Path mcp_engine_path(const std::optional<platform::Path>& own_executable) {
  const platform::Path folder = own_executable ? own_executable->parent_path() : platform::Path();
  return folder / std::string(kMcpEngineFolder) / std::string(kMcpEngineFile);
}

// Matches codes exactly, case included; an unknown code gives nothing and leaves the fallback to
// the caller. The returned view points to static storage. Keep the array size equal to the number
// of rows: spare rows would be empty and match an empty code.
std::optional<std::string_view> agent_error_text(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> texts = {{
      {"paused", "paused"},
      {"off", "agents off"},
      {"memory_off", "memory off"},
      {"expired", "access ended"},
      {"not_granted", "not in its grant"},
      {"not_found", "not found"},
      {"unauthorized", "no valid key"},
      {"bad_input", "bad request"},
      {"bad_cursor", "bad request"},
      {"method_not_allowed", "bad request"},
      {"needs_app", "needs Yolt"},
      {"internal", "error in Yolt"},
  }};
  for (const auto& [c, text] : texts)
    if (c == code) return text;
  return std::nullopt;
}

}  // namespace yolt::agents
