/*
 * Drives the HTTP client over loopback sockets against fake services and compares both sides of
 * each exchange. A test registers routes on a fake, builds a request, passes it to RoundTrip, then
 * reads the returned response or TransportError along with the requests the fake recorded. That
 * journal keeps arrival order and grows until it is cleared, so the indexes and counts in the
 * assertions depend on which exchanges ran before them. Clients are built with an explicit
 * environment, which keeps the machine's own proxy settings out of the results. Redirect checks,
 * proxy choice and the header list are also tested directly, without a server.
 */
#include "internal/http/http.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "internal/http/url.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/process.hpp"

namespace velmora::http {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeService;
using testsupport::RawRecorder;
using testsupport::RecordedRequest;
using testsupport::Reply;
using testsupport::WriteFile;

using SteadyClock = std::chrono::steady_clock;

// Sets only the URL, so the method stays "GET" and there is no body, stream or follower. Tests
// that need another method start from this and change the field.
Request Get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

// Gives null both for a response and for an error of another type, so one null check in a test
// covers both. The shared pointer is returned by value, which lets callers pass a temporary result
// and still read the error afterwards.
std::shared_ptr<TransportError> transportError(const errs::Result<Response>& res) {
  if (res.has_value()) return nullptr;
  return errs::As<TransportError>(res.error());
}

// Sorted so that a comparison states which headers were sent without depending on the order in
// which they arrived.
std::vector<std::string> headerNames(const RecordedRequest& r) {
  std::vector<std::string> names;
  for (const auto& [k, v] : r.headers) names.push_back(k);
  std::sort(names.begin(), names.end());
  return names;
}

// No environment proxy can interfere with these tests.
ClientOptions noProxyEnv(ClientOptions o = {}) {
  // An empty environment is still a set optional. Left unset, the client would read the process
  // environment instead.
  o.env = env::Env{};
  return o;
}

// Sends four requests one after another and inspects them together, so reqs[0] to reqs[3] are the
// POST with a body, the empty POST, the DELETE and the PATCH.
TEST(HttpClient, SendsExactlyTheGivenHeadersAndTheRawTarget) {
  FakeService fake;
  fake.on("*", "/*", Reply::Json(200, "{}"));
  Client client(noProxyEnv());

  Request post;
  post.method = "POST";
  // Each part of this URL would change if it were decoded or normalised: %2F would become a path
  // separator, %2E%2E a step up to the parent, and + or %2F in the query another spelling. The
  // recorded target must match it byte for byte.
  post.url = fake.url("/v1/items/a%2Fb%20c/%2E%2E?q=a+b&x=%2F");
  post.headers.Add("Authorization", "Bearer tok");
  post.headers.Add("Content-Type", "application/json");
  // A tab is the one control character this test expects to pass inside a value; line breaks, NUL
  // and 0x7f are refused in the test of bad headers.
  post.headers.Add("X-Agent", "tab\tinside");
  post.body = R"({"a":1})";
  auto res = client.RoundTrip(post, Context());
  ASSERT_TRUE(res.has_value()) << res.error()->text();
  EXPECT_EQ(res->status, 200);

  Request empty;
  empty.method = "POST";
  empty.url = fake.url("/v1/empty");
  ASSERT_TRUE(client.RoundTrip(empty, Context()).has_value());

  Request del;
  del.method = "DELETE";
  del.url = fake.url("/v1/items/1");
  ASSERT_TRUE(client.RoundTrip(del, Context()).has_value());

  Request patch;
  patch.method = "PATCH";
  patch.url = fake.url("/v1/items/1");
  patch.headers.Add("Content-Type", "application/json");
  patch.body = "{}";
  ASSERT_TRUE(client.RoundTrip(patch, Context()).has_value());

  // RoundTrip returns only after its exchange has ended, so the journal holds the requests in the
  // order they were sent.
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/items/a%2Fb%20c/%2E%2E?q=a+b&x=%2F");
  EXPECT_EQ(reqs[0].body, R"({"a":1})");
  // libcurl's own Accept, Expect and User-Agent never appear.
  EXPECT_EQ(headerNames(reqs[0]), (std::vector<std::string>{"Accept-Encoding", "Authorization", "Content-Length",
                                                            "Content-Type", "Host", "X-Agent"}));
  EXPECT_EQ(reqs[0].header("X-Agent"), "tab\tinside");
  EXPECT_EQ(reqs[0].header("Accept-Encoding"), "gzip");

  // A body-less POST says Content-Length: 0 and gets no form content type.
  EXPECT_EQ(headerNames(reqs[1]), (std::vector<std::string>{"Accept-Encoding", "Content-Length", "Host"}));
  EXPECT_EQ(reqs[1].header("Content-Length"), "0");
  EXPECT_EQ(reqs[2].method, "DELETE");
  // An empty body is announced only for POST, PUT and PATCH, so a DELETE without one carries no
  // length at all.
  EXPECT_FALSE(reqs[2].has_header("Content-Length"));
  EXPECT_EQ(reqs[3].method, "PATCH");
  EXPECT_EQ(reqs[3].body, "{}");
}

// libcurl reads a custom header written as "Name:" with nothing after it as an order to drop that
// header, so an empty value needs special handling to reach the wire. The raw request head is
// searched here because it shows the exact line.
TEST(HttpClient, SendsHeadersWithEmptyValues) {
  RawRecorder raw;
  Client client(noProxyEnv());
  Request r = Get(raw.url("/v1/projects"));
  r.headers.Add("Idempotency-Key", "");
  r.headers.Add("X-After", "1");
  auto res = client.RoundTrip(r, Context());
  ASSERT_TRUE(res.has_value()) << res.error()->text();
  EXPECT_EQ(res->status, 204);
  std::string head = raw.head();
  // The line breaks on both sides pin the whole line: the name, the colon and nothing after it,
  // not even a space.
  EXPECT_NE(head.find("\r\nIdempotency-Key:\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-After: 1\r\n"), std::string::npos) << head;
}

TEST(HttpClient, RefusesBadHeadersAndMethodsBeforeSending) {
  FakeService fake;
  Client client(noProxyEnv());
  struct Case {
    // Each row breaks one rule: a CR, LF, NUL or 0x7f in the value, a space, a colon or nothing in
    // the name, or a space in the method. The NUL row passes its length of 4 explicitly, because a
    // string built from the bare literal would end at "ws" and be a valid value.
    std::string method, name, value, detail;
  } cases[] = {
      {"GET", "X-Workspace", "ws\r\nX-Injected: 1", R"(net/http: invalid header field value for "X-Workspace")"},
      {"GET", "X-Workspace", "ws\nx", R"(net/http: invalid header field value for "X-Workspace")"},
      {"GET", "X-Workspace", "ws\rx", R"(net/http: invalid header field value for "X-Workspace")"},
      {"GET", "X-Workspace", std::string("ws\0x", 4), R"(net/http: invalid header field value for "X-Workspace")"},
      {"GET", "X-Workspace", "ws\x7f", R"(net/http: invalid header field value for "X-Workspace")"},
      {"GET", "X Space", "v", R"(net/http: invalid header field name "X Space")"},
      {"GET", "X:Colon", "v", R"(net/http: invalid header field name "X:Colon")"},
      {"GET", "", "v", R"(net/http: invalid header field name "")"},
      {"GE T", "X-Ok", "v", R"(net/http: invalid method "GE T")"},
  };
  for (const auto& c : cases) {
    Request r = Get(fake.url("/x?sig=secret"));
    r.method = c.method;
    r.headers.Add(c.name, c.value);
    auto res = client.RoundTrip(r, Context());
    auto te = transportError(res);
    ASSERT_NE(te, nullptr) << c.name;
    EXPECT_EQ(te->kind, FailureKind::InvalidRequest);
    EXPECT_EQ(te->detail, c.detail);
    // The query (a presigned signature, say) never reaches the message.
    EXPECT_EQ(te->text().find("secret"), std::string::npos) << te->text();
  }
  // Nothing was recorded for any row, which shows that validation comes before sending and not
  // only before the reply is handled.
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST(HttpClient, OnlyHttpAndHttps) {
  testsupport::TempDir dir;
  std::string target = dir / "written";
  Client client(noProxyEnv());
  for (std::string url : {"file://" + target, std::string("ftp://127.0.0.1:1/x"), std::string("gopher://127.0.0.1/")}) {
    Request r;
    r.method = "PUT";
    r.url = url;
    r.body = "overwritten";
    auto te = transportError(client.RoundTrip(r, Context()));
    ASSERT_NE(te, nullptr) << url;
    EXPECT_EQ(te->kind, FailureKind::UnsupportedScheme) << url;
  }
  struct stat st;
  // A non-zero result from stat means the path does not exist, so the refused upload created no
  // file.
  EXPECT_NE(stat(target.c_str(), &st), 0);

  // The scheme is acceptable here and the host is empty, so the failure is InvalidRequest and not
  // UnsupportedScheme.
  auto te = transportError(client.RoundTrip(Get("http:///nohost"), Context()));
  ASSERT_NE(te, nullptr);
  EXPECT_EQ(te->kind, FailureKind::InvalidRequest);
  EXPECT_EQ(te->detail, "http: no Host in request URL");
}

// /r/N redirects to /r/N-1, and /r/0 to /done.
void chainRoutes(FakeService& fake) {
  fake.on("GET", "/r/{n}", [](const RecordedRequest& req) {
    // Skips the three characters of "/r/", so "/r/10" gives 10. Starting at /r/N takes N+1
    // redirects to reach /done: /r/2 goes to /r/1, /r/0 and /done, which is three redirects and
    // four requests.
    int n = std::stoi(req.path.substr(3));
    return Reply::Redirect(302, n == 0 ? "/done" : "/r/" + std::to_string(n - 1));
  });
  fake.on("GET", "/done", Reply::Text(200, "arrived"));
}

TEST(HttpClient, FollowsUpToTenRedirects) {
  FakeService fake;
  chainRoutes(fake);
  Client client(noProxyEnv());

  auto three = client.RoundTrip(Get(fake.url("/r/2")), Context());
  ASSERT_TRUE(three.has_value()) << three.error()->text();
  EXPECT_EQ(three->status, 200);
  EXPECT_EQ(three->body, "arrived");
  EXPECT_EQ(three->url, fake.url("/done"));
  EXPECT_EQ(fake.request_count(), 4u);

  fake.clear_journal();
  // Starting at 9 uses exactly ten redirects, the default limit, and still arrives.
  auto ten = client.RoundTrip(Get(fake.url("/r/9")), Context());
  ASSERT_TRUE(ten.has_value()) << ten.error()->text();
  EXPECT_EQ(ten->body, "arrived");

  fake.clear_journal();
  // Starting at 10 needs an eleventh redirect. The first request and ten followed ones are sent,
  // making eleven, and the client stops before the twelfth.
  auto eleven = client.RoundTrip(Get(fake.url("/r/10")), Context());
  auto te = transportError(eleven);
  ASSERT_NE(te, nullptr);
  EXPECT_EQ(te->kind, FailureKind::TooManyRedirects);
  // The error names the URL that would have been requested next, /done, and not the one the caller
  // gave.
  EXPECT_EQ(te->text(), "Get \"" + fake.url("/done") + "\": stopped after 10 redirects");
  EXPECT_EQ(fake.request_count(), 11u);

  ClientOptions noFollow = noProxyEnv();
  noFollow.follow_redirects = false;
  Client direct(noFollow);
  auto first = direct.RoundTrip(Get(fake.url("/r/1")), Context());
  ASSERT_TRUE(first.has_value());
  // With following turned off a redirect is an ordinary response, and its Location is kept as the
  // relative path the service sent.
  EXPECT_EQ(first->status, 302);
  EXPECT_EQ(first->headers.Get("location"), "/r/0");
}

TEST(HttpClient, RedirectsOnlyToHttpAndNeverDowngrade) {
  FakeService fake;
  fake.on("GET", "/to-file", Reply::Redirect(302, "file:///etc/passwd"));
  fake.on("GET", "/bad-location", Reply::Redirect(302, "http://bad host/"));
  Client client(noProxyEnv());
  auto toFile = transportError(client.RoundTrip(Get(fake.url("/to-file")), Context()));
  ASSERT_NE(toFile, nullptr);
  // A target with a foreign scheme is reported as UnsupportedScheme, as if it had been requested
  // directly, and the text shows the target URL. RedirectRefused is kept for the other refusals
  // below.
  EXPECT_EQ(toFile->kind, FailureKind::UnsupportedScheme);
  EXPECT_EQ(toFile->text(), R"(Get "file:///etc/passwd": unsupported protocol scheme "file")");
  auto bad = transportError(client.RoundTrip(Get(fake.url("/bad-location")), Context()));
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->kind, FailureKind::RedirectRefused);
  EXPECT_EQ(bad->detail, R"(failed to parse Location header "http://bad host/": invalid character " " in host name)");

  struct Case {
    // No value in want means that the redirect may be followed. Going from http to https is
    // allowed, the reverse is not, and a target without a host is refused even though its scheme
    // is fine.
    std::string from, to;
    std::optional<FailureKind> want;
  } cases[] = {
      {"http://a/", "https://b/", std::nullopt},
      {"https://a/", "https://b/x", std::nullopt},
      {"http://a/", "http://b/", std::nullopt},
      {"https://a/", "http://a/", FailureKind::RedirectRefused},
      {"https://a/", "ftp://a/", FailureKind::UnsupportedScheme},
      {"http://a/", "http:///path", FailureKind::RedirectRefused},
  };
  for (const auto& c : cases) {
    auto got = CheckRedirect(*Parse(c.from), *Parse(c.to));
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.from << " -> " << c.to;
    // The expectation above does not end the test when it fails, so both sides are tested before
    // they are dereferenced.
    if (got && c.want) {
      EXPECT_EQ(got->kind, *c.want) << c.from << " -> " << c.to;
    }
  }
}

// The fake presents a certificate that the default trust store does not know. The handshake fails
// before any HTTP is exchanged, which is why the fake has recorded no request.
TEST(HttpClient, VerifiesCertificates) {
  FakeService tls(0, FakeService::Scheme::Https);
  tls.on("GET", "/*", Reply::Text(200, "secret"));
  Client client(noProxyEnv());
  auto te = transportError(client.RoundTrip(Get(tls.url("/x")), Context()));
  ASSERT_NE(te, nullptr);
  EXPECT_EQ(te->kind, FailureKind::TLS) << te->text();
  EXPECT_TRUE(te->detail.starts_with("tls: ")) << te->detail;
  EXPECT_EQ(tls.request_count(), 0u);
}

// A company's own authority, named the way other programs on Linux take it.
TEST(HttpClient, TrustsTheCertificatesTheEnvironmentNames) {
  // Two services supply two different certificates. Only the first one is contacted; the second
  // exists to provide a well-formed certificate that does not vouch for it.
  FakeService tls(0, FakeService::Scheme::Https);
  tls.on("GET", "/*", Reply::Text(200, "ok"));
  FakeService stranger(0, FakeService::Scheme::Https);
  testsupport::TempDir dir;
  WriteFile(dir / "ca.pem", tls.certificate_pem());
  WriteFile(dir / "other.pem", stranger.certificate_pem());
  // The copy in the directory needs this particular name, because certificate directories are
  // looked up by a file name derived from the certificate and not by reading every file.
  WriteFile(dir / ("hashed/" + tls.certificate_hash_name()), tls.certificate_pem());
  std::filesystem::create_directory(dir / "empty");

  struct Case {
    // file goes into SSL_CERT_FILE and dirs into SSL_CERT_DIR, where a colon separates
    // directories. The last rows set both: an empty directory does not spoil a matching file, nor
    // does it rescue a wrong one.
    std::string file, dirs;
    bool trusted;
  } cases[] = {
      {"", "", false},
      {dir / "ca.pem", "", true},
      {"", dir / "hashed", true},
      {"", dir / "empty" + ":" + dir / "hashed", true},  // a list, searched in turn
      {dir / "other.pem", "", false},
      {"", dir / "empty", false},
      {dir / "ca.pem", dir / "empty", true},  // each names its own part
      {dir / "other.pem", dir / "empty", false},
  };
  for (const auto& c : cases) {
    ClientOptions o = noProxyEnv();
    // A blank entry leaves the variable unset instead of setting it to nothing. The arrow relies
    // on noProxyEnv having filled the optional.
    if (!c.file.empty()) o.env->Set("SSL_CERT_FILE", c.file);
    if (!c.dirs.empty()) o.env->Set("SSL_CERT_DIR", c.dirs);
    // A client keeps its trust store between exchanges, so each row needs a new one for its
    // variables to take effect.
    Client client(o);
    auto r = client.RoundTrip(Get(tls.url("/x")), Context());
    const std::string label = "file=" + c.file + " dir=" + c.dirs;
    if (c.trusted) {
      ASSERT_TRUE(r.has_value()) << label << ": " << r.error()->text();
      EXPECT_EQ(r->body, "ok") << label;
    } else {
      auto te = transportError(r);
      ASSERT_NE(te, nullptr) << label;
      EXPECT_EQ(te->kind, FailureKind::TLS) << label << ": " << te->text();
    }
  }
}

TEST(HttpClient, RedirectMethodAndBodyRules) {
  FakeService fake;
  fake.on("*", "/see-other", Reply::Redirect(303, "/landing"));
  fake.on("*", "/moved", Reply::Redirect(301, "/landing"));
  fake.on("*", "/temporary", Reply::Redirect(307, "/landing"));
  fake.on("*", "/permanent", Reply::Redirect(308, "/landing"));
  fake.on("*", "/landing", Reply::Text(200, "ok"));
  fake.on("*", "/nowhere", Reply::Redirect(302, ""));
  Client client(noProxyEnv());

  // A 301 or 303 turns a method with a body into a GET without it, while HEAD stays HEAD. A 307 or
  // 308 repeats the method and the body unchanged. The routes accept any method, so the fake
  // answers whichever one arrives and the journal shows it.
  struct Case {
    std::string method, path, wantMethod, wantBody;
  } cases[] = {
      {"POST", "/see-other", "GET", ""},
      {"PUT", "/moved", "GET", ""},
      {"HEAD", "/moved", "HEAD", ""},
      {"POST", "/temporary", "POST", "payload"},
      {"PATCH", "/permanent", "PATCH", "payload"},
  };
  for (const auto& c : cases) {
    // Clearing per row keeps the indexes fixed: reqs[0] is the redirected request and reqs[1] the
    // one that reached /landing.
    fake.clear_journal();
    Request r;
    r.method = c.method;
    r.url = fake.url(c.path);
    r.headers.Add("Content-Type", "text/plain");
    r.body = c.method == "HEAD" ? "" : "payload";
    auto res = client.RoundTrip(r, Context());
    ASSERT_TRUE(res.has_value()) << c.path << ": " << res.error()->text();
    EXPECT_EQ(res->status, 200) << c.path;
    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 2u) << c.method << " " << c.path;
    EXPECT_EQ(reqs[1].method, c.wantMethod) << c.method << " " << c.path;
    EXPECT_EQ(reqs[1].body, c.wantBody) << c.method << " " << c.path;
  }

  // A redirect without a Location is the answer itself.
  auto bare = client.RoundTrip(Get(fake.url("/nowhere")), Context());
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->status, 302);
}


TEST(HttpClient, StreamedUploads) {
  FakeService fake;
  fake.on("PUT", "/upload", Reply::Text(200, "stored"));
  fake.on("PUT", "/bounce", Reply::Redirect(307, "/upload"));
  Client client(noProxyEnv());

  // Builds a new reader on each call, because reading moves a reader's position forward and a used
  // one has nothing left to give. The length is passed separately from the data so that the two
  // can disagree.
  auto put = [&](std::string path, std::string data, int64_t length) {
    Request r;
    r.method = "PUT";
    r.url = fake.url(path);
    r.headers.Add("Content-Type", "image/png");
    r.stream = std::make_shared<StringBodyReader>(std::move(data));
    r.content_length = length;
    return client.RoundTrip(r, Context());
  };

  // 100000 bytes are more than libcurl's usual upload buffer holds, so the reader is asked several
  // times and must continue where it stopped.
  auto known = put("/upload", std::string(100000, 'k'), 100000);
  ASSERT_TRUE(known.has_value()) << known.error()->text();
  auto unknown = put("/upload", "streamed bytes", -1);
  ASSERT_TRUE(unknown.has_value()) << unknown.error()->text();
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Content-Length"), "100000");
  EXPECT_EQ(reqs[0].body, std::string(100000, 'k'));
  // libcurl may add "Expect: 100-continue" to large uploads by itself, which would break the
  // promise that only the given headers are sent.
  EXPECT_FALSE(reqs[0].has_header("Expect"));
  // A length of -1 means unknown, so the body goes out in chunks instead of under a
  // Content-Length.
  EXPECT_EQ(reqs[1].header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(reqs[1].body, "streamed bytes");

  // A stream that does not hold the announced number of bytes fails.
  auto shortStream = transportError(put("/upload", "12345", 10));
  ASSERT_NE(shortStream, nullptr);
  EXPECT_EQ(shortStream->kind, FailureKind::BodyLength);
  // The first number is the announced length and the second is what the stream held before it
  // ended.
  EXPECT_EQ(shortStream->detail, "http: ContentLength=10 with Body length 5");
  // The opposite mismatch: five bytes are announced and ten are there. It must fail too, not send
  // the first five as if they were the whole body.
  auto longStream = transportError(put("/upload", "1234567890", 5));
  ASSERT_NE(longStream, nullptr);
  EXPECT_EQ(longStream->kind, FailureKind::BodyLength);

  // A consumed stream cannot follow a 307: the 307 is the answer.
  fake.clear_journal();
  auto bounced = put("/bounce", "once", 4);
  ASSERT_TRUE(bounced.has_value());
  EXPECT_EQ(bounced->status, 307);
  // One request means that /upload was not contacted after the redirect.
  EXPECT_EQ(fake.request_count(), 1u);
}

// Both fakes run on this machine at the same time, so the port is what tells their origins apart.
// Authorization and Cookie must not cross to the other port, while a header such as X-Workspace-Id
// goes along.
TEST(HttpClient, AuthorizationStaysWithItsOrigin) {
  FakeService a;
  FakeService b;
  b.on("GET", "/elsewhere", Reply::Redirect(302, a.url("/home")));
  b.on("GET", "/land", Reply::Text(200, "b"));
  a.on("GET", "/to-b", Reply::Redirect(302, b.url("/land")));
  a.on("GET", "/round-trip", Reply::Redirect(302, b.url("/elsewhere")));
  a.on("GET", "/same", Reply::Redirect(302, "/home"));
  a.on("GET", "/home", Reply::Text(200, "a"));
  Client client(noProxyEnv());

  // A failed ASSERT inside a lambda leaves only the lambda, and the test goes on. The size checks
  // after each call stop it before a missing request is indexed.
  auto send = [&](const std::string& url) {
    Request r = Get(url);
    r.headers.Add("Authorization", "Bearer secret");
    r.headers.Add("Cookie", "session=1");
    r.headers.Add("X-Workspace-Id", "ws-1");
    auto res = client.RoundTrip(r, Context());
    ASSERT_TRUE(res.has_value()) << res.error()->text();
    EXPECT_EQ(res->status, 200);
  };

  send(a.url("/to-b"));
  auto atB = b.requests();
  ASSERT_EQ(atB.size(), 1u);
  EXPECT_FALSE(atB[0].has_header("Authorization"));
  EXPECT_FALSE(atB[0].has_header("Cookie"));
  EXPECT_EQ(atB[0].header("X-Workspace-Id"), "ws-1");

  a.clear_journal();
  send(a.url("/same"));
  auto atA = a.requests();
  ASSERT_EQ(atA.size(), 2u);
  EXPECT_EQ(atA[1].header("Authorization"), "Bearer secret");

  // Back on the first origin the credentials are sent again.
  a.clear_journal();
  b.clear_journal();
  // The path is a, then b at /elsewhere, then a at /home, so b records one request and a records
  // two. Credentials are therefore decided for each hop against the first origin; dropping them
  // for good at b would fail the last check.
  send(a.url("/round-trip"));
  ASSERT_EQ(b.request_count(), 1u);
  EXPECT_FALSE(b.requests()[0].has_header("Authorization"));
  ASSERT_EQ(a.request_count(), 2u);
  EXPECT_EQ(a.requests()[1].header("Authorization"), "Bearer secret");
}

TEST(HttpClient, WholeExchangeTimeOut) {
  FakeService fake;
  fake.on("GET", "/stall", Reply::Text(200, "late").Delay(5s));
  ClientOptions o = noProxyEnv();
  // The limit of 2 s lies well below the reply's delay of 5 s. The accepted range of 1.9 s to 4.5
  // s leaves room for timer slack and a slow machine, yet excludes both an immediate failure and
  // waiting for the reply.
  o.timeout = 2s;
  Client client(o);
  auto start = SteadyClock::now();
  auto res = client.RoundTrip(Get(fake.url("/stall")), Context());
  auto took = SteadyClock::now() - start;
  auto te = transportError(res);
  ASSERT_NE(te, nullptr);
  EXPECT_EQ(te->kind, FailureKind::Timeout);
  EXPECT_TRUE(te->Timeout());
  EXPECT_EQ(te->text(), "Get \"" + fake.url("/stall") +
                            "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  // Ended by the time-out, not by the reply that would come after 5 s.
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 4500ms);
}

TEST(HttpClient, ContextDeadlineAndCancel) {
  FakeService fake;
  fake.on("GET", "/stall", Reply::Text(200, "late").Delay(3s));
  Client client(noProxyEnv());

  auto start = SteadyClock::now();
  // The deadline comes from the context alone, as this client has no timeout of its own. It must
  // surface in both forms: as ErrDeadlineExceeded in the error chain and as the Timeout kind.
  auto res = client.RoundTrip(Get(fake.url("/stall")), Context().WithTimeout(300ms));
  EXPECT_LT(SteadyClock::now() - start, 1s);
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(errs::Is(res.error(), ErrDeadlineExceeded()));
  EXPECT_EQ(transportError(res)->kind, FailureKind::Timeout);

  Context ctx = Context().WithCancel();
  // The thread captures a copy of the context. Cancelling that copy must end the exchange running
  // with the original, so copies have to share their cancelled state.
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(200ms);
    ctx.Cancel();
  });
  start = SteadyClock::now();
  res = client.RoundTrip(Get(fake.url("/stall")), ctx);
  auto took = SteadyClock::now() - start;
  // Joined before any assertion that can return early, since destroying a thread that is still
  // joinable would terminate the whole test program.
  canceller.join();
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(errs::Is(res.error(), ErrCanceled()));
  EXPECT_EQ(transportError(res)->kind, FailureKind::Canceled);
  // The cancel comes after about 200 ms and the reply only after 3 s, so this bound shows that
  // cancelling interrupts the wait.
  EXPECT_LT(took, 1500ms);

