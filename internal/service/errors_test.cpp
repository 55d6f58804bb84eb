/*
 * Checks how failed exchanges become command-line errors, mostly with tables of cases whose kind,
 * message, status and kept body are compared exactly. Plain replies go through MapHTTPError, SDK
 * errors through MapSDKError, and calls that sent a secret through MapSDKErrorHiding. Two builders
 * make the SDK errors: sdkErr sets the fields by hand, so message and body can differ, while
 * replyErr lets the SDK derive them from a response. Comparing whole strings also catches changes
 * to the text around a hidden secret. The last test guards the shared error objects, which the
 * mappings hand out by pointer.
 */
#include "internal/service/errors.hpp"

#include <gtest/gtest.h>

#include "internal/http/http.hpp"
#include "internal/text/terminal.hpp"
#include "sdk/errors.hpp"
#include "sdk/request.hpp"

namespace velmora::service {
namespace {

// The two items take the two branches of joinPydantic: the first is "missing" with two location
// parts, so a fixed sentence replaces its msg; the second keeps its msg behind the dotted
// location.
const std::string kItems =
    R"([{"loc":["body","prompt"],"msg":"Field required","type":"missing"},)"
    R"({"loc":["body","size"],"msg":"Input should be a valid integer","type":"int_parsing"}])";
// Items are joined with "; " and the first sentence brings its own full stop, hence the ".;" in
// the middle.
const std::string kItemsText = "Missing required field \"prompt\".; body.size: Input should be a valid integer";

// Follows extractDetail through its order of sources: a bare list of items, then detail, message,
// text and error_type, and at last the trimmed body itself.
TEST(MapError, Table) {
  struct Case {
    int status;
    std::string body;
    std::string msg;
  };
  // A "missing" item needs two location parts for its fixed sentence, so ["body"] alone gives
  // "body: m", and an unknown first part such as "form" stays in the quoted path. A detail that is
  // a string is passed on with its blanks, but text inside a detail object is trimmed, so " T "
  // becomes "T". An empty detail list yields no items and is shown as compact JSON, "[]". An empty
  // message is passed over in favour of text.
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
    // The body is kept as received even where the message trims it: "upstream down " still ends in
    // its blank here.
    EXPECT_EQ(rec->Body, c.body);
    // The record is built from a reply alone, so there is no underlying error to attach.
    EXPECT_EQ(rec->Cause, nullptr);
  }
}

TEST(MapError, SessionExpiredAndWorkspaceNotFound) {
  // 401 is decided before the body is read, and the comparison is by pointer: the shared object
  // itself must come back.
  EXPECT_EQ(MapHTTPError(401, R"({"detail":"x"})"), errs::ErrSessionExpired());
  const std::string bin = errs::BinName();
  // The first body has blanks around the type, which are trimmed before the comparison; the second
  // has no type at the top level, so the one inside detail is used.
  for (std::string body : {R"({"error_type":" workspace_not_found "})",
                           R"({"detail":{"error_type":"workspace_not_found"}})"}) {
    auto rec = errs::As<errs::Error>(MapHTTPError(403, body));
    ASSERT_TRUE(rec);
    // The error type outranks the status: without it a 403 would be a KindAPI error.
    EXPECT_EQ(rec->kind, errs::KindUserInput);
    EXPECT_EQ(rec->Msg, "Selected workspace was not found or is not available to your account.");
    EXPECT_EQ(rec->Hint, "Run: " + bin + " workspace list, then " + bin +
                             " workspace set <workspace_id>. To use your personal account, run: " + bin +
                             " workspace unset");
    EXPECT_EQ(rec->HTTPStatus, 403);
  }
}

// Leaves the cause unset for tests to fill in. Most callers pass the message "m", so an expected
// text other than "m" shows that the body or the type was used instead.
std::shared_ptr<sdk::VelmoraError> sdkErr(int status, std::string message, std::string body = "",
                                          std::string type = "") {
  auto v = std::make_shared<sdk::VelmoraError>();
  v->Status = status;
  v->Message = std::move(message);
  v->Body = std::move(body);
  v->ErrorType = std::move(type);
  return v;
}

// The rows depend on the order of the checks in mapSDKError: 401, the error's own type, a server
// status, the type in the body, the body's detail, the message, and last the error's full text.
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
  // "own type" has a body that is not JSON, so the type field alone must decide. The "server" row
  // ignores its HTML body and appends the message to the lead. "job wait" has status 0, which is
  // no error reply, so its message is used directly. "full text" has neither message nor body, and
  // the two blanks in its expected text surround the place of the empty message.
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
    // mapAPIErrorType returns a record without a body; mapSDKError adds it afterwards, which the
    // two workspace rows rely on.
    EXPECT_EQ(rec->Body, c.body);
  }
}

