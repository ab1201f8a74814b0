#include "file_rewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace corvel::cli {
namespace {

// The number of links Linux itself follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;
// Keeps ".NAME.XXXXXX" within the 255 bytes a file name may have.
constexpr std::size_t kMaxTemporaryStem = 200;
constexpr int kTemporaryAttempts = 100;

std::string parent_directory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

std::string_view base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
}

Result<std::string, SystemError> read_link(const std::string& path, std::size_t size_hint) {
  std::string target(size_hint < 64 ? 64 : size_hint + 1, '\0');
  for (;;) {
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      return Result<std::string, SystemError>::failure(SystemError::from_errno());
    }
    // A target that fills the buffer may have been cut short.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Waits for an exclusive lock. A file system that cannot lock (flock on NFS wants a file open
// for writing) leaves the edit unlocked rather than refusing it.
void lock_exclusive(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Unpredictable, so that nobody can place a link where our temporary file is about to go.
void fill_random_name(char* out, std::size_t n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[16];
  if (getrandom(bytes, n, GRND_NONBLOCK) != static_cast<ssize_t>(n)) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL ^
                        static_cast<std::uint64_t>(getpid()) << 32;
    for (std::size_t i = 0; i < n; ++i) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      bytes[i] = static_cast<unsigned char>(mix >> 56);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
  }
}

// A temporary file that is removed when dropped unless it has been renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::move(other.fd_)) {
    other.path_.clear();
  }
  ~TemporaryFile() {
    if (!path_.empty()) {
      unlink(path_.c_str());
    }
  }

  /// Creates ".NAME.XXXXXX" beside `target`, readable by us alone until it gets its mode.
  static Result<TemporaryFile, SystemError> create(const std::string& directory,
                                                   std::string_view target) {
    std::string path = directory;
    path.append("/.");
    path.append(target.substr(0, kMaxTemporaryStem));
    path.append(".XXXXXX");
    char* const suffix = path.data() + path.size() - 6;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      fill_random_name(suffix, 6);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        return TemporaryFile(std::move(path), Fd(fd));
      }
      if (errno != EEXIST) {
        break;
      }
    }
    return Result<TemporaryFile, SystemError>::failure(SystemError::from_errno());
  }

  int fd() const { return fd_.get(); }

  /// Removes the file now.
  void discard() {
    fd_ = Fd();
    unlink(path_.c_str());
    path_.clear();
  }

  /// Writes the text, makes it durable and renames the file over `target`.
  std::optional<SystemError> install(const TextWriter& text, const std::string& target) {
    if (Result<std::size_t, SystemError> written = text(fd_.get()); !written.ok()) {
      return written.error();
    }
    if (fsync(fd_.get()) != 0) {
      return SystemError::from_errno();
    }
    if (auto failed = fd_.close()) {
      return failed;
    }
    if (rename(path_.c_str(), target.c_str()) != 0) {
      return SystemError::from_errno();
    }
    path_.clear();
    return std::nullopt;
  }

 private:
  TemporaryFile(std::string path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;  // empty once renamed
  Fd fd_;
};

// Makes the rename itself durable.
std::optional<SystemError> sync_directory(const std::string& directory) {
  Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot sync a directory; the rename stands all the same.
  if (!dir.valid() || (fsync(dir.get()) != 0 && errno != EINVAL)) {
    return SystemError::from_errno();
  }
  return std::nullopt;
}

mode_t creation_mask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

Result<std::string, SystemError> resolve_links(std::string path) {
  for (int links = 0;; ++links) {
    struct stat info;
    // Whatever else goes wrong here shows again, with its own error, when the path is opened.
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return path;
    }
    if (links == kMaxLinks) {
      return Result<std::string, SystemError>::failure(SystemError::os(ELOOP));
    }
    // The kernel does not follow a link in a sticky world-writable directory such as /tmp for
    // anyone but the link's owner or the directory's, so that another user cannot aim our edit
    // at a file of ours. Following links ourselves, we keep that rule.
    struct stat directory;
    if (stat(parent_directory(path).c_str(), &directory) == 0 &&
        (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0 &&
        info.st_uid != geteuid() && info.st_uid != directory.st_uid) {
      return Result<std::string, SystemError>::failure(SystemError::os(EACCES));
    }
    Result<std::string, SystemError> target =
        read_link(path, static_cast<std::size_t>(info.st_size));
    if (!target.ok()) {
      return target;
    }
    if (!target.value().empty() && target.value()[0] == '/') {
      path = std::move(target.value());
    } else {
      // A relative target is relative to the directory holding the link.
      path = parent_directory(path) + "/" + target.value();
    }
  }
}

