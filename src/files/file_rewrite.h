// Editing a file whole: locking it against concurrent edits, reading it, and putting the new
// text in place so that neither a failure nor a signal leaves a half-written file or a
// temporary file behind.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvel/result.hpp"
#include "files/platform.h"

namespace corvel::files {

/// Follows the symbolic links that `path` names, link by link, and returns the path of the
/// file at the end, which need not exist (a dangling link gives the path of its missing
/// target). Fails with ELOOP after 40 links.
[[nodiscard]] Result<std::string, SystemError> resolve_links(std::string path, SystemCalls& system);

/// Hands a whole new text to `sink` in pieces, in order, and gives its length in bytes. May be
/// called more than once, and gives the same text each time.
using NewText = std::function<std::size_t(const std::function<void(std::string_view)>& sink)>;

/// Tells whether a text handed over in pieces (as a NewText hands it) is `old`, comparing
/// each piece as it goes by.
class SameText {
 public:
  explicit SameText(std::string_view old) : old_(old) {}

  /// Starts over, for a text handed over again.
  void start() {
    same_ = true;
    at_ = 0;
  }
  void piece(std::string_view piece);
  /// True when the pieces so far make up `old`.
  bool same() const { return same_ && at_ == old_.size(); }

 private:
  std::string_view old_;
  bool same_ = true;
  std::size_t at_ = 0;
};

/// The steps of EditedFile::replace after which a signal finds a different state of things,
/// for tests that stop a run there.
enum class ReplaceStep {
  Created,       // the new file exists, still empty; the old file is untouched
  Written,       // the new text is in the new file, which is not in place yet
  Named,         // signals held: the new file has its name and is about to be renamed
  RoomReserved,  // signals held: the old text is about to be overwritten in place
};

/// Called at each step of a replace.
using StepHook = std::function<void(ReplaceStep)>;

/// A file held for one edit: the real file behind a path, its text, and an exclusive lock that
/// keeps other edits (and reads through read_file) of the same file waiting until this is
/// dropped.
class EditedFile {
 public:
  /// Locks the file that `path` names (or its directory while the file does not exist) and
  /// reads it; a missing file reads as the empty text. Fails when the file exists but cannot
  /// be read, is a directory, is not UTF-8, or holds 2 GiB or more. Every system call of the
  /// edit, this one's and replace's, goes through `system`.
  [[nodiscard]] static Result<EditedFile, SystemError> open(
      const std::string& path, SystemCalls& system = real_system_calls());

  std::string_view text() const { return text_.view(); }
  /// False when the file did not exist when it was opened.
  bool exists() const { return exists_; }

  /// Makes `text` the file's whole content, or fails with the first error and leaves the old
  /// content whole. Writes a new file beside the old one, gives it the old one's owner, group,
  /// permission bits and extended attributes, and renames it over the old one; the new file
  /// has no name until just before the rename where the file system allows, and a termination
  /// signal caught by clean_up_on_termination removes it where it has one. Writes in place
  /// only where a rename would break something (hard links, an owner, group or extended
  /// attribute the new file cannot be given, a directory we cannot write to, a file that is
  /// not a regular file) or cannot be done (a file that is a mount point of its own, as a
  /// single bind-mounted file is): then the room for a longer text is reserved before the
  /// first byte is overwritten, a write that still fails is undone from the old text, and
  /// termination signals wait until the text is whole. Calls `at_step` at each step. A text
  /// the same as the old one leaves the file as it is, with its inode and times, so that a
  /// build tool that watches it finds nothing to redo.
  [[nodiscard]] Result<void, SystemError> replace(const NewText& text,
                                                  const StepHook& at_step = {});

 private:
  // How a try to put the new text in place by a rename ended.
  struct Renamed {
    enum class Outcome {
      Done,
      Failed,     // with `error`
      InPlace,    // a rename would break something: write in place instead
      Unnamable,  // the system cannot name an unnamed file: try again with a named one
      Unchanged,  // the new text is the old one: the file stays as it is
    };
    Outcome outcome = Outcome::Done;
    std::optional<SystemError> error;
  };

  explicit EditedFile(SystemCalls& system) : system_(&system) {}

  // `unchanged` tells, once `text` has been written out, whether it is the old text.
  Renamed rename_into_place(int directory, bool unnamed, const NewText& text,
                            const std::function<bool()>& unchanged, const StepHook& at_step);
  Result<void, SystemError> write_in_place(int fd, const NewText& text,
                                           const std::function<bool()>& unchanged,
                                           const StepHook& at_step);

  SystemCalls* system_;
  std::string path_;       // no symbolic link at its end
  std::string directory_;  // where path_ is filed
  Fd lock_;                // the file itself, or directory_ while the file is missing
  bool exists_ = false;
  struct stat info_ {};  // of the locked file, when it exists
  FileText text_;
};

}  // namespace corvel::files
