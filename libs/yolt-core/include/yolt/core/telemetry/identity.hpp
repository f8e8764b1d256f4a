#pragma once

// Who reports (the identity texts every crash report and usage count
// carries), the channel of an application identifier, and the one consent
// rule that decides whether anything may leave the computer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "yolt/platform/files.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::telemetry {

// The application identifiers and the crash release identifier (settings).
inline constexpr std::string_view desktop_app_id = "app.yolt.desktop";
inline constexpr std::string_view mobile_app_id = "app.yolt.mobile";
inline constexpr std::string_view release_id = "app.yolt.desktop";
// The suffix of an identifier's test form.
inline constexpr std::string_view test_suffix = ".test";

struct DiagnosticsIdentity {
  platform::Path home;  // where settings.json and the usage queue live
  std::string app_id;   // desktop_app_id, or its test form in a developer run
  std::string platform = "windows";
  std::string version;  // the program's version text
  std::string os;       // usage_os_text of the OS facts, e.g. 11.22631

  friend bool operator==(const DiagnosticsIdentity&, const DiagnosticsIdentity&) = default;
};

// The Windows version values, read from the registry.
struct OsFacts {
  std::string current_build;         // CurrentBuild; empty when unreadable
  std::string display_version;       // DisplayVersion; empty when unreadable
  std::optional<std::uint32_t> ubr;  // UBR, when it was read

  friend bool operator==(const OsFacts&, const OsFacts&) = default;
};

enum class Channel { beta = 0, preview = 1, release = 2 };
// "beta", "preview", "release": the crash environment and the usage channel.
std::string_view channel_name(Channel channel);

// `shareDiagnostics` of settings.json.
enum class Consent { off, on, unset };

struct DiagnosticsSnapshot {
  std::string platform;
  std::string app_id;
  std::string version;
  std::string os;
  std::string device;         // always empty in this process
  bool release_flag = false;  // always false in this process
  Consent consent = Consent::unset;
};

// YOLT_HOME set and not empty, or an argument that is exactly "--language",
// "--theme" or "--clock".
bool is_dev_run(std::span<const std::string> args, const platform::Environment& env);

// The key the OS facts live under, in HKEY_LOCAL_MACHINE.
inline constexpr std::string_view windows_version_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A REG_SZ value read into a 256-unit buffer; empty on any failure (also a
// value that does not fit).
std::string read_registry_text(const platform::Registry& registry, std::string_view subkey, std::string_view name);
OsFacts read_os_facts(const platform::Registry& registry);

// 11 when the build parses as an unsigned 32-bit number (one leading "+"
// allowed) of at least 22000, else 10.
unsigned windows_major(std::string_view current_build);
// Major, a dot, the trimmed build: 11.22631; "10." for an empty build.
std::string usage_os_text(const OsFacts& facts);

DiagnosticsIdentity new_diagnostics_identity(platform::Path home, std::string version, bool dev_run,
                                             const OsFacts& facts);
// The same with the facts read from `registry`.
DiagnosticsIdentity new_diagnostics_identity(platform::Path home, std::string version, bool dev_run,
                                             const platform::Registry& registry);

struct ChannelOf {
  bool test = false;
  Channel channel = Channel::release;
  friend bool operator==(const ChannelOf&, const ChannelOf&) = default;
};
ChannelOf channel_of_app_id(std::string_view app_id, bool release_flag);

// The consent rule: never in a test run; else the consent when set, and
// when unset on in beta and preview, off in release.
bool diagnostics_allowed(ChannelOf channel, Consent consent);

// shareDiagnostics of settings.json in the identity's home, read anew.
Consent read_diagnostics_consent(const DiagnosticsIdentity& identity);
DiagnosticsSnapshot diagnostics_snapshot(const DiagnosticsIdentity& identity);

}  // namespace yolt::telemetry
