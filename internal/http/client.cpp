// The libcurl-backed client. libcurl is opened with dlopen on the first
// exchange: linking it would load it and its TLS, compression and IDN
// libraries at every start, which costs commands that send nothing.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "internal/http/http.hpp"
#include "internal/http/url.hpp"
#include "internal/mem/huge_pages.hpp"
#include "internal/text/quote.hpp"
#include "internal/timeutil/timeutil.hpp"

namespace velmora::http {

// The libcurl functions in use, opened on first use. Not file-local: the
// client's Impl, a class of the header, holds a pointer to it.
struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

namespace {

struct Loaded {
  CurlApi api{};
  std::string error;  // empty when loaded
};

const Loaded& loadCurl() {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    // Lazy binding, as for a linked library: RTLD_NOW would resolve every
    // function of libcurl and its thirty-odd libraries up front, several
    // milliseconds on every request for functions it never calls.
    void* lib = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) {
      const char* e = dlerror();
      loaded.error = std::string("libcurl could not be loaded: ") + (e ? e : "unknown error");
      return;
    }
    bool missing = false;
    auto sym = [&](auto& fn, const char* name) {
      void* p = dlsym(lib, name);
      if (!p) missing = true;
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
    };
    CurlApi& a = loaded.api;
    sym(a.global_init, "curl_global_init");
    sym(a.easy_init, "curl_easy_init");
    sym(a.easy_setopt, "curl_easy_setopt");
    sym(a.easy_perform, "curl_easy_perform");
    sym(a.easy_getinfo, "curl_easy_getinfo");
    sym(a.easy_cleanup, "curl_easy_cleanup");
    sym(a.easy_reset, "curl_easy_reset");
    sym(a.easy_strerror, "curl_easy_strerror");
    sym(a.slist_append, "curl_slist_append");
    sym(a.slist_free_all, "curl_slist_free_all");
    if (missing) {
      loaded.error = "libcurl could not be loaded: a function is missing";
      return;
    }
    if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      loaded.error = "libcurl could not be initialised";
      return;
    }
  });
  return loaded;
}

// A hashed certificate directory lets OpenSSL load only the certificates a
// handshake needs instead of parsing the whole bundle on every new handle.
const char* hashedCertDir() {
  static const char* dir = [] () -> const char* {
    const char* path = "/etc/ssl/certs";
    DIR* d = opendir(path);
    if (!d) return nullptr;
    bool hashed = false;
    while (dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n.size() == 10 && n.substr(8) == ".0" &&
          std::all_of(n.begin(), n.begin() + 8, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        hashed = true;
        break;
      }
    }
    closedir(d);
    return hashed ? path : nullptr;
  }();
  return dir;
}

