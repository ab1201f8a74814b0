// What the file code builds on the system calls of system_calls.h: whole-file reads, writes
// that finish, descriptors that close themselves, and the text of system errors.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "corvel/result.hpp"
#include "files/system_calls.h"

namespace corvel::files {

/// Why a system operation failed.
struct SystemError {
  enum class Kind {
    Os,           // the system's error number in `code`
    InvalidUtf8,  // the bytes read are not UTF-8
    WriteZero,    // the system accepted a write of nothing
  };
  Kind kind = Kind::Os;
  int code = 0;

  /// The error behind the current errno.
  static SystemError from_errno();
  static SystemError os(int code) { return {Kind::Os, code}; }
};

/// The text users see: "{} (os error {})", "stream did not contain valid UTF-8" or
/// "failed to write whole buffer".
[[nodiscard]] std::string describe(const SystemError& error);

/// Owns a file descriptor and closes it through `system` when dropped.
class Fd {
 public:
  Fd() = default;
  Fd(SystemCalls& system, int fd) : system_(&system), fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : system_(other.system_), fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  ~Fd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Gives up ownership and returns the descriptor.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes now; a failed close is an error here, since it can report a lost write. Fails with
  /// EBADF when there is nothing to close.
  [[nodiscard]] Result<void, SystemError> close();

 private:
  SystemCalls* system_ = nullptr;
  int fd_ = -1;
};

/// The whole content of a file, held in one block from allocate_block (advised for huge pages,
/// since first touches of small pages dominate the time spent reading a large file).
class FileText {
 public:
  FileText() = default;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  FileText(FileText&& other) noexcept;
  FileText& operator=(FileText&& other) noexcept;
  ~FileText();

  std::string_view view() const { return {data_, size_}; }

  /// Reads `fd`, which `info` describes (from fstat), from its current offset to the end.
  /// Fails with EFBIG from 2 GiB on, which the document's 32-bit offsets cannot address, and
  /// when the bytes are not UTF-8.
  [[nodiscard]] static Result<FileText, SystemError> read_all(int fd, const struct stat& info,
                                                              SystemCalls& system);

 private:
  void release() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Reads the file at `path` whole, as by FileText::read_all, under a shared lock: an edit of
/// the file that holds its exclusive lock is waited for.
[[nodiscard]] Result<FileText, SystemError> read_file(const char* path,
                                                      SystemCalls& system = real_system_calls());

/// Reads the file at `path` as read_file does; std::nullopt when it does not exist.
[[nodiscard]] Result<std::optional<FileText>, SystemError> read_file_if_present(
    const char* path, SystemCalls& system = real_system_calls());

/// Reads standard input to its end, as FileText::read_all reads a file, with no lock.
[[nodiscard]] Result<FileText, SystemError> read_standard_input(
    SystemCalls& system = real_system_calls());

/// Writes every byte of `data` to `fd`, retrying interrupted and partial writes.
[[nodiscard]] Result<void, SystemError> write_all(int fd, std::string_view data,
                                                  SystemCalls& system = real_system_calls());

}  // namespace corvel::files
