#include "internal/service/errors.hpp"

#include <cmath>

#include "internal/http/http.hpp"
#include "internal/json/json.hpp"
#include "internal/service/secret_echo.hpp"
#include "internal/text/ascii.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/terminal.hpp"
#include "internal/text/unicode.hpp"
#include "sdk/errors.hpp"

namespace velmora::service {

namespace {

using json::Type;
using json::Value;

// The error body's own fields. detail is null when absent or null.
struct ErrorBody {
  Value detail;
  std::string errorType;
  std::string message;
  std::string text;
};

// Every member whose key matches apart from case must have the field's type,
// as the service's decoder demands; the last one wins.
bool textField(const Value& obj, std::string_view key, std::string& out) {
  for (const auto& m : obj.members()) {
    if (!json::EqualFold(m.key, key)) continue;
    if (m.value.isNull()) continue;
    if (!m.value.isString()) return false;
    out = m.value.str();
  }
  return true;
}

std::optional<ErrorBody> decodeErrorBody(std::string_view body) {
  auto v = json::Parse(body);
  if (!v) return std::nullopt;
  ErrorBody out;
  if (v->isNull()) return out;
  if (!v->isObject()) return std::nullopt;
  if (!textField(*v, "error_type", out.errorType) || !textField(*v, "message", out.message) ||
      !textField(*v, "text", out.text)) {
    return std::nullopt;
  }
  if (const Value* d = json::Find(*v, "detail")) out.detail = *d;
  return out;
}

std::string compact(const Value& v) {
  auto s = json::Marshal(v);
  return s ? *s : std::string();
}

// A location part as plain text: texts as they are, numbers in shortest form.
std::string plainPart(const Value& v) {
  switch (v.type()) {
    case Type::String:
      return v.str();
    case Type::Number: {
      if (v.isInteger()) {
        if (auto i = v.asInt64()) return std::to_string(*i);
      }
      if (auto d = v.asDouble(); d && std::isfinite(*d)) return Value::float64(*d).numberText();
      return v.numberText();
    }
    default:
      return compact(v);
  }
}

std::string join(const std::vector<std::string>& parts, size_t from, std::string_view sep) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += sep;
    out += parts[i];
  }
  return out;
}

constexpr std::string_view kWorkspaceNotFound = "Selected workspace was not found or is not available to your account.";

bool isShared(const errs::Err& e) { return e == errs::ErrSessionExpired() || e == errs::ErrNotAuthenticated(); }

// What a server error's message starts with.
std::string serverErrorLead(int status) { return "Velmora API error (HTTP " + std::to_string(status) + ")."; }

}  // namespace

