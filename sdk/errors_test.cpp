/*
 * Checks how a VelmoraError prints, which sentinels it matches and what its factories fill in.
 * Matching is exercised through errs::Is, first on bare errors that differ only in status, then on
 * one wrapped in another error.
 */
#include "sdk/errors.hpp"

#include <gtest/gtest.h>

namespace velmora::sdk {
namespace {

std::shared_ptr<VelmoraError> WithStatus(int status) {
  auto e = std::make_shared<VelmoraError>();
  e->Message = "boom";
  e->Status = status;
  return e;
}

TEST(VelmoraError, TextShowsStatusOnlyWhenThereIsOne) {
  EXPECT_EQ(WithStatus(404)->text(), "velmora: boom (status 404)");
  EXPECT_EQ(WithStatus(0)->text(), "velmora: boom");
  EXPECT_EQ(NewTransportError(errs::Plain("x"))->text(), "velmora: request failed (no response received)");
}

TEST(VelmoraError, StatusSentinelsMatchTheirStatusClassOnly) {
  // Holds all seven sentinels, so each status is checked for the match it must have and for those
  // it must not have.
  const std::vector<errs::Err> all = {ErrUnauthorized(), ErrForbidden(),       ErrNotFound(), ErrRateLimited(),
                                      ErrServerError(),  ErrJobNotCompleted(), ErrTimedOut()};
  struct Case {
    int status;
    errs::Err match;  // null: none
  };
  // 499 and 600 lie just outside the server error range, 500 and 599 on its edges.
  const Case cases[] = {{0, nullptr},             {400, nullptr},           {401, ErrUnauthorized()},
                        {403, ErrForbidden()},    {404, ErrNotFound()},     {429, ErrRateLimited()},
                        {499, nullptr},           {500, ErrServerError()},  {502, ErrServerError()},
                        {599, ErrServerError()},  {600, nullptr}};
  for (const auto& c : cases) {
    errs::Err e = WithStatus(c.status);
    for (const auto& s : all) {
      // With a null match the right side is false for every sentinel, so status 400 must be
      // refused by all seven.
      EXPECT_EQ(errs::Is(e, s), s == c.match) << c.status << " vs " << s->text();
    }
  }
}

TEST(VelmoraError, SentinelAndCauseStayFindableThroughWrapping) {
  auto cause = errs::Plain("session expired");
  auto e = NewTransportError(cause);
  // Sentinel and cause sit in separate fields: is() finds the first, unwrap() leads to the second,
  // and the wrapper must hide neither.
  e->sentinel = ErrTimedOut();
  errs::Err wrapped = errs::Wrapf("waiting", e);
  EXPECT_TRUE(errs::Is(wrapped, ErrTimedOut()));
  EXPECT_TRUE(errs::Is(wrapped, cause));
  EXPECT_FALSE(errs::Is(wrapped, ErrJobNotCompleted()));
  // Compares pointers, so As has to return the very object that was wrapped, not a copy.
  EXPECT_EQ(errs::As<VelmoraError>(wrapped), e);
}

TEST(VelmoraError, ValidationErrorIsAnInvalidRequestWithoutStatus) {
  auto e = NewValidationError("invalid id: abc", nullptr);
  EXPECT_EQ(e->ErrorType, "invalid_request");
  EXPECT_EQ(e->Status, 0);
  EXPECT_EQ(e->text(), "velmora: invalid id: abc");
  EXPECT_EQ(e->unwrap(), nullptr);
}

}  // namespace
}  // namespace velmora::sdk