  // An ended context sends nothing.
  fake.clear_journal();
  res = client.RoundTrip(Get(fake.url("/stall")), ctx);
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(errs::Is(res.error(), ErrCanceled()));
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST(HttpClient, LoopbackIsNeverProxied) {
  FakeService fake;
  fake.on("GET", "/*", Reply::Text(200, "direct"));
  ClientOptions o;
  // Every proxy variable points at a port where no proxy is expected to listen, so a request sent
  // that way would fail instead of returning "direct".
  o.env = env::Env{{"http_proxy", "http://127.0.0.1:1"},
                   {"HTTPS_PROXY", "http://127.0.0.1:1"},
                   {"ALL_PROXY", "http://127.0.0.1:1"}};
  Client client(o);
  // Covers the loopback address and the name localhost, because the check has to work on the host
  // as written in the URL.
  for (std::string url : {fake.url("/a"), "http://localhost:" + std::to_string(fake.port()) + "/b"}) {
    auto res = client.RoundTrip(Get(url), Context());
    ASSERT_TRUE(res.has_value()) << url << ": " << res.error()->text();
    EXPECT_EQ(res->body, "direct");
  }

  // Other hosts do go through the configured proxy (the fake plays it here).
  o.env->Set("http_proxy", fake.url());
  // The first client holds its own copy of the options, so the changed variable only reaches a new
  // one.
  Client proxied(o);
  // Names under .invalid are reserved and do not resolve, so a reply can only have come through
  // the proxy.
  auto viaProxy = proxied.RoundTrip(Get("http://service.invalid/v1/x?y=1"), Context());
  ASSERT_TRUE(viaProxy.has_value()) << viaProxy.error()->text();
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // A plain HTTP proxy is sent the full URL as the target instead of the path alone. Index 2
  // follows the two direct requests made above.
  EXPECT_EQ(reqs[2].target, "http://service.invalid/v1/x?y=1");
}

TEST(HttpProxy, ChoiceFollowsTheEnvironment) {
  struct Case {
    env::Env env;
    std::string scheme, host, port, want;
  } cases[] = {
      {{{"http_proxy", "http://p:3128"}}, "http", "api.example", "", "http://p:3128"},
      {{{"HTTP_PROXY", "http://P:1"}, {"http_proxy", "http://p:2"}}, "http", "api.example", "", "http://P:1"},
      {{{"http_proxy", "http://p:3128"}}, "https", "api.example", "", ""},
      {{{"https_proxy", "http://p:3128"}}, "https", "api.example", "", "http://p:3128"},
      {{{"http_proxy", "http://p:3128"}}, "http", "127.0.0.1", "8080", ""},
      {{{"http_proxy", "http://p:3128"}}, "http", "127.9.9.9", "", ""},
      {{{"http_proxy", "http://p:3128"}}, "http", "localhost", "", ""},
      {{{"http_proxy", "http://p:3128"}}, "http", "::1", "", ""},
      {{{"http_proxy", "http://p:3128"}, {"no_proxy", "example.com"}}, "http", "api.example.com", "", ""},
      {{{"http_proxy", "http://p:3128"}, {"no_proxy", "example.com"}}, "http", "badexample.com", "", "http://p:3128"},
      {{{"http_proxy", "http://p:3128"}, {"NO_PROXY", ".example.com"}}, "http", "example.com", "", "http://p:3128"},
      {{{"http_proxy", "http://p:3128"}, {"no_proxy", " a.test , *.example.com"}}, "http", "x.example.com", "", ""},
      {{{"http_proxy", "http://p:3128"}, {"no_proxy", "*"}}, "http", "anything", "", ""},
      {{{"http_proxy", "http://p:3128"}, {"no_proxy", "10.0.0.0/8"}}, "http", "10.1.2.3", "", ""},
      {{{"http_proxy", "http://p:3128"}, {"no_proxy", "10.0.0.0/8"}}, "http", "11.1.2.3", "", "http://p:3128"},
      {{{"http_proxy", "http://p:3128"}, {"no_proxy", "api.test:8080"}}, "http", "api.test", "8080", ""},
      {{{"http_proxy", "http://p:3128"}, {"no_proxy", "api.test:8080"}}, "http", "api.test", "", "http://p:3128"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProxyFor(c.scheme, c.host, c.port, c.env), c.want) << c.scheme << "://" << c.host << ":" << c.port;
  }
}

TEST(HttpClient, DecodesGzip) {
  // The data contains zero bytes, so its length is taken from the array. Subtracting one drops
  // only the terminator that the literal adds.
  static const char gz[] =
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\xaf\xca\x2c\x00\x00\x4a\x9b\xb1\x5c"
      "\x0b\x00\x00\x00";
  FakeService fake;
  fake.on("GET", "/gz",
          Reply::Text(200, std::string(gz, sizeof(gz) - 1), "application/octet-stream").Header("Content-Encoding", "gzip"));
  Client client(noProxyEnv());
  auto res = client.RoundTrip(Get(fake.url("/gz")), Context());
  ASSERT_TRUE(res.has_value()) << res.error()->text();
  EXPECT_EQ(res->body, "hello, gzip");
  // The body now holds decoded text, so keeping the header would tell the caller to decode it a
  // second time.
  EXPECT_FALSE(res->headers.Has("Content-Encoding"));
  EXPECT_EQ(fake.requests()[0].header("Accept-Encoding"), "gzip");

  // A caller that asks for an encoding itself gets the bytes as sent.
  Request own = Get(fake.url("/gz"));
  own.headers.Add("Accept-Encoding", "gzip");
  // The same route gives the stored bytes and keeps Content-Encoding, since whoever set
  // Accept-Encoding has taken over the decoding.
  auto raw = client.RoundTrip(own, Context());
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->body, std::string(gz, sizeof(gz) - 1));
  EXPECT_EQ(raw->headers.Get("Content-Encoding"), "gzip");
}

