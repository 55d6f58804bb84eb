#pragma once
// The one request path of every resource method: one attempt, success is a
// 2xx status, the whole body is read and decoded, and every failure becomes a
// VelmoraError.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "internal/json/json.hpp"
#include "sdk/api/uuid.hpp"
#include "sdk/errors.hpp"

namespace velmora::sdk {

// Performs one generated operation with the call's editors already bound.
using Call = std::function<errs::Result<http::Response>()>;
// Makes the call once the identifier is known to be a UUID.
using CallByID = std::function<errs::Result<http::Response>(const api::UUID&)>;

// Runs the call; a reply with a 2xx status comes back with its body, anything
// else as a VelmoraError.
errs::Result<http::Response> Send(const Call& call);

// The error of a non-2xx reply: message, error type and request id from the
// service's error body when it has them, else a message from the status.
std::shared_ptr<VelmoraError> ErrorFromResponse(const http::Response& resp, const std::string& body);

// "invalid id: <text>" (an invalid_request VelmoraError) when text is not a UUID.
errs::Result<api::UUID> ParseUUID(std::string_view text);

// {"id": canonical UUID, "type": kind}.
std::map<std::string, std::string> SourceRef(const api::UUID& id, std::string kind);

namespace detail {
std::shared_ptr<VelmoraError> DecodeError(const http::Response& resp, errs::Err cause);
}

// A 2xx body decoded into T; an empty body or "null" gives T's empty value.
template <class T>
errs::Result<T> Do(const Call& call) {
  auto resp = Send(call);
  if (!resp) return errs::Fail(resp.error());
  T out{};
  if (resp->body.empty()) return out;
  // Read in place: a large reply is not copied or turned into a tree.
  auto doc = json::Document::Parse(resp->body);
  if (!doc) return errs::Fail(detail::DecodeError(*resp, doc.error()));
  json::View root = doc->root();
  if (root.isNull()) return out;
  json::DecodeContext c;
  if (auto e = json::Decode(c, root, out)) return errs::Fail(detail::DecodeError(*resp, e));
  return out;
}

// A JSON array reply; an empty body or "null" gives an empty list.
template <class T>
errs::Result<std::vector<T>> DoSlice(const Call& call) {
  return Do<std::vector<T>>(call);
}

template <class T>
errs::Result<T> DoByID(std::string_view id, const CallByID& call) {
  auto uuid = ParseUUID(id);
  if (!uuid) return errs::Fail(uuid.error());
  return Do<T>([&] { return call(*uuid); });
}

// The same path without decoding.
errs::Err DoVoid(const Call& call);
errs::Err DoVoidByID(std::string_view id, const CallByID& call);

}  // namespace velmora::sdk
