// The key path rule, and the walk along a key path through a config document's tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "corvel/config_file.hpp"
#include "document/document.h"

namespace corvel::config_file {

/// The segments of `key`, in order: the pieces between full stops, empty ones dropped, nothing
/// trimmed and no quote special. Empty when `key` is empty or only full stops.
std::vector<std::string_view> split_key_path(std::string_view key);

/// The segments of `key` as views of its own texts, for the walk.
std::vector<std::string_view> segment_views(const Key& key);

/// What a walk may pass through, and what it does where a segment names nothing.
enum class Walk {
  Read,    // tables of every kind and inline tables; stops at a missing segment
  Remove,  // tables only; stops at a missing segment
  Make,    // tables only; makes the missing tables
};

/// Where a walk ended: the table reached, or the segment that stopped it.
struct Walked {
  std::uint32_t table;  // the table the segments lead to, when `stopped` is `npos`
  std::size_t stopped;  // the index of the segment that names nothing there or no table
  bool missing;         // whether that segment names nothing
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

/// Follows `segments` from the root table of `doc` and gives the table they name; each must
/// name an entry holding a table (or, for Walk::Read, an inline table). Walk::Make makes the
/// missing tables, so it stops only at a segment that names something else.
Walked walk(const document::Document& doc, std::span<const std::string_view> segments, Walk how);
Walked walk(document::Document& doc, std::span<const std::string_view> segments, Walk how);

}  // namespace corvel::config_file
