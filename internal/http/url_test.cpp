#include "internal/http/url.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>

namespace velmora::http {
namespace {

TEST(URLParse, FieldsAndStringForm) {
  struct Case {
    std::string in, scheme, host, path, rawQuery, fragment, out;
  } cases[] = {
      {"http://www.example.com", "http", "www.example.com", "", "", "", "http://www.example.com"},
      {"HTTP://www.example.com/", "http", "www.example.com", "/", "", "", "http://www.example.com/"},
      // The caller's escaping is kept where it differs from the default one.
      {"http://h/file%20one%26two", "http", "h", "/file one&two", "", "", "http://h/file%20one%26two"},
      {"http://h/a%2Fb/c", "http", "h", "/a/b/c", "", "", "http://h/a%2Fb/c"},
      {"http://h/a b", "http", "h", "/a b", "", "", "http://h/a%20b"},
      {"http://h/?q=go+language&x=%2F", "http", "h", "/", "q=go+language&x=%2F", "", "http://h/?q=go+language&x=%2F"},
      {"http://h/?", "http", "h", "/", "", "", "http://h/?"},
      {"http://h/p#frag%20x", "http", "h", "/p", "", "frag x", "http://h/p#frag%20x"},
      {"http://[fe80::1]:8080/x", "http", "[fe80::1]:8080", "/x", "", "", "http://[fe80::1]:8080/x"},
      {"http://127.0.0.1:5/qel/", "http", "127.0.0.1:5", "/qel/", "", "", "http://127.0.0.1:5/qel/"},
      {"/relative/p?x=1", "", "", "/relative/p", "x=1", "", "/relative/p?x=1"},
      {"./a:b", "", "", "./a:b", "", "", "./a:b"},
      {"file:///etc/passwd", "file", "", "/etc/passwd", "", "", "file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    auto u = Parse(c.in);
    ASSERT_TRUE(u.has_value()) << c.in << ": " << u.error()->text();
    EXPECT_EQ(u->Scheme, c.scheme) << c.in;
    EXPECT_EQ(u->Host, c.host) << c.in;
    EXPECT_EQ(u->Path, c.path) << c.in;
    EXPECT_EQ(u->RawQuery, c.rawQuery) << c.in;
    EXPECT_EQ(u->Fragment, c.fragment) << c.in;
    EXPECT_EQ(u->String(), c.out) << c.in;
  }
}

TEST(URLParse, UserinfoOpaqueAndHostParts) {
  auto u = Parse("http://j@ne:pass%20word@example.com:8443/x");
  ASSERT_TRUE(u.has_value());
  ASSERT_TRUE(u->User.has_value());
  EXPECT_EQ(u->User->Username, "j@ne");
  EXPECT_EQ(u->User->Password, "pass word");
  EXPECT_EQ(u->String(), "http://j%40ne:pass%20word@example.com:8443/x");
  EXPECT_EQ(u->Redacted(), "http://j%40ne:xxxxx@example.com:8443/x");
  EXPECT_EQ(u->Hostname(), "example.com");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->RequestURI(), "/x");

  auto m = Parse("mailto:user@example.com");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->Opaque, "user@example.com");
  EXPECT_EQ(m->String(), "mailto:user@example.com");

  auto v6 = Parse("http://[::1]:9/");
  ASSERT_TRUE(v6.has_value());
  EXPECT_EQ(v6->Hostname(), "::1");
  EXPECT_EQ(v6->Port(), "9");

  auto bare = Parse("http://h");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->RequestURI(), "/");
}

