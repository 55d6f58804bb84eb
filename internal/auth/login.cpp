/*
 * Signs the user in through a browser, using an authorization code with PKCE. Run settles the
 * redirect address, starts the local listener, builds the authorize URL, puts it in a private
 * page, opens that page, waits for the code, exchanges it and saves the tokens. The listener must
 * come before the URL, because a fallback port changes the redirect URI, and the authorize and
 * token requests have to carry the same one. The page owns a temporary directory that lasts until
 * Run returns or an ending signal arrives.
 */
#include "internal/auth/login.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

#include "internal/auth/credentials.hpp"
#include "internal/auth/pkce.hpp"
#include "internal/http/url.hpp"
#include "internal/signals/signals.hpp"
#include "internal/text/terminal.hpp"

extern char** environ;

namespace velmora::auth {

namespace {

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// Takes the code as an argument because the posix_spawn calls return their error number, while the
// other callers pass errno.
errs::Err osError(const std::string& op, int code) { return errs::Plain(op + ": " + std::strerror(code)); }

// The command passes $TMPDIR from its environment when it is set.
std::string systemTempDir() { return "/tmp"; }

// A single write may accept only part of the data, so the view shrinks by what was taken until
// nothing is left. An interrupted call is repeated, and empty data succeeds without a write.
errs::Err writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

}  // namespace

OAuthFlow NewOAuthFlow(config::Config cfg, std::ostream& out) {
  OAuthFlow f;
  f.Config = std::move(cfg);
  f.HTTPClient = std::make_shared<http::Client>(TokenClientOptions());
  // Only the address is kept, so the stream must outlive the flow.
  f.Out = &out;
  f.OpenBrowser = openBrowser;
  return f;
}

// A flag records the choice, not the value, so an explicit port 0 reaches withRedirectPort and is
// rejected there. Choosing a port also rules out the fallback ports in Run.
OAuthFlow WithPort(OAuthFlow flow, int64_t port) {
  flow.Port = port;
  flow.portSet_ = true;
  return flow;
}

// Returns as soon as the opener has started and does not wait for it, so a null result says
// nothing about whether a browser appeared.
errs::Err openBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return osError("exec " + std::string(kOpener), rc);
  // The opener may outlive us (or start the browser in its place): it must
  // not hold our output pipe open, nor any descriptor of ours.
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string prog = kOpener;
  // The URL travels as one argument with no shell between, so characters such as an ampersand need
  // no quoting.
  char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, kOpener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return osError("exec: \"" + prog + "\"", rc);
  return nullptr;
}

errs::Result<std::string> withRedirectPort(const std::string& redirectURI, int64_t port) {
  if (port < 1 || port > 65535) return errs::Fail(errs::New(errs::KindUserInput, "Port must be between 1 and 65535."));
  auto u = parseLoopbackRedirectURI(redirectURI);
  if (!u) return errs::Fail(u.error());
  u->Host = u->Hostname() + ":" + std::to_string(port);
  return u->String();
}

// Gives the path the listener should answer on, with a default for a URI that does not parse or
// has no path.
std::string callbackPath(const OAuthConfig& oc) {
  auto u = parseLoopbackRedirectURI(oc.RedirectURI);
  if (u && !u->Path.empty()) return u->Path;
  return "/callback";
}

errs::Result<std::string> buildAuthorizeURL(const std::string& redirectURI, const std::string& verifier,
                                            const std::string& challenge, const std::string& state,
                                            const OAuthConfig& oc) {
  // The verifier is only checked for presence and never enters the URL, which carries its
  // challenge; exchangeCode sends the verifier itself later.
  if (verifier.empty()) return errs::Fail(errs::New(errs::KindGeneric, "Missing PKCE verifier."));
  auto u = http::Parse(oc.AuthorizationURL);
  if (!u) return errs::Fail(errs::Wrap(errs::KindAPI, "Invalid authorization URL.", u.error()));
  // Starts from the query the configured URL already has, so parameters placed there are kept.
  http::Values q = http::Query(*u);
  q.Set("response_type", "code");
  q.Set("client_id", oc.ClientID);
  q.Set("redirect_uri", redirectURI);
  q.Set("code_challenge", challenge);
  q.Set("code_challenge_method", "S256");
  q.Set("state", state);
  if (!oc.Scopes.empty()) {
    std::string scope;
    // Scopes are joined by single spaces: openid and email give "openid email".
    for (const auto& s : oc.Scopes) scope += (scope.empty() ? "" : " ") + s;
    q.Set("scope", scope);
  }
  for (const auto& [name, value] : oc.ExtraParams) {
    // An entry with an empty name or an empty value is skipped, not sent as a blank parameter.
    if (!name.empty() && !value.empty()) q.Set(name, value);
  }
  u->RawQuery = q.Encode();
  return u->String();
}

