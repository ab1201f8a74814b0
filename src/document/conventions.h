// The layout conventions of a document, read from it like its data: how it indents, breaks
// arrays over lines, spaces "=" and commas, quotes keys, separates its sections, orders its
// keys and tables, writes its sub-tables and ends its lines.
//
// Each convention is the document's majority where it has examples (the nearest container
// first, then the whole file), and the tool's plain default where it has none. Nothing is
// read until an edit first asks: the file-wide conventions come from one pass over the
// document, kept; those of one table or array from that container alone, each time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/document.h"

namespace corvel::document {

/// How the elements of an array stand on their lines.
enum class ArrayForm : std::uint8_t {
  OneLine,       // [1, 2, 3]
  OneALine,      // each element on a line of its own
  SeveralALine,  // over several lines, some holding more than one element
};

/// How the arrays of a document, or one array, are laid out.
struct ArrayLayout {
  ArrayForm form = ArrayForm::OneLine;
  bool trailing_comma = false;    // over several lines: a comma after the last element
  std::string indent = "    ";    // of an element's line, beyond the line the array begins on
  std::string inside;             // on one line: the blanks just inside "[" and "]"
  std::string after_comma = " ";  // on one line: the blanks after a comma
};

/// The blanks of the lines and values of a document.
struct Spacing {
  std::string before_equals = " ";   // between a key and "=" on a line
  std::string after_equals = " ";    // between "=" and the value
  std::string inside_braces = " ";   // just inside "{" and "}" of an inline table with entries
  std::string before_comment = " ";  // between a value and the comment after it
};

/// How a document spells keys that the program makes.
struct KeyQuoting {
  bool always = false;  // quoted even where a bare key would do, as most keys are
  char quote = '"';     // the quote character of most quoted keys
};

/// How the sub-tables of a table are written.
enum class SubTableForm : std::uint8_t {
  Header,  // [parent.key], or implied by the headers below it
  Dotted,  // key.sub = value, among the parent's lines
};

/// Where the "=" and the values of a table's lines stand when they are aligned, in characters
/// from the start of the line; kNone where they are not.
struct Alignment {
  std::uint32_t equals = kNone;
  std::uint32_t value = kNone;
};

/// Counts of the values a convention takes in a document: the majority wins, and of values
/// seen as often, the first seen.
template <typename T>
class Votes {
 public:
  void add(const T& value) {
    for (auto& [v, n] : counts_) {
      if (v == value) {
        ++n;
        return;
      }
    }
    counts_.emplace_back(value, 1);
  }
  bool empty() const { return counts_.empty(); }
  std::size_t count(const T& value) const {
    for (const auto& [v, n] : counts_) {
      if (v == value) {
        return n;
      }
    }
    return 0;
  }
  /// The value with the most votes, or `otherwise` when there are none.
  T winner(const T& otherwise) const {
    const std::pair<T, std::size_t>* best = nullptr;
    for (const auto& c : counts_) {
      if (best == nullptr || c.second > best->second) {
        best = &c;
      }
    }
    return best == nullptr ? otherwise : best->first;
  }

 private:
  std::vector<std::pair<T, std::size_t>> counts_;
};

/// True for an entry read from the document's text, false for one an edit made: conventions
/// are read from the former alone.
inline bool read_from_text(const Document& doc, const Entry& entry) {
  return entry.key_form != KeyForm::Made && entry.key_begin < doc.input().size();
}

/// Calls `f(entry_id)` for each live entry of table `table` read from the text, in order.
template <typename F>
void for_each_read_entry(const Document& doc, TableId table, F&& f) {
  doc.for_each_entry(table, [&](EntryId id) {
    if (read_from_text(doc, doc.entry(id))) {
      f(id);
    }
  });
}

/// The conventions of one document, read when first asked for.
class Conventions {
 public:
  // Of the whole file.

  /// The line break of most lines: "\n", or "\r\n".
  std::string_view line_break(const Document& doc);
  /// The blanks most lines and values have.
  const Spacing& spacing(const Document& doc);
  /// The layout of most arrays over several lines, and the blanks of most on one line.
  const ArrayLayout& arrays(const Document& doc);
  /// The layout of most arrays of the file: over several lines or on one.
  ArrayForm array_form(const Document& doc);
  /// The longest line that the file writes a whole array on, 80 columns at least; 0 where
  /// the file writes no array over several lines, and so breaks none.
  std::size_t longest_one_line_array(const Document& doc);
  /// The blank lines in front of most headers of `depth` keys, else of most headers, else 1.
  std::uint8_t blank_lines_before_header(const Document& doc, std::uint32_t depth);
  /// The blank lines between most members of arrays of tables, else in front of most headers.
  std::uint8_t blank_lines_between_members(const Document& doc);
  /// The indentation of most lines of tables whose headers have `depth` keys, else "".
  std::string entry_indent(const Document& doc, std::uint32_t depth);
  /// How most keys of the file are quoted.
  KeyQuoting quoting(const Document& doc);
  /// How most sub-tables of tables other than the root are written.
  SubTableForm sub_tables(const Document& doc);

  // Of one container, then the file.

  /// How the keys of table `table` are quoted, or those of the file where it has none.
  KeyQuoting quoting(const Document& doc, TableId table);
  /// True when `keys` stand in order, as the lines of a sorted table do: three at least, a few
  /// out of order allowed.
  static bool sorted_enough(const std::vector<std::string>& keys);
  /// True when the key/value lines of table `table` stand in the order of their keys.
  static bool keys_sorted(const Document& doc, TableId table);
  /// True when the sub-tables of table `table` written with headers stand in the order of their
  /// keys: three at least.
  static bool tables_sorted(const Document& doc, TableId table);
  /// How table `table` writes its sub-tables (those the edits made among them, that of entry
  /// `except` left out); std::nullopt where it has none.
  static std::optional<SubTableForm> sub_tables(const Document& doc, TableId table,
                                                EntryId except = kNone);
  /// Where the lines of table `table` align their "=" and values.
  static Alignment alignment(const Document& doc, TableId table);
  /// The layout of the array whose source is `source`, written on a line indented by
  /// `base`; std::nullopt for an array without elements, or of one element on one line, which
  /// tell no layout.
  static std::optional<ArrayLayout> layout_of(std::string_view source, std::string_view base);

 private:
  // Reads the file-wide conventions, once.
  void survey(const Document& doc);

  bool surveyed_ = false;
  bool line_break_read_ = false;
  std::string line_break_ = "\n";
  Spacing spacing_;
  ArrayLayout arrays_;
  ArrayForm array_form_ = ArrayForm::OneLine;
  std::size_t longest_one_line_array_ = 0;
  std::map<std::uint32_t, std::uint8_t> blank_lines_by_depth_;
  std::uint8_t blank_lines_ = 1;
  std::uint8_t blank_lines_between_members_ = 1;
  std::map<std::uint32_t, std::string> indent_by_depth_;
  KeyQuoting quoting_;
  SubTableForm sub_tables_ = SubTableForm::Header;
};

/// The width of `text` in characters: its bytes less the continuation bytes of UTF-8.
std::uint32_t text_width(std::string_view text);

}  // namespace corvel::document
