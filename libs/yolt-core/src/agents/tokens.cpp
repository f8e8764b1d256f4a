/*
 * Creates access grants: random bytes become a token text, the grant record keeps only its
 * SHA-256, and the updated grants are saved. create_grant supplies the randomness, register_grant
 * loads and saves, and new_grant_record does the pure work in between, so the last two give
 * repeatable results for fixed bytes. The plain token exists only in the returned NewGrant, and
 * buffers that held it are overwritten.
 */
#include "yolt/core/agents/tokens.hpp"

#include <array>
#include <cstdlib>

#include <sodium.h>

#include "yolt/core/constants.hpp"
#include "yolt/foundation/hex.hpp"
#include "yolt/platform/system.hpp"

namespace yolt::agents {

namespace {

// Unlike an ordinary fill, sodium_memzero is not optimised away. It has to run before clear(),
// which sets the size to zero but leaves the bytes in memory.
void wipe(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

template <std::size_t N>
void draw_random(std::array<std::uint8_t, N>& out) {
  if (!platform::fill_random(out)) std::abort();  // nothing is safe without the random source
}

}  // namespace

// Moving a short string copies its characters and may leave them in the source, so the source is
// wiped as well.
AgentToken::AgentToken(AgentToken&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
AgentToken& AgentToken::operator=(AgentToken&& other) noexcept {
  if (this != &other) {
    // The old token goes first, because the assignment could free its buffer with the text still
    // in it. The self-check above keeps a token from wiping itself.
    wipe(text_);
    text_ = std::move(other.text_);
    wipe(other.text_);
  }
  return *this;
}
AgentToken::~AgentToken() { wipe(text_); }

// Emits five bits per character, highest first, without padding. The single byte 0xFF gives 31
// ("7"), then its last three bits shifted left by two give 28 ("4"). 32 bytes make 51 characters
// with one bit left over, so 52 in all. Old bits shifted up in the buffer are cut off by the mask.
std::string base32_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const std::uint8_t b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += alphabet[(buffer >> bits) & 0x1F];
    }
  }
  if (bits > 0) out += alphabet[(buffer << (5 - bits)) & 0x1F];
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex_encode(digest);
}

// Appends the new grant to the given list in memory only; saving is left to the caller.
NewGrant new_grant_record(AgentGrants& grants, const GrantRequest& request,
                          std::span<const std::uint8_t, 32> token_bytes, std::string_view uuid) {
  std::string text(kAgentTokenPrefix);
  text += base32_lower(token_bytes);
  AgentToken token(std::move(text));
  Grant grant;
  grant.client.id = "g_" + sha256_hex(uuid).substr(0, 8);
  grant.client.name = request.name;
  if (request.quotes) grant.scopes.assign(kScopesNotesAndQuotes.begin(), kScopesNotesAndQuotes.end());
  else grant.scopes.assign(kScopesNotes.begin(), kScopesNotes.end());
  // The hash covers the prefix as well as the encoded bytes, so a check must hash the token
  // exactly as handed out.
  grant.token_sha256 = sha256_hex(token.reveal());
  grant.since = request.since;
  grant.expires = request.expires;
  grant.open_app = false;
  grant.created = request.created;
  grants.grants.push_back(grant);
  return {std::move(token), std::move(grant)};
}

std::expected<NewGrant, AgentsError> register_grant(const Path& home, const GrantRequest& request,
                                                    std::span<const std::uint8_t, 32> token_bytes,
                                                    std::string_view uuid, const Clock& clock) {
  AgentGrants grants = load_grants(home);
  NewGrant made = new_grant_record(grants, request, token_bytes, uuid);
  // If saving fails, the error is returned and the new token is destroyed with made, so nobody
  // receives a token whose grant was not stored.
  if (auto saved = save_grants(home, grants, clock); !saved) return std::unexpected(saved.error());
  return made;
}

std::expected<NewGrant, AgentsError> create_grant(const Path& home, const GrantRequest& request, const Clock& clock) {
  std::array<std::uint8_t, 32> token_bytes{};
  std::array<std::uint8_t, 16> uuid_bytes{};
  draw_random(token_bytes);
  draw_random(uuid_bytes);
  auto made = register_grant(home, request, token_bytes, uuid_v4_text(uuid_bytes), clock);
  // Runs after success and failure alike, since these bytes are enough to rebuild the token. The
  // uuid bytes only feed the grant's id and are left as they are.
  sodium_memzero(token_bytes.data(), token_bytes.size());
  return made;
}

}  // namespace yolt::agents
