#include "sdk/errors.hpp"

#include <utility>

namespace velmora::sdk {

const errs::Err ErrUnauthorized = errs::Plain("velmora: unauthorized");
const errs::Err ErrForbidden = errs::Plain("velmora: forbidden");
const errs::Err ErrNotFound = errs::Plain("velmora: not found");
const errs::Err ErrRateLimited = errs::Plain("velmora: rate limited");
const errs::Err ErrServerError = errs::Plain("velmora: server error");
const errs::Err ErrJobNotCompleted = errs::Plain("velmora: job ended in a non-completed terminal status");
const errs::Err ErrTimedOut = errs::Plain("velmora: timed out");

std::string VelmoraError::text() const {
  if (Status != 0) return "velmora: " + Message + " (status " + std::to_string(Status) + ")";
  return "velmora: " + Message;
}

bool VelmoraError::is(const errs::Err& target) const {
  if (!target) return false;
  if (sentinel && sentinel == target) return true;
  if (target == ErrUnauthorized) return Status == 401;
  if (target == ErrForbidden) return Status == 403;
  if (target == ErrNotFound) return Status == 404;
  if (target == ErrRateLimited) return Status == 429;
  if (target == ErrServerError) return Status >= 500 && Status <= 599;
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