// A reply over the client's cap is a kind-3 error saying so, whether it
// comes through the SDK or straight from a transport.
TEST(MapSDKError, ReplyTooLarge) {
  auto tooLarge = std::make_shared<http::TransportError>(http::FailureKind::ResponseTooLarge, "Get",
                                                         "https://api.example.invalid/qel/x",
                                                         http::TooLargeDetail(http::kMaxResponseBytes));
  // The size in this text follows from kMaxResponseBytes through TooLargeDetail, so changing the
  // cap means changing it here.
  const std::string want = "Velmora API reply is too large: response body larger than 64 MiB.";
  // The first form hides the transport failure inside an SDK error, the second is the bare
  // failure. Both must be recognised before the check for a VelmoraError, or the bare one would
  // become "Velmora API request failed.".
  for (errs::Err in : {errs::Err(sdk::NewTransportError(tooLarge)), errs::Err(tooLarge)}) {
    auto rec = errs::As<errs::Error>(MapSDKError(in));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, errs::KindAPI);
    EXPECT_EQ(rec->Msg, want);
    // Compares pointers: the original failure must still be reachable through the new record's
    // causes.
    EXPECT_EQ(errs::As<http::TransportError>(rec), tooLarge);
  }
  // The address passed in plays no part in the message about size.
  EXPECT_EQ(MapTransportError("https://h/x", tooLarge)->text(), want);
  auto refused = std::make_shared<http::TransportError>(http::FailureKind::Connect, "Get", "https://h/x", "refused");
  // Other transport failures name the address but not their own detail, so "refused" does not
  // appear; it remains in the cause.
  EXPECT_EQ(MapTransportError("https://h/x", refused)->text(), "Cannot reach https://h/x.");
  EXPECT_EQ(errs::ExitCode(MapTransportError("https://h/x", refused)), 3);
}

// A long error reply is quoted only in part; the record keeps all of it.
TEST(Mapping, LongRepliesAreShortenedInMessages) {
  // 10 << 20 is 10,485,760 bytes. Plain ASCII keeps the byte cap from falling inside a character,
  // so the expected text can be built by count.
  const std::string detail(10 << 20, 'd');
  const std::string body = R"({"detail":")" + detail + R"("})";
  // The ellipsis, three bytes in UTF-8, comes on top of the capped bytes.
  const std::string shown = std::string(text::kMaxDetailBytes, 'd') + "\xe2\x80\xa6";
  // For server errors the lead is added after shortening, so their messages are longer than the
  // cap. "sdk message" has no body, which leaves the message field as the text to shorten, and
  // "sdk 500" quotes that field although its body has a detail too.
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
  // The original text "boom" is not in the message, so the cause is the one place that keeps it.
  EXPECT_EQ(rec->Cause, plain);
}

TEST(MapSDKError, RecordInTheChainIsWhatTheUserSees) {
  auto v = sdkErr(0, "request failed (no response received)");
  // The SDK error is only the outer layer here; the search through the causes finds this record
  // first, whatever the outer message says.
  v->cause = errs::ErrNotAuthenticated();
  auto out = MapSDKError(v);
  // The shared record comes back as the same object, with neither status nor body written into it.
  EXPECT_EQ(out, errs::ErrNotAuthenticated());
  EXPECT_EQ(errs::ExitCode(out), 2);

  // The reverse nesting: the record is outside and the SDK error is its cause.
  auto own = errs::Wrap(errs::KindGeneric, "Failed to load.", sdkErr(418, "teapot", "body"));
  auto mapped = errs::As<errs::Error>(MapSDKError(own));
  EXPECT_EQ(mapped, own);
  // Status and body were copied from the SDK error into the existing record, so own itself has
  // changed.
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
  // Most rows have the secret hidden in the SDK error before it is read. "record in the chain"
  // skips that step, because a record is already there, and is rebuilt afterwards as one flat
  // record of the same kind. The hidden number becomes a JSON string, since the mark is no number.
  // In "part of the mark", DAC also occurs inside [REDACTED]: the mark already there stays whole,
  // while DACDAC gives two marks. An empty secret leaves the reply readable.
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
  // Message and body both show the secret, yet the shared error comes back untouched, as it quotes
  // nothing from the reply.
  EXPECT_EQ(MapSDKErrorHiding(sdkErr(401, "s3cr3t", "s3cr3t"), "s3cr3t"), errs::ErrSessionExpired());
  EXPECT_EQ(MapSDKErrorHiding(nullptr, "s3cr3t"), nullptr);
}

