#pragma once

// log.jsonl in the agents folder: one line per agent request, written by the
// engine and only read here, line by line and tolerantly.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/platform/files.hpp"

namespace yolt::agents {

struct AgentLogEntry {
  double t = 0;
  std::string grant;
  std::string tool;
  std::vector<std::string> meetings;
  bool ok = true;
  std::optional<std::string> code;
  friend bool operator==(const AgentLogEntry&, const AgentLogEntry&) = default;
};

// A grant's id as written on its newest line and its latest time.
struct GrantActivity {
  std::string grant;
  double last = 0;
  friend bool operator==(const GrantActivity&, const GrantActivity&) = default;
};

// Newest line first; an unreadable file gives none.
std::vector<AgentLogEntry> load_agent_log(const platform::Path& home);
std::optional<AgentLogEntry> read_agent_log_entry(std::string_view line);
std::vector<GrantActivity> agent_activity(const platform::Path& home);
// Ids grouped as written or after Unicode normalisation; groups in the order
// first met.
std::vector<GrantActivity> summarise_agent_log(const std::vector<AgentLogEntry>& entries);

}  // namespace yolt::agents
