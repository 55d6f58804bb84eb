/*
 * Assembles HTTP requests in steps: escaped segments go into an operation URL, a QueryWriter puts
 * its query on that URL, and NewRequest turns the URL into text, after which header parameters can
 * be set. The query must be applied before NewRequest, because the request keeps a string and not
 * the URL object. Failures are returned as error values; QueryWriter holds its first one until
 * apply.
 */
#include "sdk/api/builder.hpp"

#include <charconv>
#include <cmath>

#include "internal/text/quote.hpp"

namespace velmora::sdk::api {

std::string PathParam(const UUID& id) { return id.String(); }

std::string PathParam(std::string_view text) { return http::PathSegment(text); }

errs::Result<http::URL> OperationURL(std::string_view server, std::string_view format,
                                     std::initializer_list<std::string> segments) {
  auto base = http::Parse(server);
  if (!base) return errs::Fail(base.error());
  // Anything else would fail only when sent, or go somewhere unexpected
  // ("localhost:8080/" reads as the scheme "localhost").
  if ((base->Scheme != "http" && base->Scheme != "https") || base->Host.empty()) {
    return errs::Fail(errs::Plain("server URL " + text::Quote(std::string(server)) +
                                  " is not an http or https URL with a host"));
  }
  std::string path;
  path.reserve(format.size() + 48);
  auto next = segments.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // Segments go in as given, so they must already be escaped by PathParam. Inserted text is not
    // scanned again, and once the segments run out a further "%s" is copied literally.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next != segments.end()) {
      path += *next++;
      ++i;
    } else {
      path.push_back(format[i]);
    }
  }
  // A leading slash would replace the server's path: against "/qel/", "/a/x" resolves to "/a/x"
  // but "./a/x" to "/qel/a/x".
  if (path.starts_with("/")) path.insert(0, ".");
  auto resolved = base->Parse(path);
  if (!resolved) return errs::Fail(resolved.error());
  resolved->RawQuery.clear();
  resolved->ForceQuery = false;
  resolved->Fragment.clear();
  resolved->RawFragment.clear();
  return resolved;
}

errs::Result<std::string> QueryNumber(double d) {
  // to_chars would write these as "inf" or "nan" without an error, so they are caught first.
  if (!std::isfinite(d)) {
    return errs::Fail(errs::Plain(std::string(std::isnan(d) ? "NaN" : "an infinite number") +
                                  " cannot be written as a query value"));
  }
  // Fixed notation can be long: the largest double has 309 digits and the smallest needs over 320
  // decimals, so 400 bytes hold them all.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::fixed);
  if (r.ec != std::errc()) return errs::Fail(errs::Plain("cannot write a number as a query value"));
  return std::string(buf, r.ptr);
}

void QueryWriter::add(std::string_view key, std::string_view text) {
  // A written pair has at least its "=", so a non-empty buffer means a pair came before. Size 5,
  // then q "a&b", gives "size=5&q=a%26b".
  if (!out_.empty()) out_.push_back('&');
  out_ += http::QueryEscape(key);
  out_.push_back('=');
  out_ += http::QueryEscape(text);
}

void QueryWriter::add(std::string_view key, std::int64_t n) { add(key, std::string_view(std::to_string(n))); }

void QueryWriter::add(std::string_view key, double d) {
  auto text = QueryNumber(d);
  if (!text) {
    // Later values are still written after a failure, but apply then refuses the whole query.
    if (!err_) err_ = errs::Wrapf("query parameter " + text::Quote(std::string(key)), text.error());
    return;
  }
  add(key, std::string_view(*text));
}

void QueryWriter::add(std::string_view key, bool b) { add(key, std::string_view(b ? "true" : "false")); }

void QueryWriter::add(std::string_view key, const UUID& id) { add(key, std::string_view(id.String())); }

errs::Err QueryWriter::apply(http::URL& url) const {
  if (err_) return err_;
  // With nothing written, a query already on the URL stays.
  if (!out_.empty()) url.RawQuery = out_;
  return nullptr;
}

Request NewRequest(std::string_view method, const http::URL& url) {
  Request req;
  req.http.method = std::string(method);
  req.http.url = url.String();
  return req;
}

errs::Result<Request> NewRequest(std::string_view method, const http::URL& url, Body body,
                                 std::string_view contentType) {
  Request req = NewRequest(method, url);
  if (body.stream) {
    req.http.stream = std::move(body.stream);
    // Only a stream needs its length passed along; bytes carry their own size.
    req.http.content_length = body.length;
  } else {
    req.http.body = std::move(body.bytes);
  }
  if (auto e = SetHeaderParam(req, "Content-Type", contentType)) return errs::Fail(e);
  return req;
}

errs::Err SetHeaderParam(Request& req, std::string_view name, std::string_view value) {
  // The value is the caller's own text; refusing here keeps it from adding
  // header lines or a second request to the exchange.
  if (!http::ValidHeaderName(name)) {
    return errs::Plain("invalid header field name " + text::Quote(std::string(name)));
  }
  if (!http::ValidHeaderValue(value)) {
    // The message names the header but leaves out the rejected value.
    return errs::Plain("invalid header field value for " + text::Quote(std::string(name)));
  }
  req.http.headers.Set(name, std::string(value));
  return nullptr;
}

errs::Err SetHeaderParam(Request& req, std::string_view name, const UUID& value) {
  return SetHeaderParam(req, name, value.String());
}

}  // namespace velmora::sdk::api
