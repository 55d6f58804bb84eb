/*
 * Runs commands in-process over in-memory streams, a scripted transport and credential and config
 * files at paths set in the environment. The constructor signs in; signIn, signOut and
 * selectWorkspace change those files between runs. execute hands a command tree to withContext,
 * which resets the streams and per-run options, runs it and collects output and exit code. The
 * clock and a scripted terminal carry over from one run to the next.
 */
#include "internal/cmd/testing/fixture.hpp"

#include <cstdio>

#include "internal/cli/cli.hpp"
#include "internal/cmd/root.hpp"
#include "internal/timeutil/timeutil.hpp"

namespace velmora::cmd::testing {

// The callbacks hold this and read columns, cwd and clock at each call, so a test can change them
// after construction.
CommandFixture::CommandFixture()
    : clock(std::chrono::system_clock::now()),
      ctx{
          .out = out,
          .err = err,
          .in = in,
          .stderrColumns = [this] { return columns; },
          .env =
              env::Env{
                  {"HOME", home.path()},
                  {"XDG_CONFIG_HOME", home / ".config"},
                  {"VELMORA_API_URL", kAPIURL},
                  {"VELMORA_CONFIG_PATH", configPath()},
                  {"VELMORA_CREDENTIALS_PATH", credentialsPath()},
                  {"DO_NOT_TRACK", "1"},
                  {"VELMORA_NO_UPDATE_CHECK", "1"},
                  {"NO_COLOR", "1"},
              },
          .workingDir = [this] { return cwd; },
          .now = [this] { return clock; },
          .sleep =
              [this](std::chrono::nanoseconds d) {
                sleeps.push_back(d);
                // Moving the clock instead of waiting lets a polling loop reach its deadline: two
                // 5 s pauses put now() 10 s later.
                clock = timeutil::Add(clock, d);
              },
      } {
  signIn();
}

// Text that does not parse becomes a string value holding it, so a failed comparison can show what
// came instead.
json::Value JSONOf(std::string_view text) {
  auto v = json::Parse(text);
  return v ? std::move(*v) : json::Value("not JSON: " + std::string(text));
}

// Shares pos_ with Read, so neither sees bytes the other took. With "ab\ncd" typed and a limit of
// 2, successive calls give "ab", "\n" and "cd", then empty strings.
errs::Result<std::string> ScriptedTerminal::ReadLine(std::size_t limit) {
  ++reads;
  std::string line;
  while (pos_ < typed_.size() && line.size() < limit) {
    const char c = typed_[pos_++];
    line += c;
    if (c == '\n') break;
  }
  return line;
}

errs::Result<std::unique_ptr<RawMode>> ScriptedTerminal::MakeRaw() {
  if (rawError) return errs::Fail(rawError);
  // The guard keeps a plain pointer, so it must go before the terminal does.
  struct Guard : RawMode {
    explicit Guard(ScriptedTerminal* t) : t(t) {}
    ~Guard() override { t->raw = false; }
    ScriptedTerminal* t;
  };
  raw = true;
  ++rawEntered;
  return std::unique_ptr<RawMode>(std::make_unique<Guard>(this));
}

errs::Result<std::size_t> ScriptedTerminal::Read(char* buf, std::size_t n) {
  ++reads;
  // Counted rather than refused, so a test can assert that nothing was read outside raw mode.
  if (!raw) ++readsNotRaw;
  // The scripted error comes only after all typed bytes are handed out; without one, the read
  // gives 0, the end of input.
  if (pos_ == typed_.size() && readError) return errs::Fail(readError);
  const std::size_t got = std::min(n, typed_.size() - pos_);
  typed_.copy(buf, got, pos_);
  pos_ += got;
  return got;
}

std::shared_ptr<ScriptedTerminal> CommandFixture::typeOnTerminal(std::string typed) {
  auto t = std::make_shared<ScriptedTerminal>(std::move(typed));
  ctx.stdinKind = StreamKind{.terminal = true, .charDevice = true};
  ctx.terminal = t;
  return t;
}

void CommandFixture::signIn(const std::string& token) {
  // Expiry is an hour after the fixture's clock, so moving that clock more than 3600 s on makes
  // the token stale.
  const auto at = std::chrono::duration_cast<std::chrono::seconds>(clock.time_since_epoch()).count() + 3600;
  testsupport::WriteFile(credentialsPath(), R"({"auth_version":2,"access_token":")" + token +
                                                R"(","refresh_token":"r-test","expires_at":)" + std::to_string(at) +
                                                "}");
}

void CommandFixture::signOut() { std::remove(credentialsPath().c_str()); }

void CommandFixture::selectWorkspace(const std::string& id) {
  if (id.empty()) {
    std::remove(configPath().c_str());
    return;
  }
  testsupport::WriteFile(configPath(), R"({"workspace_id":")" + id + "\"}\n");
}

void CommandFixture::scriptMediaUploads() {
  auto n = std::make_shared<int>(0);
  transport->on("POST", "/developer/v2alpha/media", [n](const RecordedRequest&) {
    // The prefix has 35 characters, so one digit completes a 36-character id: the first upload
    // ends in 101, the ninth in 109.
    std::string id = "00000000-0000-4000-8000-00000000010" + std::to_string(++*n);
    return Reply::Json(200, R"({"content_type":"image/png","id":")" + id +
                                R"(","type":"image","upload_url":"https://storage.velmora.test/put/)" + id +
                                R"(?sig=s","url":"https://cdn.velmora.test/)" + id + R"("})");
  });
  transport->on("PUT", "/put/{id}", Reply::Text(200, ""));
  transport->on("POST", "/developer/v2alpha/media/{id}/confirm", [](const RecordedRequest& r) {
    std::string id = r.path.substr(std::string("/developer/v2alpha/media/").size(), 36);
    return Reply::Json(200, R"({"id":")" + id + R"(","status":"uploaded"})");
  });
}

CommandFixture::Result CommandFixture::execute(std::vector<std::string> args, std::string stdinText) {
  return withContext(
      [&](Context& c) {
        // Built anew for each run, so no parsed flag carries over.
        auto root = NewRootCommand(c);
        RegisterCommands(*root, c);
        return cli::Execute(*root, args, c.out, c.err).err;
      },
      std::move(stdinText));
}

CommandFixture::Result CommandFixture::withContext(const std::function<errs::Err(Context&)>& fn,
                                                   std::string stdinText) {
  out.str("");
  err.str("");
  // Replacing the text leaves the stream state alone, so an end-of-file mark from the previous run
  // must be cleared here.
  in.clear();
  in.str(std::move(stdinText));
  ctx.json = false;
  ctx.noColor = false;
  ctx.http = http::Context();
  auto transports = [t = transport](const http::ClientOptions&) -> std::shared_ptr<http::RoundTripper> { return t; };
  // Rebuilt from the current ctx.env on each run, while every client shares the one transport and
  // its script.
  ctx.services = std::make_shared<const service::Services>(ctx.env, version, transports);

  Result r;
  r.error = fn(ctx);
  if (r.error) {
    r.code = errs::ExitCode(r.error);
    // Printed before err is collected, so r.err ends with the error's message.
    errs::PrintTo(err, r.error);
  }
  r.out = out.str();
  r.err = err.str();
  return r;
}

std::string CommandFixture::unmet() const {
  std::string s;
  for (const auto& line : transport->Unmet()) s += line + "\n";
  return s;
}

}  // namespace velmora::cmd::testing
