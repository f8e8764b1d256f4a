#include "notes/people_commands.hpp"

#include <utility>

#include "commands/command_helpers.hpp"
#include "yolt/core/memory/links.hpp"
#include "yolt/core/memory/people.hpp"
#include "yolt/core/memory/person_passes.hpp"
#include "yolt/platform/thread.hpp"
#include "yolt/window/notes/people_views.hpp"
#include "yolt/window/startup/routing.hpp"
#include "yolt/window/commands/arguments.hpp"

namespace yolt::window {
namespace {

// The person id and the call the card was opened from, read in that order
// around the command's own arguments.
struct CardArgs {
  std::string id;
  std::optional<std::string> from;
};

void reply_card(webview::InvokeRequest& request, const Yolt& app, const CardArgs& card) {
  // What the card was read from is freed once the answer is on its way.
  AfterReply after;
  reply_person_card(request.resolver, build_person_view(app, card.id, card.from, &after));
}

// What a person card can show and open: a "mailto:" (lower case) e-mail
// address, or an https short link of one of the two chat apps.
bool is_person_link(std::string_view url) {
  constexpr std::string_view mailto = "mailto:";
  if (url.starts_with(mailto)) return is_email_address(url.substr(mailto.size()));
  return is_chat_link(url);
}

}  // namespace

void apply_voice_name(const Yolt& app, std::string_view person_id) {
  auto index = memory_index_if_any(app);
  const bool done =
      index &&
      recognize_known_voices(app.home, person_id, "Known voice", index_or_null(*index), *app.clock).has_value();
  if (!done) log_known_voices_failed(app.home, *app.clock);
}

void people_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  AfterReply after;
  reply_with(request.resolver, build_people_view(*app, &after), write_people_list);
}

void person_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  const Arguments args(request);
  auto id = args.text("id");
  if (!take_argument(request, id)) return;
  auto from = args.optional_text("from");
  if (!take_argument(request, from)) return;
  reply_card(request, *app, {std::move(*id), std::move(*from)});
}

void search_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  auto text = Arguments(request).text("text");
  if (!take_argument(request, text)) return;
  // The records and connections the answer was read from are freed once
  // it is on its way: the page does not wait for them.
  AfterReply after;
  reply_with(request.resolver, search_calls(*app, *text, after), write_search_result);
}

void show_people_command(webview::InvokeRequest request, const CommandEnv&) {
  // A thread the system refuses leaves the window unopened; the answer is
  // null either way.
  (void)platform::start_detached_thread([handle = request.app] { open_people_window(handle); });
  reply_null(request.resolver, {});
}

void rename_person_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  const Arguments args(request);
  auto id = args.text("id");
  if (!take_argument(request, id)) return;
  auto name = args.text("name");
  if (!take_argument(request, name)) return;
  auto from = args.optional_text("from");
  if (!take_argument(request, from)) return;
  auto index = memory_index_if_any(*app);
  if (!index) {
    request.resolver.reject(index.error());
    return;
  }
  const auto renamed = rename_person_everywhere(app->home, *id, *name, index_or_null(*index), app->clock->now());
  index->reset();
  if (!renamed) {
    request.resolver.reject(index_error_text(renamed.error()));
    return;
  }
  if (*renamed) apply_voice_name(*app, *id);
  reply_card(request, *app, {std::move(*id), std::move(*from)});
}

void remove_link_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  const Arguments args(request);
  auto id = args.text("id");
  if (!take_argument(request, id)) return;
  auto url = args.text("url");
  if (!take_argument(request, url)) return;
  auto from = args.optional_text("from");
  if (!take_argument(request, from)) return;
  if (const auto removed = remove_link_everywhere(app->home, *id, *url); !removed) {
    request.resolver.reject(removed.error().display());
    return;
  }
  reply_card(request, *app, {std::move(*id), std::move(*from)});
}

void set_agents_out_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  const Arguments args(request);
  auto id = args.text("id");
  if (!take_argument(request, id)) return;
  auto out = args.boolean("out");
  if (!take_argument(request, out)) return;
  auto from = args.optional_text("from");
  if (!take_argument(request, from)) return;
  // A failed write shows as the unchanged card.
  (void)set_person_agents_out(app->home, *id, *out);
  reply_card(request, *app, {std::move(*id), std::move(*from)});
}

void forget_person_command(webview::InvokeRequest request, const CommandEnv&) {
  const auto app = take_app(request);
  if (!app) return;
  auto id = Arguments(request).text("id");
  if (!take_argument(request, id)) return;
  auto index = memory_index_if_any(*app);
  if (!index) {
    request.resolver.reject(index.error());
    return;
  }
  const auto forgotten = forget_person_everywhere(app->home, *id, index_or_null(*index), app->clock->now());
  index->reset();
  if (!forgotten) {
    request.resolver.reject(index_error_text(forgotten.error()));
    return;
  }
  reply_null(request.resolver, {});
}

void open_link_command(webview::InvokeRequest request, const CommandEnv&) {
  if (!take_app(request)) return;
  auto url = Arguments(request).text("url");
  if (!take_argument(request, url)) return;
  const auto services = services_of(request);
  reply_bool(request.resolver,
             is_person_link(*url) && services && services->desktop && services->desktop->shell_open(*url));
}

}  // namespace yolt::window
