/*
 * Keeps one user's tokens in a JSON file and hands out the access token from it. Load turns the
 * bytes into a record through decodeCredentials and then decides whether that record is usable;
 * Save goes the other way through encodeCredentials and an atomic replace. Save takes no lock of
 * its own, so a caller that must not race with Delete runs it inside WithLock. AccessToken sits on
 * top: it loads, asks needsRefresh, and calls Refresh only when expiry is near.
 */
#include "internal/auth/credentials.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/fileutil/fileutil.hpp"
#include "internal/json/json.hpp"

namespace velmora::auth {

namespace {

// Writes straight into the referenced Credentials, which must outlive it. An absent key leaves the
// default in place, and unknown keys are never looked up.
struct CredentialsRecord {
  Credentials& c;

  errs::Err decode(json::DecodeContext& ctx, const json::Value& v) {
    // JSON null gives an empty record, not an error; Load then finds no access token and reports
    // the user as not signed in.
    if (v.isNull()) return nullptr;
    if (!v.isObject()) return ctx.mismatch(v, "auth.Credentials");
    auto field = [&](std::string_view key, auto& out) -> errs::Err {
      const json::Value* f = json::Find(v, key);
      if (f == nullptr) return nullptr;
      auto scope = ctx.field(key);
      return json::Decode(ctx, *f, out);
    };
    // The first bad field ends the decode with earlier fields already written to c;
    // decodeCredentials discards that partial record.
    if (auto e = field("auth_version", c.AuthVersion)) return e;
    if (auto e = field("access_token", c.AccessToken)) return e;
    if (auto e = field("refresh_token", c.RefreshToken)) return e;
    if (auto e = field("expires_at", c.ExpiresAt)) return e;
    if (auto e = field("token_type", c.TokenType)) return e;
    return field("scope", c.Scope);
  }
};

// A separate file, since Save replaces the credentials file by rename and a lock on that file
// would stay with the replaced inode.
std::string lockPath(const config::Config& cfg) { return cfg.CredentialsPath + ".lock"; }

// Save names its temporary files with this prefix and deleteLocked sweeps by it; if the two
// differed, leftover token copies would survive a logout.
constexpr std::string_view kTempPrefix = "credentials.";

}  // namespace

errs::Err loginHintError(int kind, std::string msg, errs::Err cause) {
  auto e = errs::Wrap(kind, std::move(msg), std::move(cause));
  e->Hint = "Run: " + errs::BinName() + " auth login";
  return e;
}

std::string encodeCredentials(const Credentials& creds) {
  json::Writer w(json::File());
  w.beginObject();
  w.key("auth_version").int64(creds.AuthVersion);
  w.key("access_token").string(creds.AccessToken);
  // Zero or empty optional values are omitted, and decoding restores the same defaults, so a round
  // trip loses nothing.
  if (!creds.RefreshToken.empty()) w.key("refresh_token").string(creds.RefreshToken);
  if (creds.ExpiresAt != 0) w.key("expires_at").int64(creds.ExpiresAt);
  if (!creds.TokenType.empty()) w.key("token_type").string(creds.TokenType);
  if (!creds.Scope.empty()) w.key("scope").string(creds.Scope);
  w.endObject();
  return w.take();
}

errs::Result<Credentials> decodeCredentials(std::string_view data) {
  auto doc = json::Parse(data);
  if (!doc) return errs::Fail(doc.error());
  Credentials out;
  CredentialsRecord rec{out};
  json::DecodeContext ctx;
  if (auto e = rec.decode(ctx, *doc)) return errs::Fail(e);
  return out;
}

errs::Result<Credentials> Load(const config::Config& cfg) {
  auto data = fileutil::ReadRegularFile(cfg.CredentialsPath, fileutil::kMaxSettingsFileBytes);
  if (!data) {
    // A missing file means signed out; other read failures keep their cause.
    if (fileutil::IsNotExist(data.error())) return errs::Fail(errs::ErrNotAuthenticated());
    return errs::Fail(errs::Wrap(errs::KindAuth, "Failed to read credentials.", data.error()));
  }
  auto creds = decodeCredentials(*data);
  if (!creds) return errs::Fail(loginHintError(errs::KindAuth, "Invalid credentials file.", creds.error()));
  // Tested before the version: an empty object also has version 0, and this order reports it as
  // not signed in, not as an older flow.
  if (creds->AccessToken.empty()) return errs::Fail(errs::ErrNotAuthenticated());
  if (creds->AuthVersion != 2) {
    return errs::Fail(loginHintError(errs::KindAuth, "Stored credentials use an older auth flow."));
  }
  return *creds;
}

errs::Err Save(const config::Config& cfg, const Credentials& creds) {
  const std::string data = encodeCredentials(creds);
  auto failure = fileutil::WriteFileAtomic(cfg.CredentialsPath, data, kTempPrefix);
  switch (failure.step) {
    case fileutil::WriteStep::None: return nullptr;
    case fileutil::WriteStep::CreateDir:
      return errs::Wrap(errs::KindGeneric, "Failed to create credentials dir.", failure.err);
    case fileutil::WriteStep::CreateTemp:
      return errs::Wrap(errs::KindGeneric, "Failed to create temp credentials file.", failure.err);
    case fileutil::WriteStep::Write:
      return errs::Wrap(errs::KindGeneric, "Failed to write credentials.", failure.err);
    case fileutil::WriteStep::Close:
      return errs::Wrap(errs::KindGeneric, "Failed to close credentials.", failure.err);
    case fileutil::WriteStep::Rename:
      return errs::Wrap(errs::KindGeneric, "Failed to commit credentials.", failure.err);
  }
  return nullptr;
}

errs::Err deleteLocked(const config::Config& cfg) {
  // ENOENT counts as success, so a repeated delete still reaches the sweep below.
  if (::unlink(cfg.CredentialsPath.c_str()) != 0 && errno != ENOENT) {
    return errs::Wrap(errs::KindGeneric, "Failed to delete credentials.",
                      fileutil::SysErr("remove", cfg.CredentialsPath, errno));
  }
  // Copies of tokens that an interrupted save left behind go too.
  fileutil::RemoveStaleTemps(fileutil::Dir(cfg.CredentialsPath), kTempPrefix);
  return nullptr;
}

errs::Err Delete(const config::Config& cfg) {
  // Without the directory there is no file, and no refresh that could
  // write one.
  struct stat st {};
  // Asked before WithLock, which would otherwise create the directory just to hold the lock file.
  if (::stat(fileutil::Dir(cfg.CredentialsPath).c_str(), &st) != 0 && errno == ENOENT) return nullptr;
  // Under the refresh's lock: a refresh in progress finishes first, and a
  // later one finds no credentials, so a sign-out is never undone.
  return WithLock(cfg, [&] { return deleteLocked(cfg); });
}

// Keeps the lock until action has returned and passes its error on unwrapped. Code already inside
// action calls deleteLocked, not Delete, which would ask for the lock again.
errs::Err WithLock(const config::Config& cfg, const std::function<errs::Err()>& action) {
  // The lock file lives in this directory, so the directory has to exist first.
  if (auto err = fileutil::MkdirAll(fileutil::Dir(cfg.CredentialsPath), 0700)) {
    return errs::Wrap(errs::KindGeneric, "Failed to create credentials dir.", err);
  }
  auto lock = fileutil::FileLock::Acquire(lockPath(cfg));
  if (!lock) return errs::Wrap(errs::KindGeneric, "Failed to acquire credentials lock.", lock.error());
  return action();
}

// Works in whole seconds, dropping the fraction of now. At 500.9 s the sum is 560: an expiry of
// 560 asks for a refresh, 561 does not.
bool needsRefresh(const Credentials& creds, std::chrono::system_clock::time_point now) {
  if (creds.ExpiresAt == 0) return false;
  const auto nowSecs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // now + 60s is not before the expiry instant.
  return nowSecs + 60 >= creds.ExpiresAt;
}

errs::Result<std::string> AccessToken(const config::Config& cfg, http::RoundTripper* transport) {
  auto creds = Load(cfg);
  if (!creds) return errs::Fail(creds.error());
  if (needsRefresh(*creds, std::chrono::system_clock::now())) {
    auto refreshed = Refresh(cfg, creds->AccessToken, transport);
    // A failed refresh fails the call, even if the old token has some seconds left.
    if (!refreshed) return errs::Fail(refreshed.error());
    return refreshed->AccessToken;
  }
  return creds->AccessToken;
}

}  // namespace velmora::auth
