/*
 * Builds the SDK's error records and decides which fixed error value each one matches. The
 * sentinel accessors hand out one object per tag for the whole process, and VelmoraError::is
 * compares a target with them by identity, so a sentinel's text plays no part in matching. Both
 * factories leave Status at 0, so their errors match none of the status sentinels.
 */
#include "sdk/errors.hpp"

#include <utility>

namespace velmora::sdk {

namespace {
// One sentinel per tag, made on first use and kept for the life of the
// process: nothing is built for a command that never fails, and nothing is
// torn down at exit.
template <class Tag>
const errs::Err& sentinel(const char* text) {
  // Each Tag instantiates its own function and so its own static, which C++ initialises once even
  // when first calls race. The text counts only on that first call.
  static const errs::Err* e = new errs::Err(errs::Plain(text));
  return *e;
}
}  // namespace

// The tag type is declared inside the template argument. Two accessors sharing a tag would return
// the same object and become indistinguishable.
const errs::Err& ErrUnauthorized() { return sentinel<struct Unauthorized>("velmora: unauthorized"); }
const errs::Err& ErrForbidden() { return sentinel<struct Forbidden>("velmora: forbidden"); }
const errs::Err& ErrNotFound() { return sentinel<struct NotFound>("velmora: not found"); }
const errs::Err& ErrRateLimited() { return sentinel<struct RateLimited>("velmora: rate limited"); }
const errs::Err& ErrServerError() { return sentinel<struct ServerError>("velmora: server error"); }
const errs::Err& ErrJobNotCompleted() {
  return sentinel<struct JobNotCompleted>("velmora: job ended in a non-completed terminal status");
}
const errs::Err& ErrTimedOut() { return sentinel<struct TimedOut>("velmora: timed out"); }

std::string VelmoraError::text() const {
  if (Status != 0) return "velmora: " + Message + " (status " + std::to_string(Status) + ")";
  return "velmora: " + Message;
}

bool VelmoraError::is(const errs::Err& target) const {
  // A null target matches nothing, even when the stored sentinel is null too.
  if (!target) return false;
  // Tried before the status, so an error with status 0 can still match ErrTimedOut or
  // ErrJobNotCompleted.
  if (sentinel && sentinel == target) return true;
  if (target == ErrUnauthorized()) return Status == 401;
  if (target == ErrForbidden()) return Status == 403;
  if (target == ErrNotFound()) return Status == 404;
  if (target == ErrRateLimited()) return Status == 429;
  // Both ends belong to the range: 500 and 599 match, 499 and 600 do not.
  if (target == ErrServerError()) return Status >= 500 && Status <= 599;
  return false;
}

std::shared_ptr<VelmoraError> NewTransportError(errs::Err cause) {
  auto e = std::make_shared<VelmoraError>();
  e->Message = "request failed (no response received)";
  e->cause = std::move(cause);
  return e;
}

std::shared_ptr<VelmoraError> NewValidationError(std::string message, errs::Err cause) {
  auto e = std::make_shared<VelmoraError>();
  e->Message = std::move(message);
  e->ErrorType = "invalid_request";
  e->cause = std::move(cause);
  return e;
}

}  // namespace velmora::sdk