// Records what a follower is told.
struct FollowRecord : BodyFollower {
  int starts = 0;
  // Kept for comparing addresses with the final body, not for reading through it.
  const char* data = nullptr;
  std::size_t room = 0;
  // Holds running totals and not increments, so the last entry is the size of the whole body.
  std::vector<std::size_t> sizes;
  std::vector<bool> stops;
  // The three bytes of "[1]" fall below this, while the other bodies in these tests exceed it.
  std::size_t minimum() const override { return 512; }
  void start(const char* d, std::size_t r) override {
    ++starts;
    data = d;
    room = r;
  }
  void grew(std::size_t size) override { sizes.push_back(size); }
  void stop(bool complete) override { stops.push_back(complete); }
};

// A follower sees a successful body long enough for it as it arrives, in
// the place the response then holds it: every growth, then its end. Failed
// statuses and short bodies go by unseen; a body that breaks off is let go.
// A gzip body is followed in room up to the cap, however far it inflates;
// without a cap, not at all.
TEST(HttpClient, FollowersSeeLongSuccessfulBodiesArrive) {
  FakeService fake;
  // Letters that gzip (the service's, for a client that takes it) shrinks
  // little, so the body has room enough when it arrives.
  std::string body = "[\"";
  // Unsigned arithmetic wraps, so the sequence is the same on every run. The upper bits choose the
  // letter: x = 1 gives 0 and 'a', then x = 1103527590 gives 16838, which leaves 16 modulo 26 and
  // so 'q'. With the opening and closing characters the body ends up 200002 bytes long.
  for (unsigned x = 1; body.size() < 200000; x = x * 1103515245 + 12345) body += static_cast<char>('a' + (x >> 16) % 26);
  body += "\"]";
  fake.on("GET", "/ok", Reply::Json(200, body));
  // Has the same body as /ok, so only the status can be the reason it is not followed.
  fake.on("GET", "/missing", Reply::Json(404, body));
  fake.on("GET", "/short", Reply::Json(200, "[1]"));
  fake.on("GET", "/inflating",
          Reply::Text(200, testsupport::GzipOfZeros(1 << 20), "application/json").Header("Content-Encoding", "gzip"));
  // The cut comes far beyond the follower's minimum, so following has already begun when the body
  // breaks off.
  fake.on("GET", "/broken", Reply::Json(200, body).Truncate(100000));
  // About twelve times smaller under gzip: past eight times its length.
  std::string skewed;
  // A value divisible by ten gives 'b' and the others 'a', so about one letter in ten is a 'b'.
  // The uneven mix is what lets gzip shrink it further than the random letters above.
  for (unsigned x = 1; skewed.size() < (1u << 20); x = x * 1103515245 + 12345) skewed += (x >> 16) % 10 ? 'a' : 'b';
  fake.on("GET", "/skewed",
          Reply::Text(200, testsupport::Gzip(skewed), "application/json").Header("Content-Encoding", "gzip"));
  Client client(noProxyEnv());
  // The response to GET path from c, with rec following what c receives.
  auto followed = [&](Client& c, const char* path, FollowRecord& rec) {
    Request req = Get(fake.url(path));
    // The request stores a plain pointer, so the record has to outlive the exchange. It does,
    // since RoundTrip returns only once the transfer is over.
    req.follower = &rec;
    return c.RoundTrip(req, Context());
  };

  FollowRecord ok;
  {
    auto res = followed(client, "/ok", ok);
    ASSERT_TRUE(res);
    EXPECT_EQ(ok.starts, 1);
    // Equal addresses show that the body was not moved between start and the finished response;
    // otherwise a reader on another thread would be left with a stale pointer.
    EXPECT_EQ(ok.data, res->body.data());
    EXPECT_GE(ok.room, body.size());
    ASSERT_FALSE(ok.sizes.empty());
    EXPECT_TRUE(std::is_sorted(ok.sizes.begin(), ok.sizes.end()));
    EXPECT_EQ(ok.sizes.back(), body.size());
    // Exactly one stop, and a complete one.
    EXPECT_EQ(ok.stops, std::vector<bool>{true});
  }
  // Not followed by a request that names no follower.
  ASSERT_TRUE(client.RoundTrip(Get(fake.url("/ok")), Context()));
  // The count is still 1 from the exchange before, so the client did not hold on to that request's
  // follower.
  EXPECT_EQ(ok.starts, 1);

  for (const char* path : {"/missing", "/short"}) {
    FollowRecord unseen;
    ASSERT_TRUE(followed(client, path, unseen)) << path;
    EXPECT_EQ(unseen.starts, 0) << path;
  }

  FollowRecord inflating;
  {
    auto res = followed(client, "/inflating", inflating);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, std::string(1 << 20, '\0'));
    EXPECT_EQ(inflating.starts, 1);
    EXPECT_EQ(inflating.data, res->body.data());
    // The length of a compressed body does not tell its decoded size, so the room offered is the
    // whole cap of 64 MiB although only 1 MiB arrives.
    EXPECT_EQ(inflating.room, static_cast<std::size_t>(kMaxResponseBytes));
    ASSERT_FALSE(inflating.sizes.empty());
    EXPECT_EQ(inflating.sizes.back(), std::size_t{1} << 20);
    EXPECT_EQ(inflating.stops, std::vector<bool>{true});
  }
  ClientOptions uncapped = noProxyEnv();
  // With 0 there is no upper limit from which to set aside room, so an inflating body could
  // outgrow any place it was given. The response must still be whole even though the follower is
  // not started.
  uncapped.max_response_bytes = 0;
  Client unbounded(uncapped);
  FollowRecord uncappedRecord;
  {
    auto res = followed(unbounded, "/skewed", uncappedRecord);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, skewed);
    EXPECT_EQ(uncappedRecord.starts, 0);
  }

  FollowRecord broken;
  {
    auto res = followed(client, "/broken", broken);
    ASSERT_TRUE(res);
    // The exchange still counts as a response because the status line arrived. The break shows up
    // in body_error and, for the follower, as a single incomplete stop.
    EXPECT_NE(res->body_error, nullptr);
    EXPECT_EQ(broken.starts, 1);
    EXPECT_EQ(broken.stops, std::vector<bool>{false});
  }
}

