// The patch of a text read for the edits' key paths alone, whatever its size, and of a text read
// whole, which the first must match.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "corvel/config_file.hpp"

namespace corvel::config_file {

/// patch_toml with every section of `text` filed, as parse files them: the same text, or the
/// same failure, as patch_toml gives.
Result<std::string, Error> patch_toml_read_whole(std::string_view text,
                                                 std::span<const KeyedPatch> patches,
                                                 const Options& options);

/// patch_toml with `text` read for the patches' key paths (see document::parse_for_edits), as
/// patch_toml reads a large text.
Result<std::string, Error> patch_toml_read_for_edits(std::string_view text,
                                                     std::span<const KeyedPatch> patches,
                                                     const Options& options);

}  // namespace corvel::config_file