TEST(URLParse, Errors) {
  struct Case {
    std::string in, text;
  } cases[] = {
      {"http://x y/", R"(parse "http://x y/": invalid character " " in host name)"},
      {"http://x:abc/", R"(parse "http://x:abc/": invalid port ":abc" after host)"},
      {"%zz", R"(parse "%zz": invalid URL escape "%zz")"},
      {"http://h/%4", R"(parse "http://h/%4": invalid URL escape "%4")"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"http://h/a\nb", R"(parse "http://h/a\nb": net/url: invalid control character in URL)"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
  };
  for (const auto& c : cases) {
    auto u = Parse(c.in);
    ASSERT_FALSE(u.has_value()) << c.in;
    EXPECT_EQ(u.error()->text(), c.text);
    EXPECT_NE(errs::As<URLError>(u.error()), nullptr);
  }
}

struct Resolution {
  std::string base, ref, out;
};

void expectResolutions(std::span<const Resolution> cases) {
  for (const auto& c : cases) {
    auto base = Parse(c.base);
    ASSERT_TRUE(base.has_value()) << c.base;
    auto got = base->Parse(c.ref);
    ASSERT_TRUE(got.has_value()) << c.ref;
    EXPECT_EQ(got->String(), c.out) << c.base << " + " << c.ref;
    // What is written reads back as the same URL.
    auto again = Parse(got->String());
    ASSERT_TRUE(again.has_value()) << c.out;
    EXPECT_EQ(again->String(), c.out);
  }
}

TEST(URLResolve, ReferenceResolution) {
  // RFC 3986 section 5.4 examples, then the request builders' own forms.
  const Resolution cases[] = {
      {"http://a/b/c/d;p?q", "g:h", "g:h"},
      {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
      {"http://a/b/c/d;p?q", "/g", "http://a/g"},
      {"http://a/b/c/d;p?q", "//g", "http://g"},
      {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
      {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
      {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
      {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
      {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
      {"http://a/b/c/d;p?q", "..", "http://a/b/"},
      {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
      {"http://a/b/c/d;p?q", "../..", "http://a/"},
      {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
      // A base path prefix is kept; the base's query and fragment are not.
      {"http://127.0.0.1:8080/base/?x=1#f", "./developer/v1alpha/files", "http://127.0.0.1:8080/base/developer/v1alpha/files"},
      {"http://h/base", "./developer/x", "http://h/developer/x"},
      // Escaped dots and slashes stay inside their segment.
      {"http://h/base/", "./v1/projects/%2E%2E", "http://h/base/v1/projects/%2E%2E"},
      {"http://h/base/", "./v1/projects/a%2Fb%20c/files", "http://h/base/v1/projects/a%2Fb%20c/files"},
      {"https://h/a/b", "http://other/x/../y", "http://other/y"},
      {"http://h/a/b", "https://other", "https://other"},
  };
  expectResolutions(cases);
}

// The RFC's remaining examples (section 5.4.2), and dot segments that meet
// empty segments, which are kept as the RFC's algorithm keeps them.
TEST(URLResolve, DotSegmentsAndEmptySegments) {
  const Resolution cases[] = {
      {"http://a/b/c/d;p?q", "../../../../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
      {"http://a/b/c/d;p?q", "/../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "g.", "http://a/b/c/g."},
      {"http://a/b/c/d;p?q", ".g", "http://a/b/c/.g"},
      {"http://a/b/c/d;p?q", "g..", "http://a/b/c/g.."},
      {"http://a/b/c/d;p?q", "..g", "http://a/b/c/..g"},
      {"http://a/b/c/d;p?q", "./../g", "http://a/b/g"},
      {"http://a/b/c/d;p?q", "./g/.", "http://a/b/c/g/"},
      {"http://a/b/c/d;p?q", "g/./h", "http://a/b/c/g/h"},
      {"http://a/b/c/d;p?q", "g/../h", "http://a/b/c/h"},
      {"http://a/b/c/d;p?q", "g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"http://a/b/c/d;p?q", "g?y/../x", "http://a/b/c/g?y/../x"},
      {"http://a/b/c/d;p?q", "g#s/../x", "http://a/b/c/g#s/../x"},
      {"http://a/b/c/d;p?q", "../", "http://a/b/"},
      {"http://a/b/c/d;p?q", ";x", "http://a/b/c/;x"},
      {"https://h//b%20c", "..//x/", "https://h//x/"},
      {"http://a/b/c", "../..//g", "http://a//g"},
      {"http://a/", "..//g", "http://a//g"},
      {"http://a/b/c", ".//g", "http://a/b//g"},
      {"http://a/b//c", "../g", "http://a/b/g"},
      {"http://a//", ".", "http://a//"},
      {"https://h/a", "https://h//x/../y", "https://h//y"},
      // An empty reference keeps the base's path untouched.
      {"http://a/b/../c?q", "", "http://a/b/../c?q"},
      {"http://a/b/../c?q", "#f", "http://a/b/../c?q#f"},
      // No authority: a path that would start with "//" stays a path.
      {"http:/a/b", "..//x", "http:/.//x"},
      // No authority and a path without a leading "/": the path follows the
      // scheme, so its first segment does not read back as a host.
      {"http:?", "\xc3\xa9", "http:%C3%A9"},
      {"HTTP:~u/./a%20b/b c", "../../../:/b c/b c", "http::/b%20c/b%20c"},
      {"mailto:x", "y?z#f", "mailto:y?z#f"},
      {"http:", "a/./b/../c", "http:a/c"},
      // The same for a path whose escaped form begins with an encoded
      // slash: after "//" it would read back as a host that fails to parse.
      {"http:?a=b", "%2F", "http:%2F"},
      {"http:", "%2Fa/b%2F", "http:%2Fa/b%2F"},
      {"foo:#f", "./%2F%2F?x#y", "foo:%2F%2F?x#y"},
      {"http:?", "a/..%2F", "http:a/..%2F"},
      // A merged path that begins with "/" keeps its empty authority.
      {"http:?", "a/../%2F", "http:///%2F"},
      // Nor may a path that begins with "//" read back as an authority where
      // there is none.
      {"%2F/b c", "?q", "%2F/b%20c?q"},
      {"http:/%2Fb c", "#f", "http:%2F/b%20c#f"},
  };
  expectResolutions(cases);
}

// What a URL means, as far as writing it may keep: the path of an opaque URL
// is its text unescaped (a rootless path is written that way), and a leading
// "./" is no part of a relative path (it is written before a first segment
// with a colon, which would read as a scheme).
struct Meaning {
  std::string scheme, user, host, path, query, fragment;
  bool hasQuery = false;
  bool operator==(const Meaning&) const = default;
};

Meaning meaningOf(const URL& u) {
  std::string path = u.Path;
  if (!u.Opaque.empty()) path = PathUnescape(u.Opaque).value_or("opaque " + u.Opaque);
  if (u.Scheme.empty() && u.Host.empty() && !u.User && path.starts_with("./")) path.erase(0, 2);
  return {u.Scheme, u.User ? u.User->String() + "@" : "", u.Host, path, u.RawQuery, u.Fragment,
          u.ForceQuery || !u.RawQuery.empty()};
}

// Random references made of the pieces that the parsing and writing rules
// tell apart; many are no URL at all and are skipped.
std::string randomReference(std::mt19937& rng) {
  auto pick = [&rng](std::span<const char* const> from) { return std::string(from[rng() % from.size()]); };
  static constexpr const char* kSchemes[] = {"", "", "", "http:", "HTTP:", "foo:", "mailto:"};
  static constexpr const char* kAuthorities[] = {
      "", "", "", "//", "//h", "//u@h", "//@", "//h:", "//u:@", "//%C3%A9", "//[::1]", "//u:p@h:80",
      "//[fe80::1%25en0]:8"};
  static constexpr const char* kSegments[] = {
      "", "a", ".", "..", "%2E", "%2e", "%2E%2E", "/", ":", "a:b", "@", ";p", "+", "*", "~u", "%7E", "b c", "%25",
      "%252F", "%zz", "%3F", "?", "a#b", "%2F", "%2Fx", "%2F%2F", "\xc3\xa9"};
  static constexpr const char* kQueries[] = {"", "", "?", "??", "?#", "?a=b", "?a b", "?x?y", "?%2F"};
  static constexpr const char* kFragments[] = {"", "", "#", "#f", "#a b", "#%2F"};
  std::string s = pick(kSchemes) + pick(kAuthorities);
  const unsigned segments = rng() % 5;
  for (unsigned i = 0; i < segments; ++i) {
    if (i > 0 || rng() % 2 == 0) s += "/";
    s += pick(kSegments);
  }
  return s + pick(kQueries) + pick(kFragments);
}

// Every reference, and every resolution of one against another, is written in
// a form that reads back as the same URL and is written again the same way.
TEST(URLResolve, EveryResultReadsBackAsItself) {
  std::mt19937 rng(20240611);
  std::vector<URL> urls;
  for (int i = 0; i < 10000; ++i) {
    if (auto u = Parse(randomReference(rng))) urls.push_back(std::move(*u));
  }
  // Named only when it fails: naming every pair would cost more than the check.
  auto readsBack = [](const URL& u, const auto& name) {
    const std::string s = u.String();
    auto again = Parse(s);
    if (!again) {
      ADD_FAILURE() << name() << " is written " << s << ", which does not parse: " << again.error()->text();
      return false;
    }
    if (again->String() == s && meaningOf(*again) == meaningOf(u)) return true;
    ADD_FAILURE() << name() << " is written " << s << ", which reads back as " << again->String() << " (path "
                  << again->Path << ")";
    return false;
  };
  int failures = 0;
  for (const URL& u : urls) {
    if (failures > 10) return;
    if (!readsBack(u, [&] { return u.String(); })) ++failures;
  }
  // Every pair of the first ones, each as the base and as the reference.
  const std::span<const URL> pool(urls.data(), std::min<std::size_t>(urls.size(), 120));
  for (const URL& base : pool) {
    for (const URL& ref : pool) {
      if (failures > 10) return;
      if (!readsBack(base.ResolveReference(ref), [&] { return base.String() + " + " + ref.String(); })) ++failures;
    }
  }
}

TEST(URLEscape, PathAndQueryComponents) {
  struct Case {
    std::string in, path, segment, query;
  } cases[] = {
      {"a/b c", "a%2Fb%20c", "a%2Fb%20c", "a%2Fb+c"},
      {".", ".", "%2E", "."},
      {"..", "..", "%2E%2E", ".."},
      {"...", "...", "...", "..."},
      {"a&b=c+d", "a&b=c+d", "a&b=c+d", "a%26b%3Dc%2Bd"},
      {"$:@", "$:@", "$:@", "%24%3A%40"},
      {"?;,%#", "%3F%3B%2C%25%23", "%3F%3B%2C%25%23", "%3F%3B%2C%25%23"},
      {"-._~", "-._~", "-._~", "-._~"},
      {"caf\xc3\xa9", "caf%C3%A9", "caf%C3%A9", "caf%C3%A9"},
      {"\x01\x7f", "%01%7F", "%01%7F", "%01%7F"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathEscape(c.in), c.path) << c.in;
    EXPECT_EQ(PathSegment(c.in), c.segment) << c.in;
    EXPECT_EQ(QueryEscape(c.in), c.query) << c.in;
    auto back = QueryUnescape(c.query);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.in);
    auto pathBack = PathUnescape(c.path);
    ASSERT_TRUE(pathBack.has_value());
    EXPECT_EQ(*pathBack, c.in);
  }
  EXPECT_EQ(*PathUnescape("a+b"), "a+b");
  EXPECT_EQ(*QueryUnescape("a+b"), "a b");
  EXPECT_EQ(QueryUnescape("%").error()->text(), R"(invalid URL escape "%")");
  EXPECT_EQ(QueryUnescape("x%4").error()->text(), R"(invalid URL escape "%4")");
}

TEST(URLValues, EncodeSortsKeysAndKeepsValueOrder) {
  Values v;
  v.Add("b", "2");
  v.Add("a", "1");
  v.Add("a", "0");
  v.Add("c d", "x y&z");
  v.Add("B", "upper sorts first");
  EXPECT_EQ(v.Encode(), "B=upper+sorts+first&a=1&a=0&b=2&c+d=x+y%26z");
  v.Set("a", "only");
  EXPECT_EQ(v.Get("a"), "only");
  v.Del("b");
  EXPECT_FALSE(v.Has("b"));
  EXPECT_EQ(Values().Encode(), "");
}

TEST(URLValues, ParseQueryKeepsGoodPairsAndReportsFirstBadOne) {
  auto q = ParseQuery("a=1&b=2&a=3&k&q=go+language&&e=");
  EXPECT_EQ(q.err, nullptr);
  EXPECT_EQ(q.values.map().at("a"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(q.values.Get("k"), "");
  EXPECT_TRUE(q.values.Has("k"));
  EXPECT_EQ(q.values.Get("q"), "go language");
  EXPECT_TRUE(q.values.Has("e"));

  auto bad = ParseQuery("x=%zz&y=1&z;w=2");
  ASSERT_NE(bad.err, nullptr);
  EXPECT_EQ(bad.err->text(), R"(invalid URL escape "%zz")");
  EXPECT_EQ(bad.values.Get("y"), "1");
  EXPECT_FALSE(bad.values.Has("x"));
  EXPECT_FALSE(bad.values.Has("z"));

  auto semi = ParseQuery("a=1;b=2");
  ASSERT_NE(semi.err, nullptr);
  EXPECT_EQ(semi.err->text(), "invalid semicolon separator in query");
}

TEST(URLHelpers, LoopbackOriginAndDisplayForm) {
  for (const char* h : {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "::1", "[::1]"}) {
    EXPECT_TRUE(IsLoopbackHost(h)) << h;
  }
  for (const char* h : {"128.0.0.1", "127.0.0.1.nip.io", "localhost.example", "127.0.0", "127.0.0.256", "", "::2"}) {
    EXPECT_FALSE(IsLoopbackHost(h)) << h;
  }
  EXPECT_EQ(Origin(*Parse("http://H:80/x")), Origin(*Parse("http://h/y")));
  EXPECT_NE(Origin(*Parse("https://h/")), Origin(*Parse("http://h/")));
  EXPECT_NE(Origin(*Parse("http://h:8080/")), Origin(*Parse("http://h/")));

  EXPECT_EQ(WithoutQuery("https://u:p@store.example/bucket/key?X-Sig=abc#f"), "https://store.example/bucket/key");
  EXPECT_EQ(WithoutQuery("http://x y/?sig=1"), "http://x y/");
}

}  // namespace
}  // namespace velmora::http
