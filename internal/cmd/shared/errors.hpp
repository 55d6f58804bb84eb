#pragma once
// The error of input the user gave (exit code 4), with its cause when there is one.
#include <string>
#include <utility>

#include "internal/errs/errs.hpp"

namespace velmora::cmd {

inline errs::Err userError(std::string msg, errs::Err cause = nullptr) {
  return cause ? errs::Err(errs::Wrap(errs::KindUserInput, std::move(msg), std::move(cause)))
               : errs::Err(errs::New(errs::KindUserInput, std::move(msg)));
}

}  // namespace velmora::cmd