// The page's paths, fixed while the guard lives, where a signal handler can
// read them.
struct SignInPage::Files {
  std::string dir;
  std::string file;
  // Declared last and so destroyed first: the handler is withdrawn before the strings it reads are
  // freed.
  std::optional<signals::OnEndingSignal> onSignal;
};

namespace {

// Async-signal-safe: two system calls on paths made beforehand.
void removePageOnSignal(void* arg) {
  // The file goes first, as rmdir takes only an empty directory. Results are ignored, since the
  // signal may come before either exists.
  const auto* f = static_cast<const SignInPage::Files*>(arg);
  ::unlink(f->file.c_str());
  ::rmdir(f->dir.c_str());
}

}  // namespace

SignInPage::SignInPage() = default;
// A move hands over the pointer and leaves Files where it is, so the address held by the signal
// guard stays valid.
SignInPage::SignInPage(SignInPage&& o) noexcept = default;

SignInPage& SignInPage::operator=(SignInPage&& o) noexcept {
  // The page held so far is removed first, or its directory would be left behind. Without the self
  // check, that removal would destroy the very page being assigned.
  if (this != &o) {
    Cleanup();
    files_ = std::move(o.files_);
    fileURL_ = std::move(o.fileURL_);
  }
  return *this;
}

SignInPage::~SignInPage() { Cleanup(); }

const std::string& SignInPage::Dir() const {
  // The result is a reference, so an empty page needs a string that outlives the call.
  static const std::string none;
  return files_ ? files_->dir : none;
}

// Can be called repeatedly: after the first call there is nothing left to remove. Removal errors
// are dropped, as the destructor has nobody to report them to.
void SignInPage::Cleanup() {
  if (!files_) return;
  std::error_code ec;
  std::filesystem::remove_all(files_->dir, ec);  // does not follow links
  // Only now: a signal during the removal still finishes it.
  files_.reset();
}

// The URL is escaped once and used inside two quoted attributes, where a raw quote or ampersand
// would break the markup. The refresh moves on at once, and the link serves a browser that does
// not follow it.
std::string signInPageHTML(const std::string& authorizeURL) {
  const std::string url = htmlEscape(authorizeURL);
  return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + url + "\">\n"
         "<title>Velmora sign-in</title>\n</head>\n<body>\n"
         "<p><a href=\"" + url + "\" rel=\"noreferrer\">Continue to Velmora sign-in</a></p>\n"
         "</body>\n</html>\n";
}

// Handing the opener a file keeps the authorize URL, with its state, off the command line that
// other local users may be able to list. The caller must hold the returned page for as long as the
// browser may need to read it.
errs::Result<SignInPage> browserAuthPage(const std::string& authorizeURL, const std::string& parentDir) {
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::absolute(parentDir.empty() ? systemTempDir() : parentDir, ec);
  if (ec) return errs::Fail(errs::Plain("resolve temporary directory: " + ec.message()));

  // The directory gets a fresh random name, as mkdtemp would give it, but
  // the name is known before the directory exists: the guard that removes it
  // is in place first, so no moment is left at which a signal could leave
  // it behind.
  auto files = std::make_unique<SignInPage::Files>();
  // Ten attempts at most, and only while the name is already taken; another mkdir error ends the
  // loop at once.
  for (int attempt = 0;; ++attempt) {
    auto name = randomURLToken(9);
    if (!name) return errs::Fail(name.error());
    files->dir = (parent / ("velmora-auth-" + *name)).string();
    files->file = files->dir + "/sign-in.html";
    files->onSignal.emplace(removePageOnSignal, files.get());
    if (::mkdir(files->dir.c_str(), 0700) == 0) break;
    // Saved first, because withdrawing the guard may change errno.
    const int e = errno;
    // An existing directory of this name is not ours to remove, and the next round rewrites the
    // strings that the handler reads.
    files->onSignal.reset();
    if (e != EEXIST || attempt == 9) return errs::Fail(osError("mkdir " + files->dir, e));
  }
  SignInPage page;  // removes the directory on every failure below
  page.files_ = std::move(files);

  const std::string& file = page.files_->file;
  // O_EXCL makes the open fail if something already has this name, so the page is never written
  // into another file.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errs::Fail(osError("open " + file, errno));
  errs::Err err = writeAll(fd, signInPageHTML(authorizeURL));
  // The umask may have cut bits from the mode given to open; this sets it exactly.
  if (!err && ::fchmod(fd, 0600) != 0) err = osError("chmod " + file, errno);
  // The descriptor is closed even after a failed write, but the first error is the one reported.
  if (::close(fd) != 0 && !err) err = osError("close " + file, errno);
  if (err) return errs::Fail(err);

  http::URL u;
  u.Scheme = "file";
  u.Path = file;
  page.fileURL_ = u.String();
  return page;
}

