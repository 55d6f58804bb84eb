#pragma once
// The one error record of the SDK and the fixed values callers test it
// against with errs::Is.
#include <memory>
#include <string>

#include "internal/errs/errs.hpp"

namespace velmora::sdk {

struct Job;  // the job a wait ended with; defined with the job calls

class VelmoraError : public errs::ErrorBase {
 public:
  // Human-readable, without the "velmora: " prefix that text() adds.
  std::string Message;
  // HTTP status of the reply; 0 when no reply was received.
  int Status = 0;
  // The service's machine-readable error type ("invalid_request" for an
  // identifier that does not parse; a job status for a failed job).
  std::string ErrorType;
  std::string RequestId;
  // The raw reply body as read, or empty.
  std::string Body;
  // Set only when a job wait ended with this error.
  std::shared_ptr<const sdk::Job> Job;
  // The underlying failure, kept in the chain.
  errs::Err cause;
  // Set only by the job waits (ErrJobNotCompleted or ErrTimedOut).
  errs::Err sentinel;

  // "velmora: <Message> (status <Status>)", or "velmora: <Message>" when
  // Status is 0.
  std::string text() const override;
  errs::Err unwrap() const override { return cause; }
  // The stored sentinel, or a status sentinel whose status class matches.
  bool is(const errs::Err& target) const override;
};

// Sentinels, compared by identity (errs::Is); each is made on first use. A
// VelmoraError matches the first five by its status: 401, 403, 404, 429,
// 500..599.
const errs::Err& ErrUnauthorized();
const errs::Err& ErrForbidden();
const errs::Err& ErrNotFound();
const errs::Err& ErrRateLimited();
const errs::Err& ErrServerError();
// The two outcomes of a job wait, carried in VelmoraError::sentinel.
const errs::Err& ErrJobNotCompleted();
const errs::Err& ErrTimedOut();

// "request failed (no response received)", status 0, with the cause.
std::shared_ptr<VelmoraError> NewTransportError(errs::Err cause);
// A caller's input that was refused before sending: error type
// "invalid_request", status 0; the cause may be null.
std::shared_ptr<VelmoraError> NewValidationError(std::string message, errs::Err cause);

}  // namespace velmora::sdk