// What a callback throws inside libcurl (here a follower out of memory)
// ends the exchange with an error instead of unwinding through libcurl.
TEST(HttpClient, AFailureInsideTheTransferIsItsError) {
  // Keeps the inherited minimum of 512. The body is 4096 letters plus four other characters, 4100
  // bytes, so start is sure to be called and to throw.
  struct Failing : FollowRecord {
    void start(const char*, std::size_t) override { throw std::bad_alloc(); }
  };
  FakeService fake;
  fake.on("GET", "/ok", Reply::Json(200, "[\"" + std::string(4096, 'a') + "\"]"));
  Client client(noProxyEnv());
  Failing failing;
  Request req = Get(fake.url("/ok"));
  req.follower = &failing;
  auto res = client.RoundTrip(req, Context());
  ASSERT_FALSE(res);
  EXPECT_NE(res.error()->text().find("bad_alloc"), std::string::npos) << res.error()->text();
  // The client goes on as before.
  auto again = client.RoundTrip(Get(fake.url("/ok")), Context());
  ASSERT_TRUE(again) << again.error()->text();
  EXPECT_EQ(again->status, 200);
}


// Every client has a cap unless told otherwise: a small compressed reply
// that inflates past it fails while it is read, with the cap in its text.
TEST(HttpClient, DefaultCapStopsAnInflatingReply) {
  FakeService fake;
  // One MiB above the cap: 67108864 + 1048576 = 68157440 decoded bytes.
  const size_t over = static_cast<size_t>(kMaxResponseBytes) + (1 << 20);
  const std::string bomb = testsupport::GzipOfZeros(over);
  // The compressed reply is under 1 MiB, so a cap that counted received bytes would let it
  // through. Only counting decoded bytes catches it.
  ASSERT_LT(bomb.size(), 1u << 20);
  fake.on("GET", "/bomb", Reply::Text(200, bomb, "application/json").Header("Content-Encoding", "gzip"));
  Client client(noProxyEnv());
  EXPECT_EQ(client.options().max_response_bytes, kMaxResponseBytes);

  auto te = transportError(client.RoundTrip(Get(fake.url("/bomb")), Context()));
  ASSERT_NE(te, nullptr);
  EXPECT_EQ(te->kind, FailureKind::ResponseTooLarge);
  EXPECT_EQ(te->text(), "Get \"" + fake.url("/bomb") + "\": response body larger than 64 MiB");

  // 1000 is not a whole number of MiB and is therefore written in bytes, whereas the default cap
  // reads as 64 MiB.
  EXPECT_EQ(TooLargeDetail(1000), "response body larger than 1000 bytes");
  // Sizes at the cap and a cap of 0 (none): ResponseSizeCapAndBrokenBodies.
}

