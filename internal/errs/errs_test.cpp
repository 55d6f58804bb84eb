/*
 * Checks exit codes, printed output, hints, the shared authentication errors and program names
 * through the public functions. The printing cases go through printed, which captures PrintTo in a
 * string, so escapes and line ends are compared exactly. WithHint can change a record in place, so
 * the tests that call it look at the original object as well as the returned one.
 */
#include "internal/errs/errs.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace velmora::errs {
namespace {

std::string printed(const Err& e) {
  std::ostringstream out;
  PrintTo(out, e);
  return out.str();
}

TEST(ExitCode, KindsAndNonRecords) {
  EXPECT_EQ(ExitCode(nullptr), 0);
  // Only kinds 2 to 4 pass through as codes; 0, 5 and -1 probe both sides of the range, and each
  // kind is tried bare and wrapped.
  struct Case {
    int kind, code;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {-1, 1}};
  for (auto c : cases) {
    EXPECT_EQ(ExitCode(New(c.kind, "x")), c.code) << c.kind;
    EXPECT_EQ(ExitCode(Wrapf("outer", New(c.kind, "x"))), c.code) << "wrapped " << c.kind;
  }
  EXPECT_EQ(ExitCode(Plain("framework error")), 1);
}

TEST(Print, Forms) {
  EXPECT_EQ(printed(nullptr), "");
  // With no message of its own the record prints its cause's text.
  EXPECT_EQ(printed(Wrap(KindAPI, "", Plain("dial failed"))), "Error: dial failed\n");
  EXPECT_EQ(printed(New(KindGeneric, "")), "Error: \n");

  auto inner = New(KindAuth, "inner.");
  inner->Hint = "Run: x";
  EXPECT_EQ(printed(Wrapf("outer", inner)), "Error: outer: inner.\nHint: Run: x\n");

  // Escape and carriage return come out as visible text, while the newline in the next case stays
  // a real one.
  EXPECT_EQ(printed(New(KindGeneric, "bad \x1b[2J and \r")), "Error: bad \\x1b[2J and \\r\n");
  EXPECT_EQ(printed(New(KindGeneric, "line one\nline two")), "Error: line one\nline two\n");
  auto hinted = New(KindGeneric, "m");
  hinted->Hint = "two\nlines\x07";
  EXPECT_EQ(printed(hinted), "Error: m\nHint: two\nlines\\a\n");
  EXPECT_EQ(printed(Plain("not a record")), "Error: not a record\n");
}

TEST(WithHint, RecordsAndNonRecords) {
  auto rec = New(KindAPI, "api.");
  auto wrapped = Wrapf("outer", rec);
  Err got = WithHint(wrapped, "first");
  got = WithHint(wrapped, "second");
  EXPECT_EQ(got, Err(rec));  // the record found, not the wrapper
  EXPECT_EQ(rec->Hint, "second");

  Err plain = Plain("boom");
  Err hinted = WithHint(plain, "try again");
  auto r = As<Error>(hinted);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, KindGeneric);
  EXPECT_EQ(r->Msg, "boom");
  EXPECT_EQ(r->Hint, "try again");
  // The plain error stays in the chain as the new record's cause.
  EXPECT_TRUE(Is(hinted, plain));
  EXPECT_EQ(ExitCode(hinted), 1);
}

TEST(SharedAuthErrors, IdentityAndNeverMutated) {
  const Err& na = ErrNotAuthenticated();
  EXPECT_EQ(na->text(), "Not authenticated.");
  EXPECT_EQ(ErrSessionExpired()->text(), "Session expired.");
  EXPECT_EQ(ExitCode(na), 2);
  Err wrapped = Wrapf("while refreshing", ErrSessionExpired());
  EXPECT_TRUE(Is(wrapped, ErrSessionExpired()));
  EXPECT_FALSE(Is(wrapped, ErrNotAuthenticated()));

  // Copied out beforehand, since a reference would follow a change to the record.
  std::string before = As<Error>(na)->Hint;
  Err copy = WithHint(na, "other");
  EXPECT_EQ(As<Error>(copy)->Hint, "other");
  EXPECT_EQ(As<Error>(na)->Hint, before);
}

TEST(BinName, Table) {
  struct Case {
    const char* argv0;
    const char* want;
  } cases[] = {
      {"/usr/local/bin/vl", "vl"}, {"vl.exe", "vl"}, {"VL.EXE", "VL.EXE"}, {"", "velmora"},
      {"-", "velmora"},           {".", "velmora"},  {"/", "velmora"},      {".exe", "velmora"},
      {"exe", "exe"},             {"./velmo", "velmo"}, {"dir/vl/", "vl"},  {nullptr, "velmora"},
  };
  for (auto c : cases) EXPECT_EQ(BinNameOf(c.argv0), c.want) << (c.argv0 ? c.argv0 : "(none)");
}

}  // namespace
}  // namespace velmora::errs
