#include "internal/fileutil/fileutil.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/process.hpp"

namespace velmora::fileutil {
namespace {

using testsupport::TempDir;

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
  SetBeforeRenameHookForTesting([]() -> errs::Err { return errs::Plain("crash"); });
  auto failure = WriteFileAtomic(target, "new", "credentials.");
  SetBeforeRenameHookForTesting(nullptr);
  EXPECT_EQ(failure.step, WriteStep::Rename);
  EXPECT_EQ(ReadAll(target).value(), "old");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path()), {}), 1);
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