TEST(HttpClient, ResponseSizeCapAndBrokenBodies) {
  FakeService fake;
  fake.on("GET", "/big", Reply::Text(200, std::string(1000, 'b')));
  fake.on("GET", "/fits", Reply::Text(200, std::string(100, 'f')));
  fake.on("GET", "/cut", Reply::Json(200, std::string(1000, 'c')).Truncate(10));
  fake.on("GET", "/unprocessable", Reply::Json(422, "{}"));
  ClientOptions o = noProxyEnv();
  // /fits is exactly this long and passes, so the cap is inclusive; /big is ten times as long and
  // fails.
  o.max_response_bytes = 100;
  Client client(o);

  auto big = transportError(client.RoundTrip(Get(fake.url("/big")), Context()));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->kind, FailureKind::ResponseTooLarge);
  auto fits = client.RoundTrip(Get(fake.url("/fits")), Context());
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->body.size(), 100u);

  // Only the cap is changed, and the other options keep their defaults.
  Client unlimited(noProxyEnv(ClientOptions{.max_response_bytes = 0}));
  auto cut = unlimited.RoundTrip(Get(fake.url("/cut")), Context());
  ASSERT_TRUE(cut.has_value()) << cut.error()->text();
  EXPECT_EQ(cut->status, 200);
  // The ten bytes that arrived before the cut are kept, though the reply had announced 1000.
  EXPECT_EQ(cut->body, std::string(10, 'c'));
  ASSERT_NE(cut->body_error, nullptr);
  EXPECT_EQ(cut->body_error->text(), "unexpected EOF");

  // A 422 is a response like any other. Error statuses do not turn into a TransportError, and
  // body_error stays null because the body was complete.
  auto status = unlimited.RoundTrip(Get(fake.url("/unprocessable")), Context());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->status_text, "422 Unprocessable Entity");
  EXPECT_EQ(status->body_error, nullptr);
}

