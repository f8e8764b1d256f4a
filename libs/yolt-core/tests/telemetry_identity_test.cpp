/*
 * Checks how a run describes itself for diagnostics and when it may send them. Facts from the
 * registry and the app id make up the identity, the app id gives the channel, and channel and
 * consent together decide whether diagnostics are allowed. Most tests walk a table of inputs
 * through one function. A memory registry, a map environment and temporary folders stand in for
 * the real machine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yolt/core/telemetry/identity.hpp"
#include "yolt/platform/files.hpp"
#include "yolt/platform/registry.hpp"
#include "yolt/platform/testing/temp_folder.hpp"

namespace yolt::telemetry {
namespace {

using platform::Hive;
using platform::MapEnvironment;
using platform::MemoryRegistry;

TEST(TelemetryIdentity, DeveloperRun) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> home;
    bool dev;
  };
  // A home that is not empty makes a developer run, and so does a bare --theme, --language or
  // --clock, even with no value after it. The form with an equals sign does not count, nor does
  // another case such as --Theme.
  const Case cases[] = {
      {{"yolt"}, std::nullopt, false},
      {{"yolt"}, "", false},
      {{"yolt"}, "/tmp/h", true},
      {{"yolt", "--theme=dark"}, std::nullopt, false},
      {{"yolt", "--theme", "dark"}, std::nullopt, true},
      {{"yolt", "--language"}, std::nullopt, true},
      {{"yolt", "--clock", "12"}, std::nullopt, true},
      {{"yolt", "--notes", "--Theme"}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    MapEnvironment env;
    // No value leaves the variable unset while "" sets it to empty; both must read as no home.
    if (c.home) env.set("YOLT_HOME", *c.home);
    EXPECT_EQ(is_dev_run(c.args, env), c.dev) << c.args.back();
  }
}

TEST(TelemetryIdentity, OsTextFromRegistry) {
  struct Case {
    std::optional<std::string> build;
    std::string os;
  };
  // Builds from 22000 up give "11.", lower ones "10.", and the build text follows unchanged. Text
  // that does not read as a 32-bit number counts as "10.": spaces around it or 4294967296 are
  // enough, though a leading plus is accepted.
  const Case cases[] = {
      {"22631", "11.22631"},
      {"22000", "11.22000"},
      {"21999", "10.21999"},
      {"+22631", "11.+22631"},
      {"abc", "10.abc"},
      {std::nullopt, "10."},
      {" 22631 ", "10.22631"},
      {"4294967296", "10.4294967296"},
      {std::string(256, '9'), "10."},  // does not fit the 256-unit buffer
  };
  for (const auto& c : cases) {
    MemoryRegistry registry;
    if (c.build) {
      ASSERT_TRUE(registry.set_value(Hive::local_machine, windows_version_key, "CurrentBuild", *c.build));
    }
    const auto identity = new_diagnostics_identity("/h", "0.2.5", false, registry);
    EXPECT_EQ(identity.os, c.os) << c.build.value_or("<none>");
  }
  MemoryRegistry registry;
  // 255 digits come back whole, while the 256 in the table above read as empty, so the limit lies
  // exactly between them.
  ASSERT_TRUE(registry.set_value(Hive::local_machine, windows_version_key, "CurrentBuild", std::string(255, '1')));
  ASSERT_TRUE(registry.set_value(Hive::local_machine, windows_version_key, "UBR", std::uint32_t{2861}));
  ASSERT_TRUE(registry.set_value(Hive::local_machine, windows_version_key, "DisplayVersion",
                                 std::uint32_t{7}));  // wrong type: reads as empty
  const OsFacts facts = read_os_facts(registry);
  EXPECT_EQ(facts.current_build, std::string(255, '1'));
  EXPECT_EQ(facts.ubr, 2861u);
  EXPECT_EQ(facts.display_version, "");
}

TEST(TelemetryIdentity, AppIdAndFields) {
  // The display version and the last number are set here to show that neither reaches the
  // identity, whose OS text is just "11.22631".
  const OsFacts facts{"22631", "23H2", 1};
  const auto normal = new_diagnostics_identity("/h", "0.2.5", false, facts);
  EXPECT_EQ(normal, (DiagnosticsIdentity{"/h", "app.yolt.desktop", "windows", "0.2.5", "11.22631"}));
  EXPECT_EQ(new_diagnostics_identity("/h", "0.2.5", true, facts).app_id, "app.yolt.desktop.test");
}

TEST(TelemetryIdentity, ChannelOfAppId) {
  struct Case {
    std::string id;
    bool release_flag;
    ChannelOf want;
  };
  // The flag in each result says whether the id ends in ".test"; the dot is needed, so plain
  // "test" is not a test id. Surrounding white space is cut first. The release flag moves the
  // mobile id from beta to release, while the desktop ids are release without it.
  const Case cases[] = {
      {"app.yolt.mobile", false, {false, Channel::beta}},
      {"app.yolt.mobile", true, {false, Channel::release}},
      {"  app.yolt.mobile.preview \n", false, {false, Channel::preview}},
      {"app.yolt.mobile.test", false, {true, Channel::beta}},
      {"app.yolt.desktop", false, {false, Channel::release}},
      {"app.yolt.desktop.test", false, {true, Channel::release}},
      {".test", false, {true, Channel::release}},
      {"test", false, {false, Channel::release}},
  };
  for (const auto& c : cases) EXPECT_EQ(channel_of_app_id(c.id, c.release_flag), c.want) << c.id;
}

TEST(TelemetryIdentity, ConsentRule) {
  struct Case {
    ChannelOf channel;
    Consent consent;
    bool on;
  };
  // With no choice made, beta and preview send and release does not. An explicit choice overrides
  // that default, but a test id stays off even with consent on.
  const Case cases[] = {
      {{false, Channel::release}, Consent::unset, false}, {{false, Channel::beta}, Consent::unset, true},
      {{false, Channel::preview}, Consent::unset, true},  {{false, Channel::beta}, Consent::off, false},
      {{false, Channel::release}, Consent::on, true},     {{true, Channel::release}, Consent::on, false},
      {{true, Channel::beta}, Consent::unset, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diagnostics_allowed(c.channel, c.consent), c.on)
        << channel_name(c.channel.channel) << " " << static_cast<int>(c.consent);
  }
}

TEST(TelemetryIdentity, SnapshotReadsSettingsEachTime) {
  platform::TempFolder home;
  // One identity is used throughout, so each change of consent below must come from reading
  // settings.json again and not from a stored value.
  const auto identity = new_diagnostics_identity(home.path(), "0.2.5", false, OsFacts{"22631", "", {}});
  EXPECT_EQ(diagnostics_snapshot(identity).consent, Consent::unset);
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json", R"({"shareDiagnostics":true})"));
  auto snapshot = diagnostics_snapshot(identity);
  EXPECT_EQ(snapshot.consent, Consent::on);
  EXPECT_EQ(snapshot.platform, "windows");
  EXPECT_EQ(snapshot.device, "");
  EXPECT_FALSE(snapshot.release_flag);
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json", R"({"shareDiagnostics":false})"));
  EXPECT_EQ(read_diagnostics_consent(identity), Consent::off);
  // Settings that cannot be parsed count as no choice made, not as a refusal.
  ASSERT_TRUE(platform::write_whole_file(home.path() / "settings.json", "{broken"));
  EXPECT_EQ(read_diagnostics_consent(identity), Consent::unset);
}

}  // namespace
}  // namespace yolt::telemetry
