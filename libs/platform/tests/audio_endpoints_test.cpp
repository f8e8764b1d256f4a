#include "yolt/platform/audio_endpoints.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace yolt::platform {
namespace {

std::string sound_cards() {
  std::ifstream cards("/proc/asound/cards");
  std::stringstream text;
  if (cards) text << cards.rdbuf();
  return text.str();
}

TEST(AudioEndpoints, TheSystemsCaptureEndpointsAreCardDevices) {
  const auto& system = system_audio_endpoints();
  const auto endpoints = system.active_capture_endpoints();
  const auto default_id = system.default_capture_id();
  const std::string cards = sound_cards();
  if (cards.empty() || cards.find("no soundcards") != std::string::npos) {
    // No sound hardware: nothing to list and no default device to name.
    EXPECT_TRUE(endpoints.empty());
    EXPECT_FALSE(default_id.has_value());
    return;
  }
  for (const auto& e : endpoints) {
    ASSERT_TRUE(e.id.has_value());
    EXPECT_EQ(e.id->rfind("hw:CARD=", 0), 0u) << *e.id;
  }
  if (default_id) {
    EXPECT_EQ(default_id->rfind("hw:CARD=", 0), 0u) << *default_id;
  }
  // Asking twice gives the same answer: nothing is left open in between.
  EXPECT_EQ(system.active_capture_endpoints(), endpoints);
}

}  // namespace
}  // namespace yolt::platform
