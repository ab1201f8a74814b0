/*
 * Wraps a real system object and runs every call through meet, which counts calls per kind against
 * a list of armed faults. A fault that is met can fail the call with its errno, cap the size
 * passed to read, write or pwrite, run a hook before the call, or hand a successful stat or fstat
 * result to a hook. Calls with no matching fault, or whose fault has error 0 and no cap, pass to
 * the real call unchanged.
 */
#include "faulty_system.h"

#include <errno.h>

namespace corvel::test {

// Every armed fault for this call kind counts the call, even when it does not fire, so nth is a
// 1-based count of matching calls; with nth 2 the first call gives seen 1 and passes, the second
// fires, and later calls never do unless nth is kEvery. Every fault that fires runs its hook, but
// only the first one in list order is returned.
const Fault* FaultySystem::meet(Call call) {
  const Fault* met = nullptr;
  for (Armed& armed : faults_) {
    if (armed.fault.call != call) {
      continue;
    }
    ++armed.seen;
    if (armed.fault.nth != Fault::kEvery && armed.fault.nth != armed.seen) {
      continue;
    }
    if (armed.fault.before) {
      armed.fault.before();
    }
    if (met == nullptr) {
      met = &armed.fault;
    }
  }
  return met;
}

namespace {

// True, with errno set, when the call must fail.
bool fails(const Fault* fault) {
  // A fault with error 0 never fails the call; it can still cap sizes or run hooks, so a short
  // read or write can be tested on its own.
  if (fault == nullptr || fault->error == 0) {
    return false;
  }
  errno = fault->error;
  return true;
}

// Caps the size only downward: with most 3 and size 10 the real call gets 3, making a short
// transfer; with no fault, or a cap of 10 or more, size passes through.
std::size_t at_most(const Fault* fault, std::size_t size) {
  return fault != nullptr && fault->most < size ? fault->most : size;
}

// The hook sees the filled stat buffer only when the real call returned 0, because on failure the
// buffer holds nothing to report.
int report(const Fault* fault, int result, struct stat* info) {
  if (result == 0 && fault != nullptr && fault->reported) {
    fault->reported(*info);
  }
  return result;
}

}  // namespace

// Each wrapper calls meet exactly once, so every call counts toward nth even when nothing fails.
int FaultySystem::openat(int directory, const char* path, int flags, mode_t mode) {
  return fails(meet(Call::Open)) ? -1 : real_.openat(directory, path, flags, mode);
}

int FaultySystem::close(int fd) {
  if (!fails(meet(Call::Close))) {
    return real_.close(fd);
  }
  // Linux frees the descriptor even when close fails.
  const int error = errno;
  // The real close could overwrite errno, so the injected error is saved before it and restored
  // after, and the caller sees the armed error.
  real_.close(fd);
  errno = error;
  return -1;
}

// One meet per call: the same fault decides both whether the read fails and how much of the buffer
// it may fill.
ssize_t FaultySystem::read(int fd, void* buffer, std::size_t size) {
  const Fault* fault = meet(Call::Read);
  return fails(fault) ? -1 : real_.read(fd, buffer, at_most(fault, size));
}

ssize_t FaultySystem::write(int fd, const void* data, std::size_t size) {
  const Fault* fault = meet(Call::Write);
  return fails(fault) ? -1 : real_.write(fd, data, at_most(fault, size));
}

ssize_t FaultySystem::pwrite(int fd, const void* data, std::size_t size, off_t at) {
  const Fault* fault = meet(Call::Pwrite);
  return fails(fault) ? -1 : real_.pwrite(fd, data, at_most(fault, size), at);
}

int FaultySystem::fstat(int fd, struct stat* info) {
  const Fault* fault = meet(Call::Fstat);
  return fails(fault) ? -1 : report(fault, real_.fstat(fd, info), info);
}

int FaultySystem::stat(const char* path, struct stat* info) {
  const Fault* fault = meet(Call::Stat);
  return fails(fault) ? -1 : report(fault, real_.stat(path, info), info);
}

// Unlike stat and fstat, lstat never runs a report hook; a met fault here can only fail it.
int FaultySystem::lstat(const char* path, struct stat* info) {
  return fails(meet(Call::Lstat)) ? -1 : real_.lstat(path, info);
}

int FaultySystem::flock(int fd, int operation) {
  return fails(meet(Call::Flock)) ? -1 : real_.flock(fd, operation);
}

int FaultySystem::fsync(int fd) {
  return fails(meet(Call::Fsync)) ? -1 : real_.fsync(fd);
}

int FaultySystem::ftruncate(int fd, off_t size) {
  return fails(meet(Call::Ftruncate)) ? -1 : real_.ftruncate(fd, size);
}

int FaultySystem::fallocate(int fd, int mode, off_t at, off_t size) {
  return fails(meet(Call::Fallocate)) ? -1 : real_.fallocate(fd, mode, at, size);
}

int FaultySystem::fchmod(int fd, mode_t mode) {
  return fails(meet(Call::Fchmod)) ? -1 : real_.fchmod(fd, mode);
}

int FaultySystem::fchown(int fd, uid_t owner, gid_t group) {
  return fails(meet(Call::Fchown)) ? -1 : real_.fchown(fd, owner, group);
}

// The size is not capped here; only read, write and pwrite apply a fault's cap.
ssize_t FaultySystem::flistxattr(int fd, char* names, std::size_t size) {
  return fails(meet(Call::Flistxattr)) ? -1 : real_.flistxattr(fd, names, size);
}

ssize_t FaultySystem::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return fails(meet(Call::Fgetxattr)) ? -1 : real_.fgetxattr(fd, name, value, size);
}

int FaultySystem::fsetxattr(int fd, const char* name, const void* value, std::size_t size,
                            int flags) {
  return fails(meet(Call::Fsetxattr)) ? -1 : real_.fsetxattr(fd, name, value, size, flags);
}

int FaultySystem::fremovexattr(int fd, const char* name) {
  return fails(meet(Call::Fremovexattr)) ? -1 : real_.fremovexattr(fd, name);
}

ssize_t FaultySystem::readlink(const char* path, char* target, std::size_t size) {
  return fails(meet(Call::Readlink)) ? -1 : real_.readlink(path, target, size);
}

int FaultySystem::linkat(int from_directory, const char* from, int to_directory, const char* to,
                         int flags) {
  return fails(meet(Call::Linkat)) ? -1
                                   : real_.linkat(from_directory, from, to_directory, to, flags);
}

int FaultySystem::renameat(int from_directory, const char* from, int to_directory, const char* to) {
  return fails(meet(Call::Renameat)) ? -1 : real_.renameat(from_directory, from, to_directory, to);
}

int FaultySystem::unlinkat(int directory, const char* name, int flags) {
  return fails(meet(Call::Unlinkat)) ? -1 : real_.unlinkat(directory, name, flags);
}

}  // namespace corvel::test
