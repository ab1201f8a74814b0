#include "files/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "support/limits.h"
#include "support/memory.h"
#include "support/utf8.h"

namespace corvel::files {
namespace {

// Files the engine would refuse are not read at all.
constexpr std::uint64_t kMaxFileSize = support::kMaxTextSize;
// What a read of something without a size (a pipe, a device) starts with.
constexpr std::size_t kUnsizedStart = std::size_t{64} << 10;

void append_number(std::string& out, int n) {
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

// Replaces each byte that does not belong to a valid UTF-8 character by U+FFFD, since a
// message in another locale's encoding must not make our own output invalid.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    const std::size_t len = support::decode_utf8(text, pos, c);
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      ++pos;
    } else {
      out.append(text.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

}  // namespace

SystemError SystemError::from_errno() {
  return os(errno);
}

std::string describe(const SystemError& error) {
  switch (error.kind) {
    case SystemError::Kind::InvalidUtf8:
      return "stream did not contain valid UTF-8";
    case SystemError::Kind::WriteZero:
      return "failed to write whole buffer";
    case SystemError::Kind::Os:
      break;
  }
  char buffer[128];
  // The GNU strerror_r may return a static string instead of filling the buffer; either way
  // the description is cut where the buffer would end.
  const char* text = strerror_r(error.code, buffer, sizeof buffer);
  std::string out = valid_utf8(std::string_view(text, strnlen(text, sizeof buffer - 1)));
  out.append(" (os error ");
  append_number(out, error.code);
  out.push_back(')');
  return out;
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      system_->close(fd_);
    }
    system_ = other.system_;
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) {
    system_->close(fd_);
  }
}

Result<void, SystemError> Fd::close() {
  if (fd_ < 0) {
    return Result<void, SystemError>::failure(SystemError::os(EBADF));
  }
  // Linux frees the descriptor even when close fails, so it is never retried.
  if (system_->close(release()) != 0 && errno != EINTR) {
    return Result<void, SystemError>::failure(SystemError::from_errno());
  }
  return {};
}

FileText::FileText(FileText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

FileText& FileText::operator=(FileText&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

FileText::~FileText() {
  release();
}

void FileText::release() noexcept {
  if (data_ != nullptr) {
    support::free_block(data_, capacity_);
    data_ = nullptr;
  }
}

Result<FileText, SystemError> FileText::read_all(int fd, const struct stat& info,
                                                 SystemCalls& system) {
  using Out = Result<FileText, SystemError>;
  std::size_t want = kUnsizedStart;
  if (S_ISREG(info.st_mode)) {
    if (static_cast<std::uint64_t>(info.st_size) >= kMaxFileSize) {
      return Out::failure(SystemError::os(EFBIG));
    }
    // One byte more than the file holds, so that the read seeing the end needs no new block.
    want = static_cast<std::size_t>(info.st_size) + 1;
  }
  FileText text;
  text.capacity_ = want;
  text.data_ = static_cast<char*>(support::allocate_block(text.capacity_));
  for (;;) {
    if (text.size_ == text.capacity_) {
      // The file grew since fstat, or has no size: move to a block twice as large.
      std::size_t bigger = text.capacity_ * 2;
      char* grown = static_cast<char*>(support::allocate_block(bigger));
      std::memcpy(grown, text.data_, text.size_);
      support::free_block(text.data_, text.capacity_);
      text.data_ = grown;
      text.capacity_ = bigger;
    }
    const ssize_t n = system.read(fd, text.data_ + text.size_, text.capacity_ - text.size_);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Out::failure(SystemError::from_errno());
    }
    if (n == 0) {
      break;
    }
    text.size_ += static_cast<std::size_t>(n);
    if (text.size_ >= kMaxFileSize) {
      return Out::failure(SystemError::os(EFBIG));
    }
  }
  if (!support::is_valid_utf8(text.view())) {
    return Out::failure(SystemError{SystemError::Kind::InvalidUtf8});
  }
  return text;
}

Result<FileText, SystemError> read_file(const char* path, SystemCalls& system) {
  using Out = Result<FileText, SystemError>;
  Fd fd(system, system.open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    return Out::failure(SystemError::from_errno());
  }
  // A shared lock waits while an edit that writes the file in place holds its exclusive one,
  // so that we read a whole text. It needs no write access; a file system that cannot lock
  // leaves the read unlocked.
  while (system.flock(fd.get(), LOCK_SH) != 0 && errno == EINTR) {
  }
  struct stat info;
  if (system.fstat(fd.get(), &info) != 0) {
    return Out::failure(SystemError::from_errno());
  }
  return FileText::read_all(fd.get(), info, system);
}

Result<std::optional<FileText>, SystemError> read_file_if_present(const char* path,
                                                                  SystemCalls& system) {
  using Out = Result<std::optional<FileText>, SystemError>;
  Result<FileText, SystemError> text = read_file(path, system);
  if (!text.ok()) {
    if (text.error().kind == SystemError::Kind::Os && text.error().code == ENOENT) {
      return Out(std::nullopt);
    }
    return Out::failure(text.error());
  }
  return Out(std::move(text.value()));
}

Result<FileText, SystemError> read_standard_input(SystemCalls& system) {
  struct stat info;
  if (system.fstat(STDIN_FILENO, &info) != 0) {
    return Result<FileText, SystemError>::failure(SystemError::from_errno());
  }
  return FileText::read_all(STDIN_FILENO, info, system);
}

Result<void, SystemError> write_all(int fd, std::string_view data, SystemCalls& system) {
  using Out = Result<void, SystemError>;
  while (!data.empty()) {
    const ssize_t n = system.write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Out::failure(SystemError::from_errno());
    }
    if (n == 0) {
      return Out::failure(SystemError{SystemError::Kind::WriteZero});
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace corvel::files
