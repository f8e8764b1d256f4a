// Pairing offers, their links read back, the listener port and the code shown.

#include <gtest/gtest.h>

#include <string>

#include "sync_support.hpp"
#include "yolt/core/constants.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/core/sync/pairing.hpp"

namespace yolt::sync {
namespace {

// 64 hex digits make a 32-byte key, and the 32 digits of kSecret a 16-byte secret. Links with
// other lengths are refused below.
const std::string kKey(64, 'a');
const std::string kSecret = "00112233445566778899aabbccddeeff";

// Only the part after the prefix. Cases that vary something besides host and port spell their
// pairs out.
std::string pairs(std::string_view host = "desk.local", std::string_view port = "52421") {
  return "v=1&k=" + kKey + "&s=" + kSecret + "&h=" + std::string(host) + "&p=" + std::string(port);
}

TEST(PairingLink, FormattedLinkParsesBackEqual) {
  const Identity identity = new_identity();
  const PairingCode code = new_pairing_code(1700000000.5, "desk.local", 52421);
  EXPECT_FALSE(code.tried);
  EXPECT_EQ(code.created, 1700000000.5);
  // The secret is drawn anew for each code and does not depend on the arguments.
  EXPECT_NE(new_pairing_code(0, "x", 1).secret, code.secret);
  // The key comes from the identity, while the secret, host and port come from the code.
  const PairingLink link = pairing_link_payload(code, identity);
  EXPECT_EQ(link.key, sealing_public_key(identity));
  EXPECT_EQ(link.version, 1u);

  const std::string text = format_pairing_link(link);
  EXPECT_EQ(text, std::string(kPairingWebPrefix) + "v=1&k=" + hex_encode(link.key) + "&s=" + hex_encode(code.secret) +
                      "&h=desk.local&p=52421");
  EXPECT_EQ(parse_pairing_link(text), link);
  EXPECT_EQ(parse_pairing_link("yolt://pair?" + text.substr(kPairingWebPrefix.size())), link);
}

TEST(PairingLink, AcceptedForms) {
  struct Case {
    std::string text;
    std::string host;
    std::uint16_t port;
  };
  const std::string web(kPairingWebPrefix);
  // Numbers may have a plus sign or leading zeros, so v=+1 and v=01 are both version 1, and port 0
  // is allowed. Of two h pairs the last wins. Unknown names are passed over, even the empty one in
  // "&=". A host may have up to 253 characters.
  const Case cases[] = {
      {web + pairs(), "desk.local", 52421},
      {web + "v=+1&k=" + kKey + "&s=" + kSecret + "&h=a&p=+8080", "a", 8080},
      {web + "v=01&k=" + kKey + "&s=" + kSecret + "&h=fe80::1&p=0", "fe80::1", 0},
      {web + pairs() + "&h=second.local", "second.local", 52421},
      {web + pairs() + "&x=anything&=", "desk.local", 52421},
      {web + pairs(std::string(253, 'h'), "65535"), std::string(253, 'h'), 65535},
  };
  for (const auto& c : cases) {
    const auto link = parse_pairing_link(c.text);
    ASSERT_TRUE(link) << c.text;
    EXPECT_EQ(link->host, c.host) << c.text;
    EXPECT_EQ(link->port, c.port) << c.text;
  }
}

TEST(PairingLink, RefusedForms) {
  const std::string web(kPairingWebPrefix);
  // Prefixes must match exactly, including case and the separator. Each piece between & signs
  // needs an =, so a trailing & or && fails. Version 1 and the port are required, ports end at
  // 65535, and a host of 254 characters is one too long. Percent escapes are not decoded:
  // my%2Dpc.local is refused although my-pc.local would be a plain host name.
  const std::string refused[] = {
      "",
      "yolt://pair",
      "YOLT://pair?" + pairs(),
      "yolt://pair#" + pairs(),
      "https://elsewhere.example/pair#" + pairs(),
      web.substr(0, web.size() - 1) + "?" + pairs(),
      web,
      web + pairs() + "&",
      web + "v=1&&k=" + kKey + "&s=" + kSecret + "&h=a&p=1",
      web + pairs() + "&novalue",
      web + "v=2&k=" + kKey + "&s=" + kSecret + "&h=a&p=1",
      web + "k=" + kKey + "&s=" + kSecret + "&h=a&p=1",
      web + "v=1&k=" + kKey + "&s=" + kSecret + "&h=a",
      web + pairs("a", "65536"),
      web + pairs("a", "-1"),
      web + pairs("a", ""),
      web + "v=1&k=" + kKey.substr(2) + "&s=" + kSecret + "&h=a&p=1",
      web + "v=1&k=" + kKey + "&s=" + kSecret + "ab&h=a&p=1",
      web + pairs(std::string(254, 'h')),
      web + pairs(""),
      web + pairs("my pc"),
      web + pairs("my_pc"),
      web + pairs("my%2Dpc.local"),
      web + "v=1&k=" + kKey + "&s=" + kSecret.substr(2) + "%41&h=a&p=1",
  };
  for (const auto& text : refused) EXPECT_FALSE(parse_pairing_link(text)) << text;
}

TEST(PairingCodeText, SixDigitsInTwoGroups) {
  // The split happens only for exactly six digits. Anything else comes back unchanged, without an
  // error.
  const std::pair<std::string, std::string> cases[] = {
      {"123456", "123 456"}, {"12345", "12345"}, {"1234567", "1234567"}, {"12a456", "12a456"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(format_six_digit_code(in), out) << in;
}

TEST(PairingHost, LabelFromTheComputerName) {
  // Characters other than letters, digits, hyphens and dots are dropped, and .local is added if
  // there is no dot: "Ann's PC_2" loses the apostrophe, the space and the underscore and becomes
  // AnnsPC2.local. Non-ASCII letters go too. If nothing is left, the fallback label is used.
  const std::pair<std::string, std::string> cases[] = {
      {"DESK-PC", "DESK-PC.local"}, {"Ann's PC_2", "AnnsPC2.local"},       {"desk.home", "desk.home"},
      {"Bürö", "Br.local"},         {"", std::string(kFallbackHostLabel)}, {"__ ''", std::string(kFallbackHostLabel)},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(pairing_host_label(name), label) << name;
  const PairingLink link{pairing_host_label("Ann's PC"), {}, {}, 1, 1};
  // The link parser refuses spaces in a host, so a label made from any such name has to be cleaned
  // before it goes into a link.
  EXPECT_EQ(parse_pairing_link(format_pairing_link(link)), link);
}

TEST(ListenerPort, FromMeta) {
  platform::TempFolder home;
  auto store = testing::open_or_die(home.path() / "store.sqlite", testing::device_of(1));
  // A port that was never stored is no error: the read succeeds and holds no value.
  EXPECT_EQ(read_listener_port(store).value(), std::nullopt);
  // The whole text must be a number from 0 to 65535, with an optional plus sign. Text that fails,
  // such as "80 " with its trailing space, reads like an absent port.
  const std::pair<std::string, std::optional<std::uint16_t>> cases[] = {
      {"52421", 52421},   {"+8080", 8080},         {"0", 0},
      {"65535", 65535},   {"70000", std::nullopt}, {"port", std::nullopt},
      {"", std::nullopt}, {"-1", std::nullopt},    {"80 ", std::nullopt},
  };
  for (const auto& [text, port] : cases) {
    ASSERT_TRUE(meta_put(store, "listener_port", text));
    EXPECT_EQ(read_listener_port(store).value(), port) << text;
  }
}

}  // namespace
}  // namespace yolt::sync
