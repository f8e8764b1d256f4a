/*
 * Turns the agents' log of one JSON object per line into entries, and the entries into a last-use
 * time per grant. Lines are parsed one by one, so an unreadable line is dropped without losing its
 * neighbours. The list is then reversed to put the last line of the file first, and the summary
 * keeps that order for its groups.
 */
#include "yolt/core/agents/access_log.hpp"

#include <algorithm>
#include <unordered_map>

#include "yolt/core/agents/date.hpp"
#include "yolt/core/agents/json.hpp"
#include "yolt/foundation/text.hpp"

namespace yolt::agents {

// Only `t` and `grant` are required; another member of the wrong kind is left unset and the line
// still counts.
std::optional<AgentLogEntry> read_agent_log_entry(std::string_view line) {
  using Kind = JsonValue::Kind;
  const auto doc = parse_agent_json(line);
  if (!doc || doc->kind != Kind::object) return std::nullopt;
  AgentLogEntry entry;
  const JsonValue* t = json_lookup(*doc, "t");
  if (!t || t->kind != Kind::string) return std::nullopt;
  const auto when = parse_iso_time(t->text);
  if (!when) return std::nullopt;
  entry.t = *when;
  const JsonValue* grant = json_lookup(*doc, "grant");
  if (!grant || grant->kind != Kind::string) return std::nullopt;
  entry.grant = grant->text;
  if (const JsonValue* tool = json_lookup(*doc, "tool"); tool && tool->kind == Kind::string) entry.tool = tool->text;
  if (auto meetings = text_list(json_lookup(*doc, "meetings")); meetings.value)
    entry.meetings = std::move(*meetings.value);
  if (const JsonValue* ok = json_lookup(*doc, "ok")) {
    // A number is true unless zero: 1 gives true, 0 false, and one that json_float can't convert
    // falls back to 1.0, so true.
    if (ok->kind == Kind::boolean) entry.ok = ok->flag;
    else if (ok->kind == Kind::number) entry.ok = json_float(*ok).value_or(1.0) != 0.0;
  }
  if (const JsonValue* code = json_lookup(*doc, "code"); code && code->kind == Kind::string) entry.code = code->text;
  return entry;
}

std::vector<AgentLogEntry> load_agent_log(const platform::Path& home) {
  auto bytes = platform::read_whole_file(home / "agents" / "log.jsonl");
  if (!bytes) return {};
  std::vector<AgentLogEntry> entries;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    if (auto entry = read_agent_log_entry(line)) entries.push_back(std::move(*entry));
  }
  std::reverse(entries.begin(), entries.end());
  return entries;
}

std::vector<GrantActivity> summarise_agent_log(const std::vector<AgentLogEntry>& entries) {
  std::vector<GrantActivity> groups;
  std::unordered_map<std::string, std::size_t> by_written, by_normal;
  for (const auto& entry : entries) {
    std::size_t group = 0;
    // A spelling met before skips the normalising; a new one joins the group of its normal form,
    // which keeps the first spelling met.
    if (auto it = by_written.find(entry.grant); it != by_written.end()) {
      group = it->second;
    } else {
      std::string normal = normalize_unicode(entry.grant).into_string();
      if (auto found = by_normal.find(normal); found != by_normal.end()) {
        group = found->second;
      } else {
        group = groups.size();
        groups.push_back({entry.grant, entry.t});
        by_normal.emplace(std::move(normal), group);
      }
      by_written.emplace(entry.grant, group);
    }
    // Lines may be out of time order: times 10, 30, 20 leave 30.
    groups[group].last = std::max(groups[group].last, entry.t);
  }
  return groups;
}

std::vector<GrantActivity> agent_activity(const platform::Path& home) {
  return summarise_agent_log(load_agent_log(home));
}

}  // namespace yolt::agents
