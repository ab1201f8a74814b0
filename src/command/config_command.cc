#include "command/config_command.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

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

int get(const std::string& path, const std::string& key, const config_file::Options& options) {
  Result<std::optional<std::string>, FileFailure> value =
      files::get_file(path, config_file::Key(key), options);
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
  std::vector<KeyedPatch> patches;
  patches.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    Result<KeyedPatch, config_file::Error> patch = config_file::patch_argument(argument);
    if (!patch.ok()) {
      return print_line(Stream::Err, patch.error().message, 2);
    }
    patches.push_back(std::move(patch.value()));
  }
  if (std::optional<FileFailure> failed =
          files::patch_edited_file(file.value(), patches, at_step, options)) {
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
