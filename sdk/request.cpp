/*
 * Runs a bound operation and sorts the outcome into a response or a VelmoraError. Send is the
 * core: the void helpers here and the decoding templates in the header go through it, and the ByID
 * forms parse the identifier first.
 */
#include "sdk/request.hpp"

#include <utility>

namespace velmora::sdk {

// The unsigned cast makes one comparison cover both ends of 200 to 299: 300 gives 100 and fails,
// while 199 gives -1, which wraps to a huge number and fails too.
errs::Result<http::Response> Send(const Call& call) {
  auto resp = call();
  if (!resp) return errs::Fail(NewTransportError(resp.error()));
  // A body that broke off part-way is used as far as it came.
  if (static_cast<unsigned>(resp->status - 200) >= 100) return errs::Fail(ErrorFromResponse(*resp, resp->body));
  return resp;
}

std::shared_ptr<VelmoraError> ErrorFromResponse(const http::Response& resp, const std::string& body) {
  std::string message, detailText, errorType, requestId;
  if (auto v = json::Parse(body); v && v->isObject()) {
    // A missing key or a value that is not a string leaves out empty, so the fallbacks below still
    // apply.
    auto text = [&](std::string_view key, std::string& out) {
      const json::Value* f = json::Find(*v, key);
      if (f && f->isString()) {
        json::DecodeContext c;
        std::string s;
        if (!json::Decode(c, *f, s)) out = std::move(s);
      }
    };
    text("message", message);
    text("detail", detailText);
    text("error_type", errorType);
    text("request_id", requestId);
  }
  auto e = std::make_shared<VelmoraError>();
  // The first non-empty text wins, so an empty "message" beside a "detail" of "x" gives "x".
  if (!message.empty()) {
    e->Message = std::move(message);
  } else if (!detailText.empty()) {
    e->Message = std::move(detailText);
  } else if (!resp.status_text.empty()) {
    e->Message = "request failed with status " + resp.status_text;
  } else {
    e->Message = "request failed with status " + std::to_string(resp.status);
  }
  e->Status = resp.status;
  e->ErrorType = std::move(errorType);
  e->RequestId = std::move(requestId);
  e->Body = body;
  return e;
}

errs::Result<api::UUID> ParseUUID(std::string_view text) {
  auto id = api::UUID::Parse(text);
  if (!id) return errs::Fail(NewValidationError("invalid id: " + std::string(text), id.error()));
  return *id;
}

std::map<std::string, std::string> SourceRef(const api::UUID& id, std::string kind) {
  return {{"id", id.String()}, {"type", std::move(kind)}};
}

namespace detail {
// The reply's own status is kept, so this error can carry a 200.
std::shared_ptr<VelmoraError> DecodeError(const http::Response& resp, errs::Err cause) {
  auto e = std::make_shared<VelmoraError>();
  e->Message = "failed to decode response body";
  e->Status = resp.status;
  e->Body = resp.body;
  e->cause = std::move(cause);
  return e;
}
}  // namespace detail

errs::Err DoVoid(const Call& call) {
  auto resp = Send(call);
  if (!resp) return resp.error();
  return nullptr;
}

errs::Err DoVoidByID(std::string_view id, const CallByID& call) {
  auto uuid = ParseUUID(id);
  if (!uuid) return uuid.error();
  return DoVoid([&] { return call(*uuid); });
}

}  // namespace velmora::sdk
