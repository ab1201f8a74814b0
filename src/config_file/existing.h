// The check that a set under Options::existing makes nothing: every segment of its key path
// must name an entry that is already there.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "corvel/config_file.hpp"
#include "document/document.h"

namespace corvel::config_file {

/// Kind::Missing naming the first of `segments` (at least one) that names nothing in `doc`, as
/// a set walks them; std::nullopt when each names an entry, or when the walk stops at one that
/// is no table, which the set itself reports.
[[nodiscard]] std::optional<Error> first_missing(const document::Document& doc,
                                                 std::span<const std::string_view> segments);

}  // namespace corvel::config_file
