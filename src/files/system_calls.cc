/*
 * Each override in RealSystemCalls hands its arguments unchanged to the global function of the
 * same name and returns that function's result. errno is therefore left as the kernel set it,
 * which the callers in platform.cc read right after a failed call. real_system_calls gives out one
 * static instance of this class, and it is the default `system` argument of the file helpers.
 */
#include "files/system_calls.h"

#include <stdio.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace corvel::files {
namespace {

class RealSystemCalls final : public SystemCalls {
 public:
  // `mode` is passed on even when `flags` create nothing. SystemCalls::open always sends 0 here.
  int openat(int directory, const char* path, int flags, mode_t mode) override {
    return ::openat(directory, path, flags, mode);
  }
  int close(int fd) override { return ::close(fd); }
  ssize_t read(int fd, void* buffer, std::size_t size) override { return ::read(fd, buffer, size); }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    return ::write(fd, data, size);
  }
  // Writes at offset `at` and leaves the descriptor's file offset where it was.
  ssize_t pwrite(int fd, const void* data, std::size_t size, off_t at) override {
    return ::pwrite(fd, data, size, at);
  }
  int fstat(int fd, struct stat* info) override { return ::fstat(fd, info); }
  int stat(const char* path, struct stat* info) override { return ::stat(path, info); }
  int lstat(const char* path, struct stat* info) override { return ::lstat(path, info); }
  int flock(int fd, int operation) override { return ::flock(fd, operation); }
  int fsync(int fd) override { return ::fsync(fd); }
  int ftruncate(int fd, off_t size) override { return ::ftruncate(fd, size); }
  int fallocate(int fd, int mode, off_t at, off_t size) override {
    return ::fallocate(fd, mode, at, size);
  }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  // With `size` 0 this returns the length the list of names needs, so a caller can size its buffer
  // first.
  ssize_t flistxattr(int fd, char* names, std::size_t size) override {
    return ::flistxattr(fd, names, size);
  }
  ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) override {
    return ::fgetxattr(fd, name, value, size);
  }
  // `flags` may be XATTR_CREATE or XATTR_REPLACE, which make the call fail when the name is, or is
  // not, already present.
  int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) override {
    return ::fsetxattr(fd, name, value, size, flags);
  }
  int fremovexattr(int fd, const char* name) override { return ::fremovexattr(fd, name); }
  ssize_t readlink(const char* path, char* target, std::size_t size) override {
    return ::readlink(path, target, size);
  }
  int linkat(int from_directory, const char* from, int to_directory, const char* to,
             int flags) override {
    return ::linkat(from_directory, from, to_directory, to, flags);
  }
  int renameat(int from_directory, const char* from, int to_directory, const char* to) override {
    return ::renameat(from_directory, from, to_directory, to);
  }
  int unlinkat(int directory, const char* name, int flags) override {
    return ::unlinkat(directory, name, flags);
  }
  uid_t geteuid() override { return ::geteuid(); }
  // The system gives no way to read the mask without setting it, so a caller that only wants to
  // read it must set it back to the value returned.
  mode_t umask(mode_t mask) override { return ::umask(mask); }
};

}  // namespace

// C++ builds the function-local static once, on the first call, even when several threads make
// that call at the same time.
SystemCalls& real_system_calls() {
  // Holds no state, so the one instance serves every thread.
  static RealSystemCalls real;
  return real;
}

}  // namespace corvel::files