// The redirect URI must equal the one in the authorize request, and the verifier must belong to
// the challenge sent there; the service compares both before it issues tokens.
errs::Result<TokenResponse> exchangeCode(const std::string& redirectURI, const std::string& code,
                                         const std::string& verifier, http::RoundTripper* transport,
                                         const OAuthConfig& oc) {
  http::Values form;
  form.Set("grant_type", "authorization_code");
  form.Set("client_id", oc.ClientID);
  form.Set("code", code);
  form.Set("redirect_uri", redirectURI);
  form.Set("code_verifier", verifier);
  return postTokenForm(oc.TokenURL, form, transport);
}

errs::Err OAuthFlow::Run() {
  auto say = [this](const std::string& line) {
    // A flow without an output stream runs silently.
    if (Out == nullptr) return;
    *Out << line << '\n';
    Out->flush();
    Out->clear();  // a failed print does not stop the login
  };

  auto oc = LoadOAuthConfig(Config);
  if (!oc) return oc.error();
  std::string redirectURI = oc->RedirectURI;
  if (portSet_) {
    auto withPort = withRedirectPort(redirectURI, Port);
    if (!withPort) return withPort.error();
    redirectURI = *withPort;
  }

  // Other ports are tried only when the user did not pick one. The result names the address in
  // use, which may differ from the one requested.
  auto listened = listenForOAuthCallback(redirectURI, !portSet_, FallbackPorts);
  if (!listened) {
    return errs::Wrap(errs::KindAuth, "Failed to start local auth callback at " + redirectURI + ".",
                      listened.error());
  }
  std::unique_ptr<Listener> listener = std::move(listened->listener);
  // From here on, the authorize URL, the callback path and the token exchange all read this one
  // value.
  oc->RedirectURI = listened->redirectURI;

  auto pkce = newPKCEPair();
  if (!pkce) return pkce.error();
  // Sent with the authorize URL and given to waitForCallback, which ties the answer to this
  // attempt.
  auto state = randomURLToken(32);
  if (!state) return state.error();
  auto authorizeURL = buildAuthorizeURL(oc->RedirectURI, pkce->verifier, pkce->challenge, *state, *oc);
  if (!authorizeURL) return authorizeURL.error();

  auto page = browserAuthPage(*authorizeURL, PageParentDir);
  if (!page) return errs::Wrap(errs::KindAuth, "Failed to prepare private browser sign-in page.", page.error());

  if (listened->fallbackUsed) say("Local callback port is busy; using " + text::TerminalText(oc->RedirectURI));
  say("Opening browser for authentication...");
  say("If browser does not open, open this file in your browser: " + text::TerminalText(page->FileURL()));
  // A failed launch does not end the login, since the line above already told the user which file
  // to open by hand.
  if (OpenBrowser) (void)OpenBrowser(page->FileURL());
  say("Waiting for approval...");

  auto code = waitForCallback(*listener, callbackPath(*oc), *state, CallbackWait);
  if (!code) return code.error();

  auto token = exchangeCode(oc->RedirectURI, *code, pkce->verifier, HTTPClient.get(), *oc);
  if (!token) return token.error();
  // Tokens that cannot be stored fail the login, so success is announced only once the file is in
  // place.
  if (auto err = Save(Config, credentialsFromToken("", *token))) return err;
  say("Successfully authenticated.");
  return nullptr;
}

}  // namespace velmora::auth
