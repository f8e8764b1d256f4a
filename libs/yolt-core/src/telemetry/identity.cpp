/*
 * Describes the running app for diagnostics and decides whether they may be sent. Registry values
 * become OsFacts, which are joined into one system text for the identity. The identity's app id
 * gives the channel and the test flag, and these together with the stored consent settle
 * diagnostics_allowed. Consent is not part of the identity: it is looked up through the home
 * folder when asked for.
 */
#include "yolt/foundation/text.hpp"
#include "yolt/core/telemetry/identity.hpp"

#include <charconv>

#include "yolt/core/prefs/prefs.hpp"

namespace yolt::telemetry {

std::string_view channel_name(Channel channel) {
  switch (channel) {
    case Channel::beta: return "beta";
    case Channel::preview: return "preview";
    case Channel::release: return "release";
  }
  // Reached just for a value outside the enumerators.
  return "release";
}

// Arguments must match whole, so "--theme=dark" doesn't count. Neither does a YOLT_HOME that is
// set but empty.
bool is_dev_run(std::span<const std::string> args, const platform::Environment& env) {
  if (auto home = env.get("YOLT_HOME"); home && !home->empty()) return true;
  for (const auto& arg : args) {
    if (arg == "--language" || arg == "--theme" || arg == "--clock") return true;
  }
  return false;
}

// A value that can't be read becomes an empty text, which windows_major takes as 10.
std::string read_registry_text(const platform::Registry& registry, std::string_view subkey, std::string_view name) {
  auto text = platform::get_text(registry, platform::Hive::local_machine, subkey, name, platform::utf16_units(256));
  return text ? *text : std::string();
}

OsFacts read_os_facts(const platform::Registry& registry) {
  OsFacts facts;
  if (auto ubr = platform::get_dword(registry, platform::Hive::local_machine, windows_version_key, "UBR")) {
    facts.ubr = *ubr;
  }
  facts.current_build = read_registry_text(registry, windows_version_key, "CurrentBuild");
  facts.display_version = read_registry_text(registry, windows_version_key, "DisplayVersion");
  return facts;
}

// Windows 11 starts at build 22000, so "22631" gives 11 and "19045" gives 10. Text that isn't
// wholly a number, such as "22631a", also gives 10.
unsigned windows_major(std::string_view current_build) {
  std::string_view digits = current_build;
  // from_chars accepts no plus sign, so one is taken off first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t build = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), build);
  const bool parsed =
      !digits.empty() && digits.front() != '-' && error == std::errc() && end == digits.data() + digits.size();
  return parsed && build >= 22000 ? 11 : 10;
}

// Puts the major version before the build: "22631" becomes "11.22631".
std::string usage_os_text(const OsFacts& facts) {
  return std::to_string(windows_major(facts.current_build)) + "." +
         std::string(trim_white_space_keeping_zwsp(facts.current_build));
}

DiagnosticsIdentity new_diagnostics_identity(platform::Path home, std::string version, bool dev_run,
                                             const OsFacts& facts) {
  DiagnosticsIdentity identity;
  identity.home = std::move(home);
  identity.version = std::move(version);
  identity.app_id = std::string(desktop_app_id);
  // The suffix makes channel_of_app_id set the test flag, which turns diagnostics off for a dev
  // run.
  if (dev_run) identity.app_id += test_suffix;
  identity.os = usage_os_text(facts);
  return identity;
}

DiagnosticsIdentity new_diagnostics_identity(platform::Path home, std::string version, bool dev_run,
                                             const platform::Registry& registry) {
  return new_diagnostics_identity(std::move(home), std::move(version), dev_run, read_os_facts(registry));
}

// The test flag and the channel are found separately: the mobile id with the test suffix is beta
// and test at once. release_flag matters just for the bare mobile id.
ChannelOf channel_of_app_id(std::string_view app_id, bool release_flag) {
  const std::string_view id = trim_white_space_keeping_zwsp(app_id);
  ChannelOf out;
  out.test = id.size() >= test_suffix.size() && id.ends_with(test_suffix);
  const std::string mobile(mobile_app_id);
  if (id == mobile + ".preview") {
    out.channel = Channel::preview;
  } else if (id == mobile + std::string(test_suffix)) {
    out.channel = Channel::beta;
  } else if (id == mobile) {
    out.channel = release_flag ? Channel::release : Channel::beta;
  } else {
    // An unknown id counts as release, where nothing is sent until the user turns it on.
    out.channel = Channel::release;
  }
  return out;
}

// A test id is refused even with consent on. With no choice stored, beta and preview may send and
// release may not; otherwise the choice decides.
bool diagnostics_allowed(ChannelOf channel, Consent consent) {
  if (channel.test) return false;
  if (consent == Consent::unset) return channel.channel != Channel::release;
  return consent == Consent::on;
}

// Keeps "never chosen" apart from "off", since diagnostics_allowed treats them differently.
Consent read_diagnostics_consent(const DiagnosticsIdentity& identity) {
  const auto share = load_prefs(identity.home).share_diagnostics;
  if (!share) return Consent::unset;
  return *share ? Consent::on : Consent::off;
}

DiagnosticsSnapshot diagnostics_snapshot(const DiagnosticsIdentity& identity) {
  DiagnosticsSnapshot snapshot;
  snapshot.platform = identity.platform;
  snapshot.app_id = identity.app_id;
  snapshot.version = identity.version;
  snapshot.os = identity.os;
  // Consent as it stands at this call; a later change doesn't reach the snapshot.
  snapshot.consent = read_diagnostics_consent(identity);
  return snapshot;
}

}  // namespace yolt::telemetry