TEST(HttpClient, UnreachableService) {
  // A port that was just free: bind, note it, close.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // The zeroed address leaves the port at 0, which asks the kernel to choose a free one;
  // getsockname then reads back which it was.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int port = ntohs(addr.sin_port);
  // Nothing listens on the port after this, so a connection to it is refused at once instead of
  // timing out.
  close(fd);

  Client client(noProxyEnv());
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/token?client_secret=s";
  Request r = Get(url);
  r.method = "POST";
  auto te = transportError(client.RoundTrip(r, Context()));
  ASSERT_NE(te, nullptr);
  EXPECT_EQ(te->kind, FailureKind::Connect);
  // The message has the method in its shown form, "Post", and the URL without its query, so the
  // client_secret parameter is absent.
  EXPECT_EQ(te->text(), "Post \"http://127.0.0.1:" + std::to_string(port) + "/token\": dial tcp 127.0.0.1:" +
                            std::to_string(port) + ": connect: connection refused");
}

// The client's sockets to the given port (found through /proc).
std::vector<int> socketsTo(int port) {
  std::vector<int> out;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) {
    // The entries "." and ".." become 0 here and are dropped by the check for descriptors above 2,
    // together with the standard streams.
    int fd = atoi(e->d_name);
    sockaddr_in peer{};
    // Reset for every descriptor, because getpeername overwrites it with the size of the address
    // it found.
    socklen_t len = sizeof(peer);
    // The fake runs in the same process, so its sockets are listed too. Its accepted ends have the
    // client's port as their peer, so comparing the peer's port with the service's port picks out
    // only the client's ends.
    if (fd > 2 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port) {
      out.push_back(fd);
    }
  }
  closedir(d);
  return out;
}