std::optional<std::vector<PydanticItem>> decodePydanticItems(const Value& v) {
  if (!v.isArray()) return std::nullopt;
  std::vector<PydanticItem> items;
  for (const Value& el : v.items()) {
    PydanticItem item;
    if (!el.isNull()) {
      if (!el.isObject()) return std::nullopt;
      if (!textField(el, "msg", item.msg) || !textField(el, "type", item.type)) return std::nullopt;
      for (const auto& m : el.members()) {
        if (!json::EqualFold(m.key, "loc")) continue;
        if (m.value.isNull()) {
          item.loc.clear();
          continue;
        }
        if (!m.value.isArray()) return std::nullopt;
        item.loc.clear();
        for (const Value& part : m.value.items()) item.loc.push_back(plainPart(part));
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::string joinPydantic(const std::vector<PydanticItem>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    const PydanticItem& it = items[i];
    std::string sentence;
    if (it.type == "missing" && it.loc.size() >= 2) {
      const std::string rest = join(it.loc, 1, ".");
      const std::string& first = it.loc[0];
      if (first == "body") {
        sentence = "Missing required field " + text::Quote(rest) + ".";
      } else if (first == "path") {
        sentence = "Missing required path parameter " + text::Quote(rest) + ".";
      } else if (first == "query") {
        sentence = "Missing required query parameter " + text::Quote(rest) + ".";
      } else if (first == "cookie") {
        sentence = "Missing required cookie " + text::Quote(rest) + ".";
      } else if (first == "header") {
        sentence = "Missing required header " + text::Quote(rest) + ".";
      } else {
        sentence = "Missing required value " + text::Quote(join(it.loc, 0, ".")) + ".";
      }
    } else {
      const std::string loc = join(it.loc, 0, ".");
      sentence = loc.empty() ? it.msg : loc + ": " + it.msg;
    }
    if (i > 0) out += "; ";
    out += sentence;
  }
  return out;
}

std::pair<std::string, bool> formatPydanticAny(const Value& list) {
  auto items = decodePydanticItems(list);
  if (!items || items->empty()) return {"", false};
  return {joinPydantic(*items), true};
}

std::pair<std::string, bool> formatPydanticErrors(std::string_view body) {
  auto v = json::Parse(body);
  if (!v) return {"", false};
  return formatPydanticAny(*v);
}

std::string stringMapValue(const Value& object, std::string_view key) {
  const Value* v = json::FindExact(object, key);
  if (!v || !v->isString()) return "";
  return text::TrimSpace(v->str());
}

std::string apiErrorType(std::string_view body) {
  auto eb = decodeErrorBody(body);
  if (!eb) return "";
  if (auto t = text::TrimSpace(eb->errorType); !t.empty()) return t;
  if (eb->detail.isObject()) return stringMapValue(eb->detail, "error_type");
  return "";
}

std::shared_ptr<errs::Error> mapAPIErrorType(int status, std::string_view errorType) {
  if (text::TrimSpace(errorType) != "workspace_not_found") return nullptr;
  const std::string bin = errs::BinName();
  auto e = errs::New(errs::KindUserInput, std::string(kWorkspaceNotFound));
  e->Hint = "Run: " + bin + " workspace list, then " + bin +
            " workspace set <workspace_id>. To use your personal account, run: " + bin + " workspace unset";
  e->HTTPStatus = status;
  return e;
}

std::string extractDetail(std::string_view body) {
  if (auto [text, found] = formatPydanticErrors(body); found) return text;
  if (auto eb = decodeErrorBody(body)) {
    const Value& d = eb->detail;
    if (!d.isNull()) {
      if (d.isArray()) {
        if (auto [text, found] = formatPydanticAny(d); found) return text;
      } else if (d.isString()) {
        return d.str();
      } else if (d.isObject()) {
        if (const Value* errors = json::FindExact(d, "errors"); errors && errors->isArray()) {
          if (auto [text, found] = formatPydanticAny(*errors); found) return text;
        }
        if (auto t = stringMapValue(d, "text"); !t.empty()) return t;
        if (auto m = stringMapValue(d, "message"); !m.empty()) return m;
      }
      return compact(d);
    }
    if (!eb->message.empty()) return eb->message;
    if (!eb->text.empty()) return eb->text;
    if (!eb->errorType.empty()) return eb->errorType;
  }
  return text::TrimSpace(body);
}

errs::Err MapHTTPError(int status, std::string_view body) {
  if (status == 401) return errs::ErrSessionExpired();
  if (auto e = mapAPIErrorType(status, apiErrorType(body))) return e;
  // A reply can be megabytes long; the message quotes its start.
  const std::string detail = text::Shorten(extractDetail(body));
  std::shared_ptr<errs::Error> e;
  if (status >= 500) {
    std::string msg = serverErrorLead(status);
    if (!detail.empty()) msg += " " + detail;
    e = errs::New(errs::KindAPI, std::move(msg));
  } else {
    e = errs::New(errs::KindAPI, detail.empty() ? "API error (HTTP " + std::to_string(status) + ")." : detail);
  }
  e->HTTPStatus = status;
  // Server errors keep their reply too, like every other reply-derived error.
  e->Body = std::string(body);
  return e;
}

errs::Err MapTransportError(std::string_view shownURL, const errs::Err& err) {
  auto te = errs::As<http::TransportError>(err);
  if (te && te->kind == http::FailureKind::ResponseTooLarge) {
    return errs::Wrap(errs::KindAPI, "Velmora API reply is too large: " + te->detail + ".", err);
  }
  return errs::Wrap(errs::KindAPI, "Cannot reach " + std::string(shownURL) + ".", err);
}

namespace {

// MapSDKError, with the texts that the error quotes from the reply taken
// from shown: err itself, or a copy of err's VelmoraError with a secret
// hidden in it. What the error becomes is decided on err, so that hiding
// never changes it. ownWords is set when the result's message and hint are
// the client's own words, which quote nothing from the reply.
errs::Err mapSDKError(const errs::Err& err, const errs::Err& shown, bool& ownWords) {
  if (!err) return nullptr;
  auto v = errs::As<sdk::VelmoraError>(err);
  auto te = errs::As<http::TransportError>(err);
  // What the reply said, as it may be shown; there whenever v is.
  auto said = errs::As<sdk::VelmoraError>(shown);
  errs::Err answer;
  if (auto rec = errs::As<errs::Error>(err)) {
    answer = rec;
    ownWords = isShared(rec);
  } else if (te && te->kind == http::FailureKind::ResponseTooLarge) {
    answer = MapTransportError(te->url, shown);
  } else if (!v || !said) {
    return errs::Wrap(errs::KindAPI, "Velmora API request failed.", shown);
  } else if (v->Status == 401) {
    answer = errs::ErrSessionExpired();
    ownWords = true;
  } else if (auto typed = mapAPIErrorType(v->Status, v->ErrorType)) {
    answer = typed;
    ownWords = true;
  } else {
    std::shared_ptr<errs::Error> e;
    // Only an error reply's body explains the failure; a success reply that
    // did not decode is not a message for the user.
    const bool errorReply = v->Status >= 400 && !v->Body.empty();
    // Texts from a reply are quoted only as far as the message cap.
    if (v->Status >= 500) {
      std::string msg = serverErrorLead(v->Status);
      if (!said->Message.empty()) msg += " " + text::Shorten(said->Message);
      e = errs::New(errs::KindAPI, std::move(msg));
    } else if (auto typed2 = errorReply ? mapAPIErrorType(v->Status, apiErrorType(v->Body)) : nullptr) {
      answer = typed2;
      ownWords = true;
    } else if (auto detail = errorReply ? extractDetail(said->Body) : std::string(); !detail.empty()) {
      e = errs::New(errs::KindAPI, text::Shorten(detail));
    } else if (!said->Message.empty()) {
      e = errs::New(errs::KindAPI, text::Shorten(said->Message));
    } else {
      e = errs::New(errs::KindAPI, text::Shorten(said->text()));
    }
    if (e) {
      e->HTTPStatus = v->Status;
      answer = e;
    }
  }
  if (v && said) {
    if (auto e = errs::As<errs::Error>(answer); e && !isShared(e)) {
      e->Body = said->Body;
      e->HTTPStatus = v->Status;
    }
  }
  return answer;
}

}  // namespace

errs::Err MapSDKError(const errs::Err& err) {
  bool ownWords = false;
  return mapSDKError(err, err, ownWords);
}

namespace {

// The words the client itself writes into a message about a reply of
// status: the lead of a server error, and the SDK's "request failed with
// status N" for a reply without a message of its own, with the standard
// reason. They show nothing the reply said, so a secret such as "5" leaves
// "HTTP 500" as it is; a reason of the service's own is its text.
std::vector<TextSpan> clientWords(std::string_view text, int status) {
  std::vector<TextSpan> out;
  if (status <= 0) return out;
  std::size_t at = 0;
  if (const std::string lead = serverErrorLead(status); text.starts_with(lead)) {
    out.push_back({0, lead.size()});
    at = lead.size() + (text.substr(lead.size()).starts_with(' ') ? 1 : 0);
  }
  const std::string failed = "request failed with status " + std::to_string(status);
  if (const std::string_view rest = text.substr(at); rest.starts_with(failed)) {
    const std::string_view reason = rest.substr(failed.size());
    if (reason.empty() || reason.starts_with(' ')) {
      const bool standard = reason.size() > 1 && reason.substr(1) == http::StatusText(status);
      out.push_back({at, standard ? text.size() : at + failed.size()});
    }
  }
  return out;
}

bool hideIn(std::string& s, const SecretEcho& echo) {
  std::string hidden = echo.hide(s);
  if (hidden == s) return false;
  s = std::move(hidden);
  return true;
}

bool hideInValue(Value& v, const SecretEcho& echo) {
  bool changed = false;
  switch (v.type()) {
    case Type::String:
    case Type::Number:
      if (std::string text = v.str(); hideIn(text, echo)) {
        v = Value(std::move(text));
        changed = true;
      }
      break;
    case Type::Array:
      for (Value& item : v.items()) changed |= hideInValue(item, echo);
      break;
    case Type::Object:
      for (auto& m : v.members()) {
        changed |= hideIn(m.key, echo);
        changed |= hideInValue(m.value, echo);
      }
      break;
    default:
      break;
  }
  return changed;
}

// A reply that is one JSON document is looked at in its decoded strings too,
// and is written again when one of them changes; any other reply may have
// broken off part-way through the secret.
std::string hideInBody(std::string_view body, const SecretEcho& echo) {
  auto v = json::Parse(body);
  if (!v) return echo.hide(body, {}, /*cutShort=*/true);
  std::string out(body);
  if (hideInValue(*v, echo)) {
    if (auto text = json::Marshal(*v)) out = std::move(*text);
  }
  return echo.hide(out);
}

bool bodyShows(std::string_view body, const SecretEcho& echo) { return hideInBody(body, echo) != body; }

bool mentionsSecret(const errs::Err& err, const SecretEcho& echo) {
  for (errs::Err cur = err; cur; cur = cur->unwrap()) {
    if (auto rec = std::dynamic_pointer_cast<errs::Error>(cur)) {
      // A record without a message shows its cause's, which comes next.
      if (echo.foundIn(rec->Msg, clientWords(rec->Msg, rec->HTTPStatus)) || echo.foundIn(rec->Hint) ||
          bodyShows(rec->Body, echo)) {
        return true;
      }
    } else if (auto v = std::dynamic_pointer_cast<sdk::VelmoraError>(cur)) {
      if (echo.foundIn(v->Message, clientWords(v->Message, v->Status)) || echo.foundIn(v->ErrorType) ||
          echo.foundIn(v->RequestId) || bodyShows(v->Body, echo)) {
        return true;
      }
    } else if (echo.foundIn(cur->text())) {
      return true;
    }
  }
  return false;
}

}  // namespace

errs::Err MapSDKErrorHiding(const errs::Err& err, std::string_view secret) {
  if (!err || secret.empty()) return MapSDKError(err);
  const SecretEcho echo(secret);
  errs::Err shown = err;
  // The reply is hidden before it is read, so that no message quotes a piece
  // of the secret cut off at its end.
  if (auto v = errs::As<sdk::VelmoraError>(err); v && !errs::As<errs::Error>(err)) {
    auto hidden = std::make_shared<sdk::VelmoraError>(*v);
    hidden->Message = echo.hide(v->Message, clientWords(v->Message, v->Status));
    hidden->ErrorType = echo.hide(v->ErrorType);
    hidden->RequestId = echo.hide(v->RequestId);
    hidden->Body = hideInBody(v->Body, echo);
    if (mentionsSecret(v->cause, echo)) hidden->cause = errs::Plain(echo.hide(v->cause->text()));
    shown = hidden;
  }
  bool ownWords = false;
  errs::Err mapped = mapSDKError(err, shown, ownWords);
  if (ownWords || !mentionsSecret(mapped, echo)) return mapped;
  // Whatever still mentions it: one record with the texts hidden.
  auto rec = errs::As<errs::Error>(mapped);
  const std::string text = mapped->text();
  auto flat = errs::New(rec ? rec->kind : errs::KindGeneric,
                        echo.hide(text, clientWords(text, rec ? rec->HTTPStatus : 0)));
  if (rec) {
    flat->Hint = echo.hide(rec->Hint);
    flat->HTTPStatus = rec->HTTPStatus;
    flat->Body = hideInBody(rec->Body, echo);
  }
  return flat;
}

}  // namespace velmora::service
