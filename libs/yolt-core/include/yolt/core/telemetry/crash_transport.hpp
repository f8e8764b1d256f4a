#pragma once

// Crash envelopes leave through the system's HTTP tool: one run of it per
// envelope, started from a fixed system folder (never found on PATH), the
// envelope on its standard input, no shell. Sends never wait; finished
// runs are collected by the next send, and a flush waits for the rest.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yolt/core/telemetry/crash_client.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/process.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::telemetry {

// The tool under the system root: `SystemRoot` when set and not empty, else
// "/" (on Windows: C:\Windows and System32\curl.exe).
inline constexpr std::string_view default_system_root = "/";
inline constexpr std::string_view curl_under_root = "usr/bin/curl";
platform::Path curl_program(const platform::Environment& env);

// The argument list of one send, the URL last.
std::vector<std::string> curl_args(std::string_view url, const std::vector<std::string>& headers);

// Starts the tool and writes the whole body to it; none when it cannot be
// started or the body cannot be written (the run is then ended).
std::optional<platform::Child> run_curl(const platform::Path& program, std::string_view url,
                                        const std::vector<std::string>& headers, std::string_view body);

class CurlTransport final : public crash_client::Transport {
 public:
  // `env` gives the tool's folder and must outlive the transport.
  CurlTransport(const crash_client::Endpoint& endpoint, std::string_view client, const platform::Environment& env);

  const std::string& url() const { return url_; }
  const std::vector<std::string>& headers() const { return headers_; }
  // Runs handed over and not yet collected.
  std::size_t running() const;

  void send(crash_client::Envelope envelope) override;
  bool flush(std::chrono::milliseconds timeout) override;
  bool shutdown(std::chrono::milliseconds timeout) override { return flush(timeout); }

 private:
  std::string url_;
  std::vector<std::string> headers_;
  const platform::Environment& env_;
  mutable std::mutex children_lock_;
  std::vector<platform::Child> children_;
};

// A CurlTransport when the options carry an endpoint, else one that
// discards everything.
std::shared_ptr<crash_client::Transport> create_crash_transport(const crash_client::Options& options,
                                                                const platform::Environment& env);

}  // namespace yolt::telemetry
