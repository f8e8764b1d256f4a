/*
 * Checks the consent question against in-memory registries and the device list against fake
 * endpoints, so nearly every result is independent of the machine. Consent cases write values
 * under the two keys and compare the single yes or no; device cases set endpoints and a default,
 * then compare the resulting order. Only the last test asks the real system, and it adapts its
 * expectation to the sound cards it finds.
 */
#include "qev/audio/windows.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qev::audio {
namespace {

namespace platform = yolt::platform;
using platform::Hive;

// Remembers which keys were asked, in order.
class CountingRegistry final : public platform::Registry {
 public:
  platform::MemoryRegistry store;
  // Mutable because query is const in the interface yet has to record the key.
  mutable std::vector<std::string> asked;

  std::expected<platform::RegistryValue, platform::RegistryError> query(Hive hive, std::string_view key,
                                                                        std::string_view name) const override {
    // Recorded before the lookup, so a key that turns out to be missing counts as asked as well.
    asked.emplace_back(key);
    return store.query(hive, key, name);
  }
  std::expected<void, platform::RegistryError> set_value(Hive hive, std::string_view key, std::string_view name,
                                                         const platform::RegistryValue& value) override {
    return store.set_value(hive, key, name, value);
  }
};

TEST(MicrophoneConsent, OnlyAnExactDenyRefuses) {
  struct Case {
    const char* what;
    // nullopt leaves the key without a value, which is different from storing an empty text.
    std::optional<platform::RegistryValue> first;
    std::optional<platform::RegistryValue> second;
    bool allowed;
  };
  // For the two buffer cases, "Deny", its NUL and 10 letters make 15 units, and the terminating
  // NUL brings them to 16, which fits. With 11 letters the total is 17, the read fails and the
  // answer is allowed. The wrong-type cases show that an unusable first value doesn't keep the
  // second key from being read.
  const std::vector<Case> cases = {
      {"neither key", std::nullopt, std::nullopt, true},
      {"first denies", std::string("Deny"), std::nullopt, false},
      {"second denies", std::string("Allow"), std::string("Deny"), false},
      {"both allow", std::string("Allow"), std::string("Allow"), true},
      {"lower case", std::string("deny"), std::nullopt, true},
      {"trailing space", std::string("Deny "), std::nullopt, true},
      {"a number", std::uint32_t{0}, std::string("Allow"), true},
      {"bytes", std::vector<std::uint8_t>{'D', 'e', 'n', 'y'}, std::nullopt, true},
      // The text is taken up to its first NUL, but the whole value must fit
      // in 16 units, its own terminating NUL included.
      {"fits the buffer", std::string("Deny") + '\0' + std::string(10, 'x'), std::nullopt, false},
      {"too long for the buffer", std::string("Deny") + '\0' + std::string(11, 'x'), std::nullopt, true},
      {"wrong type first, deny second", std::uint64_t{1}, std::string("Deny"), false},
  };
  for (const auto& c : cases) {
    // A new registry for each case keeps values of the previous one from leaking in.
    platform::MemoryRegistry registry;
    if (c.first) {
      ASSERT_TRUE(registry.set_value(Hive::current_user, microphone_consent_key, "Value", *c.first));
    }
    if (c.second) {
      ASSERT_TRUE(registry.set_value(Hive::current_user, microphone_consent_nonpackaged_key, "Value", *c.second));
    }
    EXPECT_EQ(microphone_consent(registry), c.allowed) << c.what;
  }
}

TEST(MicrophoneConsent, DenyInTheFirstKeyEndsTheQuestion) {
  CountingRegistry registry;
  ASSERT_TRUE(registry.set_value(Hive::current_user, microphone_consent_key, "Value", std::string("Deny")));
  EXPECT_FALSE(microphone_consent(registry));
  // A denial can't be overturned by the second key, so that key must not be queried at all.
  ASSERT_EQ(registry.asked.size(), 1u);
  EXPECT_EQ(registry.asked[0], microphone_consent_key);
}

TEST(MicrophoneConsent, KeysAndValueNameCompareWithoutCase) {
  platform::MemoryRegistry registry;
  std::string key(microphone_consent_key);
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // before the call.
  for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(registry.set_value(Hive::current_user, key, "VALUE", std::string("Deny")));
  EXPECT_FALSE(microphone_consent(registry));
}

TEST(MicrophoneConsent, TheMachineHiveDoesNotCount) {
  platform::MemoryRegistry registry;
  // The same key and value that deny under the current user have no effect here.
  ASSERT_TRUE(registry.set_value(Hive::local_machine, microphone_consent_key, "Value", std::string("Deny")));
  EXPECT_TRUE(microphone_consent(registry));
}

// A null argument leaves the field unset, standing for an id or name the system couldn't read.
platform::AudioEndpoint endpoint(const char* id, const char* name) {
  platform::AudioEndpoint e;
  if (id != nullptr) e.id = id;
  if (name != nullptr) e.name = name;
  return e;
}

// Reduces the list to its ids, enough to compare the order.
std::vector<std::string> ids(const std::vector<CaptureDevice>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) out.push_back(d.id);
  return out;
}