TEST(HttpClient, ReusesConnectionsThatStayOutOfChildren) {
  FakeService fake;
  fake.on("GET", "/poll", Reply::Json(200, R"({"status":"running"})"));
  Client client(noProxyEnv());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.RoundTrip(Get(fake.url("/poll")), Context()).has_value());
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The fake sees the same client port each time, which means that the three requests shared one
  // connection.
  EXPECT_EQ(reqs[1].peer_port, reqs[0].peer_port);
  EXPECT_EQ(reqs[2].peer_port, reqs[0].peer_port);

  auto fds = socketsTo(fake.port());
  // Without this, an empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(fds.empty());
  // A descriptor with this flag is closed on exec, so a program started by the process does not
  // inherit the open connection.
  for (int fd : fds) EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
}

// A change that must not arrive twice never rides on a reused connection,
// where libcurl would repeat it after finding the connection closed.
TEST(HttpClient, ChangesWithoutIdempotencyKeyTakeAFreshConnection) {
  FakeService fake;
  fake.on("*", "/x", Reply::Json(200, "{}"));
  Client client(noProxyEnv());
  auto send = [&](std::string method, std::string key = "") {
    Request r = Get(fake.url("/x"));
    r.method = std::move(method);
    if (!key.empty()) r.headers.Add("Idempotency-Key", key);
    ASSERT_TRUE(client.RoundTrip(r, Context()).has_value());
  };
  // The order matters: the first GET leaves an idle connection behind, so the POST after it has
  // one it could reuse and must decline. An Idempotency-Key lifts the restriction, because the
  // service can then recognise a repeat.
  send("GET");
  send("POST");
  send("GET");
  send("POST", "k-1");
  send("DELETE");
  send("PATCH");
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 6u);
  // Compares with every earlier request and not just the one before, since more than one
  // connection may be open and a request may take up any of them.
  auto reused = [&](size_t i) {
    for (size_t k = 0; k < i; ++k) {
      if (reqs[k].peer_port == reqs[i].peer_port) return true;
    }
    return false;
  };
  EXPECT_FALSE(reused(1));  // POST
  EXPECT_TRUE(reused(2));   // GET
  EXPECT_TRUE(reused(3));   // POST with a key
  EXPECT_FALSE(reused(4));  // DELETE
  EXPECT_FALSE(reused(5));  // PATCH
}

