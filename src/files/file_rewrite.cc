#include "files/file_rewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "files/termination.h"
#include "support/memory.h"

namespace corvel::files {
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

Result<std::string, SystemError> read_link(SystemCalls& system, const std::string& path,
                                           std::size_t size_hint) {
  std::string target(size_hint < 64 ? 64 : size_hint + 1, '\0');
  for (;;) {
    const ssize_t n = system.readlink(path.c_str(), target.data(), target.size());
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
void lock_exclusive(SystemCalls& system, int fd) {
  while (system.flock(fd, LOCK_EX) != 0 && errno == EINTR) {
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

// What a write of a new text got done: the bytes that reached the file, and the error that
// stopped it.
struct Written {
  std::size_t bytes = 0;
  std::optional<SystemError> error;
};

// Writes `text` from the start of a regular file (at_offsets) or as a stream (a device or a
// pipe), retrying interrupted and partial writes.
Written write_text(SystemCalls& system, int fd, const NewText& text, bool at_offsets) {
  Written out;
  text([&](std::string_view piece) {
    while (!out.error && !piece.empty()) {
      const ssize_t n =
          at_offsets ? system.pwrite(fd, piece.data(), piece.size(), static_cast<off_t>(out.bytes))
                     : system.write(fd, piece.data(), piece.size());
      if (n < 0) {
        if (errno != EINTR) {
          out.error = SystemError::from_errno();
        }
      } else if (n == 0) {
        out.error = SystemError{SystemError::Kind::WriteZero};
      } else {
        out.bytes += static_cast<std::size_t>(n);
        piece.remove_prefix(static_cast<std::size_t>(n));
      }
    }
  });
  return out;
}

// Puts back the first `overwritten` bytes of the old text and cuts the file to its old size.
// The bytes past `overwritten` were never reached, so a write that failed at a size limit
// leaves nothing to put back beyond it.
void put_back(SystemCalls& system, int fd, std::string_view old, std::size_t overwritten) {
  std::string_view back = old.substr(0, overwritten < old.size() ? overwritten : old.size());
  off_t at = 0;
  while (!back.empty()) {
    const ssize_t n = system.pwrite(fd, back.data(), back.size(), at);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    back.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  (void)system.ftruncate(fd, static_cast<off_t>(old.size()));
}

// The names of a file's extended attributes, each followed by a NUL; none where the file
// system keeps none.
std::optional<std::string> attribute_names(SystemCalls& system, int fd) {
  for (;;) {
    const ssize_t size = system.flistxattr(fd, nullptr, 0);
    if (size <= 0) {
      return size == 0 || errno == ENOTSUP ? std::optional<std::string>(std::string())
                                           : std::nullopt;
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t n = system.flistxattr(fd, names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<std::size_t>(n));
      return names;
    }
    if (errno != ERANGE) {  // ERANGE: the list grew meanwhile
      return std::nullopt;
    }
  }
}

// The value of one extended attribute; std::nullopt when the file has none of that name.
// Fails with the error of fgetxattr.
Result<std::optional<std::string>, SystemError> attribute_value(SystemCalls& system, int fd,
                                                                const char* name) {
  using Out = Result<std::optional<std::string>, SystemError>;
  for (;;) {
    const ssize_t size = system.fgetxattr(fd, name, nullptr, 0);
    if (size < 0) {
      return errno == ENODATA ? Out(std::nullopt) : Out::failure(SystemError::from_errno());
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t n = system.fgetxattr(fd, name, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return Out(std::move(value));
    }
    if (errno != ERANGE) {
      return Out::failure(SystemError::from_errno());
    }
  }
}

bool listed(std::string_view names, std::string_view name) {
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    if (names.substr(at, end - at) == name) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

// Gives file `to` exactly the extended attributes of file `from` (user attributes, ACLs,
// security labels): those it lacks or holds with another value are set, and those it gained
// on creation (an ACL inherited from the directory, say) are removed. False when one cannot
// be read, set or removed.
bool carry_attributes(SystemCalls& system, int from, int to) {
  const std::optional<std::string> old_names = attribute_names(system, from);
  const std::optional<std::string> new_names = attribute_names(system, to);
  if (!old_names || !new_names) {
    return false;
  }
  for (std::size_t at = 0; at < old_names->size(); at = old_names->find('\0', at) + 1) {
    const char* name = old_names->c_str() + at;
    const Result<std::optional<std::string>, SystemError> value =
        attribute_value(system, from, name);
    const Result<std::optional<std::string>, SystemError> now = attribute_value(system, to, name);
    if (!value.ok() || !now.ok()) {
      return false;
    }
    // Setting what is already there could still be refused, for a security label say.
    if (!value.value() || value.value() == now.value()) {
      continue;
    }
    if (system.fsetxattr(to, name, value.value()->data(), value.value()->size(), 0) != 0) {
      return false;
    }
  }
  for (std::size_t at = 0; at < new_names->size(); at = new_names->find('\0', at) + 1) {
    const char* name = new_names->c_str() + at;
    if (!listed(*old_names, name) && system.fremovexattr(to, name) != 0 && errno != ENODATA) {
      return false;
    }
  }
  return true;
}

// Makes a rename in the directory open as `directory` durable.
Result<void, SystemError> sync_directory(SystemCalls& system, int directory) {
  Fd dir(system, system.openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  // A directory we may write to but not read (mode -wx) cannot be opened to sync it. The rename
  // is done and the new text is on disk, so the patch has succeeded: reporting a failure would
  // tell the caller that nothing changed. The journal makes the rename durable soon after.
  if (!dir.valid() && errno == EACCES) {
    return {};
  }
  // Some file systems cannot sync a directory; the rename stands all the same.
  if (!dir.valid() || (system.fsync(dir.get()) != 0 && errno != EINVAL)) {
    return Result<void, SystemError>::failure(SystemError::from_errno());
  }
  return {};
}

// The new file of a rename, beside the file it replaces. Where the file system can make one,
// it is an unnamed file (O_TMPFILE) that gets a name only just before the rename, so that no
// signal, SIGKILL included, leaves it behind while it is written; elsewhere it is a temporary
// ".NAME.XXXXXX", filed for removal by a termination signal. Removed when dropped, unless it
// has been renamed into place.
class NewFile {
 public:
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  NewFile(NewFile&& other) noexcept
      : system_(other.system_),
        directory_(other.directory_),
        stem_(std::move(other.stem_)),
        name_(std::move(other.name_)),
        fd_(std::move(other.fd_)) {
    other.name_.clear();
  }
  ~NewFile() { remove(); }

  /// Makes the new file in the directory open as `directory`, for replacing `target`: an
  /// unnamed one if `unnamed` and the file system can, else a named one, readable by us alone
  /// until it gets its mode.
  static Result<NewFile, SystemError> create(SystemCalls& system, int directory,
                                             std::string_view target, bool unnamed) {
    NewFile file(system, directory, target);
    if (unnamed) {
      file.fd_ = Fd(system, system.openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
      if (file.fd_.valid()) {
        return file;
      }
      // Not every file system makes unnamed files; a named one serves all the same.
    }
    const TerminationHeld held;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      const std::string& name = file.random_name();
      file.fd_ = Fd(system, system.openat(directory, name.c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (file.fd_.valid()) {
        file.name_ = name;
        remove_on_termination(directory, file.name_);
        return file;
      }
      if (errno != EEXIST) {
        break;
      }
    }
    return Result<NewFile, SystemError>::failure(SystemError::from_errno());
  }

  int fd() const { return fd_.get(); }
  /// True until the file is named: it then has no name that could be left behind.
  bool unnamed() const { return name_.empty() && fd_.valid(); }
  /// True while the file has a name beside the target: named, and not renamed over it.
  bool named() const { return !name_.empty(); }

  /// Removes the file's name, if it has one and has not been renamed into place.
  void remove() {
    if (!name_.empty()) {
      const TerminationHeld held;
      system_->unlinkat(directory_, name_.c_str(), 0);
      keep_on_termination();
      name_.clear();
    }
  }

  /// Names the file if it is unnamed, renames it over `target` and makes the rename durable,
  /// with the termination signals held throughout, so that none comes between the name and
  /// the rename. Fails with the new file still unnamed when the system cannot name it (no
  /// /proc and no CAP_DAC_READ_SEARCH).
  Result<void, SystemError> install(std::string_view target, const StepHook& at_step) {
    const TerminationHeld held;
    if (unnamed()) {
      if (Result<void, SystemError> named = give_name(); !named.ok()) {
        return named;
      }
    }
    if (Result<void, SystemError> closed = fd_.close(); !closed.ok()) {
      return closed;
    }
    if (at_step) {
      at_step(ReplaceStep::Named);
    }
    const std::string to(target);
    if (system_->renameat(directory_, name_.c_str(), directory_, to.c_str()) != 0) {
      return Result<void, SystemError>::failure(SystemError::from_errno());
    }
    name_.clear();
    keep_on_termination();
    // A signal waits for this too, so that a patch it ends once the rename is done is as
    // durable as one that finishes.
    return sync_directory(*system_, directory_);
  }

 private:
  NewFile(SystemCalls& system, int directory, std::string_view target)
      : system_(&system), directory_(directory) {
    stem_ = ".";
    stem_.append(target.substr(0, kMaxTemporaryStem));
    stem_.append(".XXXXXX");
  }

  const std::string& random_name() {
    fill_random_name(stem_.data() + stem_.size() - 6, 6);
    return stem_;
  }

  // Links the unnamed file into the directory under a random name. Linking a descriptor
  // itself (AT_EMPTY_PATH) wants CAP_DAC_READ_SEARCH on older kernels; its /proc/self/fd link
  // followed serves everyone where /proc is mounted.
  Result<void, SystemError> give_name() {
    using Out = Result<void, SystemError>;
    char proc[32] = "/proc/self/fd/";
    const auto [end, ec] = std::to_chars(proc + 14, proc + sizeof proc - 1, fd_.get());
    *end = '\0';
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      const std::string& name = random_name();
      int linked = system_->linkat(fd_.get(), "", directory_, name.c_str(), AT_EMPTY_PATH);
      if (linked != 0 && errno != EEXIST) {
        linked = system_->linkat(AT_FDCWD, proc, directory_, name.c_str(), AT_SYMLINK_FOLLOW);
      }
      if (linked != 0) {
        if (errno == EEXIST) {
          continue;
        }
        return Out::failure(SystemError::from_errno());
      }
      name_ = name;
      remove_on_termination(directory_, name_);
      return {};
    }
    return Out::failure(SystemError::os(EEXIST));
  }

  SystemCalls* system_;
  int directory_;
  std::string stem_;  // ".NAME.XXXXXX", the last six filled in by random_name
  std::string name_;  // empty while unnamed, and once renamed
  Fd fd_;
};

// The process's file-creation mask, as Linux shows it in /proc/self/status. Setting the mask to
// read it back would change it for a moment for every thread of the process, and a file that
// another thread (of a Python program, say) created just then would be open to everyone.
mode_t creation_mask(SystemCalls& system) {
  constexpr std::string_view kField = "\nUmask:\t";
  Fd status(system, system.open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  char buffer[4096];
  std::size_t size = 0;
  while (status.valid() && size < sizeof buffer) {
    const ssize_t n = system.read(status.get(), buffer + size, sizeof buffer - size);
    if (n <= 0) {
      break;
    }
    size += static_cast<std::size_t>(n);
  }
  const std::string_view text(buffer, size);
  const std::size_t field = text.find(kField);
  unsigned mask = 0;
  if (field != std::string_view::npos) {
    const char* digits = text.data() + field + kField.size();
    const auto [end, ec] = std::from_chars(digits, text.data() + text.size(), mask, 8);
    if (ec == std::errc() && end != digits && mask <= 0777) {
      return static_cast<mode_t>(mask);
    }
  }
  // Kernels before 4.7 do not show it: read it the old way.
  const mode_t old = system.umask(0);
  system.umask(old);
  return old;
}

}  // namespace

Result<std::string, SystemError> resolve_links(std::string path, SystemCalls& system) {
  for (int links = 0;; ++links) {
    struct stat info;
    // Whatever else goes wrong here shows again, with its own error, when the path is opened.
    if (system.lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return path;
    }
    if (links == kMaxLinks) {
      return Result<std::string, SystemError>::failure(SystemError::os(ELOOP));
    }
    // The kernel does not follow a link in a sticky world-writable directory such as /tmp for
    // anyone but the link's owner or the directory's, so that another user cannot aim our edit
    // at a file of ours. Following links ourselves, we keep that rule.
    struct stat directory;
    if (system.stat(parent_directory(path).c_str(), &directory) == 0 &&
        (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0 &&
        info.st_uid != system.geteuid() && info.st_uid != directory.st_uid) {
      return Result<std::string, SystemError>::failure(SystemError::os(EACCES));
    }
    Result<std::string, SystemError> target =
        read_link(system, path, static_cast<std::size_t>(info.st_size));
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

Result<EditedFile, SystemError> EditedFile::open(const std::string& path, SystemCalls& system) {
  using Out = Result<EditedFile, SystemError>;
  EditedFile file(system);
  // Each pass locks what the path names now; a concurrent edit that renamed a new file into
  // place, or created the file, sends us round again so that we read what it wrote.
  for (;;) {
    Result<std::string, SystemError> real = resolve_links(path, system);
    if (!real.ok()) {
      return Out::failure(real.error());
    }
    file.path_ = std::move(real.value());
    file.directory_ = parent_directory(file.path_);
    Fd fd(system, system.open(file.path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.valid()) {
      lock_exclusive(system, fd.get());
      struct stat now;
      if (system.fstat(fd.get(), &file.info_) != 0) {
        return Out::failure(SystemError::from_errno());
      }
      if (system.stat(file.path_.c_str(), &now) != 0 || !same_file(now, file.info_)) {
        continue;
      }
      Result<FileText, SystemError> text = FileText::read_all(fd.get(), file.info_, system);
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
    Fd dir(system, system.open(file.directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
      lock_exclusive(system, dir.get());
    }
    struct stat now;
    if (system.stat(file.path_.c_str(), &now) == 0) {
      continue;
    }
    file.lock_ = std::move(dir);
    return file;
  }
}

void SameText::piece(std::string_view piece) {
  if (!same_) {
    return;
  }
  // Unchanged stretches come straight from the text read, at the same place.
  same_ = piece.size() <= old_.size() - at_ &&
          (piece.data() == old_.data() + at_ ||
           std::memcmp(piece.data(), old_.data() + at_, piece.size()) == 0);
  at_ += piece.size();
}

Result<void, SystemError> EditedFile::replace(const NewText& new_text, const StepHook& at_step) {
  using Outcome = Renamed::Outcome;
  using Out = Result<void, SystemError>;
  SystemCalls& system = *system_;
  // A text the same as the old one leaves the file as it is: it is compared as it is written,
  // and the new file is then dropped.
  SameText compared(text_.view());
  const NewText text = [&](const std::function<void(std::string_view)>& sink) {
    compared.start();
    return new_text([&](std::string_view piece) {
      compared.piece(piece);
      sink(piece);
    });
  };
  const auto unchanged = [&] { return exists_ && compared.same(); };
  // The directory as it is now, for every step of the rename and for the signal handler.
  const Fd directory(system, system.open(directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const SystemError directory_error = directory.valid() ? SystemError{} : SystemError::from_errno();
  Fd out;
  if (exists_) {
    // Opening for writing first refuses a read-only file, as writing in place would.
    out = Fd(system, system.open(path_.c_str(), O_WRONLY | O_CLOEXEC));
    if (!out.valid()) {
      const SystemError error = SystemError::from_errno();
      // A text that changes nothing needs no right to write.
      text([](std::string_view) {});
      return unchanged() ? Out() : Out::failure(error);
    }
    // A rename would split hard links, and would put a regular file where a device or a pipe
    // is.
    if (!S_ISREG(info_.st_mode) || info_.st_nlink > 1) {
      return write_in_place(out.get(), text, unchanged, at_step);
    }
  }
  Renamed renamed{Outcome::Failed, directory_error};
  if (directory.valid()) {
    renamed = rename_into_place(directory.get(), true, text, unchanged, at_step);
    if (renamed.outcome == Outcome::Unnamable) {
      renamed = rename_into_place(directory.get(), false, text, unchanged, at_step);
    }
  }
  switch (renamed.outcome) {
    case Outcome::Done:
    case Outcome::Unchanged:
      return {};
    case Outcome::InPlace:
      return write_in_place(out.get(), text, unchanged, at_step);
    case Outcome::Failed:
    case Outcome::Unnamable:
      break;
  }
  return Out::failure(*renamed.error);
}

EditedFile::Renamed EditedFile::rename_into_place(int directory, bool unnamed, const NewText& text,
                                                  const std::function<bool()>& unchanged,
                                                  const StepHook& at_step) {
  using Outcome = Renamed::Outcome;
  SystemCalls& system = *system_;
  const auto failed = [](SystemError error) { return Renamed{Outcome::Failed, error}; };
  Result<NewFile, SystemError> made = NewFile::create(system, directory, base_name(path_), unnamed);
  if (!made.ok()) {
    const int code = made.error().code;
    // A directory we may not write to still lets us write a file we may write to.
    if (exists_ && (code == EACCES || code == EPERM || code == EROFS)) {
      return {Outcome::InPlace, std::nullopt};
    }
    return failed(made.error());
  }
  NewFile& file = made.value();
  const int fd = file.fd();
  if (at_step) {
    at_step(ReplaceStep::Created);
  }
  if (exists_) {
    struct stat info;
    if (system.fstat(fd, &info) != 0) {
      return failed(SystemError::from_errno());
    }
    // The rename would take the file away from its owner or group. (Before the text, so that
    // it is not written twice.)
    if ((info.st_uid != info_.st_uid || info.st_gid != info_.st_gid) &&
        system.fchown(fd, info_.st_uid, info_.st_gid) != 0) {
      return {Outcome::InPlace, std::nullopt};
    }
  }
  if (const Written written = write_text(system, fd, text, true); written.error) {
    return failed(*written.error);
  }
  if (unchanged()) {
    return {Outcome::Unchanged, std::nullopt};  // the new file goes
  }
  if (at_step) {
    at_step(ReplaceStep::Written);
  }
  if (exists_) {
    // After the text, since a write drops file capabilities (security.capability).
    if (!carry_attributes(system, lock_.get(), fd)) {
      return {Outcome::InPlace, std::nullopt};
    }
    // Last, since fchown and a write by anyone but root clear the set-user-ID and set-group-ID
    // bits.
    if (system.fchmod(fd, info_.st_mode & 07777) != 0) {
      return failed(SystemError::from_errno());
    }
  } else if (system.fchmod(fd, 0666 & ~creation_mask(system)) != 0) {
    return failed(SystemError::from_errno());
  }
  if (system.fsync(fd) != 0) {
    return failed(SystemError::from_errno());
  }
  if (Result<void, SystemError> installed = file.install(base_name(path_), at_step);
      !installed.ok()) {
    const int code = installed.error().code;
    // A file that is a mount point of its own, as a single file bind-mounted into a container
    // is, cannot be renamed over (EBUSY, or EXDEV from some file systems): it is written in
    // place, once the new file is gone.
    if (exists_ && file.named() && (code == EBUSY || code == EXDEV)) {
      file.remove();
      return {Outcome::InPlace, std::nullopt};
    }
    return {file.unnamed() ? Outcome::Unnamable : Outcome::Failed, installed.error()};
  }
  return {Outcome::Done, std::nullopt};
}

Result<void, SystemError> EditedFile::write_in_place(int fd, const NewText& text,
                                                     const std::function<bool()>& unchanged,
                                                     const StepHook& at_step) {
  using Out = Result<void, SystemError>;
  SystemCalls& system = *system_;
  if (!S_ISREG(info_.st_mode)) {
    text([](std::string_view) {});
    if (unchanged()) {
      return {};
    }
    // A device or a pipe takes the text as it comes, with nothing to reserve or put back.
    if (const Written written = write_text(system, fd, text, false); written.error) {
      return Out::failure(*written.error);
    }
  } else {
    // The new text goes to memory first: its size tells the room to reserve, and the old text
    // is then overwritten in one quick pass, which leaves SIGKILL (that nothing can hold back)
    // the least time to cut it short.
    support::PodVector<char> rendered;
    const std::string_view old = text_.view();
    rendered.reserve(old.size() + old.size() / 8 + 4096);
    const std::size_t size =
        text([&](std::string_view piece) { rendered.append(piece.data(), piece.size()); });
    if (unchanged()) {
      return {};
    }
    const std::string_view bytes(rendered.data(), size);
    const NewText from_memory = [&](const std::function<void(std::string_view)>& sink) {
      sink(bytes);
      return bytes.size();
    };
    // A text cut short by a signal would be neither the old one nor the new one.
    const TerminationHeld held;
    // A full disk or a file-size limit then fails here, before any old byte is overwritten.
    // Where the file system cannot reserve room, a failed write is undone instead.
    if (size > old.size()) {
      const auto from = static_cast<off_t>(old.size());
      const auto grown = static_cast<off_t>(size - old.size());
      int reserved;
      while ((reserved = system.fallocate(fd, 0, from, grown)) != 0 && errno == EINTR) {
      }
      if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        const SystemError error = SystemError::from_errno();
        put_back(system, fd, old, 0);  // a fallocate that fails part-way may leave the file longer
        return Out::failure(error);
      }
    }
    if (at_step) {
      at_step(ReplaceStep::RoomReserved);
    }
    const Written written = write_text(system, fd, from_memory, true);
    if (written.error) {
      put_back(system, fd, old, written.bytes);
      return Out::failure(*written.error);
    }
    if (size < old.size() && system.ftruncate(fd, static_cast<off_t>(size)) != 0) {
      const SystemError error = SystemError::from_errno();
      put_back(system, fd, old, size);
      return Out::failure(error);
    }
    // Still held, so that a patch a signal ends is as durable as one that finishes.
    if (system.fsync(fd) != 0) {
      return Out::failure(SystemError::from_errno());
    }
    return {};
  }
  if (system.fsync(fd) != 0 && errno != EINVAL) {
    return Out::failure(SystemError::from_errno());
  }
  return {};
}

}  // namespace corvel::files