// Where certificates are trusted from. SSL_CERT_FILE (a bundle) and
// SSL_CERT_DIR (hashed directories, colon-separated) each replace their own
// default, as for other programs on Linux. Without them the system's hashed
// directory is enough: it holds the whole bundle.
void setTrustStore(const CurlApi& c, CURL* h, const env::Env& env) {
  const std::string file = env.Get("SSL_CERT_FILE");
  const std::string dirs = env.Get("SSL_CERT_DIR");
  const char* systemDir = hashedCertDir();
  if (!file.empty()) {
    c.easy_setopt(h, CURLOPT_CAINFO, file.c_str());
  } else if (dirs.empty() && systemDir) {
    c.easy_setopt(h, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  }
  if (!dirs.empty()) {
    c.easy_setopt(h, CURLOPT_CAPATH, dirs.c_str());
  } else if (systemDir) {
    c.easy_setopt(h, CURLOPT_CAPATH, systemDir);
  }
}

struct Transfer {
  const Context* ctx = nullptr;
  BodyFollower* follower = nullptr;
  bool following = false;  // follower is being told of the body
  bool followTried = false;
  bool sized = false;  // the body's room is its announced length
  int64_t cap = 0;
  bool too_large = false;
  int status = 0;
  std::string status_text;
  Headers headers;
  bool headers_done = false;
  std::string body;
  bool ownGzip = false;  // libcurl decodes a gzip body for us
  // Streamed upload.
  BodyReader* stream = nullptr;
  int64_t expected = -1;
  int64_t sent = 0;
  errs::Err read_error;
  bool short_body = false;
  // What a callback threw (no memory, say): it ends the transfer, and is
  // its error.
  std::exception_ptr thrown;
};

// No exception may cross libcurl's frames: what F throws is kept in the
// transfer, and the transfer stops (abort: the value that stops it).
template <auto F, std::size_t abort>
std::size_t guarded(char* data, std::size_t size, std::size_t n, void* userdata) noexcept {
  try {
    return F(data, size, n, userdata);
  } catch (...) {
    static_cast<Transfer*>(userdata)->thrown = std::current_exception();
    return abort;
  }
}

size_t onHeader(char* data, size_t size, size_t n, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: after a 1xx the final response starts over.
    t->headers = Headers();
    t->headers_done = false;
    size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    std::string_view code = rest.substr(0, rest.find(' '));
    std::string_view reason = code.size() < rest.size() ? rest.substr(code.size() + 1) : std::string_view{};
    while (reason.starts_with(' ')) reason.remove_prefix(1);
    while (reason.ends_with(' ')) reason.remove_suffix(1);
    t->status = 0;
    for (char c : code) {
      if (c < '0' || c > '9') break;
      t->status = t->status * 10 + (c - '0');
    }
    t->status_text = std::string(code) + " " + std::string(reason.empty() ? StatusText(t->status) : reason);
    return len;
  }
  if (line.empty()) {
    if (t->status >= 200) t->headers_done = true;
    return len;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->headers.Add(std::string(name), std::string(value));
  return len;
}

// Room for the announced body up front, so a large reply is not copied over
// and over (and held twice) while it grows. A gzip body is decoded as it
// arrives and JSON shrinks several times under gzip, so room for eight times
// the encoded length is made; only the part written to takes memory.
// Bounded, as the length is the server's word.
void reserveBody(Transfer* t) {
  constexpr int64_t kMaxReserve = int64_t{1} << 30;
  std::string announced = t->headers.Get("Content-Length");
  int64_t want = 0;
  auto [end, ec] = std::from_chars(announced.data(), announced.data() + announced.size(), want);
  if (ec != std::errc() || end != announced.data() + announced.size() || want <= 0) return;
  if (t->ownGzip && EqualFold(t->headers.Get("Content-Encoding"), "gzip")) {
    want = want > kMaxReserve / 8 ? kMaxReserve : want * 8;
  } else {
    t->sized = true;
  }
  want = std::min(want, t->cap > 0 ? t->cap : kMaxReserve);
  t->body.reserve(static_cast<size_t>(std::min(want, kMaxReserve)));
  mem::AdviseHugePages(t->body.data(), t->body.capacity());
}

// A successful body is followed from its start when it is announced long
// enough, or once it has grown that long (gzip decoded as it arrives,
// chunked); its room then holds all a reply may hold, so that it stays put:
// the announced length, or the cap, of which only the part written to takes
// memory. Without a cap a body of unknown length is not followed.
void maybeFollow(Transfer* t, std::size_t more) {
  if (t->status / 100 != 2) {
    t->followTried = true;
    return;
  }
  const std::size_t least = std::max<std::size_t>(t->follower->minimum(), sizeof(std::string));
  if ((t->sized ? t->body.capacity() : t->body.size() + more) < least) return;
  t->followTried = true;
  if (!t->sized) {
    if (t->cap <= 0) return;
    t->body.reserve(static_cast<std::size_t>(t->cap));
    mem::AdviseHugePages(t->body.data(), t->body.capacity());
  }
  if (t->body.size() + more > t->body.capacity()) return;
  t->follower->start(t->body.data(), t->body.capacity());
  t->following = true;
}

size_t onWrite(char* data, size_t size, size_t n, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  size_t len = size * n;
  if (t->cap > 0 && static_cast<int64_t>(t->body.size() + len) > t->cap) {
    t->too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  if (t->body.empty()) reserveBody(t);
  if (t->follower && !t->followTried) maybeFollow(t, len);
  if (t->following && t->body.size() + len > t->body.capacity()) {
    // The body would move: its follower lets go first.
    t->follower->stop(false);
    t->following = false;
  }
  t->body.append(data, len);
  if (t->following) t->follower->grew(t->body.size());
  return len;
}

int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(userdata);
  return t->ctx->Done() ? 1 : 0;
}

size_t onRead(char* buf, size_t size, size_t n, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  size_t want = size * n;
  if (t->expected >= 0) {
    int64_t left = t->expected - t->sent;
    if (left <= 0) return 0;
    want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(want)));
  }
  auto got = t->stream->Read(buf, want);
  if (!got) {
    t->read_error = got.error();
    return CURL_READFUNC_ABORT;
  }
  if (*got == 0 && t->expected >= 0 && t->sent < t->expected) {
    // Sending fewer bytes than announced would leave the server waiting.
    t->short_body = true;
    return CURL_READFUNC_ABORT;
  }
  t->sent += static_cast<int64_t>(*got);
  return *got;
}

