#include "internal/service/errors.hpp"

#include <cmath>

#include "internal/http/http.hpp"
#include "internal/json/json.hpp"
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
    std::string msg = "Velmora API error (HTTP " + std::to_string(status) + ").";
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

errs::Err MapSDKError(const errs::Err& err) {
  if (!err) return nullptr;
  auto v = errs::As<sdk::VelmoraError>(err);
  auto te = errs::As<http::TransportError>(err);
  errs::Err answer;
  if (auto rec = errs::As<errs::Error>(err)) {
    answer = rec;
  } else if (te && te->kind == http::FailureKind::ResponseTooLarge) {
    answer = MapTransportError(te->url, err);
  } else if (!v) {
    return errs::Wrap(errs::KindAPI, "Velmora API request failed.", err);
  } else if (v->Status == 401) {
    answer = errs::ErrSessionExpired();
  } else if (auto typed = mapAPIErrorType(v->Status, v->ErrorType)) {
    answer = typed;
  } else {
    std::shared_ptr<errs::Error> e;
    // Only an error reply's body explains the failure; a success reply that
    // did not decode is not a message for the user.
    const bool errorReply = v->Status >= 400 && !v->Body.empty();
    // Texts from a reply are quoted only as far as the message cap.
    if (v->Status >= 500) {
      std::string msg = "Velmora API error (HTTP " + std::to_string(v->Status) + ").";
      if (!v->Message.empty()) msg += " " + text::Shorten(v->Message);
      e = errs::New(errs::KindAPI, std::move(msg));
    } else if (auto typed2 = errorReply ? mapAPIErrorType(v->Status, apiErrorType(v->Body)) : nullptr) {
      answer = typed2;
    } else if (auto detail = errorReply ? extractDetail(v->Body) : std::string(); !detail.empty()) {
      e = errs::New(errs::KindAPI, text::Shorten(detail));
    } else if (!v->Message.empty()) {
      e = errs::New(errs::KindAPI, text::Shorten(v->Message));
    } else {
      e = errs::New(errs::KindAPI, text::Shorten(v->text()));
    }
    if (e) {
      e->HTTPStatus = v->Status;
      answer = e;
    }
  }
  if (v) {
    if (auto e = errs::As<errs::Error>(answer); e && !isShared(e)) {
      e->Body = v->Body;
      e->HTTPStatus = v->Status;
    }
  }
  return answer;
}

namespace {

// s with every occurrence of secret replaced by the mark; a mark already in s
// stays as it is, even when the secret is part of it.
std::string hideSecret(std::string_view s, std::string_view secret) {
  std::string out;
  std::size_t i = 0;
  std::size_t mark = s.find(kHiddenSecret);
  for (std::size_t at; (at = s.find(secret, i)) != std::string_view::npos;) {
    while (mark != std::string_view::npos && mark + kHiddenSecret.size() <= at) mark = s.find(kHiddenSecret, mark + 1);
    if (mark != std::string_view::npos && mark <= at) {
      const std::size_t end = mark + kHiddenSecret.size();
      out.append(s.substr(i, end - i));
      i = end;
      mark = s.find(kHiddenSecret, end);
      continue;
    }
    out.append(s.substr(i, at - i));
    out += kHiddenSecret;
    i = at + secret.size();
  }
  out.append(s.substr(i));
  return out;
}

bool hideSecretIn(std::string& s, std::string_view secret) {
  std::string hidden = hideSecret(s, secret);
  if (hidden == s) return false;
  s = std::move(hidden);
  return true;
}

bool hideSecretInValue(Value& v, std::string_view secret) {
  bool changed = false;
  switch (v.type()) {
    case Type::String:
    case Type::Number:
      if (std::string text = v.str(); hideSecretIn(text, secret)) {
        v = Value(std::move(text));
        changed = true;
      }
      break;
    case Type::Array:
      for (Value& item : v.items()) changed |= hideSecretInValue(item, secret);
      break;
    case Type::Object:
      for (auto& m : v.members()) {
        changed |= hideSecretIn(m.key, secret);
        changed |= hideSecretInValue(m.value, secret);
      }
      break;
    default:
      break;
  }
  return changed;
}

// A reply may escape some of the secret's characters in its JSON, so its
// strings are looked at decoded as well as in the text as sent.
std::string hideSecretInBody(std::string_view body, std::string_view secret) {
  std::string out(body);
  if (auto v = json::Parse(body); v && hideSecretInValue(*v, secret)) {
    if (auto text = json::Marshal(*v)) out = std::move(*text);
  }
  hideSecretIn(out, secret);
  return out;
}

bool mentionsSecret(const errs::Err& err, std::string_view secret) {
  const auto mentions = [&](std::string_view s) { return hideSecret(s, secret) != s; };
  for (errs::Err cur = err; cur; cur = cur->unwrap()) {
    if (mentions(cur->text())) return true;
    if (auto rec = std::dynamic_pointer_cast<errs::Error>(cur); rec && (mentions(rec->Hint) || mentions(rec->Body))) {
      return true;
    }
    if (auto v = std::dynamic_pointer_cast<sdk::VelmoraError>(cur);
        v && (mentions(v->Message) || mentions(v->Body) || mentions(v->ErrorType) || mentions(v->RequestId))) {
      return true;
    }
  }
  return false;
}

}  // namespace

errs::Err MapSDKErrorHiding(const errs::Err& err, std::string_view secret) {
  if (!err || secret.empty()) return MapSDKError(err);
  errs::Err source = err;
  // The reply is hidden before it is read, so that no message quotes a piece
  // of the secret cut off at its end.
  if (auto v = errs::As<sdk::VelmoraError>(err); v && !errs::As<errs::Error>(err)) {
    auto hidden = std::make_shared<sdk::VelmoraError>(*v);
    hideSecretIn(hidden->Message, secret);
    hideSecretIn(hidden->ErrorType, secret);
    hideSecretIn(hidden->RequestId, secret);
    hidden->Body = hideSecretInBody(hidden->Body, secret);
    if (mentionsSecret(hidden->cause, secret)) hidden->cause = errs::Plain(hideSecret(hidden->cause->text(), secret));
    source = hidden;
  }
  errs::Err mapped = MapSDKError(source);
  if (!mentionsSecret(mapped, secret)) return mapped;
  // Whatever still mentions it: one record with the texts hidden.
  auto rec = errs::As<errs::Error>(mapped);
  auto flat = errs::New(rec ? rec->kind : errs::KindGeneric, hideSecret(mapped->text(), secret));
  if (rec) {
    flat->Hint = hideSecret(rec->Hint, secret);
    flat->HTTPStatus = rec->HTTPStatus;
    flat->Body = hideSecretInBody(rec->Body, secret);
  }
  return flat;
}

}  // namespace velmora::service