// The error an SDK call gives for a reply: its message comes from the body
// when the body is JSON, otherwise from the status line.
errs::Err replyErr(int status, const std::string& body, std::string reason = "") {
  http::Response resp;
  resp.status = status;
  // Builds a status line such as "400 Bad Request". Without a reason the standard one is used,
  // which counts as the client's own words; a test passes another reason to stand for the
  // service's text.
  resp.status_text =
      std::to_string(status) + " " + (reason.empty() ? std::string(http::StatusText(status)) : reason);
  resp.body = body;
  return sdk::ErrorFromResponse(resp, body);
}

// However a reply writes the secret back (each character as it is or
// escaped, in whatever body), its message and body show the mark instead,
// and nothing around it changes.
TEST(MapSDKErrorHiding, EveryFormOfTheSecretIsHidden) {
  // The bodies below are not one valid JSON document, so they are searched as raw text and the
  // whole body becomes the message. That is why one expected string serves for both.
  const std::string top = "TOPSECRET-42";
  const std::string umlauts = "p\xc3\xa4ssw\xc3\xb6rd-42";      // pässwörd-42
  // The literal is split before "42" because a C++ hex escape takes in every hex digit that
  // follows: "\x8042" would be read as one escape.
  const std::string emoji = "key\xf0\x9f\x98\x80" "42";           // key😀42
  const std::string special = "q\"b\\s<&>\xe2\x80\xa8\n\t";     // quote, backslash, HTML, U+2028, controls
  struct Case {
    std::string name;
    std::string secret;
    std::string body;   // a 400 reply's
    std::string shown;  // the message, and the body kept in the error
  };
  const Case cases[] = {
      {"cut short, some characters escaped", top,
       R"({"detail":"invalid value TOP\u0053EC\u0052ET-42 for field value","request":{"val)",
       R"({"detail":"invalid value [REDACTED] for field value","request":{"val)"},
      {"every character escaped, upper-case hex", top,
       R"({"detail":"\u0054\u004F\u0050\u0053\u0045\u0043\u0052\u0045\u0054\u002D\u0034\u0032 is bad")",
       R"({"detail":"[REDACTED] is bad")"},
      {"two JSON lines", top, "{\"error\":\"bad\"}\n{\"input\":\"TOP\\u0053ECRET-42\"}",
       "{\"error\":\"bad\"}\n{\"input\":\"[REDACTED]\"}"},
      {"byte-order mark before the JSON", top, "\xef\xbb\xbf{\"detail\":\"bad TOPS\\u0045CRET-42\"}",
       "\xef\xbb\xbf{\"detail\":\"bad [REDACTED]\"}"},
      {"plain text with escapes", top, R"(invalid value TOP\u0053ECRET\u002d42)", "invalid value [REDACTED]"},
      {"non-ASCII, ASCII-only encoder", umlauts, R"({"detail":"bad p\u00e4ssw\u00f6rd-42")",
       R"({"detail":"bad [REDACTED]")"},
      {"non-ASCII, upper-case hex", umlauts, R"(bad p\u00E4ssw\u00F6rd-42!)", "bad [REDACTED]!"},
      {"non-ASCII, \\x escapes", umlauts, R"(value 'p\xe4ssw\xf6rd-42' rejected)", "value '[REDACTED]' rejected"},
      {"escaped slashes", "a/b/" + top, R"({"detail":"a\/b\/TOPSECRET-42 bad")", R"({"detail":"[REDACTED] bad")"},
      {"surrogate pair", emoji, R"({"detail":"key\ud83d\ude0042 bad")", R"({"detail":"[REDACTED] bad")"},
      {"surrogate pair, upper-case hex", emoji, R"(key\uD83D\uDE0042)", "[REDACTED]"},
      {"eight-digit escape", emoji, R"(value 'key\U0001f60042')", "value '[REDACTED]'"},
      {"non-BMP character as it is", emoji, "got key\xf0\x9f\x98\x80" "42.", "got [REDACTED]."},
      {"characters JSON must escape", special, R"({"detail":"bad q\"b\\s\u003c\u0026\u003E\u2028\n\u0009 x")",
       R"({"detail":"bad [REDACTED] x")"},
      {"JSON inside a JSON string", top, R"({"detail":"{\"input\":\"TOP\\u0053ECRET-42\"}","n":)",
       R"({"detail":"{\"input\":\"[REDACTED]\"}","n":)"},
      {"a literal backslash in plain text", "C:\\new\\" + top, R"(path C:\new\TOPSECRET-42 not found)",
       "path [REDACTED] not found"},
      {"a literal backslash escaped", "C:\\new\\" + top, R"({"detail":"path C:\\new\\TOPSECRET-42")",
       R"({"detail":"path [REDACTED]")"},
      // A body that broke off shows the start of the secret at its end.
      {"cut inside the secret", top, R"({"detail":"value TOPSECRE)", R"({"detail":"value [REDACTED])"},
      {"cut inside an escape", top, R"({"detail":"value TOPSECRE\u00)", R"({"detail":"value [REDACTED])"},
      {"a short start at the end is not the secret", top, R"({"detail":"value TOP)",
       R"({"detail":"value TOP)"},
      // Marks never leave half an escape behind, so the rest reads as before.
      {"escapes next to the secret stay whole", "x\\", R"({"detail":"a x\\ b \"x\" c")",
       R"({"detail":"a [REDACTED] b \"[REDACTED] c")"},
      {"hex digits of an escape", "0053", R"({"detail":"TOP\u0053 0053")", R"({"detail":"TOP[REDACTED] [REDACTED]")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = errs::As<errs::Error>(MapSDKErrorHiding(replyErr(400, c.body), c.secret));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, errs::KindAPI);
    EXPECT_EQ(rec->Msg, c.shown);
    // Equal to the message because these bodies have no outer blanks for the trimming to remove.
    EXPECT_EQ(rec->Body, c.shown);
    EXPECT_EQ(rec->HTTPStatus, 400);
  }
}

