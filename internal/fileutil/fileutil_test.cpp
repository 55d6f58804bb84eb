#include "internal/fileutil/fileutil.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/process.hpp"

namespace velmora::fileutil {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

unsigned modeOf(const std::string& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Paths, CleanJoinDir) {
  struct Case {
    std::string in, want;
  } clean[] = {{"", "."}, {"a//b/./c/..", "a/b"}, {"/../x", "/x"}, {"../../a", "../../a"}, {"/", "/"}, {"a/", "a"}};
  for (auto& c : clean) EXPECT_EQ(Clean(c.in), c.want) << c.in;
  EXPECT_EQ(Join("/home/u", ".config", "velmora"), "/home/u/.config/velmora");
  EXPECT_EQ(Join("", "x"), "x");
  EXPECT_EQ(Dir("/a/b/c.json"), "/a/b");
  EXPECT_EQ(Dir("c.json"), ".");
  EXPECT_EQ(Dir("/c.json"), "/");
}

TEST(WriteFileAtomic, CreatesOwnerOnlyFileAndDirectories) {
  TempDir t;
  std::string target = t / "new/dir/config.json";
  ASSERT_FALSE(WriteFileAtomic(target, "{}\n", "config."));
  EXPECT_EQ(ReadAll(target).value(), "{}\n");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(modeOf(t / "new/dir"), 0700u);
  EXPECT_EQ(modeOf(t / "new"), 0700u);

  // Replacing a looser file leaves it owner-only.
  chmod(target.c_str(), 0644);
  ASSERT_FALSE(WriteFileAtomic(target, "x", "config."));
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t / "new/dir"), {}), 1);
}

TEST(WriteFileAtomic, FailureBeforeRenameKeepsOldFile) {
  TempDir t;
  std::string target = t / "credentials.json";
  ASSERT_FALSE(WriteFileAtomic(target, "old", "credentials."));
  SetBeforeRenameHookForTesting([](const std::string&) -> errs::Err { return errs::Plain("crash"); });
  auto failure = WriteFileAtomic(target, "new", "credentials.");
  SetBeforeRenameHookForTesting(nullptr);
  EXPECT_EQ(failure.step, WriteStep::Rename);
  EXPECT_EQ(ReadAll(target).value(), "old");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path()), {}), 1);
}

// A replacement killed between its write and its rename leaves its
// temporary file; the next replacement in that directory removes it, and
// nothing else.
TEST(WriteFileAtomic, RemovesWhatAKilledReplacementLeft) {
  TempDir t;
  const std::string target = t / "credentials.json";
  pid_t pid = fork();
  if (pid == 0) {
    SetBeforeRenameHookForTesting([](const std::string&) -> errs::Err { _exit(9); });
    (void)WriteFileAtomic(target, "live-token", "credentials.");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 9);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(t.path())) left.push_back(e.path().filename());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with("credentials.") && left[0].ends_with(".tmp")) << left[0];
  EXPECT_EQ(ReadAll(t / left[0]).value(), "live-token");

  // Only names a replacement of this prefix makes are stale.
  const std::vector<std::string> kept = {"credentials.ab12.tmp", "credentials.abc1234.tmp", "credentials.ab-123.tmp",
                                         "config.Ab12cD.tmp",    "credentials.Ab12cD.tmp.bak", "credentials.json.lock"};
  for (const auto& name : kept) WriteFile(t / name, "x");
  WriteFile(t / "credentials.Zz9Yy8.tmp", "another stale copy");
  std::filesystem::create_directory(t / "credentials.dir000.tmp");
  std::filesystem::create_symlink(t / "credentials.json.lock", t / "credentials.lnk000.tmp");

  ASSERT_FALSE(WriteFileAtomic(target, "new", "credentials."));
  EXPECT_FALSE(std::filesystem::exists(t / left[0]));
  EXPECT_FALSE(std::filesystem::exists(t / "credentials.Zz9Yy8.tmp"));
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(t / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(t / "credentials.dir000.tmp"));
  EXPECT_TRUE(std::filesystem::is_symlink(t / "credentials.lnk000.tmp"));
  EXPECT_EQ(ReadAll(target).value(), "new");

  // RemoveStaleTemps alone does the same.
  WriteFile(t / "credentials.Qq1Ww2.tmp", "stale");
  RemoveStaleTemps(t.path(), "credentials.");
  EXPECT_FALSE(std::filesystem::exists(t / "credentials.Qq1Ww2.tmp"));
  EXPECT_EQ(ReadAll(target).value(), "new");
}

