/*
 * Fills in crash events, wraps them in envelopes in the Sentry format and hands them to a
 * transport. Hub::capture_event passes an event to the bound client, which samples it, adds
 * missing fields, marks the program's own frames, lets before_send change or drop it and sends
 * what event_envelope makes of it. parse_endpoint, envelope_url, auth_value and envelope_bytes
 * provide what goes on the wire. The client's lock covers the closed flag and the hub's lock the
 * bound client, so sending runs under neither.
 */
#include "yolt/core/telemetry/crash_client.hpp"

#include <algorithm>
#include <charconv>

#include "yolt/foundation/date.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/foundation/json_write.hpp"
#include "yolt/platform/system.hpp"
#include "yolt/platform/utf8.hpp"

namespace yolt::telemetry::crash_client {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool known_level(std::string_view level) {
  return level == "debug" || level == "info" || level == "warning" || level == "error" || level == "fatal";
}

// Every text in the value is valid UTF-8 (keys included).
bool valid_texts(const json::Value& value) {
  if (value.is_string()) return platform::is_valid_utf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    return std::ranges::all_of(value.items(), [](const auto& item) {
      return platform::is_valid_utf8(item.key()) && valid_texts(item.value());
    });
  }
  if (value.is_array()) return std::ranges::all_of(value, valid_texts);
  return true;
}

// Frames of modules whose names begin with one of the prefixes are the
// program's own, unless the frame already says.
void mark_in_app(json::Value& stacktrace, const std::vector<std::string>& prefixes) {
  if (!stacktrace.is_object()) return;
  auto frames = stacktrace.find("frames");
  if (frames == stacktrace.end() || !frames->is_array()) return;
  for (auto& frame : *frames) {
    // A frame that says false keeps it: the presence of the key counts, not its value.
    if (!frame.is_object() || frame.contains("in_app")) continue;
    for (const char* key : {"module", "package"}) {
      auto it = frame.find(key);
      if (it == frame.end() || !it->is_string()) continue;
      const auto& name = it->get_ref<const std::string&>();
      // A plain text match: the prefix "net" also takes in "network", and an empty prefix takes in
      // every name.
      if (std::ranges::any_of(prefixes, [&](const std::string& p) { return name.starts_with(p); })) {
        frame["in_app"] = true;
        break;
      }
    }
  }
}

void mark_list(json::Value& event, const char* list, const std::vector<std::string>& prefixes) {
  auto it = event.find(list);
  if (it == event.end() || !it->is_object()) return;
  auto values = it->find("values");
  if (values == it->end() || !values->is_array()) return;
  for (auto& item : *values) {
    if (!item.is_object()) continue;
    if (auto trace = item.find("stacktrace"); trace != item.end()) mark_in_app(*trace, prefixes);
  }
}

}  // namespace

std::string client_name() { return std::string(sdk_name) + "/" + std::string(sdk_version); }

