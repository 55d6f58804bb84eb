#pragma once
// The credentials file of the one signed-in user, and the lock that
// serialises token refresh between processes. Nothing is kept in memory
// between calls: every call reads the file again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "internal/config/config.hpp"
#include "internal/errs/errs.hpp"

namespace velmora::http {
class RoundTripper;
}

namespace velmora::auth {

struct Credentials {
  int64_t AuthVersion = 0;
  std::string AccessToken;
  std::string RefreshToken;
  int64_t ExpiresAt = 0;  // Unix seconds; 0: unknown, never refreshed for age
  std::string TokenType;
  std::string Scope;
};

// Reads the file, which must be a regular file of at most
// fileutil::kMaxSettingsFileBytes.
errs::Result<Credentials> Load(const config::Config& cfg);
errs::Err Save(const config::Config& cfg, const Credentials& creds);
// Removes the file and any temporary copy an interrupted save left, under the
// lock that Refresh holds.
errs::Err Delete(const config::Config& cfg);
// Delete for a caller that already holds the lock.
errs::Err deleteLocked(const config::Config& cfg);
errs::Err WithLock(const config::Config& cfg, const std::function<errs::Err()>& action);

bool needsRefresh(const Credentials& creds, std::chrono::system_clock::time_point now);

// The token to send now, refreshed first when it is about to expire. The
// token exchange goes through transport (null: a client with the token
// time-out).
errs::Result<std::string> AccessToken(const config::Config& cfg, http::RoundTripper* transport = nullptr);

// Runs the refresh grant under the lock; staleAccessToken is the token the
// service rejected (empty when none).
errs::Result<Credentials> Refresh(const config::Config& cfg, const std::string& staleAccessToken,
                                  http::RoundTripper* transport = nullptr);

// The file's bytes: indented, no trailing newline, empty optional keys left out.
std::string encodeCredentials(const Credentials& creds);
errs::Result<Credentials> decodeCredentials(std::string_view data);

errs::Err loginHintError(int kind, std::string msg, errs::Err cause = nullptr);

}  // namespace velmora::auth
