// The update check: policy request, prompt decision, confirmation and the
// upgrade commands.
#include "internal/update/update.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "internal/config/config.hpp"
#include "internal/fileutil/fileutil.hpp"
#include "internal/http/http.hpp"
#include "internal/http/url.hpp"
#include "internal/json/json.hpp"
#include "internal/text/terminal.hpp"
#include "internal/update/internal.hpp"
#include "internal/text/unicode.hpp"

// Handed to posix_spawn, so that an upgrade command inherits this process's environment. POSIX
// leaves the declaration to the program.
extern char** environ;

namespace velmora::update {

namespace {

// Bounds the client that fetchPolicy builds for itself, and also the context maybePrompt passes
// down, which reaches a transport supplied by the caller.
constexpr std::chrono::seconds kPolicyTimeout{2};

// Why a file cannot be run, or 0 when it can.
int notExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // The mode bits are tested as well because access may grant X_OK to root on some systems even
  // when no execute bit is set.
  if ((st.st_mode & 0111) == 0 || ::access(path.c_str(), X_OK) != 0) return EACCES;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Policy.

errs::Result<Policy> fetchPolicy(std::string_view apiURL, std::string_view version, std::string_view installMethod,
                                 const http::Context& ctx, http::RoundTripper* transport) {
  // The path is joined on the parsed URL, so a query already in the API URL
  // stays a query instead of swallowing the appended path.
  auto u = http::Parse(apiURL);
  if (!u) return errs::Fail(u.error());
  // Trailing slashes are dropped before joining, so a base path of "/qel///" gives
  // "/qel/v1/cli/update" without doubled slashes.
  std::string path = u->EscapedPath();
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (auto e = u->SetPath(path + "/v1/cli/update")) return errs::Fail(e);
  http::Values q = http::Query(*u);
  // Set replaces a value already present: an API URL ending in "?version=9" is sent with the
  // running version, while its other parameters are kept.
  q.Set("version", std::string(version));
  if (!installMethod.empty()) q.Set("install_method", std::string(installMethod));
  u->RawQuery = q.Encode();

  http::Request req;
  req.method = "GET";
  req.url = u->String();
  req.headers.Set("User-Agent", "vl-cli/" + std::string(version));

  // Owns the client for the length of this call. transport is a plain pointer, so own must live
  // until the reply has been used.
  std::unique_ptr<http::Client> own;
  if (!transport) {
    own = std::make_unique<http::Client>(http::ClientOptions{.timeout = kPolicyTimeout});
    transport = own.get();
  }
  auto res = transport->RoundTrip(req, ctx);
  if (!res) return errs::Fail(res.error());
  // A redirect status that arrives here counts as a failure, while 201 passes like 200.
  if (res->status >= 300) return errs::Fail(errs::Plain("update policy: " + res->status_text));

  // Text after the first JSON value is ignored, but a value that is cut short still fails to
  // parse.
  auto v = json::Parse(res->body, {.trailing = json::Trailing::Ignore});
  if (!v) return errs::Fail(v.error());
  Policy p;
  json::DecodeContext c;
  if (auto e = p.decode(c, *v)) return errs::Fail(e);
  // Done before the policy leaves this function, so what gets compared and cached has a known
  // severity and no negative durations.
  normalizePolicy(p);
  return p;
}

std::optional<PolicyAndCache> currentPolicy(std::string_view apiURL, std::string_view version,
                                            std::string_view installMethod, const Time& now, const env::Env& env,
                                            const http::Context& ctx, http::RoundTripper* transport) {
  std::optional<CacheFile> old = loadCache(env);
  if (old && !old->expired(now)) return PolicyAndCache{old->policy(), *old};

  auto fetched = fetchPolicy(apiURL, version, installMethod, ctx, transport);
  if (!fetched) {
    // The stale record is not saved again, so its check time stays old and the next run tries the
    // service once more.
    if (old) return PolicyAndCache{old->policy(), *old};
    return std::nullopt;
  }
  CacheFile rec;
  rec.LastCheckedAt = now;
  // The pause between prompts holds per latest version: a new one may be
  // announced at once.
  if (old && old->LatestVersion == fetched->LatestVersion) rec.LastPromptedAt = old->LastPromptedAt;
  rec.UpdateAvailable = fetched->UpdateAvailable;
  rec.LatestVersion = fetched->LatestVersion;
  rec.MinimumSupportedVersion = fetched->MinimumSupportedVersion;
  rec.Severity = fetched->Severity;
  rec.TTLSeconds = fetched->TTLSeconds;
  rec.PromptIntervalSeconds = fetched->PromptIntervalSeconds;
  (void)saveCache(env, rec);
  return PolicyAndCache{*fetched, rec};
}

// A required update overrides the interval, and a record never prompted, or an interval of 0,
// prompts at once. With an interval of 3600, a prompt at T is repeated from T+3601 on, not at
// T+3600.
bool shouldPrompt(const Policy& p, const CacheFile& c, const Time& now) {
  if (p.Severity == "required") return true;
  if (c.LastPromptedAt.IsZero() || p.PromptIntervalSeconds <= 0) return true;
  return afterPlus(now, c.LastPromptedAt, p.PromptIntervalSeconds);
}

// ---------------------------------------------------------------------------
// Prompt.

void printUpdatePrompt(std::ostream& err, std::string_view version, const Policy& p, const UpdateCommand& cmd) {
  using text::TerminalText;
  // The version strings in the policy come from the service, so they pass through TerminalText,
  // which turns control characters into visible escapes before they reach the terminal.
  if (p.Severity == "required") {
    err << "\nThis Velmora CLI version is below the minimum supported version.\n"
        << "Current: " << TerminalText(version) << "\n"
        << "Required: " << TerminalText(p.MinimumSupportedVersion) << " or newer\n"
        << "Latest: " << TerminalText(p.LatestVersion) << "\n";
  } else {
    err << "\nA new Velmora CLI is available: " << TerminalText(version) << " -> " << TerminalText(p.LatestVersion)
        << "\n";
  }
  err << "\nUpdate now with:\n  " << TerminalText(cmd.Display) << "\n";
  // The extra blank line sets off the question that follows; without commands nothing is asked, so
  // none is printed.
  if (cmd.Runnable()) err << "\n";
  err.flush();
}

bool confirmUpdate(std::ostream& err, int fd) {
  err << "Proceed? [y/N] ";
  err.flush();
  std::string line;
  char buf[4096];
  // One line may take several reads, so pieces are gathered until a newline turns up. Bytes read
  // beyond that newline are discarded with the buffer.
  while (line.find('\n') == std::string::npos) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of input before a newline is a no, whatever was typed.
    if (n <= 0) return false;
    line.append(buf, static_cast<size_t>(n));
  }
  // Trimming also removes the "\r" of a CRLF line and Unicode spaces, so "  yes \t\r\n" is
  // accepted; "yes yes" is not, as the whole line must match.
  const std::string answer = text::ToLower(text::TrimSpaceView(std::string_view(line).substr(0, line.find('\n'))));
  return answer == "y" || answer == "yes";
}

// ---------------------------------------------------------------------------
// Upgrade commands.

errs::Result<std::string> lookPath(std::string_view name, std::string_view pathEnv) {
  const std::string quoted = "exec: \"" + std::string(name) + "\": ";
  if (name.find('/') != std::string_view::npos) {
    if (int e = notExecutable(std::string(name))) return errs::Fail(errs::Plain(quoted + std::strerror(e)));
    return std::string(name);
  }
  // An empty search path holds no directory, not the working one.
  if (!name.empty() && !pathEnv.empty()) {
    size_t start = 0;
    while (true) {
      // With no further colon the rest of the string is the last entry. An empty entry stands for
      // the working directory: "/nonexistent:" yields "/nonexistent" and then ".".
      const size_t colon = pathEnv.find(':', start);
      std::string dir(pathEnv.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
      if (dir.empty()) dir = ".";
      const std::string candidate = fileutil::Join(dir, name);
      // Missing files, directories and files without execute permission are passed over and the
      // search goes on. A usable file under a relative entry ends it with an error, even if a
      // later entry would match.
      if (notExecutable(candidate) == 0) {
        // A program from the working directory would run whatever lies there.
        if (candidate[0] != '/')
          return errs::Fail(errs::Plain(quoted + "cannot run executable found relative to current directory"));
        return candidate;
      }
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  }
  return errs::Fail(errs::Plain(quoted + "executable file not found in $PATH"));
}

// Expects at least one word, since words[0] is read at once; runUpdate skips empty lists before
// calling.
errs::Err runCommand(const std::vector<std::string>& words, std::string_view pathEnv) {
  auto path = lookPath(words[0], pathEnv);
  if (!path) return path.error();
  std::vector<char*> argv;
  // The pointers borrow the strings in words, which must stay alive and unchanged through the
  // spawn. argv[0] keeps the name as written, and the resolved path is passed separately.
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Null file actions and attributes leave the child on this process's standard streams.
  // posix_spawn returns its error number instead of setting errno, hence rc.
  if (int rc = ::posix_spawn(&pid, path->c_str(), nullptr, nullptr, argv.data(), environ); rc != 0) {
    return fileutil::SysErr("fork/exec", *path, rc);
  }
  int status = 0;
  // A signal may interrupt the wait, and giving up then would leave the child running while the
  // next command starts.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fileutil::SysErr("wait", "", errno);
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return nullptr;
    return errs::Plain("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return errs::Plain(std::string("signal: ") + ::strsignal(WTERMSIG(status)));
  return errs::Plain("wait status " + std::to_string(status));
}

void runUpdate(std::ostream& err, const UpdateCommand& cmd, std::string_view pathEnv) {
  for (const auto& words : cmd.Commands) {
    if (words.empty()) continue;
    // Buffered text must go out before the child writes to the same terminal, or the two would
    // appear out of order.
    std::cout.flush();
    err.flush();
    if (auto e = runCommand(words, pathEnv)) {
      err << "Update failed: " << text::TerminalText(e->text()) << "\n";
      err.flush();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// The check.

bool isTerminal(int fd) {
  // Judged by file type: a character device passes, while a pipe, a regular file or a closed
  // descriptor does not.
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

bool shouldSkip(bool jsonOutput, std::string_view version, const Runtime& rt) {
  // Any non-empty value of the two variables counts, "0" and "false" included. An empty normalized
  // version covers development builds and version strings that cannot be ordered.
  return jsonOutput || !rt.env.Get("VELMORA_NO_UPDATE_CHECK").empty() || !rt.env.Get("CI").empty() ||
         normalizeVersion(version).empty() || !rt.stdinTerminal || !rt.stderrTerminal;
}

void maybePrompt(std::string_view apiURL, std::string_view version, bool jsonOutput, const Runtime& rt) {
  // Tested first, so a skipped run neither looks for the executable nor touches the cache file or
  // the network.
  if (shouldSkip(jsonOutput, version, rt)) return;
  const InstallInfo install = detectInstall(rt.env, rt.exe ? rt.exe(rt.env) : ExePaths{});
  const Time now = rt.now;
  const http::Context ctx = http::Context().WithTimeout(kPolicyTimeout);
  auto current = currentPolicy(apiURL, version, install.method, now, rt.env, ctx, rt.transport);
  if (!current) return;
  const Policy& p = current->policy;
  // The service's flag is not enough: LatestVersion must also rank above the running version, and
  // a malformed one never does. The interval is looked at last.
  if (!p.UpdateAvailable || !versionLess(version, p.LatestVersion) || !shouldPrompt(p, current->cache, now)) return;

  const UpdateCommand cmd = CommandForInstall(install.method, install.packageManager);
  printUpdatePrompt(*rt.err, version, p, cmd);
  // Counted as prompted whatever the answer.
  current->cache.LastPromptedAt = now;
  (void)saveCache(rt.env, current->cache);
  // The question comes after the save, so interrupting the program at this point still counts as a
  // prompt.
  if (cmd.Runnable() && confirmUpdate(*rt.err, rt.stdinFd)) runUpdate(*rt.err, cmd, rt.env.Get("PATH"));
}

void MaybePrompt(const env::Env& env, std::string_view apiURL, std::string_view buildVersion, bool jsonOutput) {
  try {
    Runtime rt;
    rt.env = env;
    rt.now = Now();
    rt.stdinTerminal = isTerminal(STDIN_FILENO);
    rt.stderrTerminal = isTerminal(STDERR_FILENO);
    rt.stdinFd = STDIN_FILENO;
    rt.err = &std::cerr;
    rt.exe = executablePaths;
    // The command's own output should be on screen before the prompt appears on standard error.
    std::cout.flush();
    maybePrompt(apiURL, buildVersion, jsonOutput, rt);
  } catch (...) {
    // Nothing here may change how the command ends.
  }
}

}  // namespace velmora::update
