// Editing a file whole: locking it against concurrent edits, reading it, and putting the new
// text in place so that a failure never leaves a half-written file behind.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvel/result.hpp"
#include "platform.h"

namespace corvel::cli {

/// Follows the symbolic links that `path` names, link by link, and returns the path of the
/// file at the end, which need not exist (a dangling link gives the path of its missing
/// target). Fails with ELOOP after 40 links.
[[nodiscard]] Result<std::string, SystemError> resolve_links(std::string path);

/// Writes a whole new text to the descriptor it is given, and gives the number of bytes written
/// or the error of the write that failed.
using TextWriter = std::function<Result<std::size_t, SystemError>(int fd)>;

/// A file held for one edit: the real file behind a path, its text, and an exclusive lock that
/// keeps other edits of the same file waiting until this is dropped.
class EditedFile {
 public:
  /// Locks the file that `path` names (or its directory while the file does not exist) and
  /// reads it; a missing file reads as the empty text. Fails when the file exists but cannot
  /// be read, is a directory, is not UTF-8, or holds 2 GiB or more.
  [[nodiscard]] static Result<EditedFile, SystemError> open(const std::string& path);

  std::string_view text() const { return text_.view(); }

  /// Makes what `text` writes the file's whole content. Writes a temporary file beside it and
  /// renames it over the file, so that a failure leaves the old content whole; writes in place
  /// only where a rename would break something (hard links, an owner we cannot give back, a
  /// directory we cannot write to, a file that is not a regular file).
  [[nodiscard]] std::optional<SystemError> replace(const TextWriter& text);

 private:
  EditedFile() = default;

  std::optional<SystemError> write_in_place(int fd, const TextWriter& text);

  std::string path_;       // no symbolic link at its end
  std::string directory_;  // where path_ is filed
  Fd lock_;                // the file itself, or directory_ while the file is missing
  bool exists_ = false;
  struct stat info_ {};  // of the locked file, when it exists
  FileText text_;
};

}  // namespace corvel::cli