// Sockets must not leak into child processes (the browser, update commands).
curl_socket_t onOpenSocket(void*, curlsocktype, curl_sockaddr* addr) {
  int fd = socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request of a possibly redirected exchange.
struct Hop {
  std::string method;
  URL url;
  Headers headers;
  const std::string* body = nullptr;  // null: no in-memory body
  BodyReader* stream = nullptr;
  int64_t content_length = -1;
  BodyFollower* follower = nullptr;
};

struct Deadline {
  std::optional<Context::Clock::time_point> at;
  bool from_client = false;  // the client's own time-out, not the context's
};

// The state of one hop's exchange, shared by the steps that set it up, run it
// and read its outcome.
struct Exchange {
  const Hop& hop;
  const std::string& op;  // the caller's method, as errors name it
  const Deadline& dl;
  const Context& ctx;
  const ClientOptions& opts;
  std::string url;       // as sent: without its fragment
  std::string proxy;     // "" for none
  bool ownGzip = false;  // Accept-Encoding is ours, so the body arrives decoded
  Transfer t;
  char errbuf[CURL_ERROR_SIZE] = {0};

  Exchange(const Hop& h, const std::string& method, const Deadline& d, const Context& c, const ClientOptions& o)
      : hop(h), op(method), dl(d), ctx(c), opts(o) {
    URL wire = hop.url;
    wire.Fragment.clear();
    wire.RawFragment.clear();
    url = wire.String();
    t.ctx = &ctx;
    t.cap = opts.max_response_bytes;
    t.follower = h.follower;
  }

  std::unexpected<errs::Err> fail(FailureKind kind, std::string detail, errs::Err cause = nullptr) const {
    return errs::Fail(std::make_shared<TransportError>(kind, op, url, std::move(detail), std::move(cause)));
  }
  std::string timeoutDetail(bool readingBody) const {
    if (!dl.from_client) return ErrDeadlineExceeded()->text();
    return std::string("context deadline exceeded ") +
           (readingBody ? "(Client.Timeout or context cancellation while reading body)"
                        : "(Client.Timeout exceeded while awaiting headers)");
  }
  errs::Err timeoutCause() const { return dl.from_client ? nullptr : ErrDeadlineExceeded(); }
  // "host:port" as dial errors name it.
  std::string hostPort() const {
    std::string host = hop.url.Hostname();
    std::string port = hop.url.Port();
    if (port.empty()) port = hop.url.Scheme == "https" ? "443" : "80";
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
  }
  // What arrived, with bodyError set when the body broke off.
  Response response(errs::Err bodyError) {
    Response r;
    r.status = t.status;
    r.status_text = t.status_text;
    r.headers = std::move(t.headers);
    r.body = std::move(t.body);
    r.url = url;
    r.body_error = std::move(bodyError);
    if (ownGzip && EqualFold(r.headers.Get("Content-Encoding"), "gzip")) {
      // The body was decoded; these described the encoded form.
      r.headers.Del("Content-Encoding");
      r.headers.Del("Content-Length");
    }
    return r;
  }
};

// Milliseconds left for the hop (0: no limit), or why it cannot start.
errs::Result<long> timeLeft(const Exchange& x) {
  if (auto err = x.ctx.Err(); err == ErrCanceled()) return x.fail(FailureKind::Canceled, err->text(), err);
  if (!x.dl.at) return 0L;
  const auto rest = timeutil::Sub(*x.dl.at, Context::Clock::now());
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(rest).count();
  if (left <= 0) return x.fail(FailureKind::Timeout, x.timeoutDetail(false), x.timeoutCause());
  return static_cast<long>(left);
}

// Exactly the caller's headers: empty lines for libcurl's own defaults
// remove them, and "Name;" sends a header with an empty value.
curl_slist* headerList(const CurlApi& c, const Headers& headers) {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) { list = c.slist_append(list, line.c_str()); };
  for (const auto& hd : headers) append(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value);
  if (!headers.Has("Accept")) append("Accept:");
  if (!headers.Has("Expect")) append("Expect:");
  if (!headers.Has("Content-Type")) append("Content-Type:");
  return list;
}

