/*
 * Wraps the config engine's read and patch calls around file access. get_file and visit_file read
 * the whole file with read_file and pass its text to the engine. patch_file opens an EditedFile,
 * and patch_edited_file applies every patch to that file's text before handing the file a writer
 * for the result. System errors and engine errors both come back as the FileFailure variant, and
 * nothing here prints.
 */
#include "files/file_operations.h"

#include <errno.h>

#include <utility>

#include "support/overloaded.h"

namespace corvel::files {

// Each branch yields a string, so the visit has one return type: system errors go through their
// own describe, and engine errors give their message unchanged.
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
  // A read failure returns before the engine sees any text, so the caller gets the system error
  // rather than a parse error.
  Result<FileText, SystemError> text = read_file(path.c_str());
  if (!text.ok()) {
    return Out::failure(text.error());
  }
  Result<std::optional<std::string>, config_file::Error> value =
      config_file::read_value(text.value().view(), key, options);
  if (!value.ok()) {
    return Out::failure(std::move(value.error()));
  }
  // A read that finds nothing stays std::nullopt, which is distinct from a failure.
  return std::move(value.value());
}

Result<bool, FileFailure> visit_file(const std::string& path, const config_file::Key& key,
                                     config_file::ValueVisitor& visitor,
                                     const config_file::Options& options) {
  Result<FileText, SystemError> text = read_file(path.c_str());
  if (!text.ok()) {
    return Result<bool, FileFailure>::failure(text.error());
  }
  Result<bool, config_file::Error> found =
      config_file::visit_value(text.value().view(), key, visitor, options);
  if (!found.ok()) {
    return Result<bool, FileFailure>::failure(std::move(found.error()));
  }
  return found.value();
}

bool same_text(const config_file::PatchedText& patched, std::string_view old) {
  SameText compared(old);
  // The patched text is compared as its write hands out pieces, without joining them here.
  patched.write([&](std::string_view piece) { compared.piece(piece); });
  return compared.same();
}

Result<void, FileFailure> patch_edited_file(EditedFile& file,
                                            std::span<const config_file::KeyedPatch> patches,
                                            const StepHook& at_step,
                                            const config_file::Options& options) {
  using Out = Result<void, FileFailure>;
  // With options.existing, a missing file fails with ENOENT before any patch is applied.
  if (options.existing && !file.exists()) {
    return Out::failure(SystemError::os(ENOENT));
  }
  // Every patch applies before a byte is written. The new text then goes to the file as it is
  // written out, large unchanged stretches straight from the text read.
  Result<config_file::PatchedText, config_file::Error> patched =
      config_file::apply_patches(file.text(), patches, options);
  if (!patched.ok()) {
    return Out::failure(std::move(patched.error()));
  }
  // new_text holds patched by reference, so it may be called only while patched lives; it is,
  // because replace runs inside this function.
  const NewText new_text = [&](const config_file::TextSink& sink) {
    return patched.value().write(sink);
  };
  if (Result<void, SystemError> replaced = file.replace(new_text, at_step); !replaced.ok()) {
    return Out::failure(replaced.error());
  }
  return {};
}

Result<void, FileFailure> patch_file(const std::string& path,
                                     std::span<const config_file::KeyedPatch> patches,
                                     const config_file::Options& options) {
  Result<EditedFile, SystemError> file = EditedFile::open(path);
  if (!file.ok()) {
    return Result<void, FileFailure>::failure(file.error());
  }
  // An empty StepHook means no test hook. The EditedFile and its lock are dropped when this
  // returns, after the replacement.
  return patch_edited_file(file.value(), patches, {}, options);
}

}  // namespace corvel::files