// A reply that is one JSON document is read as such: the secret is found in
// its strings however deeply they escape it.
TEST(MapSDKErrorHiding, SecretInsideDecodedStrings) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string msg, shownBody;
  };
  const Case cases[] = {
      {"escaped twice", 400, R"({"detail":"value TOP\\u0053ECRET-42"})", "value [REDACTED]",
       R"({"detail":"value [REDACTED]"})"},
      {"message of a server error", 502, R"({"message":"bad \"TOP\\u0053ECRET-42\""})",
       "Velmora API error (HTTP 502). bad \"[REDACTED]\"", R"({"message":"bad \"[REDACTED]\""})"},
      {"validation item", 422, R"({"detail":[{"loc":["body","TOP\\u0053ECRET-42"],"msg":"m","type":"t"}]})",
       "body.[REDACTED]: m", R"({"detail":[{"loc":["body","[REDACTED]"],"msg":"m","type":"t"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = errs::As<errs::Error>(MapSDKErrorHiding(replyErr(c.status, c.body), "TOPSECRET-42"));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Msg, c.msg);
    EXPECT_EQ(rec->Body, c.shownBody);
  }
}

// A secret with blanks around it is also hidden where the reply trims it.
TEST(MapSDKErrorHiding, TrimmedSecretIsHidden) {
  // Two blanks before, a tab and a blank after; the service may send back the middle alone.
  const std::string secret = "  TOPSECRET-42\t ";
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string msg, shownBody;
  };
  // In "trimmed and cut" the start TOPSECR is measured against the trimmed secret, since the
  // leading blanks are gone. In "blanks kept" the \t decodes to a real tab, so the secret matches
  // in full and the mark replaces its blanks too, leaving just the quotes around it.
  const Case cases[] = {
      {"trimmed", 400, R"({"detail":"invalid value TOPSECRET-42"})", "invalid value [REDACTED]",
       R"({"detail":"invalid value [REDACTED]"})"},
      {"trimmed and escaped", 400, R"(invalid value TOP\u0053ECRET-42)", "invalid value [REDACTED]",
       "invalid value [REDACTED]"},
      {"trimmed and cut", 400, R"({"detail":"value TOPSECR)", R"({"detail":"value [REDACTED])",
       R"({"detail":"value [REDACTED])"},
      {"blanks kept", 500, R"({"detail":"got '  TOPSECRET-42\t '"})", "Velmora API error (HTTP 500). got '[REDACTED]'",
       R"({"detail":"got '[REDACTED]'"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = errs::As<errs::Error>(MapSDKErrorHiding(replyErr(c.status, c.body), secret));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Msg, c.msg);
    EXPECT_EQ(rec->Body, c.shownBody);
  }
}

// The client's own words around a reply's text show nothing the reply said,
// so even a one-character secret leaves them, the status above all, as they
// are; the service's words are hidden as for any secret.
TEST(MapSDKErrorHiding, OwnWordsAndStatusStay) {
  struct Case {
    std::string name;
    std::string secret;
    errs::Err in;
    int kind;
    std::string msg;
  };
  // For secret "5" and status 500 the lead "Velmora API error (HTTP 500)." is spared, while the 5
  // in the reply's detail is hidden. A body that is not JSON leaves the message to the status
  // line, spared to its end when the reason is the standard one. With the reason "Bad 5" only the
  // words up to the status are spared. The workspace rows quote nothing from the reply, so every
  // "o" in their message stays.
  const Case cases[] = {
      {"status of a server error", "5", replyErr(500, R"({"detail":"5 is too short"})"), errs::KindAPI,
       "Velmora API error (HTTP 500). [REDACTED] is too short"},
      {"status line of a server error", "5", replyErr(503, "<html>oops</html>"), errs::KindAPI,
       "Velmora API error (HTTP 503). request failed with status 503 Service Unavailable"},
      {"words of a server error", "e", replyErr(503, ""), errs::KindAPI,
       "Velmora API error (HTTP 503). request failed with status 503 Service Unavailable"},
      {"status line of a refusal", "4", replyErr(400, ""), errs::KindAPI, "request failed with status 400 Bad Request"},
      {"a reason of the service's own", "5", replyErr(500, "", "Bad 5"), errs::KindAPI,
       "Velmora API error (HTTP 500). request failed with status 500 Bad [REDACTED]"},
      {"a workspace the service does not know", "o",
       replyErr(404, R"({"error_type":"workspace_not_found","detail":"no"})"), errs::KindUserInput,
       "Selected workspace was not found or is not available to your account."},
      {"its type in the error", "o", sdkErr(403, "no", "", "workspace_not_found"), errs::KindUserInput,
       "Selected workspace was not found or is not available to your account."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = errs::As<errs::Error>(MapSDKErrorHiding(c.in, c.secret));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, c.kind);
    EXPECT_EQ(rec->Msg, c.msg);
    // The exit code equals the kind for both kinds used in this table.
    EXPECT_EQ(errs::ExitCode(rec), c.kind);
  }
  auto typed = errs::As<errs::Error>(
      MapSDKErrorHiding(replyErr(404, R"({"error_type":"workspace_not_found","detail":"no"})"), "o"));
  // The hint has many an "o" in it; comparing it with a fresh record shows that none was replaced.
  EXPECT_EQ(typed->Hint, errs::As<errs::Error>(mapAPIErrorType(404, "workspace_not_found"))->Hint);
  // The kept body comes from the reply and is hidden, member names included. The type can no
  // longer be recognised in it, which is why the kind of error is decided on the reply as
  // received. Rewriting also puts detail before error_type.
  EXPECT_EQ(typed->Body, R"({"detail":"n[REDACTED]","err[REDACTED]r_type":"w[REDACTED]rkspace_n[REDACTED]t_f[REDACTED]und"})");
  EXPECT_EQ(MapSDKErrorHiding(replyErr(401, R"({"detail":"o"})"), "o"), errs::ErrSessionExpired());
}

// ErrSessionExpired and ErrNotAuthenticated are each one object used by all callers, so a status
// or body written into them would show up in later, unrelated errors.
TEST(Mapping, SharedErrorsStayUntouched) {
  for (int i = 0; i < 100; ++i) {
    auto v = sdkErr(401, "m", "reply");
    MapSDKError(v);
    // Now the shared record is found as a cause instead of being chosen for the 401, so this
    // covers the step that copies status and body into a record found in the chain.
    v->cause = errs::ErrSessionExpired();
    v->Status = 500;
    MapSDKError(v);
    MapHTTPError(401, "reply");
  }
  for (const auto& shared : {errs::ErrSessionExpired(), errs::ErrNotAuthenticated()}) {
    auto rec = errs::As<errs::Error>(shared);
    EXPECT_EQ(rec->Body, "");
    // Neither the 401 nor the 500 from the loop may remain in the record.
    EXPECT_EQ(rec->HTTPStatus, 0);
  }
}

}  // namespace
}  // namespace velmora::service
