#include "config_file/existing.h"

#include "config_file/errors.h"
#include "config_file/key_path.h"

namespace corvel::config_file {

std::optional<Error> first_missing(const document::Document& doc,
                                   std::span<const std::string_view> segments) {
  // A set walks tables only, as a removal does, so the removal's walk finds what it would make.
  const Walked walked = walk(doc, segments.first(segments.size() - 1), Walk::Remove);
  if (walked.stopped != Walked::npos) {
    return walked.missing ? std::optional<Error>(missing(segments[walked.stopped])) : std::nullopt;
  }
  if (doc.find(walked.table, segments.back()) == document::kNone) {
    return missing(segments.back());
  }
  return std::nullopt;
}

}  // namespace corvel::config_file