TEST(CaptureDevices, TheDefaultComesFirstAndTheRestKeepTheirOrder) {
  platform::FakeAudioEndpoints fake;
  fake.endpoints = {endpoint("a", "A"), endpoint("b", "B"), endpoint("c", "C")};
  fake.default_id = "c";
  // Moving c forward must not disturb a and b; swapping it with the first device would give c, b,
  // a instead.
  EXPECT_EQ(ids(list_capture_devices(fake)), (std::vector<std::string>{"c", "a", "b"}));

  fake.default_id = "b";
  EXPECT_EQ(ids(list_capture_devices(fake)), (std::vector<std::string>{"b", "a", "c"}));

  fake.default_id = std::nullopt;
  EXPECT_EQ(ids(list_capture_devices(fake)), (std::vector<std::string>{"a", "b", "c"}));

  // A default can name a device that isn't among the active ones. It is neither added nor allowed
  // to change the order.
  fake.default_id = "gone";
  EXPECT_EQ(ids(list_capture_devices(fake)), (std::vector<std::string>{"a", "b", "c"}));

  // The id is compared exactly: a case difference is another device.
  fake.default_id = "C";
  EXPECT_EQ(ids(list_capture_devices(fake)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(CaptureDevices, UnreadableIdsAreSkippedAndUnreadableNamesAreEmpty) {
  platform::FakeAudioEndpoints fake;
  fake.endpoints = {endpoint(nullptr, "No id"), endpoint("a", nullptr), endpoint("b", "B")};
  fake.default_id = "b";
  const auto devices = list_capture_devices(fake);
  ASSERT_EQ(devices.size(), 2u);
  // Dropping the endpoint without an id leaves a, b, and the default b then moves ahead of a.
  EXPECT_EQ(devices[0], (CaptureDevice{"b", "B"}));
  EXPECT_EQ(devices[1], (CaptureDevice{"a", ""}));
}

TEST(CaptureDevices, NoEndpointsNoDevices) {
  platform::FakeAudioEndpoints fake;
  // A default id alone doesn't make a device.
  fake.default_id = "a";
  EXPECT_TRUE(list_capture_devices(fake).empty());
}

// A missing or empty card list counts as no cards, as does the kernel's own "no soundcards" line.
bool machine_has_sound_cards() {
  std::ifstream cards("/proc/asound/cards");
  if (!cards) return false;
  std::stringstream text;
  text << cards.rdbuf();
  return text.str().find("no soundcards") == std::string::npos && !text.str().empty();
}

TEST(CaptureDevices, TheSystemsDevicesListWithoutFailing) {
  // The result depends on the machine, so the checks below cover just what holds on each kind.
  const auto devices = list_capture_devices(platform::system_audio_endpoints());
  if (!machine_has_sound_cards()) {
    EXPECT_TRUE(devices.empty());
    return;
  }
  // rfind with position 0 can match only at the start, which makes it a prefix test. An empty list
  // passes too, since a card need not be able to record.
  for (const auto& d : devices) EXPECT_EQ(d.id.rfind("hw:CARD=", 0), 0u) << d.id;
}

}  // namespace
}  // namespace qev::audio
