/*
 * Prepares the crash client's options and decides, event by event, what may leave the machine. The
 * options hold two callbacks: before_send runs crash_event_processor, and transport_factory builds
 * the transport. The processor checks consent, adds its own tag and contexts, then passes the JSON
 * through the scrubber. Symbolic images have their keys renamed before the scrub and renamed back
 * after it, because the scrubber drops keys it doesn't know.
 */
#include "yolt/core/telemetry/crash_options.hpp"

#include <fmt/format.h>

#include "yolt/core/telemetry/crash_transport.hpp"
#include "yolt/core/telemetry/scrub.hpp"

namespace yolt::telemetry {
namespace {

// Symbolic images name their fields "name" and "id"; the scrubber knows
// them as "code_file" and "debug_id".
void move_symbolic_keys(json::Value& event, bool to_scrubber_names) {
  auto meta = event.find("debug_meta");
  if (meta == event.end() || !meta->is_object()) return;
  auto images = meta->find("images");
  if (images == meta->end() || !images->is_array()) return;
  const std::pair<const char*, const char*> pairs[] = {{"name", "code_file"}, {"id", "debug_id"}};
  for (auto& image : *images) {
    // An image without a type compares as null here and is skipped, so its keys stay as they are.
    if (!image.is_object() || image.value("type", json::Value()) != "symbolic") continue;
    for (const auto& [symbolic, scrubbed] : pairs) {
      const char* from = to_scrubber_names ? symbolic : scrubbed;
      const char* to = to_scrubber_names ? scrubbed : symbolic;
      auto it = image.find(from);
      if (it == image.end()) continue;
      // The value is moved out first, because the erase ends the iterator.
      json::Value moved = std::move(*it);
      image.erase(from);
      image[to] = std::move(moved);
    }
  }
}

// Runs after the keys are moved back, since it looks for "name" and "id". A symbolic image whose
// id was "xyz" lost its debug_id to the scrubber's hex check, so it has no "id" now and is left
// out.
void drop_incomplete_symbolic_images(json::Value& event) {
  auto meta = event.find("debug_meta");
  if (meta == event.end() || !meta->is_object()) return;
  auto images = meta->find("images");
  if (images == meta->end() || !images->is_array()) return;
  json::Value kept = json::Value::array();
  for (auto& image : *images) {
    const bool symbolic = image.is_object() && image.value("type", json::Value()) == "symbolic";
    if (symbolic && (!image.contains("name") || !image.contains("id"))) continue;
    kept.push_back(std::move(image));
  }
  if (kept.empty()) {
    event.erase("debug_meta");
  } else {
    *images = std::move(kept);
  }
}

}  // namespace

// The transport factory keeps a reference to the client's environment, so that environment must
// outlive each use of the factory.
crash_client::Options crash_client_options(const DiagnosticsClient& client, std::string_view endpoint_text) {
  DiagnosticsIdentity identity = client.identity();
  crash_client::Options options;
  options.endpoint = crash_client::parse_endpoint(endpoint_text);
  options.release = fmt::format("{}@{}", release_id, identity.version);
  options.environment = std::string(channel_name(channel_of_app_id(identity.app_id, false).channel));
  options.sample_rate = 1.0;
  options.max_breadcrumbs = 0;
  options.in_app_include.assign(std::begin(in_app_prefixes), std::end(in_app_prefixes));
  // This moves identity away, so the release and environment above must be read before it.
  options.before_send = [identity = std::move(identity)](crash_client::Event event) {
    return crash_event_processor(std::move(event), identity);
  };
  options.transport_factory = [&env = client.environment()](const crash_client::Options& o) {
    return create_crash_transport(o, env);
  };
  options.clock = client.clock();
  return options;
}

std::optional<crash_client::Event> crash_event_processor(crash_client::Event event,
                                                         const DiagnosticsIdentity& identity) {
  const ChannelOf channel = channel_of_app_id(identity.app_id, false);
  // Consent is looked up for each event, not stored in the options. Returning nothing drops the
  // event.
  if (!diagnostics_allowed(channel, read_diagnostics_consent(identity))) return std::nullopt;
  // The added values go in before the scrub, so they must pass the same checks as the rest.
  crash_client::set_tag(event, "channel", std::string(channel_name(channel.channel)));
  crash_client::set_context(event, "os", {{"name", "Windows"}, {"version", identity.os}});
  crash_client::set_context(event, "app", {{"app_version", identity.version}});
  crash_client::set_context(event, "device", {{"family", "Windows"}, {"arch", "x86_64"}});
  auto value = crash_client::event_json(event);
  if (!value) return std::nullopt;
  move_symbolic_keys(*value, true);
  auto scrubbed = scrub_crash_event(*value);
  if (!scrubbed) return std::nullopt;
  move_symbolic_keys(*scrubbed, false);
  drop_incomplete_symbolic_images(*scrubbed);
  return crash_client::event_from_json(std::move(*scrubbed));
}

}  // namespace yolt::telemetry