// Connection, security and callback settings of the handle; false when
// libcurl cannot restrict the protocols.
bool configure(const CurlApi& c, CURL* h, Exchange& x, long timeoutMs) {
  c.easy_setopt(h, CURLOPT_URL, x.url.c_str());
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, x.errbuf);
  // Only http and https, also for anything libcurl might follow itself. A
  // libcurl too old for this option refuses to send at all.
  if (c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
      c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK) {
    return false;
  }
  // Redirects are followed here, above libcurl, so that each hop is checked.
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  if (timeoutMs > 0) c.easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(timeoutMs, 1L));
  c.easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);

  x.proxy = ProxyFor(x.hop.url.Scheme, x.hop.url.Hostname(), x.hop.url.Port(), *x.opts.env);
  // An explicit proxy setting ("" for none) keeps libcurl from reading the
  // environment itself; loopback is excluded again in case a proxy is set.
  c.easy_setopt(h, CURLOPT_PROXY, x.proxy.c_str());
  c.easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");

  x.ownGzip = !x.hop.headers.Has("Accept-Encoding");
  if (x.ownGzip) c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  x.t.ownGzip = x.ownGzip;
  setTrustStore(c, h, *x.opts.env);
  c.easy_setopt(h, CURLOPT_HEADERFUNCTION, guarded<onHeader, 0>);
  c.easy_setopt(h, CURLOPT_HEADERDATA, &x.t);
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, guarded<onWrite, 0>);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &x.t);
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  c.easy_setopt(h, CURLOPT_XFERINFODATA, &x.t);
  if (x.opts.max_response_bytes > 0) {
    c.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(x.opts.max_response_bytes));
  }
  return true;
}

