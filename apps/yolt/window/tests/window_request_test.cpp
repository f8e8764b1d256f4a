/*
 * Checks how a window request is written as text, read back and turned into the options of a real
 * window. The first test sends requests through request_text and request_from_text, then reads
 * hand-written text, where an unknown word ends up as the settings request. The second runs a
 * table of requests and themes through window_options, and the last looks at how window_page
 * escapes a call id in the query. The tests share no state, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include "yolt/window/startup/window_request.hpp"

namespace yolt::window {
namespace {

TEST(WindowRequest, TextFormBothWays) {
  const WindowRequest all[] = {WindowRequest::welcome(), WindowRequest::settings(), WindowRequest::notes(),
                               WindowRequest::notes("1700000000000-0a1b2c3d"), WindowRequest::people()};
  for (const auto& request : all) EXPECT_EQ(request_from_text(request_text(request)), request) << request_text(request);
  EXPECT_EQ(request_text(WindowRequest::notes("1700000000000-0a1b2c3d")), "notes 1700000000000-0a1b2c3d");

  struct Case {
    const char* text;
    WindowRequest request;
  };
  // Reading trims the ends, splits at a run of white space and takes one word after "notes":
  // "notes\t\tabc  extra" gives the id "abc" and drops "extra". Names are matched by case, so
  // "Welcome" falls back to settings.
  const Case read[] = {
      {"  welcome\r\n", WindowRequest::welcome()},
      {"\xE2\x80\x83people\xC2\x85", WindowRequest::people()},  // em space, next line: Unicode white space
      {"notes\t\tabc  extra", WindowRequest::notes("abc")},
      {"notes\xC2\xA0x", WindowRequest::notes("x")},  // no-break space separates too
      {"Welcome", WindowRequest::settings()},
      {"settings", WindowRequest::settings()},
      {"", WindowRequest::settings()},
      {" \n ", WindowRequest::settings()},
      {"open", WindowRequest::settings()},
  };
  for (const auto& c : read) EXPECT_EQ(request_from_text(c.text), c.request) << c.text;
}

TEST(WindowRequest, TheThreeWindowsTheirAddressesAndSizes) {
  struct Case {
    WindowRequest request;
    Theme theme;
    const char* label;
    const char* page;
    webview::WindowSize size;
    std::optional<webview::WindowSize> min;
    bool resizable;
  };
  // The system theme adds no key to the query but the "?" stays, hence "settings.html?". People
  // shares the label "notes" with the notes requests and differs only in its page.
  const Case cases[] = {
      {WindowRequest::settings(), Theme::system, "main", "settings.html?", {560, 420}, std::nullopt, false},
      {WindowRequest::settings(), Theme::dark, "main", "settings.html?theme=dark", {560, 420}, std::nullopt, false},
      {WindowRequest::welcome(), Theme::light, "welcome", "welcome.html?theme=light", {500, 560}, std::nullopt, false},
      {WindowRequest::notes(), Theme::system, "notes", "notes.html?", {1100, 720}, webview::WindowSize{760, 480}, true},
      {WindowRequest::notes("1700000000000-0a1b2c3d"),
       Theme::dark,
       "notes",
       "notes.html?call=1700000000000-0a1b2c3d&theme=dark",
       {1100, 720},
       webview::WindowSize{760, 480},
       true},
      {WindowRequest::people(),
       Theme::light,
       "notes",
       "notes.html?tab=people&theme=light",
       {1100, 720},
       webview::WindowSize{760, 480},
       true},
  };
  for (const auto& c : cases) {
    const auto options = window_options(c.request, c.theme);
    EXPECT_EQ(options.label, c.label);
    EXPECT_EQ(options.page, c.page);
    EXPECT_EQ(options.inner_size, c.size) << c.page;
    EXPECT_EQ(options.min_inner_size, c.min) << c.page;
    EXPECT_EQ(options.resizable, c.resizable) << c.page;
    EXPECT_EQ(options.maximizable, c.resizable) << c.page;
    EXPECT_EQ(options.title, "Yolt");
    EXPECT_FALSE(options.visible);
    EXPECT_EQ(options.browser_args,
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required --enable-features=msEdgeFluentOverlayScrollbar");
  }
  // The theme reaches the window itself as well as the page's query.
  EXPECT_EQ(window_options(WindowRequest::notes(), Theme::dark).theme, webview::WindowTheme::dark);
  EXPECT_EQ(window_options(WindowRequest::notes(), Theme::system).theme, webview::WindowTheme::system);
}

TEST(WindowRequest, ACallIdCannotAddQueryKeysOrBreakTheAddress) {
  // Left unescaped, "&" would start a second key and "#" would cut the theme off into the
  // fragment.
  EXPECT_EQ(window_page(WindowRequest::notes("x&tab=people#frag"), Theme::dark),
            "notes.html?call=x%26tab%3Dpeople%23frag&theme=dark");
  // Escaping goes byte by byte: "é" is two bytes in UTF-8, so it becomes %C3%A9.
  EXPECT_EQ(window_page(WindowRequest::notes("a b/é?"), Theme::system), "notes.html?call=a%20b%2F%C3%A9%3F&");
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
}

}  // namespace
}  // namespace yolt::window
