#include "internal/service/errors.hpp"

#include <gtest/gtest.h>

#include "internal/http/http.hpp"
#include "internal/text/terminal.hpp"
#include "sdk/errors.hpp"

namespace velmora::service {
namespace {

const std::string kItems =
    R"([{"loc":["body","prompt"],"msg":"Field required","type":"missing"},)"
    R"({"loc":["body","size"],"msg":"Input should be a valid integer","type":"int_parsing"}])";
const std::string kItemsText = "Missing required field \"prompt\".; body.size: Input should be a valid integer";

TEST(MapError, Table) {
  struct Case {
    int status;
    std::string body;
    std::string msg;
  };
  const Case cases[] = {
      {422, kItems, kItemsText},
      {422, R"({"detail":)" + kItems + "}", kItemsText},
      {422, R"({"detail":{"errors":)" + kItems + "}}", kItemsText},
      {422, R"([{"loc":["body"],"msg":"m","type":"missing"}])", "body: m"},
      {422, R"([{"loc":["form","name"],"msg":"m","type":"missing"}])", "Missing required value \"form.name\"."},
      {422, R"([{"loc":["query","items",2],"msg":"m","type":"missing"}])",
       "Missing required query parameter \"items.2\"."},
      {422, R"([{"loc":["header","x\"y"],"type":"missing"}])", "Missing required header \"x\\\"y\"."},
      {422, R"([{"loc":[],"msg":"only msg"}])", "only msg"},
      {400, R"({"detail":"Bad prompt"})", "Bad prompt"},
      {400, R"({"detail":"  spaced  "})", "  spaced  "},
      {400, R"({"detail":42})", "42"},
      {400, R"({"detail":{"text":" T ","message":"M"}})", "T"},
      {400, R"({"detail":{"message":"M"}})", "M"},
      {400, R"({"detail":{"other":1}})", R"({"other":1})"},
      {400, R"({"detail":[]})", "[]"},
      {400, R"({"message":"","text":"T"})", "T"},
      {400, R"({"error_type":"quota"})", "quota"},
      {400, "{}", "{}"},
      {400, R"({"message":5})", R"({"message":5})"},  // not an error body: the body itself
      {400, "  plain text \n", "plain text"},
      {503, "upstream down ", "Velmora API error (HTTP 503). upstream down"},
      {502, "", "Velmora API error (HTTP 502)."},
      {500, R"({"detail":"db"})", "Velmora API error (HTTP 500). db"},
      {404, "", "API error (HTTP 404)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto err = MapHTTPError(c.status, c.body);
    auto rec = errs::As<errs::Error>(err);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, errs::KindAPI);
    EXPECT_EQ(rec->Msg, c.msg);
    EXPECT_EQ(rec->HTTPStatus, c.status);
    EXPECT_EQ(rec->Body, c.body);
    EXPECT_EQ(rec->Cause, nullptr);
  }
}

TEST(MapError, SessionExpiredAndWorkspaceNotFound) {
  EXPECT_EQ(MapHTTPError(401, R"({"detail":"x"})"), errs::ErrSessionExpired());
  const std::string bin = errs::BinName();
  for (std::string body : {R"({"error_type":" workspace_not_found "})",
                           R"({"detail":{"error_type":"workspace_not_found"}})"}) {
    auto rec = errs::As<errs::Error>(MapHTTPError(403, body));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, errs::KindUserInput);
    EXPECT_EQ(rec->Msg, "Selected workspace was not found or is not available to your account.");
    EXPECT_EQ(rec->Hint, "Run: " + bin + " workspace list, then " + bin +
                             " workspace set <workspace_id>. To use your personal account, run: " + bin +
                             " workspace unset");
    EXPECT_EQ(rec->HTTPStatus, 403);
  }
}

std::shared_ptr<sdk::VelmoraError> sdkErr(int status, std::string message, std::string body = "",
                                          std::string type = "") {
  auto v = std::make_shared<sdk::VelmoraError>();
  v->Status = status;
  v->Message = std::move(message);
  v->Body = std::move(body);
  v->ErrorType = std::move(type);
  return v;
}

