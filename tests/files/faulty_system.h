// A test double of the system calls: each call goes to the real system unless a fault added
// beforehand names it, and then fails with the fault's error number, passes fewer bytes, reports
// a changed file status, or first runs an action (to swap a link, say).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

#include "files/system_calls.h"

namespace corvel::test {

/// The calls of SystemCalls, each by its name.
enum class Call {
  Open,
  Close,
  Read,
  Write,
  Pwrite,
  Fstat,
  Stat,
  Lstat,
  Flock,
  Fsync,
  Ftruncate,
  Fallocate,
  Fchmod,
  Fchown,
  Flistxattr,
  Fgetxattr,
  Fsetxattr,
  Fremovexattr,
  Readlink,
  Linkat,
  Renameat,
  Unlinkat,
};

/// What happens at one call.
struct Fault {
  /// Stands for `nth`: every call of the kind, not one.
  static constexpr int kEvery = 0;

  Call call;
  int nth = 1;    // which call of its kind this is, counted from when the fault was added
  int error = 0;  // the error number the call fails with; 0 lets it through
  // For Read, Write and Pwrite that are let through: at most this many bytes pass.
  std::size_t most = std::numeric_limits<std::size_t>::max();
  // For Fstat and Stat that are let through: changes what the call reports.
  std::function<void(struct stat&)> reported = {};
  // Runs just before the call, whether it fails or not.
  std::function<void()> before = {};
};

/// The real system calls, less the faults added.
class FaultySystem final : public files::SystemCalls {
 public:
  /// Makes a call that `fault` names behave as it says. Counting starts now.
  void add(Fault fault) { faults_.push_back({std::move(fault), 0}); }

  int openat(int directory, const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, std::size_t size) override;
  ssize_t write(int fd, const void* data, std::size_t size) override;
  ssize_t pwrite(int fd, const void* data, std::size_t size, off_t at) override;
  int fstat(int fd, struct stat* info) override;
  int stat(const char* path, struct stat* info) override;
  int lstat(const char* path, struct stat* info) override;
  int flock(int fd, int operation) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t size) override;
  int fallocate(int fd, int mode, off_t at, off_t size) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  ssize_t flistxattr(int fd, char* names, std::size_t size) override;
  ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) override;
  int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) override;
  int fremovexattr(int fd, const char* name) override;
  ssize_t readlink(const char* path, char* target, std::size_t size) override;
  int linkat(int from_directory, const char* from, int to_directory, const char* to,
             int flags) override;
  int renameat(int from_directory, const char* from, int to_directory, const char* to) override;
  int unlinkat(int directory, const char* name, int flags) override;
  uid_t geteuid() override { return real_.geteuid(); }
  mode_t umask(mode_t mask) override { return real_.umask(mask); }

 private:
  struct Armed {
    Fault fault;
    int seen;  // calls of its kind since it was added
  };

  // Counts the call, runs the actions of the faults it meets and returns the first of them,
  // or nullptr when none names it.
  const Fault* meet(Call call);

  files::SystemCalls& real_ = files::real_system_calls();
  std::vector<Armed> faults_;
};

}  // namespace corvel::test
