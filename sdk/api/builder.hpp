#pragma once
// The steps of the request builders: path segments, the operation URL under
// the server's path, query serialisation in parameter order and header
// parameters. The generated builders call these; only they and tests include
// this header.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/url.hpp"
#include "sdk/api/enum.hpp"
#include "sdk/api/request.hpp"
#include "sdk/api/uuid.hpp"

namespace velmora::sdk::api {

// One escaped path segment: a UUID in lower case; text with every byte but
// letters, digits and "-._~$&+:=@" as %XX, and "." / ".." as %2E forms so a
// value can never climb out of its place in the path.
std::string PathParam(const UUID& id);
std::string PathParam(std::string_view text);

// The absolute URL of an operation: format with each "%s" replaced by the
// next segment, made relative ("./...") and resolved against server, so the
// server's path prefix stays and its query and fragment go. The server must
// be an http or https URL with a host.
errs::Result<http::URL> OperationURL(std::string_view server, std::string_view format,
                                     std::initializer_list<std::string> segments);

// Query parameters written in the order added (form style, exploded), keys
// and values escaped as query components. The first value that cannot be
// written (a number that is not finite) is kept as the error.
class QueryWriter {
 public:
  void add(std::string_view key, std::string_view text);
  void add(std::string_view key, const std::string& text) { add(key, std::string_view(text)); }
  void add(std::string_view key, const char* text) { add(key, std::string_view(text)); }
  void add(std::string_view key, std::int64_t n);
  void add(std::string_view key, double d);
  void add(std::string_view key, bool b);
  void add(std::string_view key, const UUID& id);
  template <class E>
  void add(std::string_view key, const TextEnum<E>& e) {
    add(key, std::string_view(e.value));
  }
  // One piece per element; a present but empty list gives "key=" once.
  template <class T>
  void addList(std::string_view key, const std::vector<T>& list) {
    if (list.empty()) {
      add(key, std::string_view());
      return;
    }
    for (const auto& v : list) add(key, v);
  }

  // Sets the URL's query when anything was written; returns the first error.
  errs::Err apply(http::URL& url) const;
  const std::string& str() const { return out_; }

 private:
  std::string out_;
  errs::Err err_;
};

// A number as a query value: shortest text that reads back as the same
// value, never with an exponent; an error for NaN and infinities.
errs::Result<std::string> QueryNumber(double d);

// A request with no body.
Request NewRequest(std::string_view method, const http::URL& url);
// A request with a body and its Content-Type exactly as given (also empty);
// a content type that could inject a header line is an error.
errs::Result<Request> NewRequest(std::string_view method, const http::URL& url, Body body,
                                 std::string_view contentType);

// Sets a header parameter, replacing any earlier value. A name or value that
// could break the header block (CR, LF, NUL, other controls but tab) is an
// error.
errs::Err SetHeaderParam(Request& req, std::string_view name, std::string_view value);
errs::Err SetHeaderParam(Request& req, std::string_view name, const UUID& value);

// The JSON form's body: the record written compactly, HTML-escaped, in memory.
template <class T>
errs::Result<Body> JSONBody(const T& record) {
  auto text = json::Marshal(record, json::Body());
  if (!text) return errs::Fail(text.error());
  return Body(std::move(*text));
}

}  // namespace velmora::sdk::api