// The method and what goes with it: a streamed body, an in-memory one, or none.
void setMethodAndBody(const CurlApi& c, CURL* h, Exchange& x) {
  const Hop& hop = x.hop;
  const std::string& m = hop.method;
  bool bodyMethod = m == "POST" || m == "PUT" || m == "PATCH";
  if (hop.stream) {
    x.t.stream = hop.stream;
    x.t.expected = hop.content_length;
    c.easy_setopt(h, CURLOPT_UPLOAD, 1L);
    c.easy_setopt(h, CURLOPT_READFUNCTION, guarded<onRead, CURL_READFUNC_ABORT>);
    c.easy_setopt(h, CURLOPT_READDATA, &x.t);
    if (hop.content_length >= 0) {
      c.easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(hop.content_length));
    }
    if (m != "PUT") c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (hop.body && (bodyMethod || !hop.body->empty())) {
    c.easy_setopt(h, CURLOPT_POST, 1L);
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    c.easy_setopt(h, CURLOPT_POSTFIELDS, hop.body->data());
    if (m != "POST") c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m == "HEAD") {
    c.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (m != "GET") c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
}

// A transfer that ran to its end: the response, unless the upload stream
// did not end where its length said.
errs::Result<Response> completed(Exchange& x) {
  if (x.hop.stream && x.t.expected >= 0) {
    char extra;
    auto more = x.hop.stream->Read(&extra, 1);
    if (more && *more > 0) {
      return x.fail(FailureKind::BodyLength, "http: ContentLength=" + std::to_string(x.t.expected) +
                                                 " with Body length " + std::to_string(x.t.sent + 1));
    }
  }
  return x.response(nullptr);
}

// A transfer ended by the context or by the time-out. Once the headers have
// arrived the caller gets the response with the body error set.
errs::Result<Response> interrupted(Exchange& x, CURLcode rc) {
  errs::Err ctxErr = x.ctx.Err();
  bool timedOut = rc == CURLE_OPERATION_TIMEDOUT || ctxErr == ErrDeadlineExceeded();
  if (ctxErr == ErrCanceled() && !timedOut) {
    if (x.t.headers_done) return x.response(ctxErr);
    return x.fail(FailureKind::Canceled, ctxErr->text(), ctxErr);
  }
  if (x.t.headers_done) {
    return x.response(std::make_shared<TransportError>(FailureKind::Timeout, x.op, x.url, x.timeoutDetail(true),
                                                       x.timeoutCause()));
  }
  return x.fail(FailureKind::Timeout, x.timeoutDetail(false), x.timeoutCause());
}

// A transfer that failed before any response, in the words of the
// platform's usual client.
std::unexpected<errs::Err> failedBeforeResponse(const Exchange& x, CURLcode rc, const std::string& curlText,
                                                long osErrno) {
  const URL& u = x.hop.url;
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return x.fail(FailureKind::UnsupportedScheme, "unsupported protocol scheme " + text::Quote(u.Scheme));
    case CURLE_COULDNT_RESOLVE_HOST:
      return x.fail(FailureKind::Resolve, "dial tcp: lookup " + u.Hostname() + ": no such host");
    case CURLE_COULDNT_RESOLVE_PROXY:
      return x.fail(FailureKind::Resolve, "proxyconnect tcp: " + curlText);
    case CURLE_COULDNT_CONNECT: {
      std::string why = osErrno ? lowerFirst(std::strerror(static_cast<int>(osErrno))) : curlText;
      if (!x.proxy.empty()) return x.fail(FailureKind::Connect, "proxyconnect tcp: " + why);
      return x.fail(FailureKind::Connect, "dial tcp " + x.hostPort() + ": connect: " + why);
    }
    case CURLE_GOT_NOTHING:
      return x.fail(FailureKind::Connect, "EOF");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: {
      std::string why = osErrno ? lowerFirst(std::strerror(static_cast<int>(osErrno))) : "EOF";
      return x.fail(FailureKind::Connect, why == "EOF" ? why : "read tcp " + x.hostPort() + ": " + why);
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return x.fail(FailureKind::TLS, "tls: " + curlText);
    case CURLE_URL_MALFORMAT:
      return x.fail(FailureKind::InvalidRequest, curlText);
    default:
      return x.fail(FailureKind::Other, curlText);
  }
}

// The outcome of a finished transfer.
errs::Result<Response> outcome(Exchange& x, CURLcode rc, const std::string& curlText, long osErrno) {
  const Transfer& t = x.t;
  if (t.thrown) return x.fail(FailureKind::Other, "http: " + errs::ExceptionText(t.thrown));
  if (t.read_error) return x.fail(FailureKind::Other, t.read_error->text(), t.read_error);
  if (t.short_body) {
    return x.fail(FailureKind::BodyLength, "http: ContentLength=" + std::to_string(t.expected) +
                                               " with Body length " + std::to_string(t.sent));
  }
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return x.fail(FailureKind::ResponseTooLarge, TooLargeDetail(x.opts.max_response_bytes));
  }
  if (rc == CURLE_OK) return completed(x);
  if (rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_OPERATION_TIMEDOUT) return interrupted(x, rc);
  // The reply broke off after its headers: the caller gets what arrived.
  if (t.headers_done) return x.response(errs::Plain(rc == CURLE_PARTIAL_FILE ? "unexpected EOF" : curlText));
  return failedBeforeResponse(x, rc, curlText, osErrno);
}

}  // namespace

struct Client::Impl {
  std::mutex mu;
  // Guarded by mu, as the idle handles are: the library's functions, kept for
  // release and the destructor. An exchange uses those it is handed instead.
  const CurlApi* api = nullptr;
  std::vector<CURL*> idle;

  ~Impl() {
    for (CURL* h : idle) api->easy_cleanup(h);
  }

  CURL* acquire(const CurlApi& loaded) {
    {
      std::lock_guard lock(mu);
      api = &loaded;
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return loaded.easy_init();
  }

  void release(CURL* h) {
    std::lock_guard lock(mu);
    // A few idle handles keep their connections; more would only hold sockets.
    if (idle.size() < 4) {
      idle.push_back(h);
    } else {
      api->easy_cleanup(h);
    }
  }

  errs::Result<Response> perform(const CurlApi& c, CURL* h, Exchange& x);
};

// One hop on the handle: set up, run, and read the outcome.
errs::Result<Response> Client::Impl::perform(const CurlApi& c, CURL* h, Exchange& x) {
  auto timeoutMs = timeLeft(x);
  if (!timeoutMs) return errs::Fail(timeoutMs.error());

  c.easy_reset(h);
  if (!configure(c, h, x, *timeoutMs)) {
    return x.fail(FailureKind::Unavailable, "libcurl does not support restricting protocols");
  }
  curl_slist* list = headerList(c, x.hop.headers);
  c.easy_setopt(h, CURLOPT_HTTPHEADER, list);
  setMethodAndBody(c, h, x);

  // libcurl sends a request again on a new connection when a reused one
  // turns out to be closed. Only requests that may safely arrive twice take
  // that chance (the methods that change nothing, or a change carrying an
  // idempotency key); any other change gets a connection of its own.
  const std::string& m = x.hop.method;
  const bool replayable = m == "GET" || m == "HEAD" || m == "OPTIONS" || m == "TRACE" ||
                          x.hop.headers.Has("Idempotency-Key") || x.hop.headers.Has("X-Idempotency-Key");
  if (!replayable) c.easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);

