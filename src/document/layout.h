// Every layout decision of an edit, in one place: where a new entry, table, member, element or
// inline entry goes and what texts it gets, what a removal takes with it, and what a
// replacement keeps.
//
// The model's edit functions (document.h) do what an edit asks for and consult the document's
// layout wherever a choice of place or text comes up; the writer writes what they stored. Two
// policies share this interface:
//
//   - the fixed plain layout (Layout itself): new entries last in their table with the default
//     blanks, tables made with headers of their own after the last table before them, a
//     removal taking the comment lines above a line, a replacement bringing the new value's
//     own texts;
//   - the file's own (FileLayout, file_layout.h), which follows the conventions read from the
//     document (conventions.h) where it has examples, and the plain layout's rules where it
//     has none.
//
// A new rule goes into the policy it belongs to, stated about TOML layout in general: as a
// method of Layout when both policies need the choice, overridden where the file's own makes
// it otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace corvel::document {

/// A table that the writer writes with a header, as its walk over the document meets it.
struct ListedTable {
  TableId table;
  EntryId entry;         // the entry that holds it, kNone for the root
  std::uint32_t parent;  // the index of the listed table that holds the entry
  std::uint32_t sort = 0;
  bool member = false;
};

/// Gives each listed table (in the order of the walk) its sort number: tables read from the
/// text twice the number of their header, tables the layout placed the place it stored (twice
/// the number of a header to stand among the tables of that number, once more to stand right
/// after them), and every other table the number of the table before it on the walk. The
/// writer writes the tables by sort number, those of one number in the order of the walk.
void give_sort_numbers(const Document& doc, std::vector<ListedTable>& listed);

/// The greatest place among table `table` and the tables beneath it (twice a header's number,
/// or the place the layout gave a table it made), or kNone where none has one.
std::uint32_t last_place_beneath(const Document& doc, TableId table);

/// The fixed plain layout, and the interface of every layout.
class Layout {
 public:
  Layout() = default;
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  virtual ~Layout();

  /// The layout now lays out what the edits make in `doc`. Here: with the line breaks and texts
  /// the writer writes by default.
  virtual void attach(Document& doc);
  /// The key text of an edit spelled the key of the new entry `entry` as `spelled` (quotes
  /// included). Here: the spelling is the program's own, and this is dropped.
  virtual void spelled_as(EntryId entry, std::string_view spelled);

  // Entries of tables written as lines (header, implied and dotted-key tables).

  /// Entry `entry`, appended to table `table` by get_for_writing, is about to hold a piece of
  /// kind `holds` for the first time: moves it to its place and gives it its key texts. Here:
  /// last, with the texts of a key the program made.
  virtual void place_new_entry(Document& doc, TableId table, EntryId entry, Kind holds);
  /// The entry whose value (with its texts) entry `entry` of table `parent` (which has lines)
  /// takes when an edit puts the value of entry `from` there: `from`, or one made from it with
  /// the texts the line needs. Here: `from`, whose value brings its own texts.
  virtual EntryId value_to_put(Document& doc, TableId table, EntryId entry, EntryId from);
  /// What entry `entry` of table `parent` (which has lines), a line about to be removed, leaves
  /// of its leading text where it stood: absent where it takes all of it with it. Here: it
  /// takes the comment and blank lines above it.
  virtual Text left_on_removal(Document& doc, TableId table, EntryId entry);
  /// An edit has just removed an entry of table `table` (which has lines). Here: the table
  /// stays as it is, its header with it.
  virtual void removed_from(Document& doc, TableId table);
  /// True when table `table`, holding `entries` entries, gets a header of its own with one
  /// Entry `entry` of table `table`, which holds a table with a header read from the text, is
  /// about to be removed. Here: the header after it in the text keeps all of its leading text.
  virtual void removing_section(Document& doc, TableId table, EntryId entry);
  /// more. Here: never; a table keeps the form it was made with.
  virtual bool grows(Document& doc, TableId table, std::uint32_t entries);
  /// The kind of the table that an edit puts into entry `entry` of table `parent` (which has
  /// lines) for `role`. Here: a table with a header of its own.
  virtual TableKind new_table_kind(Document& doc, TableId parent, EntryId entry, TableRole role);
  /// Table `table` has just been put into entry `entry` of table `parent` (`in_place` of the
  /// plain value the entry held): gives it its place. Here: none, so that it follows the table
  /// before it.
  virtual void place_new_table(Document& doc, TableId parent, EntryId entry, TableId table,
                               TableRole role, bool in_place);

