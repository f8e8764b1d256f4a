/*
 * Checks the link code as values in, values out: which strings count as email addresses and chat
 * links, how a list of links is refreshed, how older voice fields are taken over, and how links
 * become JSON. Nothing here touches the disk, and the tests share no state, so they can run in any
 * order. Chat links are read at two levels: is_chat_link looks at scheme and host, while
 * share::parse_chat_link also demands a well-formed handle and gives back the matching template
 * set.
 */
#include "yolt/core/memory/links.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "yolt/core/share/chat_links.hpp"
#include "yolt/foundation/json_write.hpp"

namespace yolt {
namespace {

TEST(LinkText, EmailAddresses) {
  // The cases add up to one "@", text before it, and a dot somewhere after it. Spaces, control
  // characters and "?", "#" or "/" refuse the address, also in their non-ASCII forms such as
  // U+00A0, U+3000 and U+0085, yet a letter like U+00E9 passes, so the rule isn't "ASCII only".
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ana@example.org", true},
      {"ana.b@example.org", true},
      {"ana@.org.", true},  // a dot may stand first or last after the "@"
      {"@example.org", false},
      {"ana@example", false},
      {"ana@b@example.org", false},
      {"ana @example.org", false},
      {"ana@exa\u00A0mple.org", false},
      {"ana@example.org\u3000", false},
      {"ana@example.org?x", false},
      {"a#b@example.org", false},
      {"ana@ex/ample.org", false},
      {"ana@example.org\x7F", false},
      {"ana@example.org\u0085", false},
      {"ana@example.org\x01", false},
      {"jos\u00E9@example.org", true},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_email_address(text), ok) << text;
}

TEST(LinkText, ChatLinksByHost) {
  EXPECT_TRUE(is_chat_link("https://t.me/ana"));
  // A user name and port are not part of the host: this link still has the host wa.me.
  EXPECT_TRUE(is_chat_link("https://u@wa.me:443/49151"));
  EXPECT_TRUE(is_chat_link("https://t.me"));  // the host alone counts
  EXPECT_TRUE(is_chat_link("https://t.me/"));
  EXPECT_FALSE(is_chat_link("https://T.me/ana"));
  EXPECT_FALSE(is_chat_link("http://t.me/ana"));
  EXPECT_FALSE(is_chat_link("https://"));
  // Ties the two functions together over both outcomes, so a new chat host added to one but not
  // the other shows up here.
  for (const char* link : {"https://t.me/ana", "https://wa.me/1", "https://x.org", "mailto:a@b.c"}) {
    const LinkKind kind = link_kind(link);
    EXPECT_EQ(is_chat_link(link), kind == LinkKind::telegram || kind == LinkKind::whatsapp) << link;
  }
}

TEST(LinkText, NoteLinkRefreshesOnlyWhenNotOlder) {
  std::vector<Link> links = {new_link("https://t.me/Ana", "c1", 100.0)};
  // The list staying at one entry also proves that the match ignores ASCII case: otherwise this
  // spelling would have been appended.
  note_link(links, "HTTPS://T.ME/ana", "c0", 99.0);  // older: nothing changes
  EXPECT_EQ(links, (std::vector<Link>{{LinkKind::telegram, "https://t.me/Ana", "@Ana", "c1", 100.0}}));
  // The call is replaced even by none, so "c1" is lost, while the first spelling of the address
  // and its handle "@Ana" stay.
  note_link(links, "https://t.me/ana", std::nullopt, 100.0);  // equal: replaced, call too
  EXPECT_EQ(links, (std::vector<Link>{{LinkKind::telegram, "https://t.me/Ana", "@Ana", std::nullopt, 100.0}}));
  links[0].seen.reset();
  note_link(links, "https://t.me/ana", "c2", 5.0);  // never seen: any time refreshes
  EXPECT_EQ(links[0].seen, 5.0);
  EXPECT_EQ(links[0].call, "c2");
  note_link(links, "mailto:ana@example.org", "c3", 7.0);
  EXPECT_EQ(links.back(), (Link{LinkKind::email, "mailto:ana@example.org", "ana@example.org", "c3", 7.0}));
}

TEST(LinkText, LegacyLinkAndVoiceFields) {
  // A list that is present wins even when empty; the old single link is used only when there is no
  // list at all.
  EXPECT_TRUE(resolve_legacy_link(std::vector<Link>{}, "https://t.me/x", 1).empty());
  EXPECT_TRUE(resolve_legacy_link(std::nullopt, std::nullopt, 1).empty());
  EXPECT_EQ(resolve_legacy_link(std::nullopt, "https://x.org/", 1),
            (std::vector<Link>{{LinkKind::web, "https://x.org/", "x.org", std::nullopt, 1.0}}));

  json::Value voice = {{"label", "Speaker 1"}, {"name", "Ana"}, {"link", "https://t.me/ana"}, {"why", 3}};
  std::vector<std::string> taken;
  constexpr std::array<std::string_view, 4> names = {"name", "person", "why", "link"};
  // Each named key goes whatever its type, "person" may be missing, and only the link's text is
  // handed on.
  take_voice_fields(voice, names, taken);
  EXPECT_EQ(voice, (json::Value{{"label", "Speaker 1"}}));
  EXPECT_EQ(taken, (std::vector<std::string>{"https://t.me/ana"}));
  json::Value odd = {{"link", 5}};
  take_voice_fields(odd, names, taken);
  EXPECT_TRUE(odd.empty());
  // Still the one link from the call above: `taken` is appended to, and a link that is a number is
  // dropped without being collected.
  EXPECT_EQ(taken.size(), 1u);
}

TEST(LinkText, ContainsIgnoringAsciiCase) {
  // The first two arguments are alternatives, and a hit on either is enough. Only the haystack is
  // folded, so callers must pass needles in lower case.
  EXPECT_TRUE(contains_ignore_ascii_case("t.me/ana", "x", R"({"link":"HTTPS://T.ME/ANA"})"));
  // The second needle serves JSON that writes "/" as "\/", where the plain spelling would not be
  // found.
  EXPECT_TRUE(contains_ignore_ascii_case("zz", "t.me\\/ana", R"({"link":"https:\/\/T.me\/Ana"})"));
  EXPECT_FALSE(contains_ignore_ascii_case("T.me", "ANA", "t.me/ana"));    // needles are not folded
  EXPECT_FALSE(contains_ignore_ascii_case("\xC3\xA9", "x", "\xC3\x89"));  // only A-Z fold
  // An empty needle matches nothing, rather than matching everywhere.
  EXPECT_FALSE(contains_ignore_ascii_case("", "", "abc"));
  EXPECT_TRUE(contains_ignore_ascii_case("", "b", "abc"));
  // Long haystacks are folded a block at a time: a match across two blocks.
  for (std::size_t at : {std::size_t{65534}, std::size_t{65535}, std::size_t{65536}, std::size_t{200000}}) {
    // The match is eight characters long: at 65534 it covers offsets 65534 to 65541 and so crosses
    // 65536, while at 65536 it starts right on it.
    const std::string long_text = std::string(at, 'x') + "T.ME/ANA" + std::string(9, 'y');
    EXPECT_TRUE(contains_ignore_ascii_case("t.me/ana", "", long_text)) << at;
    EXPECT_FALSE(contains_ignore_ascii_case("t.me/anz", "", long_text)) << at;
  }
}

TEST(LinkText, CardLinksKeepShownKindsOnceEach) {
  const auto card = [](std::string url) {
    CardLink link;
    link.url = std::move(url);
    link.handle = link_handle(link.url);
    return link;
  };
  std::vector<CardLink> links;
  for (const char* url :
       {"https://t.me/Ana", "https://T.ME/ana", "https://t.me/ana", "https://example.org", "mailto:ana@example",
        "mailto:ana@example.org", "MAILTO:ana@example.org", "https://wa.me/4915112345678"}) {
    add_card_link(links, card(url));
  }
  std::vector<std::string> kept;
  for (const CardLink& link : links) kept.push_back(link.url);
  // "https://T.ME/ana" is no chat link: the host is compared exactly.
  EXPECT_EQ(kept,
            (std::vector<std::string>{"https://t.me/Ana", "mailto:ana@example.org", "https://wa.me/4915112345678"}));
}

TEST(ChatLinks, RecognisesPersonLinks) {
  struct Case {
    const char* link;
    // None means the link must be refused; otherwise 0 is Telegram and 1 is WhatsApp.
    std::optional<std::uint8_t> style;
    const char* handle;
  };
  // The pairs sit on the limits: a Telegram name has 5 to 32 letters, digits or underscores and
  // starts with a letter, and a WhatsApp number has 8 to 15 digits. Nothing may follow the handle,
  // not even a slash.
  const std::vector<Case> cases = {
      {"https://t.me/abcde", 0, "abcde"},
      {"https://t.me/a2345678901234567890123456789012", 0, "a2345678901234567890123456789012"},
      {"https://t.me/abcd", std::nullopt, ""},
      {"https://t.me/a23456789012345678901234567890123", std::nullopt, ""},
      {"https://t.me/1abcde", std::nullopt, ""},
      {"https://t.me/_abcde", std::nullopt, ""},
      {"https://t.me/ab-cde", std::nullopt, ""},
      {"https://t.me/ab.cde", std::nullopt, ""},
      {"https://t.me/Ana_B1", 0, "Ana_B1"},
      {"https://t.me/abcde/", std::nullopt, ""},
      {"https://t.me/abcde?x=1", std::nullopt, ""},
      {"http://t.me/abcde", std::nullopt, ""},
      {"https://www.t.me/abcde", std::nullopt, ""},
      {"https://wa.me/12345678", 1, "12345678"},
      {"https://wa.me/123456789012345", 1, "123456789012345"},
      {"https://wa.me/1234567", std::nullopt, ""},
      {"https://wa.me/1234567890123456", std::nullopt, ""},
      {"https://wa.me/+12345678", std::nullopt, ""},
      {"https://wa.me/1234 5678", std::nullopt, ""},
      {"https://wa.me/1234-5678", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto match = share::parse_chat_link(c.link);
    // Has to stop the test on a mismatch, since the lines after it read both optionals.
    ASSERT_EQ(match.has_value(), c.style.has_value()) << c.link;
    if (!match) continue;
    EXPECT_EQ(match->style, *c.style) << c.link;
    EXPECT_EQ(match->handle, c.handle) << c.link;
    EXPECT_EQ(match->link, *c.style == 0 ? &share::telegram_chat_link() : &share::whatsapp_chat_link());
  }
  EXPECT_EQ(share::telegram_chat_link().templates.size(), 2u);
  EXPECT_EQ(share::telegram_chat_link().templates[0], "tg://resolve?domain={id}&text={text}");
  EXPECT_EQ(share::whatsapp_chat_link().templates.size(), 1u);
  EXPECT_EQ(share::whatsapp_chat_link().templates[0], "https://wa.me/{id}?text={text}");
}

TEST(Links, ShapeAndValues) {
  struct Key {
    const char* key;
    std::size_t index;
  };
  // Index 5, one past the last field, stands for an unknown key; the match is exact, so "Kind" is
  // unknown too.
  for (const auto& k : {Key{"kind", 0}, Key{"url", 1}, Key{"handle", 2}, Key{"call", 3}, Key{"seen", 4}, Key{"Kind", 5},
                        Key{"link", 5}, Key{"", 5}}) {
    EXPECT_EQ(link_field_index(k.key), k.index) << k.key;
  }

  const Link bare{LinkKind::email, "mailto:ana@example.com", "ana@example.com", std::nullopt, std::nullopt};
  const Link full{LinkKind::telegram, "https://t.example/ana", "@ana", "1714555800123-0badf00d", 1714555800.9};
  // Missing optionals leave their keys out, and keys come sorted by name, not in field order.
  EXPECT_EQ(json::to_compact(link_to_value(bare)),
            R"({"handle":"ana@example.com","kind":"email","url":"mailto:ana@example.com"})");
  // The fraction is cut, not rounded: 1714555800.9 is written as 09:30:00, not 09:30:01.
  EXPECT_EQ(json::to_compact(link_to_value(full)),
            R"({"call":"1714555800123-0badf00d","handle":"@ana","kind":"telegram","seen":"2024-05-01T09:30:00Z",)"
            R"("url":"https://t.example/ana"})");
  const Link far{LinkKind::web, "https://x.y", "x.y", std::nullopt, 1e300};
  // A time too large for a date falls back to the epoch instead of failing.
  EXPECT_EQ(link_to_value(far)["seen"], "1970-01-01T00:00:00Z");

  json::Value person = json::Value::object();
  links_to_value(person, {bare, full});
  ASSERT_TRUE(person["links"].is_array());
  EXPECT_EQ(person["links"].size(), 2u);
  EXPECT_EQ(person["links"][1]["kind"], "telegram");

  EXPECT_EQ(link_kind_from_text("whatsapp"), LinkKind::whatsapp);
  // Unknown or differently cased text becomes web without an error; only a value that isn't a
  // string is refused, by read_link_kind below.
  EXPECT_EQ(link_kind_from_text("Telegram"), LinkKind::web);
  EXPECT_EQ(link_kind_from_text(""), LinkKind::web);
  EXPECT_EQ(link_kind_text(LinkKind::web), "web");
  EXPECT_EQ(*read_link_kind(json::Value("email")), LinkKind::email);
  EXPECT_EQ(read_link_kind(json::Value(3)).error().message, "invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace yolt