  CURLcode rc = c.easy_perform(h);
  if (x.t.following) {
    x.t.follower->stop(rc == CURLE_OK && !x.t.too_large);
    x.t.following = false;
  }
  long osErrno = 0;
  c.easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
  // The handle keeps pointers to this call's buffers; clear them now.
  c.easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  c.slist_free_all(list);

  return outcome(x, rc, x.errbuf[0] ? x.errbuf : c.easy_strerror(rc), osErrno);
}

Client::Client(ClientOptions opts) : opts_(std::move(opts)), impl_(std::make_unique<Impl>()) {
  if (!opts_.env) opts_.env = env::Env::Process();
}

Client::~Client() = default;

errs::Result<Response> Client::RoundTrip(const Request& req, const Context& ctx) {
  if (auto err = ValidateRequest(req)) return errs::Fail(err);
  auto first = Parse(req.url);  // checked above
  auto fail = [&](FailureKind kind, const URL& at, std::string detail) {
    return errs::Fail(std::make_shared<TransportError>(kind, req.method, at.String(), std::move(detail)));
  };

  const Loaded& loaded = loadCurl();
  if (!loaded.error.empty()) return fail(FailureKind::Unavailable, *first, loaded.error);

  Deadline dl;
  dl.at = ctx.Deadline();
  if (opts_.timeout.count() > 0) {
    auto own = timeutil::Add(Context::Clock::now(), opts_.timeout);
    if (!dl.at || own < *dl.at) {
      dl.at = own;
      dl.from_client = true;
    }
  }

  CURL* handle = impl_->acquire(loaded.api);
  if (!handle) return fail(FailureKind::Unavailable, *first, "libcurl could not make a handle");
  struct Releaser {
    Impl* impl;
    CURL* h;
    ~Releaser() { impl->release(h); }
  } releaser{impl_.get(), handle};

  const std::string origin = Origin(*first);
  Hop hop;
  hop.method = req.method;
  hop.url = *first;
  hop.headers = req.headers;
  hop.body = req.stream ? nullptr : &req.body;
  hop.stream = req.stream.get();
  hop.content_length = req.content_length;
  hop.follower = req.follower;

  for (int redirects = 0;;) {
    Exchange x(hop, req.method, dl, ctx, opts_);
    auto res = impl_->perform(loaded.api, handle, x);
    if (!res || !opts_.follow_redirects || !isRedirect(res->status)) return res;
    std::string location = res->headers.Get("Location");
    if (location.empty()) return res;

    std::string method = hop.method;
    bool keepBody = res->status == 307 || res->status == 308;
    if (keepBody) {
      // A stream has been consumed and cannot be sent again.
      if (hop.stream) return res;
    } else if (method != "GET" && method != "HEAD") {
      method = "GET";
    }
    auto next = hop.url.Parse(location);
    if (!next) {
      auto ue = errs::As<URLError>(next.error());
      return fail(FailureKind::RedirectRefused, hop.url,
                  "failed to parse Location header " + text::Quote(location) + ": " +
                      (ue ? ue->Detail : next.error()->text()));
    }
    if (++redirects > opts_.max_redirects) {
      return fail(FailureKind::TooManyRedirects, *next, "stopped after " + std::to_string(opts_.max_redirects) +
                                                          " redirects");
    }
    if (auto refusal = CheckRedirect(hop.url, *next)) return fail(refusal->kind, *next, refusal->detail);

    Hop following;
    following.method = method;
    following.url = *next;
    following.headers = req.headers;
    following.follower = req.follower;
    if (Origin(*next) != origin) {
      // Credentials are for the origin they were given for.
      for (const char* name : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) {
        following.headers.Del(name);
      }
    }
    if (keepBody) {
      following.body = &req.body;
    } else {
      following.body = nullptr;
    }
    hop = std::move(following);
  }
}

}  // namespace velmora::http
