/*
 * Turns the text of a parameter into a JSON value. A leading "@" names a file whose content must
 * be JSON, text that opens like a list or object is tried as JSON, and the rest becomes a scalar
 * or, failing that, a string.
 */
#include "internal/fileutil/fileutil.hpp"
#include "internal/genargs/genargs.hpp"
#include "internal/gotext/gotext.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::genargs {

json::Value parseScalar(std::string_view value) {
  if (value == "true") return json::Value(true);
  if (value == "false") return json::Value(false);
  if (value == "null") return json::Value();
  // Integers go first because ParseFloat accepts "7" too. Digits beyond int64, such as
  // 99999999999999999999, fail here and become a float below.
  if (auto i = gotext::ParseInt(value); i.err == gotext::NumError::None) return json::Value::integer(i.value);
  if (auto f = gotext::ParseFloat(value); f.err == gotext::NumError::None) return gotext::Float(f.value);
  return json::Value(value);
}

errs::Result<json::Value> parseParamValue(std::string_view value, const ReadFileFunc& readFile) {
  if (value.starts_with("@")) {
    std::string path(value.substr(1));
    auto data = readFile ? readFile(path) : fileutil::ReadRegularFile(path, fileutil::kMaxParamsFileBytes);
    if (!data) return errs::Fail(fileutil::InputError("Failed to read " + path + ".", data.error()));
    auto v = gotext::DecodeAny(*data);
    if (!v) return errs::Fail(errs::Wrap(errs::KindUserInput, "Invalid JSON in " + path + ".", v.error()));
    return std::move(*v);
  }
  std::string_view trimmed = text::TrimSpaceView(value);
  if (trimmed.starts_with("[") || trimmed.starts_with("{")) {
    // A failed decode is no error: "[draft" falls through and stays a string, outer spaces
    // included.
    if (auto v = gotext::DecodeAny(trimmed)) return std::move(*v);
  }
  return parseScalar(value);
}

}  // namespace velmora::genargs
