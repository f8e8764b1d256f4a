#pragma once

// New grants and their agent tokens. Only a token's SHA-256 is stored; the
// token itself lives in an AgentToken for the one reply that shows it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "yolt/core/agents/grants.hpp"

namespace yolt::agents {

// The secret: move-only, wiped when it goes, and with no stream or format
// support, so that it can't slip into a log line, a crash report or a file.
class AgentToken {
 public:
  explicit AgentToken(std::string text) : text_(std::move(text)) {}
  AgentToken(AgentToken&& other) noexcept;
  AgentToken& operator=(AgentToken&& other) noexcept;
  AgentToken(const AgentToken&) = delete;
  AgentToken& operator=(const AgentToken&) = delete;
  ~AgentToken();
  std::string_view reveal() const { return text_; }

 private:
  std::string text_;
};

struct GrantRequest {
  std::string name;  // trimmed by the caller, not empty
  bool quotes = false;
  std::optional<double> since;
  std::optional<double> expires;
  double created = 0;
};

struct NewGrant {
  AgentToken token;
  Grant grant;
};

// Draws the token's 32 bytes and the id's UUID from the system's random
// source and registers the grant.
std::expected<NewGrant, AgentsError> create_grant(const Path& home, const GrantRequest& request, const Clock& clock);
// Appends the grant to the saved document (switches untouched) and saves.
std::expected<NewGrant, AgentsError> register_grant(const Path& home, const GrantRequest& request,
                                                    std::span<const std::uint8_t, 32> token_bytes,
                                                    std::string_view uuid, const Clock& clock);
NewGrant new_grant_record(AgentGrants& grants, const GrantRequest& request,
                          std::span<const std::uint8_t, 32> token_bytes, std::string_view uuid);

// RFC 4648 base32, lower case, no padding.
std::string base32_lower(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace yolt::agents
