/*
 * Sends each crash envelope through its own curl process and keeps the running processes in
 * children_. A send first clears out the runs that have ended, then starts a new one and returns
 * without waiting for curl's result. A flush takes the whole list and waits for it on another
 * thread, up to a time limit. children_lock_ guards the list, as sends and flushes may overlap.
 */
#include "yolt/core/telemetry/crash_transport.hpp"

#include <condition_variable>

#include "yolt/platform/thread.hpp"

namespace yolt::telemetry {

// A SystemRoot that is unset or empty falls back to the default root. The full path is built here,
// so PATH plays no part.
platform::Path curl_program(const platform::Environment& env) {
  auto root = env.get("SystemRoot");
  if (!root || root->empty()) root = std::string(default_system_root);
  return platform::Path(*root) / std::string(curl_under_root);
}

std::vector<std::string> curl_args(std::string_view url, const std::vector<std::string>& headers) {
  // -q has to come first, or curl would read the user's config file. "@-" takes the body from
  // standard input, and the empty "Expect:" stops curl from waiting for a 100-continue answer.
  // --max-time ends a run after 15 seconds.
  std::vector<std::string> args = {
      "-q", "-sS",          "--max-time", "15",   "--proto",       "=https,http", "-o", "/dev/null",
      "-w", "%{http_code}", "-X",         "POST", "--data-binary", "@-",          "-H", "Expect:",
  };
  for (const auto& header : headers) {
    args.push_back("-H");
    args.push_back(header);
  }
  args.emplace_back(url);
  return args;
}

std::optional<platform::Child> run_curl(const platform::Path& program, std::string_view url,
                                        const std::vector<std::string>& headers, std::string_view body) {
  platform::Command command;
  command.program = program;
  command.args = curl_args(url, headers);
  command.input = platform::Stdio::pipe;
  command.output = platform::Stdio::pipe;
  command.error = platform::Stdio::null;
  command.no_window = true;
  auto child = platform::start_process(command);
  if (!child) return std::nullopt;
  // If the body can't be written whole, the process is killed and waited for, so that no half-sent
  // run is left behind.
  if (!child->write_input(body)) {
    child->close_input();
    (void)child->kill();
    (void)child->wait();
    return std::nullopt;
  }
  // Closing the pipe marks the end of the body; curl would otherwise go on reading.
  child->close_input();
  return std::move(*child);
}

CurlTransport::CurlTransport(const crash_client::Endpoint& endpoint, std::string_view client,
                             const platform::Environment& env)
    : url_(crash_client::envelope_url(endpoint)),
      headers_({"X-Sentry-Auth: " + crash_client::auth_value(endpoint, client),
                "Content-Type: application/x-sentry-envelope"}),
      env_(env) {}

// Counts ended runs too until the next send clears them, but not runs a flush has taken.
std::size_t CurlTransport::running() const {
  std::lock_guard lock(children_lock_);
  return children_.size();
}

void CurlTransport::send(crash_client::Envelope envelope) {
  const auto body = crash_client::envelope_bytes(envelope);
  if (!body) return;
  // Held while curl starts and takes the body, so another send or a flush waits for that long.
  std::lock_guard lock(children_lock_);
  // Collect the runs that have ended (or can no longer be waited for).
  std::erase_if(children_, [](platform::Child& child) {
    auto ended = child.try_wait();
    return !ended || ended->has_value();
  });
  if (auto child = run_curl(curl_program(env_), url_, headers_, *body)) {
    children_.push_back(std::move(*child));
  }
}

// True means that the runs ended in time, whatever their exit status.
bool CurlTransport::flush(std::chrono::milliseconds timeout) {
  std::vector<platform::Child> waiting;
  {
    std::lock_guard lock(children_lock_);
    // The swap leaves children_ empty, so a send can add new runs during the wait.
    waiting.swap(children_);
  }
  if (waiting.empty()) return true;
  // The waiter owns the runs; when the time-out passes first it goes on
  // alone and collects them as they end.
  struct Done {
    std::mutex mutex;
    std::condition_variable signal;
    bool done = false;
  };
  // Shared, because the waiter thread can outlive this call after a time-out.
  auto done = std::make_shared<Done>();
  auto runs = std::make_shared<std::vector<platform::Child>>(std::move(waiting));
  const auto waiter = platform::start_detached_thread([done, runs] {
    for (auto& child : *runs) (void)child.wait();
    runs->clear();
    {
      std::lock_guard lock(done->mutex);
      done->done = true;
    }
    done->signal.notify_all();
  });
  if (!waiter) {
    // Nobody waits for them now: they stay for the next send or flush.
    std::lock_guard lock(children_lock_);
    // Appended, not assigned: a send may have added runs since the swap.
    for (auto& child : *runs) children_.push_back(std::move(child));
    return false;
  }
  std::unique_lock lock(done->mutex);
  // The check of done covers spurious wake-ups and a waiter that finished before the wait began.
  return done->signal.wait_for(lock, timeout, [&] { return done->done; });
}

std::shared_ptr<crash_client::Transport> create_crash_transport(const crash_client::Options& options,
                                                                const platform::Environment& env) {
  if (!options.endpoint) return std::make_shared<crash_client::DiscardTransport>();
  return std::make_shared<CurlTransport>(*options.endpoint, crash_client::client_name(), env);
}

}  // namespace yolt::telemetry
