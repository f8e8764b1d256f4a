#pragma once

// grants.json in the agents folder: the grants under which local agents read
// calls, read by the engine's agent server. Each change is a load, a change
// in memory and a durable save of the whole document.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/clock.hpp"
#include "yolt/platform/error.hpp"
#include "yolt/platform/file_system.hpp"
#include "yolt/platform/files.hpp"

namespace yolt::agents {

using Path = platform::Path;

struct GrantClient {
  std::string id;    // "g_" and 8 lower-case hex digits
  std::string name;  // as the user gave it
  // Set by other programs only; kept as read.
  std::optional<std::string> signer, team, identifier, path;
  friend bool operator==(const GrantClient&, const GrantClient&) = default;
};

struct Grant {
  GrantClient client;
  std::vector<std::string> scopes;
  std::optional<std::string> token_sha256;  // the token itself is never stored
  std::optional<double> since;
  std::optional<double> expires;
  std::optional<double> transcripts_until;  // never set here
  std::optional<bool> open_app;
  std::optional<double> paused_until;  // never set here
  std::optional<double> created;
  friend bool operator==(const Grant&, const Grant&) = default;
};

struct DeniedClient {
  std::optional<std::string> team, identifier;
  friend bool operator==(const DeniedClient&, const DeniedClient&) = default;
};

// Defaults are the document of a missing file: agents off, memory on.
struct AgentGrants {
  std::int64_t version = 1;
  bool on = false;
  bool memory = true;
  std::optional<double> paused_until;
  std::vector<Grant> grants;
  std::optional<std::vector<DeniedClient>> denied;
  friend bool operator==(const AgentGrants&, const AgentGrants&) = default;
};

// A change that failed: the system's error of the save.
struct AgentsError {
  platform::SysError sys;
  std::string display() const;
};

inline constexpr std::array<std::string_view, 4> kScopesNotes = {"meetings", "notes", "people", "commitments"};
inline constexpr std::array<std::string_view, 5> kScopesNotesAndQuotes = {"meetings", "notes", "people", "commitments",
                                                                          "quotes"};

Path agents_folder(const Path& home);
Path grants_path(const Path& home);

std::optional<AgentGrants> parse_grants(std::string_view bytes);
std::string write_grants(const AgentGrants& grants);

// The default document for a missing, unreadable or refused file, so that
// no agent gets in on a file that can't be trusted. Changes start from it
// too: the next change replaces such a file.
AgentGrants load_grants(const Path& home, const platform::FileSystem& files = platform::real_files());

// Durable: a new temporary file, flushed, renamed over grants.json, the
// folder flushed so that the rename survives a power cut. A
// grants.json that is there but can't be read or parsed is first kept as
// "agents/grants.json.unreadable-<ns>", logged with `clock`, so replacing it
// loses no grant.
std::expected<void, AgentsError> save_grants(const Path& home, const AgentGrants& grants, const Clock& clock,
                                             const platform::FileSystem& files = platform::real_files());

std::expected<AgentGrants, AgentsError> set_agents_on(const Path& home, bool on, const Clock& clock);
std::expected<AgentGrants, AgentsError> set_agents_pause(const Path& home, std::optional<double> until,
                                                         const Clock& clock);
std::expected<void, AgentsError> sync_agents_memory_flag(const Path& home, bool memory, const Clock& clock);
// Load, remove every grant of `id`, save (also when none matched).
std::expected<AgentGrants, AgentsError> revoke_grant(const Path& home, std::string_view id, const Clock& clock);

// Ids compared as sent or after Unicode normalisation.
void remove_grants_with_id(AgentGrants& grants, std::string_view id);
// 0 "Notes", 1 "Notes and quotes", 2 anything else.
int scope_preset_of(const std::vector<std::string>& scopes);
// 8-4-4-4-12 upper-case hex with the version and variant bits set.
std::string uuid_v4_text(std::span<const std::uint8_t, 16> bytes);

}  // namespace yolt::agents
