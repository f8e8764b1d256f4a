/*
 * Builds the agents pane, the connect sheet, the connect answer and the access log as structs of
 * localized texts, and writes each one as JSON. Building reads the stored grants, the agents'
 * activity and the log; writing touches only the finished struct, so the two steps can be followed
 * apart. Grant ids are normalised on both sides wherever they are compared, and dates in the grant
 * rows go out as a number with a style and the words around it. The choices offered by the connect
 * sheet come back as arguments of the connect command.
 */
#include "yolt/window/settings/agents_pane.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "qev/words/clock.hpp"
#include "yolt/core/agents/access_log.hpp"
#include "yolt/core/agents/grants.hpp"
#include "yolt/core/agents/mcp.hpp"
#include "yolt/core/record/call_document.hpp"
#include "yolt/core/record/meeting_store.hpp"
#include "yolt/foundation/text.hpp"
#include "yolt/foundation/unicode.hpp"
#include "yolt/window/settings/memory_pane.hpp"

namespace yolt::window {

using qev::words::localize;

namespace {

// 3,650 days, leap days left out: 315,360,000 seconds.
constexpr double kTenYears = 3650.0 * 86400.0;
constexpr double kMinute = 60.0;
constexpr double kHour = 3600.0;
constexpr double kDay = 86400.0;
constexpr double kSixDays = 6.0 * kDay;

// Where the memory pane's rule already reads "Until you resume".
constexpr double kMemoryResumedFrom = 64092211199.0;

// A known preset gets its own words. Any other set of scopes is listed by its raw names, so "a"
// and "b" read "a, b" and nothing is hidden behind a preset that doesn't fit.
std::string scopes_text(const qev::words::Words& w, const std::vector<std::string>& scopes) {
  switch (agents::scope_preset_of(scopes)) {
    case 0: return localize(w, "Notes");
    case 1: return localize(w, "Notes and quotes");
    default: break;
  }
  std::string joined;
  for (const auto& scope : scopes) {
    if (!joined.empty()) joined += ", ";
    joined += scope;
  }
  return joined;
}

TextRun plain(std::string text) { return TextRun{TextRun::Plain{std::move(text)}}; }

void write_run_list(Members& m, std::string_view key, const std::vector<TextRun>& runs) {
  write_array(m, key, std::span<const TextRun>(runs),
              [](const TextRun& run, std::string& o) { write_text_run(run, o); });
}

}  // namespace

// Splits a localized sentence around its date, so the words can stand on either side in any
// language. A NUL is filled in where the date belongs and then searched for: "Since %@" gives
// "Since " before and nothing after. The date itself stays a number with its style.
TextRun day_run(const qev::words::Words& words, std::string_view source, double at, DateStyle style) {
  // Built with an explicit length, as a "\0" literal would convert to an empty string and leave no
  // mark to find.
  const std::string filled = localize(words, source, {std::string(1, '\0')});
  TextRun::Day day;
  if (const auto nul = filled.find('\0'); nul != std::string::npos) {
    day.before = filled.substr(0, nul);
    day.after = filled.substr(nul + 1);
  } else {
    // A translation without the placeholder keeps its whole text in front of the date.
    day.before = filled;
  }
  day.at = at;
  day.style = style;
  return TextRun{std::move(day)};
}

// Differs from the memory pane's rule only for an end at or past kMemoryResumedFrom that is still
// ahead and at most ten years away: that one is shown with its date. Since the end may be no later
// than now plus 315,360,000, this can happen only once now has reached 63,776,851,199. Everything
// else, no pause included, goes to memory_pause_state.
PauseState agents_pause_state(const qev::words::Words& words, std::optional<double> until, double now,
                              const DateText& date_text) {
  if (until && *until > now && *until >= kMemoryResumedFrom && !(*until > now + kTenYears)) {
    return PauseState{
        PauseState::Paused{plain(localize(words, "Until %@", {date_text(*until)})), localize(words, "Resume")}};
  }
  return memory_pause_state(words, until, now, date_text);
}

// The wording gets coarser with age, and units are rounded down: 150 seconds read as 2 minutes,
// 7,300 seconds as 2 hours, two days as a weekday, and six days or more as day and month.
TextRun last_read_run(const qev::words::Words& words, double last, double now) {
  const double d = now - last;
  // Negated so that a NaN ends here as well. A read stamped ahead of the clock gives a negative
  // age and also counts as now.
  if (!(d >= kMinute)) return plain(localize(words, "Last read %@", {localize(words, "now")}));
  if (d < kHour) {
    const auto minutes = static_cast<std::int64_t>(std::floor(d / kMinute));
    return plain(localize(words, "Last read %@", {qev::words::format_time_unit(words.language, minutes, false)}));
  }
  if (d < kDay) {
    const auto hours = static_cast<std::int64_t>(std::floor(d / kHour));
    return plain(localize(words, "Last read %@", {qev::words::format_time_unit(words.language, hours, true)}));
  }
  // Below six days a weekday can mean only one date; from a week on the same name would come round
  // again.
  return day_run(words, "Last read %@", last, d < kSixDays ? DateStyle::weekday : DateStyle::day_month);
}

// Reads the grants once and takes now from the caller, so the switch, the pause and the rows
// describe the same moment.
AgentsPane build_agents_pane(const Yolt& app, double now) {
  const auto& w = app.words;
  const agents::AgentGrants grants = agents::load_grants(app.home);
  // The latest read of each grant id, normalised.
  std::unordered_map<std::string, double> last_reads;
  for (const auto& seen : agents::agent_activity(app.home)) {
    // emplace keeps the first entry if two ids normalise to the same text.
    last_reads.emplace(normalize_unicode(seen.grant).into_string(), seen.last);
  }

  AgentsPane pane;
  pane.lang = w.language;
  pane.title = localize(w, "Agents");
  pane.switch_title = localize(w, "Let agents read your calls");
  pane.switch_explain = localize(w,
                                 "Agents on this Mac, like Claude, read your calls through Yolt: only what you "
                                 "allow each one, and never change them.");
  pane.on = grants.on;
  // Shown only while agents are switched on; with the switch off, the memory setting makes no
  // difference to what they get.
  if (grants.on && !grants.memory) pane.memory_off = localize(w, "Memory is off: agents get nothing until it is on.");
  pane.pause_title = localize(w, "Pause");
  pane.pause = agents_pause_state(w, grants.paused_until, now, date_time_text_closure(app));
  if (grants.grants.empty()) pane.empty = localize(w, "No agent connected yet.");
  for (const auto& grant : grants.grants) {
    GrantRow row;
    row.id = grant.client.id;
    row.name = grant.client.name;
    // The line has four runs in a fixed order: what is read, from when, until when, and the last
    // read. A missing since or expires has words of its own, so no run is left out.
    row.line.push_back(plain(scopes_text(w, grant.scopes)));
    row.line.push_back(grant.since ? day_run(w, "Since %@", *grant.since, DateStyle::year_month_day)
                                   : plain(localize(w, "All calls")));
    row.line.push_back(grant.expires ? day_run(w, "Until %@", *grant.expires, DateStyle::year_month_day)
                                     : plain(localize(w, "Until revoked")));
    // Has to normalise the id just as the map's keys were, or a grant that was read would show as
    // not read yet.
    const auto seen = last_reads.find(normalize_unicode(grant.client.id).into_string());
    row.line.push_back(seen != last_reads.end() ? last_read_run(w, seen->second, now)
                                                : plain(localize(w, "Not read yet")));
    row.revoke = localize(w, "Revoke");
    row.confirm = localize(w, "Revoke %@?", {grant.client.name});
    pane.grants.push_back(std::move(row));
  }
  pane.connect = localize(w, "Connect an Agent…");
  pane.log = localize(w, "Access Log…");
  pane.footer = localize(w,
                         "Agents you connect usually send what they read to their model's company. Yolt sends "
                         "nothing itself. Programs on this Mac that run as you can read Yolt's folder; a grant only "
                         "controls what they get through Yolt.");
  pane.confirm_message = localize(w, "It can't read your calls any more. To connect it again, it needs a new key.");
  pane.revoke = localize(w, "Revoke");
  pane.cancel = localize(w, "Cancel");
  pane.hour12 = !app.clock24;
  return pane;
}

// Nested objects write into the same string, so each must be closed before the outer one goes on,
// and the outer close comes last.
void write_agents_pane(const AgentsPane& pane, std::string& out) {
  Members m(out);
  m.text("lang", pane.lang);
  m.text("title", pane.title);
  m.text("switch_title", pane.switch_title);
  m.text("switch_explain", pane.switch_explain);
  m.boolean("on", pane.on);
  m.optional_text("memory_off", pane.memory_off);
  m.text("pause_title", pane.pause_title);
  m.value("pause", [&](std::string& o) { write_pause_state(pane.pause, o); });
  m.optional_text("empty", pane.empty);
  write_array(m, "grants", std::span<const GrantRow>(pane.grants), [](const GrantRow& row, std::string& o) {
    Members g(o);
    g.text("id", row.id);
    g.text("name", row.name);
    write_run_list(g, "line", row.line);
    g.text("revoke", row.revoke);
    g.text("confirm", row.confirm);
    g.close();
  });
  m.text("connect", pane.connect);
  m.text("log", pane.log);
  m.text("footer", pane.footer);
  m.text("confirm_message", pane.confirm_message);
  m.text("revoke", pane.revoke);
  m.text("cancel", pane.cancel);
  m.boolean("hour12", pane.hour12);
  m.close();
}

// The builder can't fail, so callers may pass a plain pane, which converts to an Outcome holding a
// value.
void reply_agents_pane(webview::Resolver& resolver, const Outcome<AgentsPane>& pane) {
  reply_with(resolver, pane, write_agents_pane);
}

// The first text of each Choice is what the connect command receives, and read_connection rejects
// any word it doesn't know. A choice added or renamed here has to be changed there and in
// grant_request too.
ConnectSheet build_connect_sheet(const qev::words::Words& w) {
  ConnectSheet sheet;
  sheet.title = localize(w, "Connect an Agent");
  sheet.name = localize(w, "Name");
  sheet.prompt = localize(w, "Its name, like Claude");
  sheet.reads = localize(w, "What it reads");
  sheet.presets = {Choice{"notes", localize(w, "Notes")}, Choice{"quotes", localize(w, "Notes and quotes")}};
  sheet.calls = localize(w, "Calls");
  sheet.since = {Choice{"days90", localize(w, "From the last 90 days")}, Choice{"all", localize(w, "All")},
                 Choice{"now", localize(w, "From now on")}};
  sheet.lasts_title = localize(w, "For");
  sheet.lasts = {Choice{"days30", localize(w, "30 days")}, Choice{"days90", localize(w, "90 days")},
                 Choice{"always", localize(w, "Until I revoke it")}};
  // Must name ids from the lists above. This start means notes only, calls from the last 90 days,
  // and a grant that ends after 90 days.
  sheet.chosen = {"notes", "days90", "days90"};
  sheet.cancel = localize(w, "Cancel");
  sheet.connect = localize(w, "Connect");
  sheet.key = localize(w, "Its key, shown only this once: copy it now.");
  sheet.claude = localize(w, "In Claude Code, run in Terminal:");
  sheet.others = localize(w, "In other apps that speak MCP, add to their settings:");
  sheet.copy = localize(w, "Copy");
  sheet.copied = localize(w, "Copied");
  sheet.done = localize(w, "Done");
  return sheet;
}

void write_connect_sheet(const ConnectSheet& sheet, std::string& out) {
  Members m(out);
  m.text("title", sheet.title);
  m.text("name", sheet.name);
  m.text("prompt", sheet.prompt);
  m.text("reads", sheet.reads);
  write_choices(m, "presets", sheet.presets);
  m.text("calls", sheet.calls);
  write_choices(m, "since", sheet.since);
  m.text("lasts_title", sheet.lasts_title);
  write_choices(m, "lasts", sheet.lasts);
  m.value("chosen", [&](std::string& o) {
    Members c(o);
    c.text("preset", sheet.chosen.preset);
    c.text("since", sheet.chosen.since);
    c.text("lasts", sheet.chosen.lasts);
    c.close();
  });
  m.text("cancel", sheet.cancel);
  m.text("connect", sheet.connect);
  m.text("key", sheet.key);
  m.text("claude", sheet.claude);
  m.text("others", sheet.others);
  m.text("copy", sheet.copy);
  m.text("copied", sheet.copied);
  m.text("done", sheet.done);
  m.close();
}

// Puts the same path and token into both the command line and the settings text, so either way of
// connecting starts the same program with the same key. For path /opt/yolt and token T the command
// is: claude mcp add --scope user yolt -e YOLT_TOKEN=T -- "/opt/yolt" mcp.
ConnectAnswer connect_answer(std::string_view token, const std::optional<platform::Path>& own_executable) {
  const std::string path = agents::mcp_engine_path(own_executable).string();
  ConnectAnswer answer;
  answer.token = std::string(token);
  answer.claude_code = "claude mcp add --scope user yolt -e YOLT_TOKEN=";
  answer.claude_code += token;
  // The bare -- ends the options, so what follows is the program to run; the quotes keep a path
  // with spaces in one piece.
  answer.claude_code += " -- \"";
  answer.claude_code += path;
  answer.claude_code += "\" mcp";
  answer.mcp_config = agents::mcp_client_config(path, token);
  return answer;
}

void write_connect_answer(const ConnectAnswer& answer, std::string& out) {
  Members m(out);
  m.text("token", answer.token);
  m.text("claude_code", answer.claude_code);
  m.text("mcp_config", answer.mcp_config);
  m.close();
}

void reply_connect(webview::Resolver& resolver, const Outcome<ConnectAnswer>& answer) {
  reply_with(resolver, answer, write_connect_answer);
}

AccessLogSheet build_access_log(const Yolt& app) {
  const auto& w = app.words;
  std::vector<std::pair<std::string, std::string>> names;  // normalised id, client name
  for (const auto& grant : agents::load_grants(app.home).grants) {
    names.emplace_back(normalize_unicode(grant.client.id).into_string(), grant.client.name);
  }
  auto entries = agents::load_agent_log(app.home);
  // Cut before the rows are built, so no call is loaded for an entry that won't be shown.
  if (entries.size() > access_log_rows) entries.resize(access_log_rows);

  std::unordered_map<std::string, std::string> titles;  // by call id, for this build
  // Loads a call at most once, however many rows name it; the text for a deleted call is kept in
  // the same way. The returned reference stays valid as the map grows, because an unordered_map
  // doesn't move its elements when it rehashes.
  const auto title_of = [&](const std::string& id) -> const std::string& {
    if (const auto found = titles.find(id); found != titles.end()) return found->second;
    const auto call = load_meeting(app.home, id);
    std::string title =
        call ? call_title(placeholder_notes(*call), call->event, call->app, w) : localize(w, "a deleted call");
    return titles.emplace(id, std::move(title)).first->second;
  };

  AccessLogSheet sheet;
  sheet.lang = w.language;
  sheet.title = localize(w, "Access Log");
  for (const auto& entry : entries) {
    AccessLogRow row;
    const auto grant = normalize_unicode(entry.grant);
    // Stands unless a current grant has the same id; the first match replaces it and ends the
    // search.
    row.who = localize(w, "a revoked agent");
    for (const auto& [id, name] : names) {
      if (id == grant.view()) {
        row.who = name;
        break;
      }
    }
    row.tool = entry.tool;
    row.at = entry.t;
    if (!entry.ok) {
      // An entry without a code is looked up as "?". If there is a text for the code, it is
      // localized by itself and then set into the sentence; if not, the row just says it was
      // refused.
      const auto text = agents::agent_error_text(entry.code.value_or("?"));
      row.refused = text ? localize(w, "Refused (%@)", {localize(w, *text)}) : localize(w, "Refused");
    }
    for (const auto& id : entry.meetings) {
      if (!row.calls.empty()) row.calls += ", ";
      row.calls += title_of(id);
    }
    sheet.rows.push_back(std::move(row));
  }
  // Decided after the loop, so it speaks of the rows really shown.
  if (sheet.rows.empty()) sheet.empty = localize(w, "Nothing read yet.");
  sheet.done = localize(w, "Done");
  sheet.hour12 = !app.clock24;
  return sheet;
}

// The time of a row goes out as a plain number, with hour12 telling which clock to show it in.
void write_access_log(const AccessLogSheet& sheet, std::string& out) {
  Members m(out);
  m.text("lang", sheet.lang);
  m.text("title", sheet.title);
  m.optional_text("empty", sheet.empty);
  write_array(m, "rows", std::span<const AccessLogRow>(sheet.rows), [](const AccessLogRow& row, std::string& o) {
    Members r(o);
    r.text("who", row.who);
    r.text("tool", row.tool);
    r.number("at", row.at);
    r.optional_text("refused", row.refused);
    r.text("calls", row.calls);
    r.close();
  });
  m.text("done", sheet.done);
  m.boolean("hour12", sheet.hour12);
  m.close();
}

namespace {

// Tab, the space characters and the zero-width space U+200B. Line breaks aren't among them, so
// they count as part of a name.
bool is_name_blank(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

// Blanks inside the name are kept. Two spaces, "My Bot" and one more space give begin 2 and end 8,
// so six bytes are copied. An empty or all-blank text gives nothing, which connecting turns into
// the error "no name".
std::optional<std::string> trim_agent_name(std::string_view typed) {
  // One pass: where the first and after the last character that is not a
  // blank lie. An ill-formed byte counts as text.
  std::optional<std::size_t> begin;
  std::size_t end = 0;
  for (std::size_t at = 0; at < typed.size();) {
    const auto c = unicode::decode(typed, at);
    if (!c.well_formed || !is_name_blank(c.cp)) {
      if (!begin) begin = at;
      // Moves past each character that counts, so after the loop it lies just behind the last one
      // and trailing blanks fall away.
      end = at + c.length;
    }
    at += c.length;
  }
  if (!begin) return std::nullopt;
  return std::string(typed.substr(*begin, end - *begin));
}

}  // namespace yolt::window
