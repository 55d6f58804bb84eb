#pragma once
// The words after `generate create`, `generate cost` and `generate workflow`.
// A model's parameters are free-form (any name its schema accepts), so these
// commands read their own words instead of declaring flags: `--name value`
// and `--name=value` pairs, media flags, a few control words and one
// positional job type or workflow name.
//
// Parameter values are json::Value; a number typed on the command line is an
// integer when it fits in 64 signed bits and floating-point otherwise, and
// every number read from JSON text is floating-point (see internal/gotext).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"

namespace velmora::genargs {

// One media reference given by a media flag.
struct MediaRef {
  std::string kind;  // "image", "video" or "audio", from the flag
  std::string role;  // the parameter family that receives it ("image", "start_image", "image_references", ...)
  bool isJob = false;   // the id names an earlier generation job
  std::string subtype;  // a job reference's own type; never filled by the flag parser
  std::string id;       // a UUID or a local path as typed; the media id after uploading

  friend bool operator==(const MediaRef&, const MediaRef&) = default;
};

struct ParsedArgs {
  std::string jst;                            // job type or workflow name after aliasing; "" when none
  json::Value params = json::Value::object();  // a later occurrence of a name replaces the value
  std::vector<MediaRef> media;                // in the order of their flags
  bool help = false;
  bool wait = false;
  cli::Duration waitTimeout{0};  // zero when not given
  cli::Duration waitInterval{0};
};

// The global output switches as the words set them. They stay set when the
// parse fails later on.
struct OutputSwitches {
  bool json = false;
  bool noColor = false;
};

// Maps the one positional word to the stored job type or workflow name.
using AliasFunc = std::function<std::string(std::string_view)>;

// Reads a file named after "@" whole.
using ReadFileFunc = std::function<errs::Result<std::string>(const std::string& path)>;

// Parses words; every error is a user-input error without a hint.
// positionalName is shown in the too-many-positionals message ("job_type").
// readFile serves "@path" values (null: the file system).
errs::Result<ParsedArgs> parseParameterizedArgs(const std::vector<std::string>& words, std::string_view positionalName,
                                                const AliasFunc& alias, OutputSwitches& switches,
                                                const ReadFileFunc& readFile = nullptr);

// "adforge" becomes "bl_image"; anything else is returned unchanged.
std::string jstAlias(std::string_view jobType);

// The media flag of a name as typed after "--" (both "-" and "_" forms), with
// the value as its id; false when the name is no media flag.
bool mediaFlagFor(std::string_view name, std::string_view value, MediaRef& out);

// A value text: "@path" reads the file as JSON; a text that starts with "["
// or "{" after trimming is JSON when it parses; anything else parseScalar.
errs::Result<json::Value> parseParamValue(std::string_view value, const ReadFileFunc& readFile = nullptr);

// "true", "false", "null", a base-10 int64, a floating-point number in any
// form the number parser takes (NaN and infinities included), else the text
// as it is. Never fails.
json::Value parseScalar(std::string_view value);

}  // namespace velmora::genargs
