#include "config_command.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "corvel/config_file.hpp"
#include "file_operations.h"
#include "file_rewrite.h"
#include "platform.h"
#include "termination.h"

namespace corvel::cli {
namespace {

using config_file::KeyedPatch;
using config_file::Patch;

constexpr std::string_view kConfigUsage = "usage: corvel-core config patch|get <file> ...";

int get(const std::string& path, const std::string& key, const config_file::Options& options) {
  Result<std::optional<std::string>, FileFailure> value = get_file(path, key, options);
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
                  const StepHook& at_step, const config_file::Options& options) {
  // From here on a signal that ends the run takes the temporary file with it.
  clean_up_on_termination();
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
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      return print_line(Stream::Err, "expected key=literal, got " + argument, 2);
    }
    std::string literal = argument.substr(equals + 1);
    Patch edit = literal == "-" ? Patch{Patch::Remove{}} : Patch{Patch::Set{std::move(literal)}};
    patches.emplace_back(argument.substr(0, equals), std::move(edit));
  }
  if (std::optional<FileFailure> failed =
          patch_edited_file(file.value(), patches, at_step, options)) {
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

}  // namespace corvel::cli
