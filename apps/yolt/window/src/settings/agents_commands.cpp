/*
 * Answers the page's requests about agents: show the pane, switch reading on or off, pause it,
 * revoke or connect an agent, and show the access log. A handler takes the app, then its
 * arguments, and returns early if either is not to be had. Those that change the grants do so in
 * the store first, then nudge the engine, then reply, so the engine is told only about a change
 * that succeeded. Most of them end in pane_after, which sends the whole pane again; connecting
 * replies with the new key instead.
 */
#include "settings/agents_commands.hpp"

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "yolt/core/agents/grants.hpp"
#include "yolt/core/agents/tokens.hpp"
#include "yolt/platform/tray_host.hpp"
#include "yolt/window/settings/agents_pane.hpp"
#include "yolt/window/settings/memory_pane.hpp"
#include "yolt/window/commands/arguments.hpp"

#include "commands/command_helpers.hpp"

namespace yolt::window {
namespace {

// WM_APP + 3: the engine's agent server reads grants.json again.
constexpr std::uint32_t kAgentsChanged = 3;

// 90 days of 86,400 seconds.
constexpr double kNinetyDays = 7'776'000.0;
// 30 days of 86,400 seconds.
constexpr double kThirtyDays = 2'592'000.0;

// Best effort: without services or a tray nothing is posted, and the result of the post is
// dropped, so the command still succeeds.
void nudge_engine(const webview::InvokeRequest& request) {
  const auto services = services_of(request);
  if (services && services->tray) (void)platform::post_to_tray_host(*services->tray, kAgentsChanged);
}

// Builds the pane from the stored grants again, so a reply sent after a change shows that change.
AgentsPane fresh_pane(const Yolt& app) { return build_agents_pane(app, app.clock->now()); }

// The common end of the changing commands: the error's text and no nudge,
// or the nudge and the fresh pane.
void pane_after(webview::InvokeRequest& request, const Yolt& app,
                const std::expected<agents::AgentGrants, agents::AgentsError>& changed) {
  if (!changed) {
    request.resolver.reject(changed.error().display());
    return;
  }
  nudge_engine(request);
  reply_agents_pane(request.resolver, fresh_pane(app));
}

// An empty result stands for a word that isn't known, which the caller turns into an error.
std::optional<double> pause_until(std::string_view choice, double now) {
  if (choice == "hour") return pause_end(PauseChoice::hour, now);
  if (choice == "tomorrow") return pause_end(PauseChoice::tomorrow, now);
  if (choice == "resume") return pause_end(PauseChoice::resume, now);
  return std::nullopt;
}

// Owns the name, but since and lasts are views into the caller's strings, which must outlive it.
struct Connection {
  std::string name;
  bool quotes = false;
  std::string_view since;
  std::string_view lasts;
};

// Checked in the order the page's fields stand; nothing is written before.
Outcome<Connection> read_connection(const std::string& name, const std::string& preset, const std::string& since,
                                    const std::string& lasts) {
  auto trimmed = trim_agent_name(name);
  if (!trimmed) return std::unexpected(std::string("no name"));
  if (preset != "notes" && preset != "quotes") return std::unexpected("no such preset: " + preset);
  if (since != "days90" && since != "all" && since != "now") return std::unexpected("no such since: " + since);
  if (lasts != "days30" && lasts != "days90" && lasts != "always") {
    return std::unexpected("no such length: " + lasts);
  }
  // Past the checks above, any preset other than "quotes" can only be "notes", so one flag is
  // enough.
  return Connection{std::move(*trimmed), preset == "quotes", since, lasts};
}

// "all" leaves since unset and "always" leaves expires unset; the pane shows these as all calls
// and until revoked. The one now passed in serves every time in the grant, so they agree with each
// other.
agents::GrantRequest grant_request(Connection connection, double now) {
  agents::GrantRequest grant;
  grant.name = std::move(connection.name);
  grant.quotes = connection.quotes;
  // Goes back 7,776,000 seconds and then to the start of that day, so the oldest day isn't cut off
  // at the current hour.
  if (connection.since == "days90") grant.since = local_day_start(now - kNinetyDays);
  if (connection.since == "now") grant.since = now;
  if (connection.lasts == "days30") grant.expires = now + kThirtyDays;
  if (connection.lasts == "days90") grant.expires = now + kNinetyDays;
  grant.created = now;
  return grant;
}

}  // namespace

// Only reads, so the engine gets no nudge.
void agents_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  reply_agents_pane(request.resolver, fresh_pane(*app));
}

void set_on_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  auto on = Arguments(request).boolean("on");
  if (!take_argument(request, on)) return;
  pane_after(request, *app, agents::set_agents_on(app->home, *on, *app->clock));
}

void pause_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  auto choice = Arguments(request).text("choice");
  if (!take_argument(request, choice)) return;
  const auto until = pause_until(*choice, app->clock->now());
  // Rejected before the store is touched, so a wrong word leaves any running pause as it was.
  if (!until) {
    request.resolver.reject("no such pause: " + *choice);
    return;
  }
  pane_after(request, *app, agents::set_agents_pause(app->home, *until, *app->clock));
}

// Clears the pause by storing no end at all. pause_until can't be used for this, since its empty
// result means an unknown choice.
void unpause_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  pane_after(request, *app, agents::set_agents_pause(app->home, std::nullopt, *app->clock));
}

void revoke_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  auto id = Arguments(request).text("id");
  if (!take_argument(request, id)) return;
  pane_after(request, *app, agents::revoke_grant(app->home, *id, *app->clock));
}

void connect_sheet_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  reply_with(request.resolver, Outcome<ConnectSheet>(build_connect_sheet(app->words)), write_connect_sheet);
}

// Uses the same trimming as read_connection, so the page can learn beforehand which name would be
// kept, or that none is left.
void connect_name_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  auto typed = Arguments(request).text("typed");
  if (!take_argument(request, typed)) return;
  reply_optional_text(request.resolver, trim_agent_name(*typed));
}

void connect_command(webview::InvokeRequest request, const CommandEnv& env) {
  const auto app = take_app(request);
  if (!app) return;
  const Arguments args(request);
  auto name = args.text("name");
  if (!take_argument(request, name)) return;
  auto preset = args.text("preset");
  if (!take_argument(request, preset)) return;
  auto since = args.text("since");
  if (!take_argument(request, since)) return;
  auto lasts = args.text("lasts");
  if (!take_argument(request, lasts)) return;

  // The views in the connection point into since and lasts above, which live until this function
  // returns.
  auto connection = read_connection(*name, *preset, *since, *lasts);
  if (!connection) {
    request.resolver.reject(connection.error());
    return;
  }
  auto created = agents::create_grant(app->home, grant_request(std::move(*connection), app->clock->now()), *app->clock);
  if (!created) {
    request.resolver.reject(created.error().display());
    return;
  }
  nudge_engine(request);
  // The token is revealed here for the reply; the connect sheet tells the user that it is shown
  // only this once.
  reply_connect(request.resolver, connect_answer(created->token.reveal(), env.program_path));
}

void log_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  reply_with(request.resolver, Outcome<AccessLogSheet>(build_access_log(*app)), write_access_log);
}

}  // namespace yolt::window
