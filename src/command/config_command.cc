#include "command/config_command.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "command/console.h"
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
using files::SystemError;

constexpr std::string_view kConfigUsage = "usage: corvel-core config patch|get <file> ...";

// The key path that the KEY operand `text` names in the key language of `options`.
Result<config_file::Key, config_file::Error> key_operand(const std::string& text,
                                                         const config_file::Options& options) {
  if (options.keys == config_file::KeyLanguage::Plain) {
    return config_file::Key(text);
  }
  return config_file::parse_key(text, options);
}

// The patches of the patch arguments, or the status of the first that is faulty, its message
// printed: 2 for an argument without "=", 1 for a key that does not parse.
Result<std::vector<KeyedPatch>, int> patch_operands(std::span<const std::string> arguments,
                                                    const config_file::Options& options) {
  std::vector<KeyedPatch> patches;
  patches.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    Result<KeyedPatch, config_file::Error> patch = config_file::patch_argument(argument, options);
    if (!patch.ok()) {
      const int status = patch.error().kind == config_file::Error::Kind::BadArgument ? 2 : 1;
      return Result<std::vector<KeyedPatch>, int>::failure(
          print_line(Stream::Err, patch.error().message, status));
    }
    patches.push_back(std::move(patch.value()));
  }
  return patches;
}

int get(const std::string& path, const std::string& key_text, const config_file::Options& options) {
  // A key that does not parse is reported before the file is read.
  Result<config_file::Key, config_file::Error> key = key_operand(key_text, options);
  if (!key.ok()) {
    return print_line(Stream::Err, key.error().message, 1);
  }
  Result<std::optional<std::string>, FileFailure> value =
      files::get_file(path, key.value(), options);
  if (!value.ok()) {
    return print_line(Stream::Err, describe(value.error()), 1);
  }
  if (!value.value().has_value()) {
    return 1;
  }
  return print_line(Stream::Out, *value.value(), 0);
}

}  // namespace

int patch_command(const std::string& path, std::span<const std::string> arguments,
                  const files::StepHook& at_step, const config_file::Options& options) {
  // In the TOML key language every key is read before any file is, so that a key that does
  // not parse touches nothing.
  std::optional<std::vector<KeyedPatch>> patches;
  if (options.keys == config_file::KeyLanguage::Toml) {
    Result<std::vector<KeyedPatch>, int> read = patch_operands(arguments, options);
    if (!read.ok()) {
      return read.error();
    }
    patches = std::move(read.value());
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
  if (!patches) {
    Result<std::vector<KeyedPatch>, int> read = patch_operands(arguments, options);
    if (!read.ok()) {
      return read.error();
    }
    patches = std::move(read.value());
  }
  if (std::optional<FileFailure> failed =
          files::patch_edited_file(file.value(), *patches, at_step, options)) {
    return print_line(Stream::Err, describe(*failed), 1);
  }
  return 0;
}

int config_command(const std::vector<std::string>& operands, const config_file::Options& options) {
  if (operands.empty()) {
    return print_line(Stream::Err, kConfigUsage, 2);
  }
  const std::string& operation = operands[0];
  if (operation == "get") {
    if (operands.size() < 3) {
      return 2;
    }
    return get(operands[1], operands[2], options);
  }
  if (operation == "patch") {
    if (operands.size() < 2) {
      return 2;
    }
    return patch_command(operands[1], std::span<const std::string>(operands).subspan(2), {},
                         options);
  }
  return 2;
}

}  // namespace corvel::command