// A signal that ends the process while the new contents wait for their
// rename removes that copy first (it may hold tokens); the old file stays as
// it was and the exit status still names the signal.
TEST(WriteFileAtomic, ASignalMeanwhileRemovesTheTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir t;
    const std::string target = t / "credentials.json";
    ASSERT_FALSE(WriteFileAtomic(target, "old", "credentials."));
    static int ending;
    ending = sig;
    pid_t pid = fork();
    if (pid == 0) {
      SetBeforeRenameHookForTesting([](const std::string& temp) -> errs::Err {
        if (ReadAll(temp).value_or("") != "new-token") _exit(3);
        raise(ending);
        _exit(4);
      });
      (void)WriteFileAtomic(target, "new-token", "credentials.");
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(t.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"credentials.json"});
    EXPECT_EQ(ReadAll(target).value(), "old");
  }
}

// While a replacement's temporary file exists, the directory is locked, so a
// cleaner in another process waits instead of removing it.
TEST(WriteFileAtomic, HoldsTheDirectoryLockUntilTheRename) {
  TempDir t;
  const std::string target = t / "config.json";
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    static int readyFd, goFd;
    readyFd = ready[1];
    goFd = go[0];
    SetBeforeRenameHookForTesting([](const std::string&) -> errs::Err {
      char c = 'r';
      (void)!write(readyFd, &c, 1);
      (void)!read(goFd, &c, 1);
      return nullptr;
    });
    _exit(WriteFileAtomic(target, "written", "config.") ? 1 : 0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  int dirfd = open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirfd, 0);
  EXPECT_NE(flock(dirfd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  (void)!write(go[1], &c, 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(flock(dirfd, LOCK_EX | LOCK_NB), 0);
  close(dirfd);
  EXPECT_EQ(ReadAll(target).value(), "written");
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST(WriteFileAtomic, ReportsTheFailingStep) {
  TempDir t;
  // A regular file where a directory must be: creating the directory fails.
  ASSERT_FALSE(WriteFileAtomic(t / "plain", "x", "p."));
  auto failure = WriteFileAtomic(t / "plain/sub/file.json", "x", "file.");
  EXPECT_EQ(failure.step, WriteStep::CreateDir);
  // The target is a directory: the rename fails.
  std::filesystem::create_directory(t / "adir");
  std::filesystem::create_directory(t / "adir/inner");
  failure = WriteFileAtomic(t / "adir", "x", "adir.");
  EXPECT_EQ(failure.step, WriteStep::Rename);
}

// Special files are refused at once: nothing blocks on a FIFO, and a link to
// an endless device or an oversized file is not read.
TEST(ReadRegularFile, OnlySmallRegularFiles) {
  TempDir t;
  WriteFile(t / "ok.json", "{}");
  WriteFile(t / "at-cap", std::string(64, 'x'));
  WriteFile(t / "over-cap", std::string(65, 'x'));
  ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", t / "zero");
  std::filesystem::create_symlink(t / "fifo", t / "to-fifo");
  std::filesystem::create_directory(t / "dir");
  // A huge file costs nothing to make: it is sparse, and never read.
  {
    int fd = open((t / "huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, int64_t{512} << 20), 0);
    close(fd);
  }
  struct Case {
    std::string name;
    std::string want;  // the content, or the error text after the path
    bool ok;
  } cases[] = {
      {"ok.json", "{}", true},
      {"at-cap", std::string(64, 'x'), true},
      {"over-cap", ": file is larger than 64 bytes", false},
      {"huge", ": file is larger than 64 bytes", false},
      {"fifo", ": not a regular file", false},
      {"to-fifo", ": not a regular file", false},
      {"zero", ": not a regular file", false},
      {"dir", ": not a regular file", false},
  };
  for (const auto& c : cases) {
    auto r = ReadRegularFile(t / c.name, 64);
    if (c.ok) {
      ASSERT_TRUE(r) << c.name << ": " << r.error()->text();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error()->text(), "read " + (t / c.name) + c.want);
      EXPECT_FALSE(IsNotExist(r.error()));
    }
  }
  auto missing = ReadRegularFile(t / "missing", 64);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error()));
}

// An input that never ends (`yes | velmora ...`) is read only one byte past
// its cap; an input within the cap is read whole.
TEST(ReadBounded, StopsOneBytePastTheCap) {
  // Hands out 'y' without end, counting what was taken.
  struct Endless : std::streambuf {
    char buf[4096];
    size_t taken = 0;
    int_type underflow() override {
      std::fill(std::begin(buf), std::end(buf), 'y');
      setg(buf, buf, buf + sizeof buf);
      return 'y';
    }
    std::streamsize xsgetn(char* s, std::streamsize n) override {
      std::fill(s, s + n, 'y');
      taken += static_cast<size_t>(n);
      return n;
    }
  } endless;
  std::istream yes(&endless);
  auto r = ReadBounded(yes, "standard input", 1 << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(endless.taken, (1u << 20) + 1);
  EXPECT_EQ(r.error()->text(), "read standard input: file is larger than 1048576 bytes");

  struct Case {
    size_t size;
    bool ok;
  } cases[] = {{0, true}, {1, true}, {20000, true}, {20001, false}, {70000, false}};
  for (const auto& c : cases) {
    std::istringstream in(std::string(c.size, 'x'));
    auto got = ReadBounded(in, "input", 20000);
    ASSERT_EQ(got.has_value(), c.ok) << c.size;
    if (c.ok) {
      EXPECT_EQ(got->size(), c.size);
    } else {
      EXPECT_EQ(in.tellg(), 20001) << c.size;
    }
  }
}

// The user-input error of a refused input says in its hint what was refused
// and the cap it went past; other read failures keep only the message.
TEST(InputError, HintNamesTheInputAndTheLimit) {
  TempDir t;
  WriteFile(t / "big.json", std::string(100, ' '));
  std::istringstream huge(std::string((1 << 20) + 1, '{'));
  struct Case {
    errs::Result<std::string> read;
    std::string hint;
  } cases[] = {
      {ReadRegularFile(t / "big.json", 64), t / "big.json" + " is larger than the limit of 64 bytes."},
      {ReadRegularFile(t / "big.json", 64 << 10), ""},
      {ReadRegularFile("/dev/zero", 16 << 20), "/dev/zero is not a regular file."},
      {ReadRegularFile(t / "missing", 16 << 20), ""},
      {ReadBounded(huge, "standard input", 1 << 20), "standard input is larger than the limit of 1 MiB."},
  };
  for (const auto& c : cases) {
    if (c.read) {
      EXPECT_EQ(c.hint, "") << "read " << c.read->size() << " bytes";
      continue;
    }
    auto err = InputError("Failed to read it.", c.read.error());
    EXPECT_EQ(err->text(), "Failed to read it.");
    EXPECT_EQ(errs::ExitCode(err), 4);
    auto rec = errs::As<errs::Error>(err);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Hint, c.hint) << c.read.error()->text();
  }
  EXPECT_EQ(SizeText(16 << 20), "16 MiB");
  EXPECT_EQ(SizeText(1048579), "1048579 bytes");
}

TEST(ReadAll, MissingFileIsNotExist) {
  auto r = ReadAll("/nonexistent/velmora/file");
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsNotExist(r.error()));
  EXPECT_EQ(r.error()->text(), "open /nonexistent/velmora/file: No such file or directory");
}

TEST(FileLock, ExcludesAnotherProcess) {
  TempDir t;
  std::string lock = t / "c.json.lock";
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  auto held = FileLock::Acquire(lock);
  ASSERT_TRUE(held);
  EXPECT_EQ(modeOf(lock), 0600u);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    auto l = FileLock::Acquire(lock);
    char c = 'x';
    (void)!write(pipefd[1], &c, 1);
    _exit(l ? 0 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  { auto released = std::move(*held); }
  char c;
  ASSERT_EQ(read(pipefd[0], &c, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_TRUE(std::filesystem::exists(lock));
}

}  // namespace
}  // namespace velmora::fileutil