TEST(MapSDKError, Rules) {
  EXPECT_EQ(MapSDKError(nullptr), nullptr);
  EXPECT_EQ(MapSDKError(sdkErr(401, "no", "{}")), errs::ErrSessionExpired());

  struct Case {
    std::string name;
    errs::Err in;
    int kind;
    std::string msg;
    int status;
    std::string body;
  };
  const std::string ws = "Selected workspace was not found or is not available to your account.";
  const Case cases[] = {
      {"own type", sdkErr(403, "m", "raw", "workspace_not_found"), errs::KindUserInput, ws, 403, "raw"},
      {"body type", sdkErr(404, "m", R"({"detail":{"error_type":"workspace_not_found"}})"), errs::KindUserInput, ws,
       404, R"({"detail":{"error_type":"workspace_not_found"}})"},
      {"server", sdkErr(502, "bad gateway", "<html>"), errs::KindAPI, "Velmora API error (HTTP 502). bad gateway", 502,
       "<html>"},
      {"server no message", sdkErr(500, ""), errs::KindAPI, "Velmora API error (HTTP 500).", 500, ""},
      {"detail", sdkErr(422, "m", kItems), errs::KindAPI, kItemsText, 422, kItems},
      {"message", sdkErr(404, "Not found"), errs::KindAPI, "Not found", 404, ""},
      {"job wait", sdkErr(0, "timed out waiting for job"), errs::KindAPI, "timed out waiting for job", 0, ""},
      {"full text", sdkErr(409, ""), errs::KindAPI, "velmora:  (status 409)", 409, ""},
      // A success reply that did not decode is not an error message.
      {"2xx decode", sdkErr(200, "failed to decode response body", R"({"id":5})"), errs::KindAPI,
       "failed to decode response body", 200, R"({"id":5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = errs::As<errs::Error>(MapSDKError(c.in));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, c.kind);
    EXPECT_EQ(rec->Msg, c.msg);
    EXPECT_EQ(rec->HTTPStatus, c.status);
    EXPECT_EQ(rec->Body, c.body);
  }
}

// A reply over the client's cap is a kind-3 error saying so, whether it
// comes through the SDK or straight from a transport.
TEST(MapSDKError, ReplyTooLarge) {
  auto tooLarge = std::make_shared<http::TransportError>(http::FailureKind::ResponseTooLarge, "Get",
                                                         "https://api.example.invalid/qel/x",
                                                         http::TooLargeDetail(http::kMaxResponseBytes));
  const std::string want = "Velmora API reply is too large: response body larger than 64 MiB.";
  for (errs::Err in : {errs::Err(sdk::NewTransportError(tooLarge)), errs::Err(tooLarge)}) {
    auto rec = errs::As<errs::Error>(MapSDKError(in));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, errs::KindAPI);
    EXPECT_EQ(rec->Msg, want);
    EXPECT_EQ(errs::As<http::TransportError>(rec), tooLarge);
  }
  EXPECT_EQ(MapTransportError("https://h/x", tooLarge)->text(), want);
  auto refused = std::make_shared<http::TransportError>(http::FailureKind::Connect, "Get", "https://h/x", "refused");
  EXPECT_EQ(MapTransportError("https://h/x", refused)->text(), "Cannot reach https://h/x.");
  EXPECT_EQ(errs::ExitCode(MapTransportError("https://h/x", refused)), 3);
}

// A long error reply is quoted only in part; the record keeps all of it.
TEST(Mapping, LongRepliesAreShortenedInMessages) {
  const std::string detail(10 << 20, 'd');
  const std::string body = R"({"detail":")" + detail + R"("})";
  const std::string shown = std::string(text::kMaxDetailBytes, 'd') + "\xe2\x80\xa6";
  struct Case {
    std::string name;
    errs::Err mapped;
    std::string msg, body;
  } cases[] = {
      {"http 400", MapHTTPError(400, body), shown, body},
      {"http 500", MapHTTPError(500, body), "Velmora API error (HTTP 500). " + shown, body},
      {"sdk detail", MapSDKError(sdkErr(422, "m", body)), shown, body},
      {"sdk message", MapSDKError(sdkErr(404, detail)), shown, ""},
      {"sdk 500", MapSDKError(sdkErr(503, detail, body)), "Velmora API error (HTTP 503). " + shown, body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = errs::As<errs::Error>(c.mapped);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Msg, c.msg);
    EXPECT_EQ(rec->Body, c.body);
  }
}

