/*
 * Checks how a call's text is put into links that open a chat with a person, and which apps and
 * parts of a call can be offered for sharing. A person's link decides the app, the app decides the
 * text style, and the styled text is percent-encoded into the link. What can be shared depends on
 * the call's status as well as on its content.
 */
#include <gtest/gtest.h>

#include <string>

#include "call_fixture.hpp"
#include "yolt/core/constants.hpp"
#include "yolt/core/share/chat.hpp"
#include "yolt/core/share/send.hpp"

namespace yolt::share {
namespace {

const qev::words::Words english{};

TEST(ShareSend, PercentEncoding) {
  // Letters, digits and the four marks - . _ ~ stay as they are. A blank becomes %20 and not a
  // plus, and a letter outside ASCII is encoded byte by byte.
  EXPECT_EQ(percent_encode("a b&\xC3\xA9\nAZ09-._~+/"), "a%20b%26%C3%A9%0AAZ09-._~%2B%2F");
}

TEST(ShareSend, DraftsPerDistinctLink) {
  const std::string tg = "https://" + std::string(telegram_host) + "/ana_lima";
  const std::string wa = "https://" + std::string(whatsapp_host) + "/4915112345678";
  CallDocument doc;
  doc.title = "Plan";
  doc.minutes = 5;
  // The second entry repeats Ana's link and gives no draft of its own, so the first name wins. The
  // last three have a link to neither chat app, or none.
  doc.people = {{"Ana", tg},
                {"Ana again", tg},
                {"Ben", wa},
                {"Cy", "mailto:cy@example.com"},
                {"Di", "https://example.com/di"},
                {"Ed", std::nullopt}};
  const std::string encoded = percent_encode(chat_text_for_style(doc, english, 0));
  const std::string encoded_wa = percent_encode(chat_text_for_style(doc, english, 1));
  EXPECT_NE(encoded, encoded_wa);  // each draft carries its own style's text
  // Telegram gets two links, the app's own scheme first and the web address second; WhatsApp gets
  // the web address alone.
  EXPECT_EQ(send_drafts(doc, english),
            (std::vector<SendDraft>{
                {"Ana",
                 {"tg://resolve?domain=ana_lima&text=" + encoded,
                  "https://" + std::string(telegram_host) + "/ana_lima?text=" + encoded},
                 0},
                {"Ben", {"https://" + std::string(whatsapp_host) + "/4915112345678?text=" + encoded_wa}, 1},
            }));
  EXPECT_FALSE(send_links(doc, english, "Di", "https://example.com/di"));
}

TEST(ShareSend, AppStylesAndTargets) {
  struct Case {
    const char* app;
    std::uint8_t style;
  } cases[] = {{"Telegram Desktop", 0}, {"WHATSAPP Beta", 1}, {"Microsoft Teams", 4}, {"discord and slack", 2}, {"", 4},
               {"Discord", 3}};
  // The match ignores case and looks inside the name. Slack is tried before Discord, so "discord
  // and slack" gives 2, and a name without a match gives 4, plain text.
  for (const auto& c : cases) EXPECT_EQ(chat_style_for_app(c.app), c.style) << c.app;

  Meeting call = testing::fixture_call();
  const CallDocument doc = call_document(call, "", english, 0);
  ShareTargets ready = share_targets(call, doc, english);
  EXPECT_TRUE(ready.has_notes);
  EXPECT_TRUE(ready.has_transcript);
  ASSERT_EQ(ready.targets.size(), 5u);
  EXPECT_EQ(ready.targets[4], (std::pair<std::uint8_t, std::string>{4, "Plain Text"}));
  // The document still holds its notes here, so the status alone hides both parts while a call is
  // unfinished.
  for (const auto status : {MeetingStatus::recording, MeetingStatus::processing}) {
    call.status = status;
    const ShareTargets busy = share_targets(call, doc, english);
    EXPECT_FALSE(busy.has_notes || busy.has_transcript);
  }
  // A failed call still offers its transcript, but not its notes.
  call.status = MeetingStatus::failed;
  const ShareTargets failed = share_targets(call, doc, english);
  EXPECT_FALSE(failed.has_notes);
  EXPECT_TRUE(failed.has_transcript);
}

}  // namespace
}  // namespace yolt::share
