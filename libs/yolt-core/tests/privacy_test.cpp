/*
 * Checks the texts and switch state that the privacy page shows for a release channel, a consent
 * and a download size. The functions under test take the words as an argument, apart from
 * size_text, which takes a language code. Expected strings are spelled out in full where the
 * wording matters, so a changed translation entry fails here.
 */
#include "yolt/core/telemetry/privacy.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace yolt {
namespace {

using telemetry::Channel;
using telemetry::Consent;

// Loaded on the first call and kept for the whole run, so the returned reference stays valid.
const qev::words::Words& english() {
  static const auto words = qev::words::load_strings("yolt", "en");
  return words;
}

// A given consent decides alone; only when it is unset does the channel choose, off for release
// and on for beta and preview. The second line depends on the channel, not on the switch: beta
// with consent off still has two.
TEST(Privacy, DiagnosticsSwitchFollowsConsentThenChannel) {
  struct Case {
    Channel channel;
    Consent consent;
    bool on;
    std::size_t lines;
  };
  const std::vector<Case> cases = {
      {Channel::release, Consent::unset, false, 1}, {Channel::beta, Consent::unset, true, 2},
      {Channel::preview, Consent::unset, true, 2},  {Channel::release, Consent::on, true, 1},
      {Channel::beta, Consent::off, false, 2},      {Channel::preview, Consent::off, false, 2},
  };
  for (const Case& c : cases) {
    const auto row = diagnostics_row(c.channel, c.consent, english());
    EXPECT_EQ(row.on, c.on) << static_cast<int>(c.channel);
    EXPECT_EQ(row.lines.size(), c.lines);
    EXPECT_EQ(row.title, "Share Diagnostics Automatically");
    EXPECT_EQ(row.lines[0], "Crash reports and counts, such as a recording's length: never audio, words or names.");
  }
  EXPECT_EQ(diagnostics_row(Channel::beta, Consent::unset, english()).lines[1], "On in the beta, to help fix Yolt.");
}

TEST(Privacy, PageSpeaksOfThisPcAndNamesTheChannelsDiagnostics) {
  const auto release = privacy_page(Channel::release, 0, english());
  EXPECT_EQ(release.overview.title, "All on this PC");
  ASSERT_EQ(release.online.size(), 5u);
  EXPECT_EQ(release.online[0].text,
            "0 MB from Hugging Face, so Yolt works without the internet. Nothing about you is sent.");
  EXPECT_NE(release.online[1].text.find(update_host()), std::string::npos);
  EXPECT_EQ(release.online[2].title, "Diagnostics, if you turn them on");
  EXPECT_EQ(privacy_page(Channel::beta, 0, english()).online[2].title, "Diagnostics, unless you turn them off");
  EXPECT_EQ(privacy_page(Channel::preview, 0, english()).online[2].title, "Diagnostics, unless you turn them off");
}

// Units are decimal, and the step to GB follows the rounded value: 999,499,999 rounds to 999 MB,
// but 999,500,000 would round to 1000 MB and so becomes 1.0 GB. The decimal mark, the unit and the
// space before it depend on the language.
TEST(Privacy, SizeTexts) {
  struct Case {
    const char* language;
    std::uint64_t bytes;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"en", 999'499'999, "999 MB"},
      {"en", 999'500'000, "1.0 GB"},
      {"en", 1'234'567'890, "1.2 GB"},
      {"fr", 1'234'567'890, "1,2\u202FGo"},
      {"fr", 5'000'000, "5\u202FMo"},
      {"de", 1'234'567'890, "1,2\u00A0GB"},
      {"de", 5'000'000, "5 MB"},
      {"pt", 1'234'567'890, "1,2 GB"},
      {"ko", 1'234'567'890, "1.2GB"},
      {"zh-Hans", 1'234'567'890, "1.2 GB"},
      {"en", 0, "0 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(size_text(c.language, c.bytes), c.text) << c.language << " " << c.bytes;
}

}  // namespace
}  // namespace yolt