std::optional<Endpoint> parse_endpoint(std::string_view text) {
  Endpoint endpoint;
  endpoint.text = std::string(text);
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  endpoint.scheme = std::string(text.substr(0, scheme_end));
  if (endpoint.scheme != "https" && endpoint.scheme != "http") return std::nullopt;
  std::string_view rest = text.substr(scheme_end + 3);
  // Cut first, so that an @ in the query or fragment is not taken for the end of the user part.
  if (rest.find_first_of("?#") != std::string_view::npos) rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t at = rest.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view user = rest.substr(0, at);
  if (const std::size_t colon = user.find(':'); colon != std::string_view::npos) {
    endpoint.secret_key = std::string(user.substr(colon + 1));
    user = user.substr(0, colon);
  }
  if (user.empty()) return std::nullopt;
  endpoint.public_key = std::string(user);
  rest = rest.substr(at + 1);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);
  // The port is the digits after the last colon, unless it sits inside an
  // IPv6 address's brackets.
  if (const std::size_t colon = host.rfind(':');
      colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    const std::string_view digits = host.substr(colon + 1);
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The whole text must be a number that fits 16 bits: 70000 is out of range, 80a leaves a rest,
    // and a colon with nothing after it is refused too.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    endpoint.port = port;
    host = host.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  endpoint.host = std::string(host);
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // The path starts with a slash, so one is found. After the trimming above, /base/42/ gives
  // project 42 and path /base, /42 gives an empty path, and a lone slash gives an empty project,
  // which is refused.
  const std::size_t last = path.rfind('/');
  const std::string_view project = path.substr(last + 1);
  if (project.empty() || !std::ranges::all_of(project, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  endpoint.project_id = std::string(project);
  endpoint.path = std::string(path.substr(0, last));
  return endpoint;
}

// parse_endpoint leaves out the slash before the project, so path /base and project 42 join as
// /base/api/42/envelope/.
std::string envelope_url(const Endpoint& endpoint) {
  std::string url = endpoint.scheme + "://" + endpoint.host;
  if (endpoint.port) url += ":" + std::to_string(*endpoint.port);
  url += endpoint.path + "/api/" + endpoint.project_id + "/envelope/";
  return url;
}

std::string auth_value(const Endpoint& endpoint, std::string_view client) {
  std::string value =
      "Sentry sentry_version=7, sentry_client=" + std::string(client) + ", sentry_key=" + endpoint.public_key;
  if (endpoint.secret_key) value += ", sentry_secret=" + *endpoint.secret_key;
  return value;
}

std::optional<json::Value> event_json(const Event& event) {
  if (!event.data.is_object()) return std::nullopt;
  return event.data;
}

// A missing id or level is accepted, as capture_event fills it in, but a wrong one refuses the
// event. An id is 32 hex digits in either case; the 36-character form with dashes does not pass.
std::optional<Event> event_from_json(json::Value value) {
  if (!value.is_object()) return std::nullopt;
  if (auto id = value.find("event_id"); id != value.end()) {
    if (!id->is_string()) return std::nullopt;
    const auto& text = id->get_ref<const std::string&>();
    if (text.size() != 32 || !std::ranges::all_of(text, is_hex)) return std::nullopt;
  }
  if (auto level = value.find("level"); level != value.end()) {
    if (!level->is_string() || !known_level(level->get_ref<const std::string&>())) {
      return std::nullopt;
    }
  }
  return Event{std::move(value)};
}

void set_tag(Event& event, std::string_view key, std::string value) {
  auto& tags = event.data["tags"];
  // A value of another type under tags is replaced, and what it held is lost.
  if (!tags.is_object()) tags = json::Value::object();
  tags[std::string(key)] = std::move(value);
}

void set_context(Event& event, std::string_view key, json::Value context) {
  auto& contexts = event.data["contexts"];
  if (!contexts.is_object()) contexts = json::Value::object();
  contexts[std::string(key)] = std::move(context);
}

Envelope event_envelope(const Event& event, const std::optional<Endpoint>& endpoint, double now) {
  Envelope envelope;
  if (auto id = event.data.find("event_id"); id != event.data.end() && id->is_string()) {
    envelope.event_id = id->get<std::string>();
  }
  if (endpoint) envelope.dsn = endpoint->text;
  envelope.sent_at = timestamp_text(now);
  std::string payload;
  // Invalid UTF-8 leaves the payload empty, and envelope_bytes then refuses the envelope, so an id
  // from capture_event does not prove that the event could be written.
  if (valid_texts(event.data)) json::write_compact(event.data, payload);
  envelope.items.push_back({"event", std::move(payload)});
  return envelope;
}

// Writes one header line, then a header line and the payload for each item. One item with an empty
// payload or a badly encoded type refuses the whole envelope, so no partial one is returned.
std::optional<std::string> envelope_bytes(const Envelope& envelope) {
  json::Value header = json::Value::object();
  if (!envelope.event_id.empty()) header["event_id"] = envelope.event_id;
  if (envelope.dsn) header["dsn"] = *envelope.dsn;
  header["sent_at"] = envelope.sent_at;
  if (!valid_texts(header)) return std::nullopt;
  std::string out;
  json::write_compact(header, out);
  out.push_back('\n');
  for (const auto& item : envelope.items) {
    if (item.payload.empty() || !platform::is_valid_utf8(item.type)) return std::nullopt;
    json::Value item_header = json::Value::object();
    item_header["type"] = item.type;
    // Counts the payload's bytes without the newline after it: 120 bytes of payload are announced
    // as 120 and take up 121.
    item_header["length"] = item.payload.size();
    json::write_compact(item_header, out);
    out.push_back('\n');
    out += item.payload;
    out.push_back('\n');
  }
  return out;
}

Client::Client(Options options) : options_(std::move(options)) {
  // Set before the factory runs, because the factory is given these options.
  if (!options_.clock) options_.clock = make_system_clock();
  if (options_.transport_factory) transport_ = options_.transport_factory(options_);
  // A missing factory, or one that returns null, still leaves a transport, so the calls below need
  // no null check.
  if (!transport_) transport_ = std::make_shared<DiscardTransport>();
}

Client::~Client() = default;

std::optional<std::string> Client::capture_event(Event event) {
  {
    // The lock is dropped before the work, so before_send may call the client again without a
    // deadlock, and an event that passed this check may still be sent while close runs.
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
  }
  if (!event.data.is_object()) return std::nullopt;
  if (options_.sample_rate < 1.0) {
    std::uint32_t draw = 0;
    platform::fill_random(std::span(reinterpret_cast<std::uint8_t*>(&draw), sizeof draw));
    // The roll runs from 0 up to but not including 1: a rate of 0.25 keeps draws below 1073741824,
    // and a rate of 0 keeps none.
    const double roll = draw / 4294967296.0;
    if (!(roll < options_.sample_rate)) return std::nullopt;
  }
  auto& data = event.data;
  if (!data.contains("event_id")) data["event_id"] = random_hex_id(16);
  if (!data.contains("timestamp")) data["timestamp"] = options_.clock->now();
  if (!data.contains("platform")) data["platform"] = "native";
  if (!data.contains("level")) data["level"] = "error";
  if (!data.contains("release") && !options_.release.empty()) data["release"] = options_.release;
  if (!data.contains("environment") && !options_.environment.empty()) {
    data["environment"] = options_.environment;
  }
  if (!data.contains("sdk")) {
    data["sdk"] = {{"name", std::string(sdk_name)}, {"version", std::string(sdk_version)}};
  }
  mark_list(data, "exception", options_.in_app_include);
  mark_list(data, "threads", options_.in_app_include);
  // The hook comes after the defaults and marks, so it sees the event as it would go out. The
  // returned id is read after it, so an event_id the hook changed counts.
  if (options_.before_send) {
    auto kept = options_.before_send(std::move(event));
    if (!kept) return std::nullopt;
    event = std::move(*kept);
  }
  auto envelope = event_envelope(event, options_.endpoint, options_.clock->now());
  std::string id = envelope.event_id;
  transport_->send(std::move(envelope));
  return id;
}

bool Client::flush(std::chrono::milliseconds timeout) { return transport_->flush(timeout); }

bool Client::close(std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(mutex_);
    // A second close reports true at once, even while the first is still shutting down the
    // transport.
    if (closed_) return true;
    closed_ = true;
  }
  return transport_->shutdown(timeout);
}

// Null unbinds. The client replaced is not closed here; that stays with its owner.
void Hub::bind_client(std::shared_ptr<Client> client) {
  std::lock_guard lock(mutex_);
  client_ = std::move(client);
}

std::shared_ptr<Client> Hub::client() const {
  std::lock_guard lock(mutex_);
  return client_;
}

std::optional<std::string> Hub::capture_event(Event event) {
  // Holds its own reference, so a bind_client on another thread cannot destroy the client during
  // the call.
  auto bound = client();
  if (!bound) return std::nullopt;
  return bound->capture_event(std::move(event));
}

Hub& main_hub() {
  static Hub hub;
  return hub;
}

}  // namespace yolt::telemetry::crash_client