  // Inline tables.

  /// The inline table `inline_table` has been opened for edits: it is the value of an entry of
  /// table `table`, or (where `table` is kNone) an element of list `list`. Here: nothing to
  /// note.
  virtual void opened_inline(TableId inline_table, TableId table, ListId list);

  /// Gives the new entry `entry` of the open inline table `table` its texts: spelled as the
  /// entry before it is, last, on a line of its own where that one is.
  virtual void style_new_inline_entry(Document& doc, TableId table, EntryId entry);
  /// Before entry `entry` of the open inline table `table` goes: hands its separator and the
  /// comment after the entry before it to the entry after it (or the closing text).
  virtual void remove_inline_entry(Document& doc, TableId table, EntryId entry);
  /// The texts of an inline table put into entry `entry`: "{}" after the blanks that the entry
  /// puts after "=", with the closing text " ".
  virtual void style_new_inline_table(Document& doc, EntryId entry, TableId table);

  // Arrays.

  /// Gives element `made` (made from a new value, not in the list yet) the texts of element
  /// `i` of the open list `list` (at most its count), laid out as its neighbours are, and
  /// changes the texts of its neighbours as its coming needs.
  virtual void lay_out_new_element(Document& doc, ListId list, std::uint32_t i, Element& made);
  /// The array whose element list is `list` has been opened for edits: it is the value of
  /// entry `entry` of table `table`. Here: nothing to note.
  virtual void opened_array(ListId list, TableId table, EntryId entry);
  /// Element `i` of the open list `list` has just come. Here: nothing more to lay out.
  virtual void inserted_element(Document& doc, ListId list, std::uint32_t i);
  /// Element `i` of the open list `list` has just taken a new value in place of `old`: gives
  /// it the texts it keeps. Here: its own, as they were.
  virtual void replaced_element(Document& doc, ListId list, std::uint32_t i, const Element& old);
  /// Before element `i` of the open list `list` goes: hands its separator and leading text to
  /// what stays, as they are needed.
  virtual void remove_element(Document& doc, ListId list, std::uint32_t i);
  /// After element `i` of list `list` came or went: makes what follows a comment begin a line.
  virtual void end_comments_with_line_breaks(Document& doc, ListId list, std::uint32_t i);

  // Arrays of tables.

  /// Gives member `made`, just made as member `i` of the array of tables `list`, the blank
  /// lines in front of its header and its place among the tables written, and the member after
  /// it the blank lines it needs now.
  virtual void place_new_member(Document& doc, TableListId list, std::uint32_t i, TableId made);

 protected:
  // Gives entry `entry` of an inline table the texts of a line of the table: `lead`, the key
  // `spelled`, `key_trailing`, "=" and `value_leading`, in one text, so that the scans of the
  // key's decoration stop where they would on such a line. Until a value is put, the value
  // text is `value_leading`, the blanks it will take after "=".
  static void give_entry_texts(Document& doc, EntryId entry, std::string_view lead,
                               std::string_view spelled, std::string_view key_trailing,
                               std::string_view value_leading);
  // Gives the new entry `entry` of the open inline table `table` the texts of its last entry,
  // spelled `spelled`; in a table without entries, with `braces` inside the braces.
  void style_last_inline_entry(Document& doc, TableId table, EntryId entry,
                               std::string_view spelled, std::string_view braces);
  // The indentation that an element put on a line of its own takes in list `list`.
  std::string indentation(const Document& doc, ListId list) const;
};

/// The layout of `policy`, for one document.
std::unique_ptr<Layout> make_layout(LayoutPolicy policy);

}  // namespace corvel::document
