#pragma once
// Errors are values. Every error shares ErrorBase so a chain of wrapped errors
// can be searched (As) and compared by identity (Is).
#include <exception>
#include <expected>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::errs {

class ErrorBase {
 public:
  virtual ~ErrorBase() = default;
  virtual std::string text() const = 0;
  virtual std::shared_ptr<ErrorBase> unwrap() const { return nullptr; }
  // Lets a record match a target it does not hold, such as a status class.
  virtual bool is(const std::shared_ptr<ErrorBase>& /*target*/) const { return false; }
};

// Null means "no error".
using Err = std::shared_ptr<ErrorBase>;

template <class T>
using Result = std::expected<T, Err>;

// Unexpected(err) reads better than std::unexpected<Err>(err) at return sites.
inline std::unexpected<Err> Fail(Err e) { return std::unexpected<Err>(std::move(e)); }

// A plain error with a fixed text (framework and platform errors).
class PlainError : public ErrorBase {
 public:
  explicit PlainError(std::string msg) : msg_(std::move(msg)) {}
  std::string text() const override { return msg_; }

 private:
  std::string msg_;
};

// "prefix: cause" with the cause kept in the chain.
class WrappedError : public ErrorBase {
 public:
  WrappedError(std::string prefix, Err cause) : prefix_(std::move(prefix)), cause_(std::move(cause)) {}
  std::string text() const override { return cause_ ? prefix_ + ": " + cause_->text() : prefix_; }
  Err unwrap() const override { return cause_; }

 private:
  std::string prefix_;
  Err cause_;
};

Err Plain(std::string msg);
Err Wrapf(std::string prefix, Err cause);
// What an exception says: its what(), or "unknown failure" for one that is
// not a std::exception.
std::string ExceptionText(const std::exception_ptr& e);

enum Kind : int {
  KindGeneric = 1,
  KindAuth = 2,
  KindAPI = 3,
  KindUserInput = 4,
};

// The command-line error record.
class Error : public ErrorBase {
 public:
  int kind = KindGeneric;
  std::string Msg;
  std::string Hint;
  Err Cause;
  int HTTPStatus = 0;
  std::string Body;

  std::string text() const override;
  Err unwrap() const override { return Cause; }
};

std::shared_ptr<Error> New(int kind, std::string msg);
std::shared_ptr<Error> Wrap(int kind, std::string msg, Err cause);
// Sets the hint on the first Error in the chain (replacing an earlier one) and
// returns that record; a chain without a record gets a new generic record.
// The shared authentication errors are never changed: a hinted copy is returned.
Err WithHint(Err err, std::string hint);

// First error of type T in the chain, outermost first; null when none.
template <class T>
std::shared_ptr<T> As(const Err& err) {
  for (Err cur = err; cur; cur = cur->unwrap()) {
    if (auto hit = std::dynamic_pointer_cast<T>(cur)) return hit;
  }
  return nullptr;
}

// Whether target appears in err's chain (identity, not equality), or a record
// in the chain claims it through its is().
bool Is(const Err& err, const Err& target);

// Stores the program name as invoked; call first thing in main.
void SetProgramName(const char* argv0);
std::string BinName();
// BinName's rule applied to a given argv[0] (null: no arguments at all).
std::string BinNameOf(const char* argv0);

int ExitCode(const Err& err);
void Print(const Err& err);
void PrintTo(std::ostream& out, const Err& err);

// The shared authentication errors, built on first use (after SetProgramName).
const Err& ErrNotAuthenticated();
const Err& ErrSessionExpired();

}  // namespace velmora::errs