TEST(HttpClient, OneClientManyThreads) {
  FakeService fake;
  fake.on("GET", "/job/{id}", [](const RecordedRequest& r) { return Reply::Text(200, r.path); });
  Client client(noProxyEnv());
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string path = "/job/" + std::to_string(t) + "-" + std::to_string(i);
        auto res = client.RoundTrip(Get(fake.url(path)), Context());
        // Every path is unique and is echoed as the body, so a reply handed to the wrong thread
        // would not be counted. Six threads with ten requests each must give 60.
        if (res && res->body == path) ++ok;
      }
    });
  }
  // All threads are joined before the count is read and before the client and the fake they use
  // are destroyed.
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 60);
}

TEST(HttpHeaders, CaseInsensitiveOrderedList) {
  Headers h{{"Content-Type", "a"}, {"X-Multi", "1"}, {"x-multi", "2"}};
  EXPECT_EQ(h.Get("content-type"), "a");
  EXPECT_EQ(h.Values("X-MULTI"), (std::vector<std::string>{"1", "2"}));
  EXPECT_FALSE(h.Find("Missing").has_value());
  // Both spellings of the name count as one field, so the two values collapse into a single entry.
  // Three fields become two, and the new value sits at index 1, where the first X-Multi was.
  h.Set("X-Multi", "3");
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h.list()[1].name, "X-Multi");
  EXPECT_EQ(h.list()[1].value, "3");
  h.Add("Idempotency-Key", "");
  // Get returns "" for a missing field and for an empty one alike, so Has is what shows that this
  // field exists.
  EXPECT_TRUE(h.Has("idempotency-key"));
  EXPECT_EQ(h.Get("Idempotency-Key"), "");
  h.Del("content-type");
  EXPECT_FALSE(h.Has("Content-Type"));
}

}  // namespace
}  // namespace velmora::http
