/*
 * Supplies what project changes need around a request: a key that identifies the operation, a
 * record of how a failed change ended, and a command line for recovery. A failure is sorted into
 * rejected or outcome unknown, and the record is printed as JSON before the error goes back to the
 * caller. Keys come from the user when given and from the kernel's random source otherwise.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "internal/cmd/project/project.hpp"
#include "internal/text/unicode.hpp"
#include "sdk/api/uuid.hpp"

namespace velmora::cmd {

namespace {

// The service refused the change itself: the request reached it and was not
// carried out. A timeout (408) may still have been carried out, and a 409 on
// a create may be the replay of an earlier attempt.
bool rejectedStatus(std::string_view operation, int status) {
  // For example, 404 is a rejection, while 503 and 408 are not. A 409 counts as one for "delete"
  // but not for "create".
  if (status < 400 || status > 499 || status == 408) return false;
  return !(status == 409 && operation == "create");
}

// Gives nothing when the body is not JSON, is not an object, or has no numeric revision, so an
// unexpected error body just leaves the field out of the record.
std::optional<std::int64_t> currentRevision(std::string_view body) {
  auto v = json::Parse(body);
  if (!v || !v->isObject()) return std::nullopt;
  const json::Value* rev = json::Find(*v, "current_revision");
  if (!rev || !rev->isNumber()) return std::nullopt;
  return rev->asInt64();
}

}  // namespace

errs::Err mutationFailure(Context& ctx, std::string_view operation, const errs::Err& err, json::Value record,
                          std::string message) {
  if (!record.isObject()) record = json::Value::object();
  record.set("error", err ? err->text() : std::string());

  const bool expired = errs::Is(err, errs::ErrSessionExpired());
  auto rec = errs::As<errs::Error>(err);
  const bool rejected = expired || (rec && rejectedStatus(operation, rec->HTTPStatus));
  if (rejected) {
    record.set("status", std::string(operation) + "_rejected");
    // An expired session counts as rejected even when err holds no errs::Error, so rec may be null
    // there. In the other rejected case rec was tested above and can be read.
    if (!expired) {
      record.set("http_status", rec->HTTPStatus);
      if (auto revision = currentRevision(rec->Body)) record.set("current_revision", *revision);
    }
    (void)render::JSONTo(ctx.out, record);
    return err;
  }
  record.set("status", std::string(operation) + "_outcome_unknown");
  (void)render::JSONTo(ctx.out, record);
  // The original error stays wrapped inside, under a message that tells the user to look before
  // repeating the change.
  return errs::Wrap(errs::KindAPI, std::move(message), err);
}

std::string projectRecoveryCommand(std::string_view workspace, const std::vector<CommandWord>& args) {
  std::vector<CommandWord> words = {"velmora", "project"};
  // The workspace flag goes between "project" and the subcommand: workspace w with args get p
  // gives project --workspace w get p.
  if (!workspace.empty()) {
    words.emplace_back("--workspace");
    words.emplace_back(std::string(workspace));
  }
  words.insert(words.end(), args.begin(), args.end());
  return ProgramCommandLine(words);
}

errs::Result<std::string> newOperationKey() {
  sdk::api::UUID id;
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop continues from what has arrived;
  // a signal before any byte arrives is simply retried.
  while (got < id.bytes.size()) {
    const ssize_t n = ::getrandom(id.bytes.data() + got, id.bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errs::Fail(errs::Wrap(errs::KindGeneric, "Could not generate an idempotency key.",
                                   errs::Plain(std::string("getrandom: ") + std::strerror(errno))));
    }
    got += static_cast<std::size_t>(n);
  }
  // These two bytes carry the version 4 and variant bits of a random UUID; the other bits stay
  // random. A byte 6 of 0xab becomes 0x4b, and a byte 8 of 0xff becomes 0xbf.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
  return id.String();
}

errs::Result<std::string> requireOperationKey(std::string_view flag) {
  std::string key = text::TrimSpace(flag);
  // A flag of blanks counts as absent and gets a fresh key. The length is measured after trimming,
  // so 255 passes and 256 is refused.
  if (key.empty()) return newOperationKey();
  if (key.size() >= 256) {
    return errs::Fail(errs::New(errs::KindUserInput, "--idempotency-key must be at most 255 characters."));
  }
  return key;
}

}  // namespace velmora::cmd
