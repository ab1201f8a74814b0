// The file's own layout: what an edit makes, laid out as the file lays out what it has.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "document/layout.h"

namespace corvel::document {

/// The layout of the TOML key language: new keys where the order of their table puts them,
/// tables made only to hold others without headers, a table of one value a dotted key of the
/// table around it, and a table that replaces one removed before in its place.
class FileLayout final : public Layout {
 public:
  void place_new_entry(Document& doc, std::uint32_t table, std::uint32_t entry,
                       Kind holds) override;
  TableKind new_table_kind(Document& doc, std::uint32_t parent, std::uint32_t entry,
                           TableRole role) override;
  void place_new_table(Document& doc, std::uint32_t parent, std::uint32_t entry,
                       std::uint32_t table, TableRole role, bool in_place) override;

 private:
  // The dotted-key tables made in place of values or to hold one value: for each, the table
  // and entry that hold it, so that it can get a header of its own once it holds more.
  std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> made_dotted_;
};

}  // namespace corvel::document
