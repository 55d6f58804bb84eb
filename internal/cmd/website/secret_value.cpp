// Where a secret's value comes from. The value is never part of an error,
// and it is kept off the screen and out of process arguments unless the user
// insists on the deprecated --value.
#include <ostream>

#include "internal/cmd/shared/errors.hpp"
#include "internal/cmd/shared/terminal.hpp"
#include "internal/cmd/website/website.hpp"
#include "internal/fileutil/fileutil.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::cmd {

namespace {

errs::Err errSecretValueTooLarge() { return userError("Secret value exceeds the 1 MiB limit."); }

// Counts every byte read from the terminal against a budget; the bytes still
// reach the line editor, which decides when the entry ends.
struct secretTerminalReader {
  TerminalInput& Reader;
  std::ptrdiff_t remaining = kSecretTerminalBudget;
  bool overflow = false;

  errs::Result<std::size_t> Read(char* buf, std::size_t n) {
    auto got = Reader.Read(buf, n);
    if (got) {
      const auto count = static_cast<std::ptrdiff_t>(*got);
      if (count > remaining) {
        overflow = true;
        remaining = 0;
      } else {
        remaining -= count;
      }
    }
    return got;
  }
};

errs::Result<std::string> readSecretFromStdin(const Context& ctx) {
  auto read = ReadStandardInput(ctx, kSecretStdinReadLimit);
  if (!read) {
    // More than the limit and a line end can hold.
    auto bound = errs::As<fileutil::InputBoundError>(read.error());
    if (bound && bound->reason() == fileutil::InputBoundError::Reason::TooLarge) {
      return errs::Fail(errSecretValueTooLarge());
    }
    return errs::Fail(fileutil::InputError("Failed to read secret from stdin.", read.error()));
  }
  std::string data = std::move(*read);
  // One final LF goes, and a CR only as part of a final CRLF.
  if (!data.empty() && data.back() == '\n') {
    data.pop_back();
    if (!data.empty() && data.back() == '\r') data.pop_back();
  }
  return data;
}

errs::Result<std::string> readSecretFromTerminal(Context& ctx) {
  if (!ctx.stdinKind.terminal || !ctx.terminal) {
    return errs::Fail(userError("Use --value-stdin to read a secret without an interactive terminal."));
  }
  auto value = readHiddenWebsiteSecret(*ctx.terminal, ctx.err);
  if (value) return value;
  if (errs::Is(value.error(), errSecretInputTooLong())) {
    return errs::Fail(userError("Interactive secret input exceeds 4095 bytes; use --value-stdin."));
  }
  if (errs::Is(value.error(), ErrEntryEnded())) return errs::Fail(userError("Secret input canceled."));
  return errs::Fail(userError("Failed to read secret from the terminal."));
}

}  // namespace

const errs::Err& errSecretInputTooLong() {
  static const errs::Err err = errs::Plain("secret input too long");
  return err;
}

errs::Result<std::string> readHiddenWebsiteSecret(TerminalInput& term, std::ostream& err) {
  auto raw = term.MakeRaw();
  if (!raw) return errs::Fail(raw.error());
  secretTerminalReader reader{.Reader = term};
  // One byte more than a line may hold, so that a longer one shows.
  auto line = ReadHiddenLine([&](char* buf, std::size_t n) { return reader.Read(buf, n); }, err, "Secret value: ",
                             kSecretTerminalBudget);
  if (reader.overflow || (line && line->size() > kSecretTerminalBudget - 1)) {
    return errs::Fail(errSecretInputTooLong());
  }
  return line;
}

errs::Result<std::string> readWebsiteSecretValue(Context& ctx, const WebsiteSecretValueOptions& opts) {
  errs::Result<std::string> value;
  if (opts.Value) {
    if (opts.ValueStdin) return errs::Fail(userError("--value and --value-stdin cannot be used together"));
    value = *opts.Value;
  } else if (opts.ValueStdin) {
    value = readSecretFromStdin(ctx);
  } else {
    value = readSecretFromTerminal(ctx);
  }
  if (!value) return value;
  if (value->empty()) return errs::Fail(userError("Secret value must not be empty."));
  if (value->size() > kSecretValueLimit) return errs::Fail(errSecretValueTooLarge());
  // The request would carry a replacement character in place of each bad
  // byte, storing a different secret than the one given.
  if (!text::ValidUTF8(*value)) return errs::Fail(userError("Secret value must be valid UTF-8 text."));
  return value;
}

}  // namespace velmora::cmd
