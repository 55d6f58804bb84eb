#pragma once
// File-system helpers shared by the configuration, credentials and update
// cache code: Go-like error texts, owner-only modes, atomic replacement.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "internal/env/env.hpp"
#include "internal/errs/errs.hpp"

namespace velmora::fileutil {

// A failed system call, with Go's text form "op path: strerror".
class SysError : public errs::ErrorBase {
 public:
  SysError(std::string op, std::string path, int err) : op_(std::move(op)), path_(std::move(path)), errno_(err) {}
  std::string text() const override;
  int code() const { return errno_; }
  const std::string& op() const { return op_; }

 private:
  std::string op_, path_;
  int errno_;
};

errs::Err SysErr(std::string op, std::string path, int err);
// Whether the chain holds a "no such file or directory" failure.
bool IsNotExist(const errs::Err& err);

// $HOME, or the error "$HOME is not defined".
errs::Result<std::string> HomeDir(const env::Env& env);

// filepath.Join and filepath.Dir: cleaned, slash-separated.
std::string Clean(std::string_view path);
std::string Join(std::string_view a, std::string_view b);
std::string Join(std::string_view a, std::string_view b, std::string_view c);
std::string Dir(std::string_view path);

errs::Result<std::string> ReadAll(const std::string& path);

// The caps on local inputs, so that none is read without end.
// The small files the client keeps for itself: configuration, credentials,
// update cache.
inline constexpr int64_t kMaxSettingsFileBytes = 1 << 20;
// A JSON parameter file: an "@file" value, Adforge's --from-file.
inline constexpr int64_t kMaxParamsFileBytes = 16 << 20;
// A prompt piped on standard input.
inline constexpr int64_t kMaxPromptInputBytes = 1 << 20;

// A local input refused before it was read whole: not a regular file, a
// directory as standard input (which takes any other stream), or larger than
// its cap.
class InputBoundError : public errs::ErrorBase {
 public:
  enum class Reason { NotRegular, Directory, TooLarge };
  InputBoundError(Reason reason, std::string name, int64_t limit)
      : reason_(reason), name_(std::move(name)), limit_(limit) {}
  // "read <name>: not a regular file", "read <name>: is a directory",
  // "read <name>: file is larger than <n> bytes"
  std::string text() const override;
  // The same for a person: "<name> is not a regular file.", "<name> is a
  // directory.", "<name> is larger than the limit of 16 MiB."
  std::string Explain() const;
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
  std::string name_;
  int64_t limit_;
};

// A size as a person reads it: "16 MiB", "64 bytes", "1048579 bytes".
std::string SizeText(int64_t bytes);

// Reads path only when it is a regular file of at most maxBytes bytes. It is
// opened without blocking and checked before anything is read, so a FIFO, a
// device or a link to one is refused at once, never waited on or read
// without end. A missing file is the open error (IsNotExist).
errs::Result<std::string> ReadRegularFile(const std::string& path, int64_t maxBytes);

// Reads in to its end when that comes within maxBytes bytes; otherwise stops
// one byte past them with an InputBoundError naming the input as name.
errs::Result<std::string> ReadBounded(std::istream& in, std::string_view name, int64_t maxBytes);

// The user-input error (kind 4) msg caused by a failed read; when the input
// was refused for its kind or size, the hint says so.
errs::Err InputError(std::string msg, errs::Err cause);

// Creates path and its missing parents with the given mode; existing
// directories are left as they are.
errs::Err MkdirAll(const std::string& path, unsigned mode = 0700);

// Atomic replacement of path: a new owner-only temporary file
// "<prefix><random>.tmp" in the same directory, written, synced and renamed
// over path. Which step failed is reported so callers can name it. A signal
// that ends the process meanwhile removes the temporary file first. Temporary
// files of the same prefix that an interrupted replacement left behind (one
// killed outright) are removed first: replacements in one directory hold an
// advisory lock on the directory, so none of them can be in progress.
enum class WriteStep { None, CreateDir, CreateTemp, Write, Close, Rename };
struct WriteFailure {
  WriteStep step = WriteStep::None;
  errs::Err err;
  explicit operator bool() const { return step != WriteStep::None; }
};
WriteFailure WriteFileAtomic(const std::string& path, std::string_view data, std::string_view tempPrefix);

// Removes the temporary files "<prefix><random>.tmp" that interrupted
// replacements left in dir, under the same directory lock. Best effort: a
// directory that cannot be locked or read is left as it is.
void RemoveStaleTemps(const std::string& dir, std::string_view tempPrefix);

// Test seam: called with the temporary file's path after it is written and
// synced, before the rename; a non-null error aborts the replacement as a
// failed rename.
void SetBeforeRenameHookForTesting(errs::Err (*hook)(const std::string& temp));

// An exclusive advisory lock (flock) on a lock file, created 0600 when
// missing; blocks until granted; released by the destructor.
class FileLock {
 public:
  static errs::Result<FileLock> Acquire(const std::string& path);
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace velmora::fileutil
