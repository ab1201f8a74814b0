#include "config_file/existing.h"

#include <string>
#include <variant>

#include "config_file/errors.h"
#include "config_file/walk.h"
#include "support/utf8.h"

namespace corvel::config_file {

Result<void, Error> all_exist(document::Document& doc, std::span<const Key::Segment> segments,
                              const Options& options) {
  // The path up to each key in turn, walked as an edit walks it before it makes anything.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto* key = std::get_if<std::string>(&segments[i]);
    if (key == nullptr) {
      continue;
    }
    // A key that is not UTF-8 names nothing, and the edit says why.
    if (!support::is_valid_utf8(*key)) {
      return {};
    }
    bool absent = false;
    (void)walk(doc, segments.first(i + 1), Reach::Remove, options, &absent);
    if (absent) {
      return Result<void, Error>::failure(missing(*key));
    }
  }
  return {};
}

}  // namespace corvel::config_file
