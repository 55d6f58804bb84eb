#pragma once
// The pieces of the update check, open to its tests. MaybePrompt wires them
// to the real process; maybePrompt takes everything it touches as arguments.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/update/update.hpp"

namespace velmora::http {
class Context;
class RoundTripper;
}  // namespace velmora::http
namespace velmora::json {
class DecodeContext;
class Value;
class Writer;
}  // namespace velmora::json

namespace velmora::update {

// ---------------------------------------------------------------------------
// Semantic versions ("v1.2.3-rc.1+build", shorthands "v1" and "v1.2").

bool semverValid(std::string_view v);
// <0, 0, >0; an invalid version sorts below every valid one and equals
// another invalid one.
int semverCompare(std::string_view a, std::string_view b);
// Trimmed, with a "v" in front; "" for "", "dev" or an invalid version.
std::string normalizeVersion(std::string_view v);
bool versionLess(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------
// Wall-clock instants as the cache file holds them.

struct Time {
  // 0001-01-01T00:00:00Z in Unix seconds: the zero date-time.
  static constexpr std::int64_t kZeroUnix = -62135596800;
  std::int64_t unix = kZeroUnix;
  std::int32_t nsec = 0;
  std::int32_t offset = 0;  // seconds east of UTC, kept for writing

  bool IsZero() const { return unix == kZeroUnix && nsec == 0; }
  friend bool operator==(const Time&, const Time&) = default;
};

// The present time with the local UTC offset.
Time Now();
// Whether now lies after base plus the given seconds; a sum beyond the
// representable range lies in the future.
bool afterPlus(const Time& now, const Time& base, std::int64_t seconds);
// RFC 3339 with the non-zero fraction digits and the offset ("Z" for UTC);
// nullopt for years outside 0000-9999.
std::optional<std::string> formatTime(const Time& t);
// RFC 3339 as written above (fraction optional); nullopt when malformed.
std::optional<Time> parseTime(std::string_view s);

// ---------------------------------------------------------------------------
// The service's policy and the cache file.

struct Policy {
  bool UpdateAvailable = false;
  std::string LatestVersion;
  std::string MinimumSupportedVersion;
  std::string Severity;
  std::int64_t TTLSeconds = 0;
  std::int64_t PromptIntervalSeconds = 0;

  errs::Err decode(json::DecodeContext& c, const json::Value& v);
  friend bool operator==(const Policy&, const Policy&) = default;
};

// Unknown severities become "optional", negative durations 0.
void normalizePolicy(Policy& p);

struct CacheFile {
  Time LastCheckedAt;
  Time LastPromptedAt;
  bool UpdateAvailable = false;
  std::string LatestVersion;
  std::string MinimumSupportedVersion;
  std::string Severity;
  std::int64_t TTLSeconds = 0;
  std::int64_t PromptIntervalSeconds = 0;

  void encode(json::Writer& w) const;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
  bool expired(const Time& now) const;
  Policy policy() const;
  friend bool operator==(const CacheFile&, const CacheFile&) = default;
};

// <user configuration directory>/velmora/update.json.
errs::Result<std::string> cachePath(const env::Env& env);
// nullopt when the file cannot be read or decoded.
std::optional<CacheFile> loadCache(const env::Env& env);
// Writes the record in place (0600 when created, directory 0700); the
// caller ignores the error.
errs::Err saveCache(const env::Env& env, const CacheFile& c);

// GET <apiURL>/v1/cli/update with the version and install method in the query.
// transport null: a client bounded to 2 seconds.
errs::Result<Policy> fetchPolicy(std::string_view apiURL, std::string_view version, std::string_view installMethod,
                                 const http::Context& ctx, http::RoundTripper* transport);

struct PolicyAndCache {
  Policy policy;
  CacheFile cache;
};
// The cached policy while fresh, else a fetched one (saved), else the stale
// cache unchanged; nullopt when there is none.
std::optional<PolicyAndCache> currentPolicy(std::string_view apiURL, std::string_view version,
                                            std::string_view installMethod, const Time& now, const env::Env& env,
                                            const http::Context& ctx, http::RoundTripper* transport);

bool shouldPrompt(const Policy& p, const CacheFile& c, const Time& now);

// ---------------------------------------------------------------------------
// Install detection.

struct ExePaths {
  std::string path;      // absolute, as invoked; "" when unknown
  std::string resolved;  // with symbolic links resolved; "" when unknown
};
// The running executable: the path it was started by (argv[0], found in PATH
// when it has no slash) when that is the same file as the kernel's record,
// else the kernel's record.
ExePaths executablePaths(const env::Env& env);

std::string cleanToken(std::string_view s);
std::vector<std::string> metadataCandidates(std::string_view dir);
// The first metadata file with a non-empty install method, its two values
// as written; nullopt when none.
std::optional<InstallInfo> readInstallMetadata(const ExePaths& exe);
bool isBrewInstall(const ExePaths& exe);
InstallInfo detectInstall(const env::Env& env, const ExePaths& exe);

// ---------------------------------------------------------------------------
// Prompt and upgrade.

void printUpdatePrompt(std::ostream& err, std::string_view version, const Policy& p, const UpdateCommand& cmd);
// Asks "Proceed? [y/N] " and reads one line from fd.
bool confirmUpdate(std::ostream& err, int fd);
// The program's path as the search path finds it (names with a slash are
// taken as they are).
errs::Result<std::string> lookPath(std::string_view name, std::string_view pathEnv);
// Runs one word list with this process's standard streams and waits.
errs::Err runCommand(const std::vector<std::string>& words, std::string_view pathEnv);
// Runs the commands in order, stopping at the first failure with
// "Update failed: ...".
void runUpdate(std::ostream& err, const UpdateCommand& cmd, std::string_view pathEnv);

bool isTerminal(int fd);

// Everything MaybePrompt takes from the process.
struct Runtime {
  env::Env env;
  Time now;
  bool stdinTerminal = false;
  bool stderrTerminal = false;
  int stdinFd = 0;
  std::ostream* err = nullptr;
  http::RoundTripper* transport = nullptr;  // null: the real client
  std::function<ExePaths(const env::Env&)> exe;  // asked only when the check runs
};

bool shouldSkip(bool jsonOutput, std::string_view version, const Runtime& rt);
void maybePrompt(std::string_view apiURL, std::string_view version, bool jsonOutput, const Runtime& rt);

}  // namespace velmora::update
