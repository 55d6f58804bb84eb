// The hidden line editor over scripted bytes, and raw mode on a real
// pseudo-terminal.
#include "internal/cmd/shared/terminal.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace velmora::cmd {
namespace {

// Hands the typed chunks out one read at a time, then end of input.
ByteReader chunks(std::vector<std::string> parts) {
  auto state = std::make_shared<std::pair<std::vector<std::string>, std::size_t>>(std::move(parts), 0);
  return [state](char* buf, std::size_t n) -> errs::Result<std::size_t> {
    auto& [list, i] = *state;
    if (i == list.size()) return 0;
    std::string& part = list[i];
    const std::size_t got = std::min(n, part.size());
    part.copy(buf, got);
    part.erase(0, got);
    if (part.empty()) ++i;
    return got;
  };
}

TEST(ReadHiddenLine, Keys) {
  struct Case {
    const char* name;
    std::vector<std::string> typed;
    std::optional<std::string> line;  // nullopt: the entry ended
  };
  const std::vector<Case> cases = {
      {"enter", {"s3cret\r"}, "s3cret"},
      {"line feed", {"s3cret\n"}, "s3cret"},
      {"bytes after enter are not part of the line", {"ab\rcd\r"}, "ab"},
      {"typed over several reads", {"ab", "c", "\r"}, "abc"},
      {"blanks kept", {"  a b \r"}, "  a b "},
      {"delete removes the last character", {"abc\x7f\x7f" "d\r"}, "ad"},
      {"backspace too", {"abc\x08\r"}, "ab"},
      {"delete removes a whole multi-byte character", {"a\xc3\xa9\x7f\r"}, "a"},
      {"delete on an empty line", {"\x7f" "a\r"}, "a"},
      {"ctrl-u clears the line", {"abc\x15xy\r"}, "xy"},
      {"arrow keys are skipped", {"a\x1b[D\x1b[Cb\x1bOAc\r"}, "abc"},
      {"paste brackets are skipped, the pasted text kept", {"\x1b[200~pasted\x1b[201~\r"}, "pasted"},
      {"escape sequence split across reads", {"a\x1b[", "1;5", "Cb\r"}, "ab"},
      {"tab and other control keys are ignored", {"a\tb\x01\x1a\r"}, "ab"},
      {"ctrl-d on a non-empty line is ignored", {"ab\x04\r"}, "ab"},
      {"empty line", {"\r"}, ""},
      {"ctrl-c", {"abc\x03"}, std::nullopt},
      {"ctrl-d on an empty line", {"\x04"}, std::nullopt},
      {"end of input", {"abc"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    auto got = ReadHiddenLine(chunks(c.typed), err, "Secret value: ", 4096);
    if (c.line) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error()->text();
      EXPECT_EQ(*got, *c.line) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_TRUE(errs::Is(got.error(), ErrEntryEnded())) << c.name;
    }
    // Nothing typed is shown: the prompt, then the move to a new line.
    EXPECT_EQ(err.str(), "Secret value: \r\n") << c.name;
  }
}

TEST(ReadHiddenLine, KeepsAtMostKeepBytesAndPassesReadErrors) {
  std::ostringstream err;
  auto got = ReadHiddenLine(chunks({std::string(10, 'x') + "\r"}), err, "> ", 4);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "xxxx");

  const errs::Err broken = errs::Plain("read terminal: Input/output error");
  std::ostringstream err2;
  auto failed = ReadHiddenLine([&](char*, std::size_t) -> errs::Result<std::size_t> { return errs::Fail(broken); },
                               err2, "> ", 4);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), broken);
  EXPECT_EQ(err2.str(), "> \r\n");
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Raw mode on a pseudo-terminal: no echo, no line editing, keys as bytes;
// the previous settings come back when the guard goes, and input typed but
// not read is dropped with them.
TEST(FileTerminal, RawModeOnAPseudoTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);

  auto term = FileTerminal(slave);
  {
    auto raw = term->MakeRaw();
    ASSERT_TRUE(raw.has_value()) << raw.error()->text();
    termios now{};
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_FALSE(now.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_FALSE(now.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(now.c_oflag & OPOST);
    EXPECT_EQ(now.c_cc[VMIN], 1);

    // A second raw mode at once is refused rather than losing the first's settings.
    EXPECT_FALSE(term->MakeRaw().has_value());

    ASSERT_EQ(write(master, "ab\x03", 3), 3);
    char buf[8];
    auto got = term->Read(buf, sizeof buf);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::string(buf, *got), "ab\x03");
    ASSERT_EQ(write(master, "rest\r", 5), 5);
    pollfd ready{slave, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 10000), 1);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(sameSettings(before, after));

  // What was typed after the entry does not reach the next reader.
  ASSERT_EQ(write(master, "next\n", 5), 5);
  char buf[16];
  const ssize_t n = read(slave, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "next\n");
  close(slave);
  close(master);
}

}  // namespace
}  // namespace velmora::cmd
