/*
 * Reads, replaces and locks files through POSIX calls, with SysErr turning a failed call into an
 * error value that keeps its errno. WriteFileAtomic ties most helpers together: it creates the
 * directory, locks it, sweeps stale temporaries, arms a signal guard, writes and syncs a new file
 * and renames it over the target. That order matters, since the sweep relies on the lock to tell
 * abandoned files from ones in use. The path functions work on text alone and do not touch the
 * file system.
 */
#include "internal/fileutil/fileutil.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <optional>
#include <vector>

#include "internal/signals/signals.hpp"

namespace velmora::fileutil {

namespace {
errs::Err (*g_before_rename)(const std::string& temp) = nullptr;

errs::Err writeAll(int fd, std::string_view data, const std::string& path) {
  // write may take fewer bytes than offered, so the accepted part is cut off the front and the
  // rest is offered again.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysErr("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

// An exclusive advisory lock on a directory, held while its files are
// replaced; not held when the directory cannot be opened or locked.
class DirLock {
 public:
  explicit DirLock(const std::string& dir) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~DirLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

constexpr int kTempRandomChars = 6;

// "<prefix>XXXXXX.tmp": six random letters or digits.
bool isTempName(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kSuffix = ".tmp";
  // The exact length is tested first, so the substr below is in range: the prefix "cfg-" asks for
  // 4 + 6 + 4 = 14 characters.
  if (name.size() != prefix.size() + kTempRandomChars + kSuffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  for (char c : name.substr(prefix.size(), kTempRandomChars)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Removes leftover temporary files; the caller holds the directory's lock.
void removeStaleTempsLocked(const DirLock& lock, std::string_view prefix) {
  // With an empty prefix any six letters or digits before ".tmp" would match, so nothing is
  // removed.
  if (!lock.held() || prefix.empty()) return;
  // closedir closes the descriptor given to fdopendir, so it gets a duplicate. Closing that does
  // not drop the flock, which lasts while the lock's own descriptor is open.
  int fd = ::dup(lock.fd());
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    if (isTempName(e->d_name, prefix)) stale.emplace_back(e->d_name);
  }
  for (const std::string& name : stale) {
    struct stat st {};
    if (::fstatat(lock.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(lock.fd(), name.c_str(), 0);
    }
  }
  ::closedir(d);
}

// A fresh "<dir>/<prefix>XXXXXX.tmp"; nullopt when no randomness can be had.
std::optional<std::string> tempName(const std::string& dir, std::string_view prefix) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kTempRandomChars];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
  std::string name(prefix);
  // Byte 62 wraps round to 'A'. The draw may be slightly uneven, since the O_EXCL open in
  // WriteFileAtomic catches clashes.
  for (unsigned char b : bytes) name += kAlphabet[b % kAlphabet.size()];
  return Join(dir, name + ".tmp");
}

// Async-signal-safe: one system call on a path made beforehand.
void removeTempOnSignal(void* path) { ::unlink(static_cast<const char*>(path)); }

}  // namespace

std::string SysError::text() const {
  std::string t = op_;
  if (!path_.empty()) t += " " + path_;
  return t + ": " + std::strerror(errno_);
}

errs::Err SysErr(std::string op, std::string path, int err) {
  return std::make_shared<SysError>(std::move(op), std::move(path), err);
}

bool IsNotExist(const errs::Err& err) {
  auto se = errs::As<SysError>(err);
  return se && se->code() == ENOENT;
}

errs::Result<std::string> HomeDir(const env::Env& env) {
  std::string h = env.Get("HOME");
  if (h.empty()) return errs::Fail(errs::Plain("$HOME is not defined"));
  return h;
}

// Splits at slashes and keeps a stack of parts: "/a/./b//../c" pushes a and b, skips "." and the
// empty part, pops b at ".." and gives "/a/c". Symbolic links are not consulted.
std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      // A leading ".." has nothing to pop: "../../x" keeps both, while "/../x" becomes "/x"
      // because the root has no parent.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? "" : Clean(b);
  if (b.empty()) return Clean(a);
  return Clean(std::string(a) + "/" + std::string(b));
}

std::string Join(std::string_view a, std::string_view b, std::string_view c) { return Join(Join(a, b), c); }

std::string Dir(std::string_view path) {
  auto slash = path.rfind('/');
  // The slash stays in the cut so that "/a" yields "/"; "a/b/" yields "a/b" and a bare "a" yields
  // ".".
  return Clean(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

errs::Result<std::string> ReadAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errs::Fail(SysErr("open", path, errno));
  std::string out;
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return errs::Fail(SysErr("read", path, e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string InputBoundError::text() const {
  if (reason_ == Reason::NotRegular) return "read " + name_ + ": not a regular file";
  if (reason_ == Reason::Directory) return "read " + name_ + ": is a directory";
  return "read " + name_ + ": file is larger than " + std::to_string(limit_) + " bytes";
}

std::string InputBoundError::Explain() const {
  if (reason_ == Reason::NotRegular) return name_ + " is not a regular file.";
  if (reason_ == Reason::Directory) return name_ + " is a directory.";
  return name_ + " is larger than the limit of " + SizeText(limit_) + ".";
}

std::string SizeText(int64_t bytes) {
  // 16777216 gives "16 MiB"; 1048579 is no whole multiple and stays in bytes, as does 0.
  if (bytes > 0 && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

errs::Result<std::string> ReadRegularFile(const std::string& path, int64_t maxBytes) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errs::Fail(SysErr("open", path, errno));
  // Closes the descriptor on every return below; errno is read into the error before this runs.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errs::Fail(SysErr("stat", path, errno));
  if (!S_ISREG(st.st_mode)) {
    return errs::Fail(std::make_shared<InputBoundError>(InputBoundError::Reason::NotRegular, path, maxBytes));
  }
  auto tooLarge = [&] {
    return errs::Fail(std::make_shared<InputBoundError>(InputBoundError::Reason::TooLarge, path, maxBytes));
  };
  if (st.st_size > maxBytes) return tooLarge();
  // Reads of a regular file do not block; clearing the flag keeps it so.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errs::Fail(SysErr("read", path, errno));
    }
    if (n == 0) break;
    // The file may have grown since it was measured.
    if (static_cast<int64_t>(out.size()) + n > maxBytes) return tooLarge();
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

errs::Result<std::string> ReadBounded(std::istream& in, std::string_view name, int64_t maxBytes) {
  std::string out;
  char buf[16384];
  while (in) {
    // Never more than one byte past the cap, so that it shows.
    const int64_t room = maxBytes + 1 - static_cast<int64_t>(out.size());
    // With maxBytes 10 and 8 bytes held, room is 3, and a full read brings 11, one over the cap.
    in.read(buf, static_cast<std::streamsize>(std::min<int64_t>(sizeof buf, room)));
    // The last short read puts the stream into a failed state yet still delivers gcount bytes, so
    // they are kept before the loop tests the stream.
    out.append(buf, static_cast<size_t>(in.gcount()));
    if (static_cast<int64_t>(out.size()) > maxBytes) {
      return errs::Fail(std::make_shared<InputBoundError>(InputBoundError::Reason::TooLarge, std::string(name),
                                                          maxBytes));
    }
  }
  // Reaching the end sets eofbit and failbit as well; only badbit means the input broke.
  if (in.bad()) return errs::Fail(errs::Plain("read " + std::string(name) + ": input/output error"));
  return out;
}

errs::Err InputError(std::string msg, errs::Err cause) {
  // Looked up before cause is moved into the new record.
  auto bound = errs::As<InputBoundError>(cause);
  auto e = errs::Wrap(errs::KindUserInput, std::move(msg), std::move(cause));
  if (bound) e->Hint = bound->Explain();
  return e;
}

errs::Err MkdirAll(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return nullptr;
    return SysErr("mkdir", path, ENOTDIR);
  }
  std::string parent = Dir(path);
  if (parent != path && parent != "." && parent != "/") {
    if (auto err = MkdirAll(parent, mode)) return err;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int e = errno;
    // Another process may have made the directory since the stat, and for "a/" the parent step has
    // just made "a"; both count as success.
    if (e == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
    return SysErr("mkdir", path, e);
  }
  return nullptr;
}

WriteFailure WriteFileAtomic(const std::string& path, std::string_view data, std::string_view tempPrefix) {
  const std::string dir = Dir(path);
  if (auto err = MkdirAll(dir, 0700)) return {WriteStep::CreateDir, err};
  // Needs the directory to exist. If the lock cannot be had, the sweep is skipped but the
  // replacement goes on.
  DirLock lock(dir);
  removeStaleTempsLocked(lock, tempPrefix);
  // The temporary file holds the new contents (tokens, for credentials)
  // until the rename. Its name is known before it exists, so the guard that
  // removes it when a signal ends the process is in place first and no
  // moment is left at which a signal could leave it behind. A name taken
  // already (the guard is dropped before the next try) can only be a
  // leftover the sweep above would remove too; and the guard ends before
  // the directory lock does, so no other replacement has the name meanwhile.
  std::string tmp;
  std::optional<signals::OnEndingSignal> onSignal;
  int fd = -1;
  // Only a taken name is tried again, for at most 100 names in all.
  for (int attempt = 0; fd < 0; ++attempt) {
    auto name = tempName(dir, tempPrefix);
    if (!name) return {WriteStep::CreateTemp, SysErr("getrandom", "", errno)};
    tmp = std::move(*name);
    // The guard is given a pointer into tmp, so tmp must not change while it is armed; a failed
    // open drops the guard before the next name is assigned.
    onSignal.emplace(removeTempOnSignal, tmp.data());
    // O_EXCL makes the open fail on an existing name, so the file written below is one this call
    // created.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      const int e = errno;
      onSignal.reset();
      if (e != EEXIST || attempt == 99) return {WriteStep::CreateTemp, SysErr("open", tmp, e)};
    }
  }
  // Up to the rename, a failure removes the temporary file and leaves path as it was.
  if (auto err = writeAll(fd, data, tmp)) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return {WriteStep::Write, err};
  }
  // A crash after the rename must not leave an empty file behind.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return {WriteStep::Write, SysErr("sync", tmp, e)};
  }
  // Some file systems report a delayed write error only at close.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return {WriteStep::Close, SysErr("close", tmp, e)};
  }
  if (g_before_rename) {
    if (auto err = g_before_rename(tmp)) {
      ::unlink(tmp.c_str());
      return {WriteStep::Rename, err};
    }
  }
  // Both names are in one directory, so rename swaps the file in a single step and a reader sees
  // the old contents or the new, not a mix.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return {WriteStep::Rename, SysErr("rename " + tmp, path, e)};
  }
  return {};
}

void RemoveStaleTemps(const std::string& dir, std::string_view tempPrefix) {
  DirLock lock(dir);
  removeStaleTempsLocked(lock, tempPrefix);
}

void SetBeforeRenameHookForTesting(errs::Err (*hook)(const std::string& temp)) { g_before_rename = hook; }

errs::Result<FileLock> FileLock::Acquire(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errs::Fail(SysErr("open", path, errno));
  // Unlike DirLock, a lock that cannot be had is an error here, so the caller does not go on
  // without it.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd);
    return errs::Fail(SysErr("flock", path, e));
  }
  return FileLock(fd);
}

FileLock::~FileLock() {
  // A moved-from lock holds -1 and releases nothing.
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

}  // namespace velmora::fileutil
