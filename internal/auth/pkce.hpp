#pragma once
// PKCE values and the login state: random tokens, their SHA-256 challenge,
// unpadded URL-safe Base64. libcrypto is opened on first use, so commands
// that never sign in do not load it at start-up.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "internal/errs/errs.hpp"

namespace velmora::auth {

// Unpadded URL-safe Base64 (RFC 4648 section 5).
std::string Base64URL(std::string_view bytes);
errs::Result<std::string> sha256(std::string_view data);  // 32 raw bytes

// n bytes from the cryptographically secure source, as unpadded URL-safe Base64.
errs::Result<std::string> randomURLToken(std::size_t n);

struct PKCEPair {
  std::string verifier;
  std::string challenge;  // S256 of the verifier
};
errs::Result<PKCEPair> newPKCEPair();

// Equal texts, compared in time that does not depend on where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace velmora::auth
