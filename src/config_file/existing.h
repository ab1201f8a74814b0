// The check that an edit under Options::existing makes nothing: every key of its key path must
// name an entry that is already there.
#pragma once

#include <span>

#include "corvel/config_file.hpp"
#include "document/document.h"

namespace corvel::config_file {

/// Fails with Kind::Missing naming the first key of `segments` that names nothing where the
/// edit's walk reaches it in `doc`. Succeeds when every key names an entry, and where the walk
/// stops at something that is no table, an index past the end or a selector that matches
/// nothing, which the edit itself reports. The walk opens what it passes through, as the
/// edit's does.
[[nodiscard]] Result<void, Error> all_exist(document::Document& doc,
                                            std::span<const Key::Segment> segments,
                                            const Options& options);

}  // namespace corvel::config_file
