/*
 * Builds, searches and reports errors that form a chain through unwrap. As finds the outermost
 * Error record in a chain, and that one record decides the exit code, the printed hint and where
 * WithHint writes. BinName feeds the login hint of the two shared authentication errors, which are
 * created once, so a program name set after their first use does not reach them.
 */
#include "internal/errs/errs.hpp"

#include <iostream>

#include "internal/text/terminal.hpp"

namespace velmora::errs {

namespace {
const char* g_argv0 = nullptr;
bool g_have_args = false;

Err makeAuthError(const char* msg) {
  auto e = New(KindAuth, msg);
  e->Hint = "Run: " + BinName() + " auth login";
  return e;
}
}  // namespace

Err Plain(std::string msg) { return std::make_shared<PlainError>(std::move(msg)); }

Err Wrapf(std::string prefix, Err cause) {
  return std::make_shared<WrappedError>(std::move(prefix), std::move(cause));
}

std::string ExceptionText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown failure";
  }
}

std::string Error::text() const {
  // An empty Msg borrows the cause's text; the cause is not appended to a message that is set.
  if (!Msg.empty()) return Msg;
  if (Cause) return Cause->text();
  return "";
}

std::shared_ptr<Error> New(int kind, std::string msg) {
  auto e = std::make_shared<Error>();
  e->kind = kind;
  e->Msg = std::move(msg);
  return e;
}

std::shared_ptr<Error> Wrap(int kind, std::string msg, Err cause) {
  auto e = New(kind, std::move(msg));
  e->Cause = std::move(cause);
  return e;
}

Err WithHint(Err err, std::string hint) {
  if (auto rec = As<Error>(err)) {
    if (rec == ErrNotAuthenticated() || rec == ErrSessionExpired()) {
      // The shared records live as long as the process, so a hint written into one would show up
      // in every later use.
      auto copy = std::make_shared<Error>(*rec);
      copy->Hint = std::move(hint);
      return copy;
    }
    rec->Hint = std::move(hint);
    return rec;
  }
  auto e = Wrap(KindGeneric, err ? err->text() : std::string(), err);
  e->Hint = std::move(hint);
  return e;
}

bool Is(const Err& err, const Err& target) {
  // A null target matches only a null error.
  if (!target) return !err;
  for (Err cur = err; cur; cur = cur->unwrap()) {
    if (cur == target || cur->is(target)) return true;
  }
  return false;
}

void SetProgramName(const char* argv0) {
  g_argv0 = argv0;
  g_have_args = argv0 != nullptr;
}

std::string BinNameOf(const char* argv0) {
  if (argv0 == nullptr) return "velmora";
  std::string_view p(argv0);
  // The last path element, as filepath.Base gives it.
  std::string name;
  if (p.empty()) {
    name = ".";
  } else {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    // "dir/vl/" is "dir/vl" by now, and a run of slashes is down to one.
    if (p == "/") {
      name = "/";
    } else {
      auto slash = p.rfind('/');
      name = std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
    }
  }
  // The match is case-sensitive, and ".exe" alone becomes empty and takes the fallback below.
  if (name.size() >= 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  if (name.empty() || name == "-" || name == "." || name == "/") return "velmora";
  return name;
}

std::string BinName() { return BinNameOf(g_have_args ? g_argv0 : nullptr); }

int ExitCode(const Err& err) {
  if (!err) return 0;
  if (auto rec = As<Error>(err)) {
    // A generic record around an auth record gives 1, because As stops at the outer one.
    if (rec->kind == KindAuth || rec->kind == KindAPI || rec->kind == KindUserInput) return rec->kind;
  }
  return 1;
}

void PrintTo(std::ostream& out, const Err& err) {
  if (!err) return;
  std::string line = "Error: " + text::TerminalLines(err->text()) + "\n";
  if (auto rec = As<Error>(err); rec && !rec->Hint.empty()) {
    line += "Hint: " + text::TerminalLines(rec->Hint) + "\n";
  }
  out << line;
  out.flush();
}

void Print(const Err& err) {
  // Flushed first so that earlier normal output comes before the error when both streams share a
  // terminal.
  std::cout.flush();
  PrintTo(std::cerr, err);
}

const Err& ErrNotAuthenticated() {
  static const Err e = makeAuthError("Not authenticated.");
  return e;
}

const Err& ErrSessionExpired() {
  static const Err e = makeAuthError("Session expired.");
  return e;
}

}  // namespace velmora::errs
