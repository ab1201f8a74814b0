#include "files/file_operations.h"

#include <utility>

#include "support/overloaded.h"

namespace corvel::files {

std::string describe(const FileFailure& failure) {
  return std::visit(support::Overloaded{
                        [](const SystemError& system) { return describe(system); },
                        [](const config_file::Error& engine) { return engine.message; },
                    },
                    failure);
}

Result<std::optional<std::string>, FileFailure> get_file(const std::string& path,
                                                         const config_file::Key& key,
                                                         const config_file::Options& options) {
  using Out = Result<std::optional<std::string>, FileFailure>;
  Result<FileText, SystemError> text = read_file(path.c_str());
  if (!text.ok()) {
    return Out::failure(text.error());
  }
  Result<std::optional<std::string>, config_file::Error> value =
      config_file::read_value(text.value().view(), key, options);
  if (!value.ok()) {
    return Out::failure(std::move(value.error()));
  }
  return std::move(value.value());
}

std::optional<FileFailure> patch_edited_file(EditedFile& file,
                                             std::span<const config_file::KeyedPatch> patches,
                                             const StepHook& at_step,
                                             const config_file::Options& options) {
  // Every patch applies before a byte is written. The new text then goes to the file as it is
  // written out, large unchanged stretches straight from the text read.
  Result<config_file::PatchedText, config_file::Error> patched =
      config_file::apply_patches(file.text(), patches, options);
  if (!patched.ok()) {
    return std::move(patched.error());
  }
  const NewText new_text = [&](const config_file::TextSink& sink) {
    return patched.value().write(sink);
  };
  if (std::optional<SystemError> failed = file.replace(new_text, at_step)) {
    return *failed;
  }
  return std::nullopt;
}

std::optional<FileFailure> patch_file(const std::string& path,
                                      std::span<const config_file::KeyedPatch> patches,
                                      const config_file::Options& options) {
  Result<EditedFile, SystemError> file = EditedFile::open(path);
  if (!file.ok()) {
    return file.error();
  }
  return patch_edited_file(file.value(), patches, {}, options);
}

}  // namespace corvel::files
