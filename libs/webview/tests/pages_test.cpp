/*
 * Checks how page addresses turn into responses, and how calls and answers cross between page and
 * host as text. Serving looks the address up in a fixed table and attaches the content policy to
 * hits and misses alike. The bridge parses a call into id, command and arguments, and writes each
 * delivery back as a line of script.
 */
#include <gtest/gtest.h>

#include "bridge.hpp"
#include "yolt/webview/pages.hpp"

namespace yolt::webview {
namespace {

// The index page stands last, so serving it for the bare root cannot come from taking the first
// row.
constexpr PageFile pages[] = {
    {"/settings.html", "text/html; charset=utf-8", "<main id=app></main>"},
    {"/assets/core.js", "text/javascript; charset=utf-8", "export {};"},
    {"/index.html", "text/html; charset=utf-8", "index"},
};

TEST(Pages, ServesTheTableUnderTheContentSecurityPolicy) {
  const Context context(pages);
  const auto page = context.serve("yolt://localhost/settings.html?theme=dark");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.bytes, "<main id=app></main>");
  ASSERT_FALSE(page.headers.empty());
  EXPECT_EQ(page.headers[0],
            (std::pair<std::string, std::string>{
                "Content-Security-Policy",
                "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:"}));

  // Like the query above, the fragment is cut off before the lookup.
  EXPECT_EQ(context.serve("yolt://localhost/assets/core.js#x").bytes, "export {};");
  EXPECT_EQ(context.serve("yolt://localhost/").bytes, "index");
  // One miss for each reason: an unknown name, a path that would reach a real page if its dots
  // were resolved, another host, another scheme, and no scheme.
  for (const char* missing : {"yolt://localhost/nope.html", "yolt://localhost/assets/../settings.html",
                              "yolt://elsewhere/settings.html", "https://localhost/settings.html", "settings.html"}) {
    const auto response = context.serve(missing);
    EXPECT_EQ(response.status, 404) << missing;
    EXPECT_EQ(response.headers[0].first, "Content-Security-Policy") << missing;
  }
  EXPECT_EQ(page_address("notes.html?call=1&theme=dark"), "yolt://localhost/notes.html?call=1&theme=dark");
}

TEST(Bridge, PageCallsParseOnlyInTheirOwnShape) {
  auto call = bridge::parse_page_call(R"({"id":4,"cmd":"set_sound","args":{"on":true}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 4u);
  EXPECT_EQ(call->command, "set_sound");
  EXPECT_EQ(call->args, (json::Value{{"on", true}}));
  // Left-out arguments become an empty object, not null.
  EXPECT_EQ(bridge::parse_page_call(R"({"id":4,"cmd":"tabs"})")->args, json::Value::object());
  for (const char* bad : {"", "1", R"({"id":"4","cmd":"x"})", R"({"id":1.5,"cmd":"x"})", R"({"id":1})"}) {
    const auto refused = bridge::parse_page_call(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_FALSE(refused.error().id) << bad;  // no id that reads: no one to answer
  }
  // A lone surrogate makes the arguments unreadable, but id 9 is still recovered, so the error can
  // be matched to its call.
  const auto unreadable = bridge::parse_page_call(R"({"id":9,"cmd":"x","args":"\udc00"})");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().id, 9u);
}

TEST(Bridge, DeliveriesCarryEveryTextAsAStringLiteral) {
  Delivery answer;
  answer.call = 9;
  answer.ok = false;
  // The answer is already JSON, with its own quotes and backslashes. Writing it as a string
  // literal escapes it again, so \" becomes \\\" and the text cannot close the literal and run as
  // script.
  answer.json = "\"a\\\"); alert(1); (\\\"\"";
  EXPECT_EQ(bridge::delivery_script(answer),
            R"(window.__bridge && window.__bridge.__answer(9, false, "\"a\\\"); alert(1); (\\\"\"");)");
  Delivery event;
  event.kind = Delivery::Kind::event;
  event.event = "pick";
  event.json = "\"1700000000000-0a1b2c3d\"";
  EXPECT_EQ(bridge::delivery_script(event),
            R"(window.__bridge && window.__bridge.__event("pick", "\"1700000000000-0a1b2c3d\"");)");
}

}  // namespace
}  // namespace yolt::webview
