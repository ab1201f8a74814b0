#include "command/config_command.h"

#include <errno.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "command/console.h"
#include "command/unified_diff.h"
#include "corvel/config_file.hpp"
#include "files/file_operations.h"
#include "files/file_rewrite.h"
#include "files/platform.h"
#include "files/termination.h"

namespace corvel::command {
namespace {

using config_file::KeyedPatch;
using files::describe;
using files::EditedFile;
using files::FileFailure;
using files::FileText;
using files::SystemError;

constexpr std::string_view kConfigUsage = "usage: corvel-core config patch|get <file> ...";
// The FILE operand that stands for standard input (and, for patch, standard output).
constexpr std::string_view kStandardStreams = "-";

// The usage fault of an option that `operation` does not take; empty when there is none.
std::string misplaced_option(std::string_view operation, const CommandOptions& options) {
  std::string_view option;
  if (operation == "get") {
    if (options.patch == PatchOutput::Diff) {
      option = "--diff";
    } else if (options.patch == PatchOutput::Check) {
      option = "--check";
    } else if (options.engine.existing) {
      option = "--existing";
    }
  } else if (options.json) {
    option = "--json";
  }
  if (option.empty()) {
    return {};
  }
  std::string fault = "option ";
  fault += option;
  fault += operation == "get" ? " applies to patch only" : " applies to get only";
  return fault;
}

// The key path that the KEY operand `text` names in the key language of `options`.
Result<config_file::Key, config_file::Error> key_operand(const std::string& text,
                                                         const config_file::Options& options) {
  if (options.keys == config_file::KeyLanguage::Plain) {
    return config_file::Key(text);
  }
  return config_file::parse_key(text, options);
}

// The patches of the patch arguments, or the status of the first that is faulty, its message
// printed: 2 for an argument without "=", `failed` for a key that does not parse.
Result<std::vector<KeyedPatch>, int> patch_operands(std::span<const std::string> arguments,
                                                    const config_file::Options& options,
                                                    int failed) {
  std::vector<KeyedPatch> patches;
  patches.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    Result<KeyedPatch, config_file::Error> patch = config_file::patch_argument(argument, options);
    if (!patch.ok()) {
      const int status = patch.error().kind == config_file::Error::Kind::BadArgument ? 2 : failed;
      return Result<std::vector<KeyedPatch>, int>::failure(
          print_line(Stream::Err, patch.error().message, status));
    }
    patches.push_back(std::move(patch.value()));
  }
  return patches;
}

// Reads the patch arguments into `patches` unless it holds them already. In the TOML key
// language every key is read before any file is, so that a key that does not parse touches
// nothing; in the plain language the file comes first, as it always has. The status of the
// first faulty argument, its message printed (see patch_operands), or 0.
int read_patches(std::span<const std::string> arguments, const config_file::Options& options,
                 int failed, std::optional<std::vector<KeyedPatch>>& patches) {
  if (patches) {
    return 0;
  }
  Result<std::vector<KeyedPatch>, int> read = patch_operands(arguments, options, failed);
  if (!read.ok()) {
    return read.error();
  }
  patches = std::move(read.value());
  return 0;
}

// The text of FILE: standard input for "-", else the file, read under the shared lock.
Result<FileText, SystemError> read_input(const std::string& path) {
  return path == kStandardStreams ? files::read_standard_input() : files::read_file(path.c_str());
}

// `get` with --json: the JSON goes out as it is written, and the newline after it.
int get_json(std::string_view text, const config_file::Key& key, const CommandOptions& options) {
  int status = 0;
  const config_file::TextSink print = [&](std::string_view piece) {
    if (status == 0) {
      status = print_text(Stream::Out, piece, 0);
    }
  };
  Result<bool, config_file::Error> found =
      config_file::write_json(text, key, print, options.engine);
  if (!found.ok()) {
    return print_line(Stream::Err, found.error().message, 1);
  }
  if (!found.value()) {
    return 1;
  }
  return status == 0 ? print_text(Stream::Out, "\n", 0) : status;
}

int get(const std::string& path, const std::string& key_text, const CommandOptions& options) {
  // A key that does not parse is reported before the file is read.
  Result<config_file::Key, config_file::Error> key = key_operand(key_text, options.engine);
  if (!key.ok()) {
    return print_line(Stream::Err, key.error().message, 1);
  }
  Result<FileText, SystemError> text = read_input(path);
  if (!text.ok()) {
    return print_line(Stream::Err, describe(text.error()), 1);
  }
  if (options.json) {
    return get_json(text.value().view(), key.value(), options);
  }
  Result<std::optional<std::string>, config_file::Error> value =
      config_file::read_value(text.value().view(), key.value(), options.engine);
  if (!value.ok()) {
    return print_line(Stream::Err, value.error().message, 1);
  }
  if (!value.value().has_value()) {
    return 1;
  }
  return print_line(Stream::Out, *value.value(), 0);
}

// The old text of a patch that writes no file: standard input for "-", else the file, read
// under the shared lock; std::nullopt for a file that does not exist.
Result<std::optional<FileText>, SystemError> read_old_text(const std::string& path) {
  using Out = Result<std::optional<FileText>, SystemError>;
  if (path != kStandardStreams) {
    return files::read_file_if_present(path.c_str());
  }
  Result<FileText, SystemError> text = files::read_standard_input();
  if (!text.ok()) {
    return Out::failure(text.error());
  }
  return Out(std::move(text.value()));
}

// `config patch` on a file that it rewrites.
int rewrite(const std::string& path, std::span<const std::string> arguments,
            const files::StepHook& at_step, const config_file::Options& options) {
  std::optional<std::vector<KeyedPatch>> patches;
  if (options.keys == config_file::KeyLanguage::Toml) {
    if (const int status = read_patches(arguments, options, 1, patches); status != 0) {
      return status;
    }
  }
  // From here on a signal that ends the run takes the temporary file with it.
  files::clean_up_on_termination();
  // The lock taken here holds until the new text is in place, so that concurrent edits of
  // the same file take turns instead of overwriting each other.
  Result<EditedFile, SystemError> file = EditedFile::open(path);
  if (!file.ok()) {
    return print_line(Stream::Err, describe(file.error()), 1);
  }
  // Every argument is checked before anything is applied, so one malformed argument anywhere
  // leaves the file untouched.
  if (const int status = read_patches(arguments, options, 1, patches); status != 0) {
    return status;
  }
  if (Result<void, FileFailure> patched =
          files::patch_edited_file(file.value(), *patches, at_step, options);
      !patched.ok()) {
    return print_line(Stream::Err, describe(patched.error()), 1);
  }
  return 0;
}

// `config patch` that writes no file: on standard input, whose new text goes to standard
// output, or with --diff or --check. It reads as `get` reads, without the lock of an edit,
// so that it never waits for a reader nor keeps one waiting. With --check, a failure is
// status 2, as diff(1) tells that it could not compare: 1 means that the file would change.
int patch_text(const std::string& path, std::span<const std::string> arguments,
               const CommandOptions& options) {
  const int failed = options.patch == PatchOutput::Check ? 2 : 1;
  std::optional<std::vector<KeyedPatch>> patches;
  if (options.engine.keys == config_file::KeyLanguage::Toml) {
    if (const int status = read_patches(arguments, options.engine, failed, patches); status != 0) {
      return status;
    }
  }
  Result<std::optional<FileText>, SystemError> read = read_old_text(path);
  if (!read.ok()) {
    return print_line(Stream::Err, describe(read.error()), failed);
  }
  const bool exists = read.value().has_value();
  if (!exists && options.engine.existing) {
    return print_line(Stream::Err, describe(SystemError::os(ENOENT)), failed);
  }
  const std::string_view old = exists ? read.value()->view() : std::string_view();
  if (const int status = read_patches(arguments, options.engine, failed, patches); status != 0) {
    return status;
  }
  if (options.patch == PatchOutput::Check) {
    Result<config_file::PatchedText, config_file::Error> patched =
        config_file::apply_patches(old, *patches, options.engine);
    if (!patched.ok()) {
      return print_line(Stream::Err, patched.error().message, failed);
    }
    // A missing file would be made, which is a change even when it would be empty.
    return exists && files::same_text(patched.value(), old) ? 0 : 1;
  }
  Result<std::string, config_file::Error> text =
      config_file::patch_toml(old, *patches, options.engine);
  if (!text.ok()) {
    return print_line(Stream::Err, text.error().message, 1);
  }
  if (options.patch == PatchOutput::Diff) {
    return print_text(Stream::Out, unified_diff(old, text.value(), path), 0);
  }
  return print_text(Stream::Out, text.value(), 0);
}

}  // namespace

int patch_command(const std::string& path, std::span<const std::string> arguments,
                  const files::StepHook& at_step, const CommandOptions& options) {
  if (path == kStandardStreams || options.patch != PatchOutput::Write) {
    return patch_text(path, arguments, options);
  }
  return rewrite(path, arguments, at_step, options.engine);
}

int config_command(const std::vector<std::string>& operands, const CommandOptions& options) {
  if (operands.empty()) {
    return print_line(Stream::Err, kConfigUsage, 2);
  }
  const std::string& operation = operands[0];
  if (operation != "get" && operation != "patch") {
    return 2;
  }
  if (const std::string fault = misplaced_option(operation, options); !fault.empty()) {
    return print_line(Stream::Err, fault, 2);
  }
  if (operation == "get") {
    if (operands.size() < 3) {
      return 2;
    }
    return get(operands[1], operands[2], options);
  }
  if (operands.size() < 2) {
    return 2;
  }
  return patch_command(operands[1], std::span<const std::string>(operands).subspan(2), {}, options);
}

}  // namespace corvel::command
