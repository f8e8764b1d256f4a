#pragma once

// Fixed values of the system that more than one part, or more than one
// program, must agree on. Each block says who relies on it.

#include <cstdint>
#include <string_view>

namespace yolt {

// ---- Device link ----------------------------------------------------------
// Every device of a synced library must use exactly these values: a device
// with another sealing label or epoch prefix cannot open what this one seals,
// and one with another pairing host cannot read this one's links. Changing
// any of them is a new protocol version, not a tidy-up.

// HKDF info of a sealed box: names the scheme and its version 1 (17 bytes).
inline constexpr std::string_view kSealLabel = "yolt-sealed-box-1";
// Start of the associated data of an epoch key's seal (16 bytes), followed
// by the library id, "/", the epoch name, "/" and the recipient's id.
inline constexpr std::string_view kEpochSealPrefix = "yolt-epoch-key-1";
// The web address the pairing links are written under: "https://" + host +
// "/pair#" + the pairs. `yolt://pair?` is read as well.
inline constexpr std::string_view kPairingWebHost = "pair.yolt.example";
inline constexpr std::string_view kPairingWebPrefix = "https://pair.yolt.example/pair#";
inline constexpr std::string_view kPairingSchemePrefix = "yolt://pair?";
// The host label of a computer whose name keeps no usable character.
inline constexpr std::string_view kFallbackHostLabel = "yolt-pc.local";
// The device-link listener's port when the engine has stated none.
inline constexpr std::uint16_t kDefaultListenerPort = 52421;
// What this system states about itself in its device rows.
inline constexpr std::string_view kDevicePlatform = "windows";
inline constexpr std::uint32_t kDeviceProto = 1;
inline constexpr std::uint32_t kDeviceRank = 1;
inline constexpr std::uint32_t kPairingLinkVersion = 1;

static_assert(kSealLabel.size() == 17);
static_assert(kEpochSealPrefix.size() == 16);
static_assert(kPairingSchemePrefix.size() == 12);
static_assert(kPairingWebPrefix.starts_with("https://") && kPairingWebPrefix.ends_with("/pair#") &&
              kPairingWebPrefix.substr(8, kPairingWebHost.size()) == kPairingWebHost &&
              kPairingWebPrefix.size() == 8 + kPairingWebHost.size() + 6);

// ---- Chat links -----------------------------------------------------------
// Telegram's and WhatsApp's public short-link hosts, in lower case and
// without a port, as the apps publish their person links. The link kinds of
// people.json and the chat links of sharing both read them.
inline constexpr std::string_view telegram_host = "t.me";
inline constexpr std::string_view whatsapp_host = "wa.me";

// ---- Agents -----------------------------------------------------------------
// The engine's agent server knows this prefix: every agent token starts
// with it, followed by 52 base32 characters.
inline constexpr std::string_view kAgentTokenPrefix = "yt_";
static_assert(kAgentTokenPrefix.size() == 3 && kAgentTokenPrefix[2] == '_');
// Where the engine is looked for. The engine bridge runs it beside our own
// executable, while the MCP configuration handed to agents names it in a
// folder `bin` beside it. The two layouts disagree; each is kept as its
// side has it and neither is changed here. On Linux both drop `.exe`.
#ifdef _WIN32
inline constexpr std::string_view kEngineFileBesideWindow = "Yolt.exe";
inline constexpr std::string_view kMcpEngineFile = "yolt.exe";
#else
inline constexpr std::string_view kEngineFileBesideWindow = "Yolt";
inline constexpr std::string_view kMcpEngineFile = "yolt";
#endif
inline constexpr std::string_view kMcpEngineFolder = "bin";

}  // namespace yolt
