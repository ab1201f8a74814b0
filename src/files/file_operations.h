// get and patch on config files: the command's own file handling (the lock, the safe rewrite,
// links, permissions, owners, hard links) as a library that the command and the Python module
// share. Nothing here prints, and nothing here installs signal handlers: the command opts in
// to the cleanup after termination signals with clean_up_on_termination, a program that owns
// its signals itself (Python) does not. Every failure comes back as data.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"
#include "files/file_rewrite.h"
#include "files/platform.h"

namespace corvel::files {

/// Why a file operation failed: a system error on the file (an error number, or a text that is
/// not UTF-8), or the engine's failure (a parse-error report, or why a patch cannot apply).
using FileFailure = std::variant<SystemError, config_file::Error>;

/// The text the command prints for `failure`.
[[nodiscard]] std::string describe(const FileFailure& failure);

/// Reads the file at `path` and gives what `config get` prints for `key` there, or
/// std::nullopt when nothing is there. `options` tell how the file is read.
[[nodiscard]] Result<std::optional<std::string>, FileFailure> get_file(
    const std::string& path, const config_file::Key& key, const config_file::Options& options = {});

/// Reads the file at `path` as get_file does and hands what `key` names there to `visitor`,
/// as config_file::visit_value does; false when nothing is there.
[[nodiscard]] Result<bool, FileFailure> visit_file(const std::string& path,
                                                   const config_file::Key& key,
                                                   config_file::ValueVisitor& visitor,
                                                   const config_file::Options& options = {});

/// True when `patched` writes exactly `old`, byte for byte.
[[nodiscard]] bool same_text(const config_file::PatchedText& patched, std::string_view old);

/// Applies `patches` in order to the text of `file` and makes the result the file's content;
/// all or nothing. A result equal to the text of a file that exists leaves the file as it is
/// (inode, times and links), and with `options.existing` a missing file fails with ENOENT.
/// The lock that `file` holds keeps other edits waiting until it is dropped.
/// `at_step` is called at each step of the file's replacement, for tests that stop a run there.
/// `options` tell how the file and the literals are read.
[[nodiscard]] Result<void, FileFailure> patch_edited_file(
    EditedFile& file, std::span<const config_file::KeyedPatch> patches,
    const StepHook& at_step = {}, const config_file::Options& options = {});

/// Opens the file at `path` for an edit (a missing file reads as the empty text) and patches
/// it as patch_edited_file does.
[[nodiscard]] Result<void, FileFailure> patch_file(const std::string& path,
                                                   std::span<const config_file::KeyedPatch> patches,
                                                   const config_file::Options& options = {});

}  // namespace corvel::files
