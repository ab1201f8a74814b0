// The operating system as the file code sees it: every call it makes on files, descriptors and
// directories goes through SystemCalls, so that a test can put a double in place of the real
// system and make any one call fail. Each call behaves as the system call of its name: it
// returns what that call returns, and on failure -1 with errno set. Two things of the process
// stay outside, since they are not the file system's: the random bytes of temporary names and
// the signal mask (termination.h), whose handler may use only the real, async-signal-safe calls.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace corvel::files {

/// The system calls of the file code, one virtual function each.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  /// openat(2); `directory` may be AT_FDCWD.
  virtual int openat(int directory, const char* path, int flags, mode_t mode) = 0;
  /// open(2) of a path that creates nothing.
  int open(const char* path, int flags) { return openat(AT_FDCWD, path, flags, 0); }
  /// close(2).
  virtual int close(int fd) = 0;
  /// read(2).
  virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
  /// write(2).
  virtual ssize_t write(int fd, const void* data, std::size_t size) = 0;
  /// pwrite(2).
  virtual ssize_t pwrite(int fd, const void* data, std::size_t size, off_t at) = 0;
  /// fstat(2).
  virtual int fstat(int fd, struct stat* info) = 0;
  /// stat(2), which follows a symbolic link at the end of `path`.
  virtual int stat(const char* path, struct stat* info) = 0;
  /// lstat(2), which describes a symbolic link itself.
  virtual int lstat(const char* path, struct stat* info) = 0;
  /// flock(2).
  virtual int flock(int fd, int operation) = 0;
  /// fsync(2).
  virtual int fsync(int fd) = 0;
  /// ftruncate(2).
  virtual int ftruncate(int fd, off_t size) = 0;
  /// fallocate(2).
  virtual int fallocate(int fd, int mode, off_t at, off_t size) = 0;
  /// fchmod(2).
  virtual int fchmod(int fd, mode_t mode) = 0;
  /// fchown(2).
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  /// flistxattr(2).
  virtual ssize_t flistxattr(int fd, char* names, std::size_t size) = 0;
  /// fgetxattr(2).
  virtual ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) = 0;
  /// fsetxattr(2).
  virtual int fsetxattr(int fd, const char* name, const void* value, std::size_t size,
                        int flags) = 0;
  /// fremovexattr(2).
  virtual int fremovexattr(int fd, const char* name) = 0;
  /// readlink(2).
  virtual ssize_t readlink(const char* path, char* target, std::size_t size) = 0;
  /// linkat(2).
  virtual int linkat(int from_directory, const char* from, int to_directory, const char* to,
                     int flags) = 0;
  /// renameat(2).
  virtual int renameat(int from_directory, const char* from, int to_directory, const char* to) = 0;
  /// unlinkat(2).
  virtual int unlinkat(int directory, const char* name, int flags) = 0;
  /// geteuid(2): whose links the file code follows in a sticky directory.
  virtual uid_t geteuid() = 0;
  /// umask(2): the file-creation mask, where /proc does not show it.
  virtual mode_t umask(mode_t mask) = 0;
};

/// The system itself: each call goes straight to the kernel.
[[nodiscard]] SystemCalls& real_system_calls();

}  // namespace corvel::files
