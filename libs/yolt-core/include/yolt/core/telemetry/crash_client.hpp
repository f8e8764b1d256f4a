#pragma once

// The small crash-reporting client the diagnostics build on: a process-wide
// hub a client is bound to, a client made from options, an event in the
// crash service's JSON form, the envelope written into bytes, the envelope
// address and authentication value of an endpoint, and the transport
// interface.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/foundation/clock.hpp"
#include "yolt/foundation/json.hpp"

namespace yolt::telemetry::crash_client {

// The client's own name: the sdk name of its events and, with its version,
// the client text of the authentication value.
inline constexpr std::string_view sdk_name = "sentry.yolt";
inline constexpr std::string_view sdk_version = "0.1.0";
std::string client_name();  // "sentry.yolt/0.1.0"

// An endpoint: scheme://public_key[:secret]@host[:port][/path]/project_id
struct Endpoint {
  std::string scheme;  // "https" or "http"
  std::string public_key;
  std::optional<std::string> secret_key;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;  // between the host and the project, "" or "/a/b"
  std::string project_id;
  std::string text;  // as given
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};
std::optional<Endpoint> parse_endpoint(std::string_view text);
// scheme://host[:port]path/api/project_id/envelope/
std::string envelope_url(const Endpoint& endpoint);
// The value of the authentication header.
std::string auth_value(const Endpoint& endpoint, std::string_view client);

// An event in the service's JSON form: an object ("event_id", "level",
// "exception", "threads", "debug_meta", "tags", "contexts", ...).
struct Event {
  json::Value data = json::Value::object();
};
// The event as JSON; none when it is not an object.
std::optional<json::Value> event_json(const Event& event);
// A JSON value read back as an event: an object whose event_id, when
// present, is 32 hex digits and whose level, when present, is a known level.
std::optional<Event> event_from_json(json::Value value);
void set_tag(Event& event, std::string_view key, std::string value);
void set_context(Event& event, std::string_view key, json::Value context);

// One envelope: its header and items (this client writes one event item).
struct EnvelopeItem {
  std::string type;  // "event"
  std::string payload;
};
struct Envelope {
  std::string event_id;
  std::optional<std::string> dsn;
  std::string sent_at;  // RFC 3339
  std::vector<EnvelopeItem> items;
};
Envelope event_envelope(const Event& event, const std::optional<Endpoint>& endpoint, double now);
// header line, then per item its header line and payload, each ending in a
// line feed. None when a text is not valid UTF-8.
std::optional<std::string> envelope_bytes(const Envelope& envelope);

class Transport {
 public:
  virtual ~Transport() = default;
  virtual void send(Envelope envelope) = 0;
  // True when everything handed over has gone within the time-out.
  virtual bool flush(std::chrono::milliseconds timeout) = 0;
  virtual bool shutdown(std::chrono::milliseconds timeout) = 0;
};

// Discards every envelope; flush and shutdown return true at once.
class DiscardTransport final : public Transport {
 public:
  void send(Envelope) override {}
  bool flush(std::chrono::milliseconds) override { return true; }
  bool shutdown(std::chrono::milliseconds) override { return true; }
};

struct Options;
using BeforeSend = std::function<std::optional<Event>(Event)>;
using TransportFactory = std::function<std::shared_ptr<Transport>(const Options&)>;

struct Options {
  std::optional<Endpoint> endpoint;
  std::string release;
  std::string environment;
  double sample_rate = 1.0;
  std::size_t max_breadcrumbs = 100;
  std::vector<std::string> in_app_include;  // module prefixes of the program's own frames
  BeforeSend before_send;
  TransportFactory transport_factory;
  std::shared_ptr<const Clock> clock;  // none: the system clock
};

class Client {
 public:
  explicit Client(Options options);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  const Options& options() const { return options_; }

  // Fills in what the event leaves out (id, time, platform, level, release,
  // environment, sdk), marks the program's own frames, runs the before-send
  // hook and hands the envelope to the transport. The id sent, or none when
  // the event was dropped or the client is closed.
  std::optional<std::string> capture_event(Event event);
  bool flush(std::chrono::milliseconds timeout);
  // Shuts the transport down; later events are dropped.
  bool close(std::chrono::milliseconds timeout);

 private:
  Options options_;
  std::shared_ptr<Transport> transport_;
  std::mutex mutex_;
  bool closed_ = false;
};

// The process-wide hub.
class Hub {
 public:
  void bind_client(std::shared_ptr<Client> client);
  std::shared_ptr<Client> client() const;
  std::optional<std::string> capture_event(Event event);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Client> client_;
};
Hub& main_hub();

}  // namespace yolt::telemetry::crash_client