Result<EditedFile, SystemError> EditedFile::open(const std::string& path) {
  using Out = Result<EditedFile, SystemError>;
  EditedFile file;
  // Each pass locks what the path names now; a concurrent edit that renamed a new file into
  // place, or created the file, sends us round again so that we read what it wrote.
  for (;;) {
    Result<std::string, SystemError> real = resolve_links(path);
    if (!real.ok()) {
      return Out::failure(real.error());
    }
    file.path_ = std::move(real.value());
    file.directory_ = parent_directory(file.path_);
    Fd fd(::open(file.path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.valid()) {
      lock_exclusive(fd.get());
      struct stat now;
      if (fstat(fd.get(), &file.info_) != 0) {
        return Out::failure(SystemError::from_errno());
      }
      if (stat(file.path_.c_str(), &now) != 0 || !same_file(now, file.info_)) {
        continue;
      }
      Result<FileText, SystemError> text = FileText::read_all(fd.get(), file.info_);
      if (!text.ok()) {
        return Out::failure(text.error());
      }
      file.text_ = std::move(text.value());
      file.lock_ = std::move(fd);
      file.exists_ = true;
      return file;
    }
    if (errno != ENOENT) {
      return Out::failure(SystemError::from_errno());
    }
    // Nothing to lock yet: the directory stands in for the file until it exists. A directory
    // that cannot be opened leaves the edit unlocked; creating the file reports the error.
    Fd dir(::open(file.directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
      lock_exclusive(dir.get());
    }
    struct stat now;
    if (stat(file.path_.c_str(), &now) == 0) {
      continue;
    }
    file.lock_ = std::move(dir);
    return file;
  }
}

std::optional<SystemError> EditedFile::replace(const TextWriter& text) {
  if (!exists_) {
    Result<TemporaryFile, SystemError> temporary =
        TemporaryFile::create(directory_, base_name(path_));
    if (!temporary.ok()) {
      return temporary.error();
    }
    if (fchmod(temporary.value().fd(), 0666 & ~creation_mask()) != 0) {
      return SystemError::from_errno();
    }
    if (auto failed = temporary.value().install(text, path_)) {
      return failed;
    }
    return sync_directory(directory_);
  }
  // Opening for writing first refuses a read-only file, as writing in place would.
  Fd out(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
  if (!out.valid()) {
    return SystemError::from_errno();
  }
  // A rename would split hard links, and would put a regular file where a device or a pipe is.
  if (!S_ISREG(info_.st_mode) || info_.st_nlink > 1) {
    return write_in_place(out.get(), text);
  }
  Result<TemporaryFile, SystemError> temporary =
      TemporaryFile::create(directory_, base_name(path_));
  if (!temporary.ok()) {
    const int code = temporary.error().code;
    // A directory we may not write to still lets us write a file we may write to.
    if (code == EACCES || code == EPERM || code == EROFS) {
      return write_in_place(out.get(), text);
    }
    return temporary.error();
  }
  const int fd = temporary.value().fd();
  struct stat made;
  if (fstat(fd, &made) != 0) {
    return SystemError::from_errno();
  }
  if ((made.st_uid != info_.st_uid || made.st_gid != info_.st_gid) &&
      fchown(fd, info_.st_uid, info_.st_gid) != 0) {
    // The rename would take the file away from its owner or group.
    temporary.value().discard();
    return write_in_place(out.get(), text);
  }
  // After fchown, which clears the set-user-ID and set-group-ID bits.
  if (fchmod(fd, info_.st_mode & 07777) != 0) {
    return SystemError::from_errno();
  }
  if (auto failed = temporary.value().install(text, path_)) {
    return failed;
  }
  return sync_directory(directory_);
}

std::optional<SystemError> EditedFile::write_in_place(int fd, const TextWriter& text) {
  const Result<std::size_t, SystemError> written = text(fd);
  if (!written.ok()) {
    return written.error();
  }
  // Overwriting before truncating reuses the file's blocks, so a full disk refuses only a
  // text longer than the old one.
  if (S_ISREG(info_.st_mode) && ftruncate(fd, static_cast<off_t>(written.value())) != 0) {
    return SystemError::from_errno();
  }
  if (fsync(fd) != 0 && errno != EINVAL) {
    return SystemError::from_errno();
  }
  return std::nullopt;
}

}  // namespace corvel::cli
