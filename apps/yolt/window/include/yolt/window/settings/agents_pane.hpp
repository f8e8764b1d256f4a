#pragma once
// The settings window's agents pane, its connection sheet, the one-time
// answer of a new connection and the access-log sheet: view models built
// anew from grants.json, log.jsonl and the calls the log names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/words/words.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/window/startup/app_state.hpp"
#include "yolt/window/commands/models_shapes.hpp"
#include "yolt/window/commands/dispatch.hpp"

namespace yolt::window {

// ---- The pane ----------------------------------------------------------------

struct GrantRow {
  std::string id;
  std::string name;
  std::vector<TextRun> line;  // scopes, since, until, last read
  std::string revoke;
  std::string confirm;
  friend bool operator==(const GrantRow&, const GrantRow&) = default;
};

struct AgentsPane {
  std::string lang;
  std::string title;
  std::string switch_title;
  std::string switch_explain;
  bool on = false;
  std::optional<std::string> memory_off;
  std::string pause_title;
  PauseState pause;
  std::optional<std::string> empty;
  std::vector<GrantRow> grants;
  std::string connect;
  std::string log;
  std::string footer;
  std::string confirm_message;
  std::string revoke;
  std::string cancel;
  bool hour12 = false;
  friend bool operator==(const AgentsPane&, const AgentsPane&) = default;
};
void write_agents_pane(const AgentsPane& pane, std::string& out);
void reply_agents_pane(webview::Resolver& resolver, const Outcome<AgentsPane>& pane);

// A dated run: `source` (one "%@") looked up and cut around its placeholder.
// A translation without the placeholder is all `before`.
TextRun day_run(const qev::words::Words& words, std::string_view source, double at, DateStyle style);

// The memory pane's pause rule over grants.json's `paused_until`, less its
// test at 4001: only an end more than ten years ahead reads "Until you
// resume".
PauseState agents_pause_state(const qev::words::Words& words, std::optional<double> until, double now,
                              const DateText& date_text);

// "Last read %@": now, minutes, hours, then the weekday, then day and month.
TextRun last_read_run(const qev::words::Words& words, double last, double now);

// Reads grants.json and log.jsonl anew at `now`; never fails.
AgentsPane build_agents_pane(const Yolt& app, double now);

// ---- The connection sheet and its answer -------------------------------------

struct ConnectChosen {
  std::string_view preset;
  std::string_view since;
  std::string_view lasts;
  friend bool operator==(const ConnectChosen&, const ConnectChosen&) = default;
};

struct ConnectSheet {
  std::string title;
  std::string name;
  std::string prompt;
  std::string reads;
  std::vector<Choice> presets;
  std::string calls;
  std::vector<Choice> since;
  std::string lasts_title;
  std::vector<Choice> lasts;
  ConnectChosen chosen;
  std::string cancel;
  std::string connect;
  std::string key;
  std::string claude;
  std::string others;
  std::string copy;
  std::string copied;
  std::string done;
  friend bool operator==(const ConnectSheet&, const ConnectSheet&) = default;
};
ConnectSheet build_connect_sheet(const qev::words::Words& words);
void write_connect_sheet(const ConnectSheet& sheet, std::string& out);

// Shown once. Holds the token in the clear: it goes into the reply and
// nowhere else (no log line, no formatter).
struct ConnectAnswer {
  std::string token;
  std::string claude_code;
  std::string mcp_config;
};
// The engine's MCP command in the folder `bin` beside our executable.
ConnectAnswer connect_answer(std::string_view token, const std::optional<platform::Path>& own_executable);
void write_connect_answer(const ConnectAnswer& answer, std::string& out);
void reply_connect(webview::Resolver& resolver, const Outcome<ConnectAnswer>& answer);

// ---- The access log ------------------------------------------------------------

inline constexpr std::size_t access_log_rows = 500;

struct AccessLogRow {
  std::string who;
  std::string tool;
  double at = 0;
  std::optional<std::string> refused;
  std::string calls;
  friend bool operator==(const AccessLogRow&, const AccessLogRow&) = default;
};

struct AccessLogSheet {
  std::string lang;
  std::string title;
  std::optional<std::string> empty;
  std::vector<AccessLogRow> rows;  // newest first
  std::string done;
  bool hour12 = false;
  friend bool operator==(const AccessLogSheet&, const AccessLogSheet&) = default;
};
// The newest 500 entries; each call named is read once per build.
AccessLogSheet build_access_log(const Yolt& app);
void write_access_log(const AccessLogSheet& sheet, std::string& out);

// ---- The agent's name ------------------------------------------------------------

// Trims tab, space, U+00A0, U+1680, U+2000..U+200B, U+202F, U+205F and
// U+3000 at both ends (line breaks stay); none when nothing is left.
std::optional<std::string> trim_agent_name(std::string_view typed);

}  // namespace yolt::window
