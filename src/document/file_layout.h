// The file's own layout: what an edit makes, laid out as the file lays out what it has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/conventions.h"
#include "document/layout.h"

namespace corvel::document {

/// The layout of the TOML key language, built on the conventions read from the document
/// (conventions.h); where the document has no example, the plain layout's.
class FileLayout final : public Layout {
 public:
  void attach(Document& doc) override;
  void spelled_as(EntryId entry, std::string_view spelled) override;
  void place_new_entry(Document& doc, TableId table, EntryId entry, Kind holds) override;
  void removed_from(Document& doc, TableId table) override;
  bool grows(Document& doc, TableId table, std::uint32_t entries) override;
  void removing_section(Document& doc, TableId table, EntryId entry) override;
  TableKind new_table_kind(Document& doc, TableId parent, EntryId entry, TableRole role) override;
  void place_new_table(Document& doc, TableId parent, EntryId entry, TableId table, TableRole role,
                       bool in_place) override;
  EntryId value_to_put(Document& doc, TableId table, EntryId entry, EntryId from) override;
  Text left_on_removal(Document& doc, TableId table, EntryId entry) override;
  void opened_inline(TableId inline_table, TableId table, ListId list) override;
  void style_new_inline_entry(Document& doc, TableId table, EntryId entry) override;
  void place_new_member(Document& doc, TableListId list, std::uint32_t i, TableId made) override;
  void opened_array(ListId list, TableId table, EntryId entry) override;
  void inserted_element(Document& doc, ListId list, std::uint32_t i) override;
  void replaced_element(Document& doc, ListId list, std::uint32_t i, const Element& old) override;

  Conventions& conventions() { return conventions_; }

  void remove_element(Document& doc, ListId list, std::uint32_t i) override;

 private:
  // How the new key of entry `entry` in table `table` is spelled: as the key text spelled it
  // where that was a choice, else as most keys of the table are; the key of a table with a
  // header (`header`) is quoted where bare would do only where its siblings are.
  std::string spelling(const Document& doc, TableId table, EntryId entry, bool header = false);
  // Gives the new line `entry` of table `table` the place and key texts of a line of the same
  // key that an edit removed; false where there is none.
  bool restore_line(Document& doc, TableId table, EntryId entry);
  // Moves the new line `entry` of table `table` to its place among the table's lines.
  void place_line(Document& doc, TableId table, EntryId entry);
  // Gives the new line `entry` of table `table` the texts of a line of that table.
  void style_line(Document& doc, TableId table, EntryId entry);
  // True when the new last line `entry` of table `table` begins a group of lines of its own, a
  // blank line above it, as the line before it does; takes one of several blank lines after
  // the table for it.
  bool sets_apart(Document& doc, TableId table, EntryId entry);
  // Spells the key of the table that the new entry `entry` holds.
  void style_table_key(Document& doc, TableId table, EntryId entry);
  // Lays the new array `source` (the value of entry `entry` of table `table`, after the
  // blanks `leading`) out over lines, where the file would write it so.
  void relay_array(Document& doc, TableId table, EntryId entry, std::string_view leading,
                   std::string& source);
  // Drops the header of table `table`, one the edits left without values and with sub-tables
  // under headers of their own, where nothing but blank lines stands with it: as a table that
  // holds only tables, it needs none.
  void drop_empty_header(Document& doc, TableId table);
  // How the sub-tables of table `table` are written (that of entry `except` left out): as
  // its own are, else as those of the nearest table around it that has some, else the file's.
  SubTableForm sub_table_form(Document& doc, TableId table, EntryId except);
  // The number of keys of the header of table `table`: 0 for the root.
  std::uint32_t depth_of(const Document& doc, TableId table);

  Conventions conventions_;
  std::unordered_map<EntryId, std::string> spellings_;
  // Places the new table `table` (entry `entry` of table `parent`) and the tables made on the
  // way to it after a table of its key beside the tables without headers above it; false
  // where there is none.
  bool beside_namesake(Document& doc, TableId parent, TableId table, EntryId entry);
  std::unordered_set<EntryId> taken_;                 // removed lines whose place a new one took
  std::unordered_map<EntryId, EntryId> restored_;     // new lines, and what they restore
  std::unordered_map<EntryId, EntryId> in_place_of_;  // new lines, and the removed line they took
  std::unordered_set<TableId> made_;                  // the tables with headers that the edits made
  std::unordered_set<TableId> by_default_;            // those placed after their last sibling
  std::unordered_set<TableId> emptied_;               // tables the edits left without values
  std::unordered_map<TableId, std::uint32_t> depths_;
  std::unordered_map<TableId, TableId> parents_;  // the table that holds each
  // The keys of the inline tables beside inline table `table` (the values of the same table's
  // entries, or the elements of the same array), each in its order.
  std::vector<std::vector<std::string>> sibling_keys(const Document& doc, TableId table);

  // The layout of the arrays over several lines of table `table`, else of the file.
  ArrayLayout lines_layout(const Document& doc, TableId table);

  // For each list, the last element an edit removed from it, and its index: an element put
  // in its place next takes its comment lines, and in a list it emptied, its comma.
  std::unordered_map<ListId, std::pair<std::uint32_t, Element>> removed_elements_;
  // For each array of a table's entry opened for edits, the table and the entry.
  std::unordered_map<ListId, std::pair<TableId, EntryId>> array_entries_;
  // For each inline table opened for edits, the table or (`second`) the list that holds it.
  std::unordered_map<TableId, std::pair<TableId, ListId>> inline_containers_;
  // The dotted-key tables made in place of values: for each, the table and entry that hold it,
  // so that it can get a header of its own once it holds more than one value.
  std::unordered_map<TableId, std::pair<TableId, EntryId>> made_dotted_;
};

}  // namespace corvel::document