TEST(MapSDKError, PlainErrorIsWrapped) {
  auto plain = errs::Plain("boom");
  auto rec = errs::As<errs::Error>(MapSDKError(plain));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->kind, errs::KindAPI);
  EXPECT_EQ(rec->Msg, "Velmora API request failed.");
  EXPECT_EQ(rec->Cause, plain);
}

TEST(MapSDKError, RecordInTheChainIsWhatTheUserSees) {
  auto v = sdkErr(0, "request failed (no response received)");
  v->cause = errs::ErrNotAuthenticated();
  auto out = MapSDKError(v);
  EXPECT_EQ(out, errs::ErrNotAuthenticated());
  EXPECT_EQ(errs::ExitCode(out), 2);

  auto own = errs::Wrap(errs::KindGeneric, "Failed to load.", sdkErr(418, "teapot", "body"));
  auto mapped = errs::As<errs::Error>(MapSDKError(own));
  EXPECT_EQ(mapped, own);
  EXPECT_EQ(mapped->HTTPStatus, 418);
  EXPECT_EQ(mapped->Body, "body");
}

// Whatever path the error takes, the secret is in none of its texts; a mark
// the reply already held is left alone even when the secret is part of it.
TEST(MapSDKErrorHiding, NoTextOfTheErrorShowsTheSecret) {
  struct Case {
    std::string name;
    errs::Err in;
    std::string secret;
    int kind;
    std::string msg;
    std::string body;
  };
  const Case cases[] = {
      {"detail", sdkErr(400, "m", R"({"detail":"bad s3cr3t"})"), "s3cr3t", errs::KindAPI, "bad [REDACTED]",
       R"({"detail":"bad [REDACTED]"})"},
      {"escaped in the reply", sdkErr(400, "m", R"({"detail":"bad s3cr\u0033t"})"), "s3cr3t", errs::KindAPI,
       "bad [REDACTED]", R"({"detail":"bad [REDACTED]"})"},
      {"a number", sdkErr(400, "m", R"({"detail":{"pin":123456}})"), "123456", errs::KindAPI,
       R"({"pin":"[REDACTED]"})", R"({"detail":{"pin":"[REDACTED]"}})"},
      {"not JSON", sdkErr(502, "s3cr3t s3cr3t", "<p>s3cr3t</p>"), "s3cr3t", errs::KindAPI,
       "Velmora API error (HTTP 502). [REDACTED] [REDACTED]", "<p>[REDACTED]</p>"},
      {"part of the mark", sdkErr(400, "m", R"({"detail":"DAC, [REDACTED], DACDAC"})"), "DAC", errs::KindAPI,
       "[REDACTED], [REDACTED], [REDACTED][REDACTED]", R"({"detail":"[REDACTED], [REDACTED], [REDACTED][REDACTED]"})"},
      {"record in the chain", errs::Wrap(errs::KindGeneric, "Failed: s3cr3t", sdkErr(418, "teapot", "s3cr3t")),
       "s3cr3t", errs::KindGeneric, "Failed: [REDACTED]", "[REDACTED]"},
      {"no secret", sdkErr(400, "m", R"({"detail":"s3cr3t"})"), "", errs::KindAPI, "s3cr3t", R"({"detail":"s3cr3t"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = MapSDKErrorHiding(c.in, c.secret);
    auto rec = errs::As<errs::Error>(out);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, c.kind);
    EXPECT_EQ(rec->Msg, c.msg);
    EXPECT_EQ(rec->Body, c.body);
  }
  EXPECT_EQ(MapSDKErrorHiding(sdkErr(401, "s3cr3t", "s3cr3t"), "s3cr3t"), errs::ErrSessionExpired());
  EXPECT_EQ(MapSDKErrorHiding(nullptr, "s3cr3t"), nullptr);
}

TEST(Mapping, SharedErrorsStayUntouched) {
  for (int i = 0; i < 100; ++i) {
    auto v = sdkErr(401, "m", "reply");
    MapSDKError(v);
    v->cause = errs::ErrSessionExpired();
    v->Status = 500;
    MapSDKError(v);
    MapHTTPError(401, "reply");
  }
  for (const auto& shared : {errs::ErrSessionExpired(), errs::ErrNotAuthenticated()}) {
    auto rec = errs::As<errs::Error>(shared);
    EXPECT_EQ(rec->Body, "");
    EXPECT_EQ(rec->HTTPStatus, 0);
  }
}

}  // namespace
}  // namespace velmora::service
