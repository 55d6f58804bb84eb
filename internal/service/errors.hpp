#pragma once
// Turns failed service exchanges into command-line errors: a status and a
// reply body from the gateway, or whatever an SDK call returned.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"

namespace velmora::json {
class Value;
}

namespace velmora::service {

// status is 400 or more. HTTP 401 gives the shared ErrSessionExpired.
errs::Err MapHTTPError(int status, std::string_view body);

// A failed exchange (no usable reply) as a kind-3 record: a reply over the
// client's size cap is "Velmora API reply is too large: <detail>.", anything
// else "Cannot reach <shownURL>."; the failure stays the cause.
errs::Err MapTransportError(std::string_view shownURL, const errs::Err& err);

// Messages quote at most text::kMaxDetailBytes of a reply (the record's Body
// keeps it whole). Null in, null out. An errs::Error already in the chain is returned as it
// is (the record itself, so it is what gets printed); a VelmoraError is
// translated; anything else becomes "Velmora API request failed.".
errs::Err MapSDKError(const errs::Err& err);

// What an error shows in place of a secret.
inline constexpr std::string_view kHiddenSecret = "[REDACTED]";

// MapSDKError for a call that sent secret, which the service may echo back:
// wherever the reply shows it, in any form SecretEcho finds (escaped,
// trimmed, at the end of a reply cut short), it is replaced by kHiddenSecret
// before the reply is read, and again in every text of the resulting error,
// so that neither printing nor reporting the error shows it. The client's own
// words, the status above all, stay as they are, and what the error becomes
// (its kind, message and exit code) is decided on the reply as received. An
// empty secret hides nothing.
errs::Err MapSDKErrorHiding(const errs::Err& err, std::string_view secret);

std::string apiErrorType(std::string_view body);
// The workspace error for "workspace_not_found", else null.
std::shared_ptr<errs::Error> mapAPIErrorType(int status, std::string_view errorType);
// The best human sentence in an error body; may be empty.
std::string extractDetail(std::string_view body);

// One field-validation failure of the service.
struct PydanticItem {
  std::vector<std::string> loc;  // each part in its plain text form
  std::string msg;
  std::string type;
};
// The items when v is a list of them (every element an object or null, each
// field of the right type); nullopt otherwise.
std::optional<std::vector<PydanticItem>> decodePydanticItems(const json::Value& v);
// (text, found): found when the body is a non-empty list of items.
std::pair<std::string, bool> formatPydanticErrors(std::string_view body);
std::pair<std::string, bool> formatPydanticAny(const json::Value& list);
std::string joinPydantic(const std::vector<PydanticItem>& items);
// The member's text trimmed, when it is a text; else "".
std::string stringMapValue(const json::Value& object, std::string_view key);

}  // namespace velmora::service
