// The config document: a parsed TOML file that keeps every piece of its own text.
//
// Every key, value and table header keeps the exact text that spelled it and the blanks, line
// breaks and comments around it, so that writing the document back gives the file again. The
// model is compact, since the memory a run touches is most of its time: texts are 32-bit
// offsets into the document's text space (the input text, which the document does not own or
// copy, followed by the document's own bytes), and entries, tables and lists live in flat
// arrays addressed by 32-bit ids. An entry keeps the few offsets that cannot be found again
// cheaply; the rest of its decoration (where its key ends, the blanks around "=", where its
// value's source ends) is found again by scanning those few bytes when it is written or edited.
//
// A worked example. The text (offsets on the left)
//
//    0  # web
//    6  [server]       # main
//   28  host = "a"  # name
//   47  port.http = 80
//
// parses into a root table whose only entry is `server`, and:
//
//   entry server  in the root  key_begin 7, lead_begin 7, no value text   holds table T1
//   table T1      a header table, position 1, header line [0, 27): its leading text "# web\n"
//                 [0, 6), "[server]", and its trailing text "       # main" [14, 27)
//   entry host    in T1        key_begin 28, lead_begin 28, value text [34, 46)   a string
//   entry port    in T1        key_begin 47, no lead, no value text   holds dotted-key table T2
//   entry http    in T2        key_begin 52, lead_begin 47, value text [58, 61)   an integer
//
// `lead_begin` is where the leaf leading text begins: for `host`, the text in front of the line's
// key path (a comment above a key/value line belongs to its key; "# web" stands above a header
// and so belongs to the header's table). For `server`, filed from a header, it is just inside
// the brackets. The key path of `http`'s line begins at the first key after `lead_begin` and
// holds two keys, "port" and "http"; `http`'s leaf trailing text is the blanks after it up to the
// "=", " ". The value text [58, 61) is the value's leading text " " (the blanks after "="), its
// source "80" and its trailing text "" (the blanks and comment up to the line break). Line
// breaks belong to nobody: the writer ends each key/value and header line with LF. What
// follows the last line is the document trailing text, here "" from offset 62.
//
// An entry of an inline table keeps the same offsets: `lead_begin` is where its own leading
// text begins, after the "{" or comma in front of it, and its value text runs up to the comma
// after it (for the last entry, to the end of its source). In TOML 1.1 both texts may hold line
// breaks and comments, and the text in front of a key is shared by the rule below: in
// `t = {\n  a = 1, # one\n  b = 2,\n}`, `a`'s leaf leading text is "\n  ", " # one" is what
// follows `a`'s comma (Document::inline_after), `b`'s leaf leading text is "\n  ", and the
// table's closing text after the trailing comma is "\n". The comment after "{" is the table's
// (Document::inline_opening).
//
// Containers. The texts between the pieces of an array or an inline table are shared out by
// one rule (split_at_line_break): of a text between two pieces, what stands before its first
// line break belongs to the piece in front (the comment after a comma is the element's before
// the comma, the comment after "[" the array's), the rest to what follows (the comment lines
// above an element are its own, the line break before "]" is the array's). A text without a
// line break belongs to what follows. An array keeps its elements once a lookup or an edit
// goes inside it; until then it is only its source text. In
//
//    0  a = [ # list
//   13    1, # one
//   24    # two next
//   37    2,
//   42  ]
//   44  t = { x = 1, y = 2 }
//
// the array's elements, once kept, are
//
//   opening     " # list" [5, 12)
//   element 1   lead "\n  " [12, 15), source "1", a comma, after " # one" [17, 23)
//   element 2   lead "\n  # two next\n  " [23, 39), source "2", a comma, after "" [41, 41)
//   closing     "\n" [41, 42)
//
// so that removing element 2 takes its comment line with it, and an element appended after it
// goes on a line of its own with "  " in front, with a comma as the last element has one. The
// entries of the inline table keep their offsets as the entries of any table do: x's lead is
// 49 (after "{"), its value text [53, 55) runs to the comma; y's lead is 56, its value text
// [60, 62) ends with its source, as the value text of a last entry does; the table keeps its
// closing text " " [62, 63), the blank before "}". Where the writer regroups the entries, a
// closing text without a line break that follows the last entry (no comma between them) goes
// with that entry, after its value (kClosingWithLast). A new entry of an inline table is spelled as
// the one before it is (`c = 3` here); on a line of its own where that one is.
//
// Changes go through the functions below, which keep what the writer and the lookups rely on
// (the order of tables, the indexes of large tables); nothing is left for a caller to remember.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvel/toml_version.hpp"
#include "support/memory.h"

namespace corvel::document {

using support::PodVector;

/// What stands for "none" or "absent": an absent offset is 0xFFFFFFFF, and each kind of id
/// takes it as its own "none".
struct None {
  constexpr operator std::uint32_t() const { return 0xFFFFFFFF; }
};
inline constexpr None kNone{};

/// The id of one kind of part in the document's flat arrays. Ids of different kinds are
/// different types, so that the compiler refuses a table for an entry; an id is made from a
/// number only explicitly, and kNone makes the none of every kind.
template <typename Tag>
class Id {
 public:
  constexpr Id() = default;
  constexpr Id(None) {}
  constexpr explicit Id(std::uint32_t value) : value_(value) {}

  /// The number behind the id, an index into its kind's array.
  constexpr std::uint32_t value() const { return value_; }
  friend constexpr bool operator==(const Id&, const Id&) = default;

 private:
  std::uint32_t value_ = 0xFFFFFFFF;
};

}  // namespace corvel::document

/// Ids key hash maps as their numbers do.
template <typename Tag>
struct std::hash<corvel::document::Id<Tag>> {
  std::size_t operator()(corvel::document::Id<Tag> id) const noexcept {
    return std::hash<std::uint32_t>()(id.value());
  }
};

namespace corvel::document {

/// A table: the root, a table with a header, an implied, dotted-key or inline table.
using TableId = Id<struct TableTag>;
/// An entry of a table.
using EntryId = Id<struct EntryTag>;
/// The element list of an array whose elements are kept.
using ListId = Id<struct ListTag>;
/// One element of an array.
using ElementId = Id<struct ElementTag>;
/// An array of tables: the list of its members.
using TableListId = Id<struct TableListTag>;

/// What an entry or an element holds beyond its text, by its kind: a table (Table and
/// InlineTable), an array of tables, or the element list of an array (kNone for an array
/// written as its source).
class Ref {
 public:
  constexpr Ref() = default;
  constexpr Ref(None) {}
  constexpr Ref(TableId table) : value_(table.value()) {}
  constexpr Ref(TableListId list) : value_(list.value()) {}
  constexpr Ref(ListId list) : value_(list.value()) {}
  /// The ref whose number is `value`, for an index that packs refs.
  constexpr explicit Ref(std::uint32_t value) : value_(value) {}

  /// The number behind the ref, for an index that packs refs.
  constexpr std::uint32_t value() const { return value_; }

  constexpr TableId table() const { return TableId(value_); }
  constexpr TableListId table_list() const { return TableListId(value_); }
  constexpr ListId list() const { return ListId(value_); }
  friend constexpr bool operator==(const Ref&, const Ref&) = default;

 private:
  std::uint32_t value_ = 0xFFFFFFFF;
};

/// A flat array of parts addressed by ids of kind `I`.
template <typename T, typename I>
class IdVector {
 public:
  T& operator[](I id) { return items_[id.value()]; }
  const T* begin() const { return items_.begin(); }
  const T* end() const { return items_.end(); }
  const T& operator[](I id) const { return items_[id.value()]; }
  std::size_t size() const { return items_.size(); }
  /// The id that the next part appended gets.
  I next_id() const { return I(static_cast<std::uint32_t>(items_.size())); }
  /// Appends `item` and gives its id.
  I push_back(const T& item) { return I(static_cast<std::uint32_t>(items_.push_back(item))); }
  void reserve(std::size_t capacity) { items_.reserve(capacity); }
  /// Drops the parts from the `size`th on.
  void truncate(std::size_t size) { items_.truncate(size); }

 private:
  PodVector<T> items_;
};

/// A piece of text: the bytes [begin, end) of the document's text space, or absent. A present
/// text may be empty. Absent means "write the default for this place".
struct Text {
  std::uint32_t begin = kNone;
  std::uint32_t end = kNone;

  bool present() const { return begin != kNone; }
  std::uint32_t size() const { return end - begin; }
};

/// What an entry or an array element holds.
enum class Kind : std::uint8_t {
  String,
  Integer,
  Float,
  Boolean,
  DateTime,
  Array,
  InlineTable,
  Table,
  ArrayOfTables,
};

/// True for the kinds that have a source text of their own and no structure.
inline bool is_scalar(Kind kind) {
  return kind <= Kind::DateTime;
}
/// True for the kinds written after "=": scalars, arrays and inline tables.
inline bool is_value(Kind kind) {
  return kind <= Kind::InlineTable;
}

/// Whether an entry is there. Removed and empty entries stay in their table's list as
/// tombstones, so that no id moves; lookups and the writer pass them by.
enum class EntryState : std::uint8_t {
  Live,
  Empty,    // made for writing and not filled yet
  Removed,  // removed from its table
};

/// How an entry's key is spelled, which tells where its decoded text is.
enum class KeyForm : std::uint8_t {
  Bare,     // the decoded text is the source
  Basic,    // a basic string without escapes: the source less its quotes
  Literal,  // a literal string: the source less its quotes
  Escaped,  // a basic string with escapes: decoded from the source when needed
  Made,     // made by the program: no source; `key_begin` is where its decoded text is
};

/// Entry and element flags.
inline constexpr std::uint8_t kVerbatim = 1;  // an array or inline table written as its source
inline constexpr std::uint8_t kReplaced = 2;  // the value text was given by an edit: it does not
                                              // follow the key
inline constexpr std::uint8_t kComma = 4;     // an element followed by a comma
// A removed line whose removal left some of its leading text (comment and blank lines) where it
// stood, for the writer to write there (Document::left_text).
inline constexpr std::uint8_t kLeftText = 8;

/// One entry of a table: a key and what it holds. The entries of a table form a list in order.
struct Entry {
  std::uint32_t hash;  // of the decoded key, as hash_key gives it
  // Where the key's source begins. For a key the program made: where its record begins in
  // the document's own bytes (its length as 4 bytes, then its decoded text).
  std::uint32_t key_begin;
  // Where the leaf leading text begins; kNone when the key has no leaf decoration (a key that
  // was not the last of its key path, or one the program made).
  std::uint32_t lead_begin;
  // The value text, [value_begin, value_end): the value's leading text (from just after "="),
  // its source and its trailing text. kNone for tables and arrays of tables, which have no
  // value text.
  std::uint32_t value_begin;
  std::uint32_t value_end;
  EntryId next;  // the next entry of the same table, or kNone
  // Table and InlineTable: the table. ArrayOfTables: its list of tables. Array: its element
  // list, or kNone for an array written as its source.
  Ref ref;
  EntryState state;
  Kind kind;
  KeyForm key_form;
  std::uint8_t flags;
};
static_assert(sizeof(Entry) == 32);

/// One element of an array whose elements are kept (see ElementList). Its texts, in the order
/// they are written: `lead`, `source`, `before_comma`, the comma when kComma is set, `after`.
struct Element {
  // What stands in front of the value: from the end of what came before it (the "[" or the
  // comment after it, or the element before with its comma and comment) to the value. The
  // comment lines above an element are its own.
  Text lead;
  Text source;
  Text before_comma;  // between the source and the comma (or the end of the source)
  // After the comma (or the source of a last element without one): the blanks and comment up
  // to the end of the line, when the line holds a comment; empty otherwise.
  Text after;
  Ref ref;  // as Entry::ref
  Kind kind;
  std::uint8_t flags;
};

/// The elements of an array, kept once a lookup or an edit goes inside it: until then an array
/// is only its source text. `opening` and `closing` belong to the array itself.
struct ElementList {
  // While `order` is kNone: the elements are [first, first + count) of the document's
  // elements, in order. Once an edit inserts or removes one, `order` names the list of their
  // ids in the document's orders.
  ElementId first = ElementId(0);
  std::uint32_t count = 0;
  std::uint32_t order = kNone;
  Text opening;  // after "[": the blanks and comment up to the end of its line, when it has one
  Text closing;  // after the last element's texts, up to "]"; all that "[]" holds when empty
  // Just past the "]" in the text the array was read from, so that the end of its source is
  // known without a scan.
  std::uint32_t source_end = kNone;
  bool open = false;  // opened for edits (see Document::open_array_of)
};

enum class TableKind : std::uint8_t {
  Header,   // has a header line of its own (or is the root, or was made by the program)
  Implied,  // exists only because a longer header names it
  Dotted,   // made by a dotted key
  Inline,   // an inline table value
};

/// Table flags.
inline constexpr std::uint8_t kTrailingComma = 1;  // an inline table with a comma after its last
                                                   // entry (TOML 1.1)
inline constexpr std::uint8_t kOpen = 2;           // an inline table opened for edits
inline constexpr std::uint8_t kInValue = 4;        // a dotted-key table inside an inline table
inline constexpr std::uint8_t kMadeDotted = 8;     // a dotted-key table the program made
// A table with a header (or the root) whose lines an edit changed: written line by line, while
// the text of a table no edit changed is copied as it stands.
inline constexpr std::uint8_t kEdited = 16;
// A table whose lines the writer writes otherwise than they were read, even unedited: the lines
// of one dotted key brought together, or a value whose text is written anew.
inline constexpr std::uint8_t kRegrouped = 32;
// An inline table whose closing text stands on the line of its last entry read, after no comma:
// where the entries are written in another order, it goes with that entry, after its value.
// An edit that adds an entry or takes the last one away ends that.
inline constexpr std::uint8_t kClosingWithLast = 64;

struct Table {
  TableKind kind = TableKind::Header;
  bool member = false;  // a table of an array of tables
  std::uint8_t flags = 0;
  // For a member the program made: the blank lines in front of its header.
  std::uint8_t blank_lines = 1;
  std::uint32_t position = kNone;  // the number of its header in the text, from 1
  EntryId first = kNone;           // entry list
  EntryId last = kNone;
  std::uint32_t count = 0;      // live and empty entries in the list
  std::uint32_t index = kNone;  // its hash index, for larger tables
  // A bit for each key filed here, at its hash modulo 32: a lookup of a key whose bit is not
  // set needs no walk. Removals leave their bits, which only cost a walk.
  std::uint32_t key_bits = 0;
  TableId next_member = kNone;  // the next table of the same array of tables
  // The header line read from the text, for a table with one: from where its leading text
  // begins (the blank lines, comments and indentation before "[") to where its trailing text
  // ends (before the line break). An inline table's closing text: what stands after the text
  // of its last entry (and the comma after it, with kTrailingComma) up to "}"; all that "{}"
  // holds when it has no entries. No table has both, so they share their room, which keeps
  // the many tables of a large file small.
  Text line_or_closing;

  // A table that the program made has no header line: the room holds the place that the layout
  // gave it among the tables written (see give_sort_numbers in layout.h), or kNone.
  std::uint32_t place() const {
    return line_or_closing.begin == kNone ? line_or_closing.end : kNone;
  }
  void set_place(std::uint32_t at) {
    line_or_closing.begin = kNone;
    line_or_closing.end = at;
  }

  Text& header_line() { return line_or_closing; }
  const Text& header_line() const { return line_or_closing; }
  Text& closing() { return line_or_closing; }
  const Text& closing() const { return line_or_closing; }
};
static_assert(sizeof(Table) == 40);

/// The tables of an array of tables, linked through Table::next_member.
struct TableList {
  TableId first = kNone;
  TableId last = kNone;
  std::uint32_t count = 0;
  std::uint32_t order = kNone;  // the members' ids in the document's orders, once indexed
};

/// Ids in an order that edits change: chunks of a few hundred ids, so that an insert or a
/// removal anywhere moves a few hundred ids, not all of them, and a tree of the chunks' sizes
/// (a Fenwick tree) that finds position i in steps of the logarithm of the chunks' number.
class IdOrder {
 public:
  /// An order of `ids`, as given.
  explicit IdOrder(std::vector<std::uint32_t> ids);

  std::uint32_t size() const { return size_; }
  std::uint32_t at(std::uint32_t i) const;
  /// Makes `id` the one at position `i` (at most size()), moving the rest one on.
  void insert(std::uint32_t i, std::uint32_t id);
  /// Drops the id at position `i`.
  void erase(std::uint32_t i);
  /// Calls f(id) for each id in order.
  template <typename F>
  void for_each(F&& f) const {
    for (const std::vector<std::uint32_t>& chunk : chunks_) {
      for (std::uint32_t id : chunk) {
        f(id);
      }
    }
  }

 private:
  static constexpr std::size_t kChunk = 256;
  // The chunk that holds position `i`, and where in it; for i == size(), the end of the last.
  std::pair<std::size_t, std::size_t> find(std::uint32_t i) const;
  // Makes the tree anew, after a chunk came or went: once in hundreds of edits.
  void count_chunks();
  // Adds `delta` to the size of chunk `c` in the tree.
  void resize_chunk(std::size_t c, int delta);

  std::vector<std::vector<std::uint32_t>> chunks_;
  // sums_[k] (from 1) is the number of ids in chunks (k - (k & -k), k], counted from 1.
  std::vector<std::uint32_t> sums_;
  std::uint32_t size_ = 0;
};

class KeyIndex;
class Layout;
class FileLayout;
struct Child;

/// Whose rules lay out what the edits make (see layout.h).
enum class LayoutPolicy : std::uint8_t {
  Plain,  // the tool's fixed plain layout
  File,   // the file's own conventions
};

class Document;

/// What the model asks of the parser that fills it, so that the model does not depend on its
/// parser: the parser hands these to each document it makes (Document::Builder::set_reader).
/// Each text is a copy of bytes of the document's text space at offset `base`, read as the
/// document's TOML version, and has parsed before.
struct Reader {
  /// Parses `text` as a document of its own whose pieces go into `doc`; gives its root table.
  TableId (*document)(Document& doc, std::string_view text, std::uint32_t base);
  /// Parses the array at the start of `text` and keeps its elements; gives the element list.
  ListId (*array)(Document& doc, std::string_view text, std::uint32_t base);
  /// Appends the decoded content of the string source `source` (quotes included) to `out`.
  void (*decode_string)(std::string_view source, std::string& out);
};

/// What a table that an edit makes is for.
enum class TableRole : std::uint8_t {
  Way,     // on the way to a key further down: it holds only what is made below it
  Holder,  // the table that holds the edit's value or array of tables
};

class Document {
 public:
  class Builder;

  /// A document over `input`, read as `version`; `input` must outlive it.
  explicit Document(std::string_view input, TomlVersion version = TomlVersion::v1_0);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  // The text space.

  /// The bytes of a present text. The view is good until the document's own bytes grow.
  std::string_view view(Text text) const {
    // An empty text at the very end of the input belongs to the input too.
    if (text.end <= input_.size()) {
      return input_.substr(text.begin, text.end - text.begin);
    }
    return {own_.data() + (text.begin - input_.size()), text.end - text.begin};
  }
  /// The byte at offset `at`, or -1 at the end of the input or of the own bytes.
  int byte_at(std::uint32_t at) const {
    if (at < input_.size()) {
      return static_cast<unsigned char>(input_[at]);
    }
    const std::size_t own = at - input_.size();
    return own < own_.size() ? static_cast<unsigned char>(own_[own]) : -1;
  }
  /// The text from offset `at` to the end of the buffer (input or own bytes) that holds it.
  std::string_view rest(std::uint32_t at) const {
    if (at < input_.size()) {
      return input_.substr(at);
    }
    return {own_.data() + (at - input_.size()), own_.size() - (at - input_.size())};
  }
  std::string_view input() const { return input_; }
  /// The TOML version the document and its literals are read as.
  TomlVersion version() const { return version_; }
  /// The offset in the text space where the next own bytes will go.
  std::uint32_t own_end() const { return static_cast<std::uint32_t>(input_.size() + own_.size()); }
  /// Copies `bytes` into the document's own bytes and gives their text.
  Text intern(std::string_view bytes);
  /// Makes room for `bytes` more own bytes, so that texts interned meanwhile do not move them.
  void reserve_own(std::size_t bytes) { own_.reserve(own_.size() + bytes); }

  // The parts.

  TableId root() const { return root_; }
  /// The document trailing text: what follows the last key/value or header line.
  Text trailing() const { return trailing_; }
  /// True when some text of the document holds a carriage return.
  bool has_cr() const { return has_cr_; }
  /// The line break that the writer ends lines with, "\n" or (where the layout keeps a file's
  /// CR LF) "\r\n"; with "\r\n" it keeps the carriage returns of every text too.
  std::string_view line_break() const { return crlf_ ? "\r\n" : "\n"; }
  /// What the removal of line `entry` (a removed entry flagged kLeftText) left where it stood.
  Text left_text(EntryId entry) const { return left_.at(entry); }
  /// What follows the comma after entry `entry` of an inline table (after its value, for the
  /// last entry without one) up to the end of its line, the comment there; empty where the
  /// entry's line goes on or holds nothing more.
  Text inline_after(EntryId entry) const {
    const auto found = inline_after_.find(entry);
    return found == inline_after_.end() ? Text{} : found->second;
  }
  /// What follows the "{" of inline table `table` up to the end of its line, where its first
  /// entry begins a line below; empty otherwise.
  Text inline_opening(TableId table) const {
    const auto found = inline_opening_.find(table);
    return found == inline_opening_.end() ? Text{} : found->second;
  }
  /// `text` with each of its line breaks written as line_break() writes one.
  std::string with_line_breaks(std::string_view text) const;
  const Entry& entry(EntryId id) const { return entries_[id]; }
  const Table& table(TableId id) const { return tables_[id]; }
  const TableList& table_list(TableListId id) const { return table_lists_[id]; }
  const ElementList& element_list(ListId id) const { return element_lists_[id]; }
  const Element& element(ElementId id) const { return elements_[id]; }
  /// The tables of the text's headers, in the order of their headers.
  const PodVector<TableId>& headers() const { return headers_; }
  /// True while the tables to write are the root and then headers(), in that order: no edit
  /// has added, dropped or moved a table, or given an implied table values.
  bool tables_as_parsed() const { return tables_as_parsed_; }
  /// True once an edit changed a dotted-key or inline table, whose table with a header the
  /// document does not record: no table's text is known to stand unchanged then.
  bool edited_off_headers() const { return edited_off_headers_; }
  /// True when a read for edits left sections or lines of the text out (see parse_for_edits).
  bool has_left_out() const { return !left_out_.empty() || lines_left_out_; }
  /// The sections that such a read left out after the section of the root (`position` 0) or of
  /// the table of header `position`, up to the next section filed; absent where none.
  Text left_out_after(std::uint32_t position) const {
    return position < left_out_.size() ? left_out_[position] : Text{};
  }

  // Lookups. A key text is compared with the decoded texts of the stored keys, byte for byte.

  /// The live entry filed under `key` in table `table`, or kNone. Changes nothing.
  EntryId find(TableId table, std::string_view key) const;
  /// The decoded text of an entry's key. `scratch` holds it when it must be decoded.
  std::string_view decoded_key(const Entry& entry, std::string& scratch) const;
  /// Calls `f(entry_id)` for each live entry of table `table`, in order.
  template <typename F>
  void for_each_entry(TableId table, F&& f) const {
    for (EntryId id = tables_[table].first; id != kNone; id = entries_[id].next) {
      if (entries_[id].state == EntryState::Live) {
        f(id);
      }
    }
  }

  // What edits removed. A removed entry stays in its table's list as a tombstone.

  /// The entry removed from table `table` that was filed under `key`, or kNone.
  EntryId removed_entry(TableId table, std::string_view key) const;
  /// The last entry of table `table` that held a table with a header of its own read from the
  /// text and that an edit removed, or kNone.
  EntryId last_removed_table(TableId table) const;

  // Edits of tables. Each keeps the document whole: the writer and lookups need nothing more.
  // In an inline table (opened with open_table_of or open_table_in) a new entry is spelled as
  // its neighbours are, and a removed one takes its separator with it.

  /// The entry filed under `key` in table `table`; when there is none, an empty entry is
  /// appended for it, with a key the program makes (decoded text only), which the layout may
  /// spell as `spelled` (quotes included) where that is given.
  EntryId get_for_writing(TableId table, std::string_view key, std::string_view spelled = {});
  /// Removes the entry filed under `key`, with its key and decoration, and whatever it holds;
  /// nothing when there is none.
  void remove(TableId table, std::string_view key);
  /// Removes entry `entry` of table `table`, as remove does.
  void remove_entry(TableId table, EntryId entry);
  /// Makes a table with no entries, position or decoration, and puts it into entry `entry` of
  /// table `parent`, in place of what it held, for `role`: an inline table when `parent` is
  /// one, else a table of the kind and at the place the layout gives it (a table with a header
  /// of its own, an implied table that gets one once it has values, or a dotted-key table whose
  /// values are written in the parent's lines as `key.sub = value`). Gives the new table.
  TableId put_new_table(TableId parent, EntryId entry, TableRole role = TableRole::Way);
  /// Puts into entry `entry` of table `parent`, in place of what it held, a copy of the value
  /// of entry `from` (of this document, with its value text): the entry keeps its key and leaf
  /// decoration, the value brings its own texts (in an inline table, without its comment). A
  /// new entry goes where the layout puts it.
  void put_value(TableId parent, EntryId entry, EntryId from);
  /// Puts into entry `entry` of table `parent`, in place of what it held, an array whose one
  /// element is the value of entry `from`.
  void put_new_array(TableId parent, EntryId entry, EntryId from);
  /// True when the layout gives table `table` a header of its own as it gets a new entry (a
  /// dotted key's table that an edit made in place of a value, about to hold a second one).
  bool gets_header_with_new_entry(TableId table);
  /// Makes table `table` hold, in place of its entries, the entries of the inline table that
  /// entry `from` holds, in their order, each written on a line of its own.
  void fill_from_inline(TableId table, EntryId from);
  /// Lays out what the edits make by the rules of `policy` (the plain layout until set).
  void set_layout(LayoutPolicy policy);
  /// Gives the large tables their hash index, for a caller about to look into many of them;
  /// lookups work without it, walking the tables' lists.
  void index_large_tables();

  // Containers inside values. An inline table or array is read through the functions below;
  // one whose elements or entries change must be opened first, which needs the container
  // around it open too (tables with headers, implied and dotted-key tables always are).

  /// The inline table that entry `entry` of table `table` holds, opened for edits.
  TableId open_table_of(TableId table, EntryId entry);
  /// The inline table that element `i` of the open element list `list` holds, opened.
  TableId open_table_in(ListId list, std::uint32_t i);
  /// The element list of the array that entry `entry` holds, made from its source when it has
  /// none yet; reading it changes nothing that is written.
  ListId array_of(EntryId entry);
  /// The element list of the array that element `i` of list `list` holds, made when needed.
  ListId array_in(ListId list, std::uint32_t i);
  /// array_in for the element with id `element`, as for_each_element gives it.
  ListId array_of_element(ElementId element);
  /// array_of for an entry of table `table`, opened for edits.
  ListId open_array_of(TableId table, EntryId entry);
  /// array_in for the open list `list`, opened for edits.
  ListId open_array_in(ListId list, std::uint32_t i);

  /// The number of elements of list `list`.
  std::uint32_t element_count(ListId list) const { return element_lists_[list].count; }
  /// The id of element `i` (from 0, below element_count) of list `list`.
  ElementId element_at(ListId list, std::uint32_t i) const;
  /// Calls `f(element_id)` for each element of list `list`, in order, in one pass. `f` may
  /// read arrays that the elements hold (which adds lists), but not edit this list.
  template <typename F>
  void for_each_element(ListId list, F&& f) const {
    const ElementList l = element_lists_[list];
    if (l.order == kNone) {
      for (std::uint32_t i = 0; i < l.count; ++i) {
        f(ElementId(l.first.value() + i));
      }
    } else {
      orders_[l.order].for_each([&](std::uint32_t id) { f(ElementId(id)); });
    }
  }
  /// Makes the value of entry `from` (as put_value takes it) element `i` (at most the count) of
  /// the open list `list`, laid out as its neighbours are: on a line of its own with their
  /// indentation in an array of one element a line, after their separator in one of one line.
  void insert_element(ListId list, std::uint32_t i, EntryId from);
  /// Puts the value of entry `from` into element `i` of the open list `list`, which keeps its
  /// place, comma and comments.
  void replace_element(ListId list, std::uint32_t i, EntryId from);
  /// Removes element `i` of the open list `list` with its separator, its comment and the
  /// comment lines above it.
  void remove_element(ListId list, std::uint32_t i);

  /// Calls `f(table_id)` for each member of the array of tables `list`, in order, along their
  /// links: in one pass, where a lookup of each by its index would walk an order.
  template <typename F>
  void for_each_member(TableListId list, F&& f) const {
    for (TableId m = table_lists_[list].first; m != kNone; m = tables_[m].next_member) {
      f(m);
    }
  }
  /// The number of tables of the array of tables `list`.
  std::uint32_t member_count(TableListId list) const { return table_lists_[list].count; }
  /// The table of member `i` (from 0, below member_count) of the array of tables `list`.
  TableId member_at(TableListId list, std::uint32_t i);
  /// Makes an empty member `i` (at most the count) of the array of tables `list`, written as a
  /// header of its own after member i - 1 and everything beneath it, with the blank lines that
  /// the file puts between members (one where it shows none). Gives the new table.
  TableId insert_member(TableListId list, std::uint32_t i);
  /// Removes member `i` of the array of tables that entry `entry` of table `table` holds, with
  /// its header, comment lines, entries and sub-tables; the entry goes with its last member.
  void remove_member(TableId table, EntryId entry, std::uint32_t i);
  /// Makes an array of tables without members and puts it into entry `entry` of table
  /// `parent`, in place of what it held. Gives the new list.
  TableListId put_new_table_list(TableId parent, EntryId entry);

 private:
  friend class KeyIndex;
  friend class Layout;
  friend class FileLayout;

  // The entry filed under `key` (of hash `hash`), live or empty, or kNone; with `child`, what
  // it holds, as the index tells it.
  EntryId find_filed(TableId table, std::string_view key, std::uint32_t hash,
                     Child* child = nullptr) const;
  // Appends `entry` to the list of table `table` and files it in the table's index.
  EntryId append_entry(TableId table, const Entry& entry);
  // Appends without filing: the parser files a large table's lines in bulk.
  EntryId append_unfiled(TableId table, const Entry& entry);
  TableId make_table(TableKind kind);
  // Takes entry `entry` out of table `table`, leaving a tombstone, without a word about the
  // tables to write: for the parser, which moves implied tables.
  void drop_entry(TableId table, EntryId entry);
  void changed_tables() { tables_as_parsed_ = false; }
  // Records that the lines of table `table` change (see kEdited).
  void edited(TableId table);
  // The layout that decides where what the edits make goes.
  Layout& layout();
  // put_value without a place for a new entry: it stays where get_for_writing put it.
  void assign_value(TableId parent, EntryId entry, EntryId from);
  // The entry "value" of the literal document "value = LITERAL", parsed into this document; the
  // literal must be the source of a value that has parsed.
  EntryId parse_value(std::string_view literal);
  // The entry "value" of the literal document "value =LEADING REST", parsed into this
  // document: its value text is `leading` (blanks) and then `rest` (a value source that has
  // parsed, with the blanks and comment after it).
  EntryId parse_value_text(std::string_view leading, std::string_view rest);
  // Moves entry `entry` of table `table` in front of entry `before` of the same table, or to
  // the end for kNone.
  void move_entry_before(TableId table, EntryId entry, EntryId before);
  // Makes the dotted-key table that entry `entry` of table `parent` holds a table with a
  // header of its own, its entry last in `parent`, as a table made anew is.
  void give_header(TableId parent, EntryId entry);
  // Gives list `list` an order of its own, so that elements can be inserted and removed.
  IdOrder& element_order(ListId list);
  IdOrder& member_order(TableListId list);
  // The element list made from a text that begins with the source of an array value.
  ListId list_from_source(Text source);
  // The element that holds the value of entry `from`, a copy of the new value of an edit: its
  // source, kind and what it holds, with empty texts around it, which the layout gives it.
  Element element_from(EntryId from) const;

  std::string_view input_;
  TomlVersion version_;
  PodVector<char> own_;
  TableId root_ = kNone;
  Text trailing_;
  bool has_cr_ = false;
  bool crlf_ = false;
  bool tables_as_parsed_ = true;
  bool edited_off_headers_ = false;
  IdVector<Entry, EntryId> entries_;
  IdVector<Table, TableId> tables_;
  IdVector<TableList, TableListId> table_lists_;
  IdVector<ElementList, ListId> element_lists_;
  IdVector<Element, ElementId> elements_;
  PodVector<TableId> headers_;
  std::vector<Text> left_out_;  // see left_out_after
  bool lines_left_out_ = false;
  std::vector<KeyIndex> indexes_;
  std::vector<IdOrder> orders_;
  std::unique_ptr<Layout> layout_;
  std::unordered_map<EntryId, Text> left_;  // see left_text
  // The texts of inline tables that are not empty and belong to no offset of an entry: most
  // inline tables stand on one line and have none (see inline_after and inline_opening).
  std::unordered_map<EntryId, Text> inline_after_;
  std::unordered_map<TableId, Text> inline_opening_;
  // The inline table that each dotted-key table inside one stands in.
  std::unordered_map<TableId, TableId> inline_of_dotted_;
  const Reader* reader_ = nullptr;  // from the parser that filled the document
};

/// How the parser fills a document: the one way into its arrays besides the edits above.
class Document::Builder {
 public:
  explicit Builder(Document& doc) : doc_(doc) {}

  Document& doc() { return doc_; }
  /// What the document asks of the parser, which must outlive it.
  void set_reader(const Reader& reader) { doc_.reader_ = &reader; }
  TableId make_table(TableKind kind, std::uint8_t flags = 0) {
    const TableId made = doc_.make_table(kind);
    doc_.tables_[made].flags = flags;
    return made;
  }
  EntryId append_entry(TableId table, const Entry& entry) {
    return doc_.append_entry(table, entry);
  }
  EntryId append_unfiled(TableId table, const Entry& entry) {
    return doc_.append_unfiled(table, entry);
  }
  void drop_entry(TableId table, EntryId entry) { doc_.drop_entry(table, entry); }
  /// Records that the dotted-key table `dotted` stands in table `parent`, an inline table or a
  /// dotted-key table inside one.
  void dotted_in_value(TableId dotted, TableId parent) {
    const auto around = doc_.inline_of_dotted_.find(parent);
    doc_.inline_of_dotted_[dotted] =
        around == doc_.inline_of_dotted_.end() ? parent : around->second;
  }
  /// Marks table `table` as written otherwise than read (see kRegrouped).
  void regrouped(TableId table) { doc_.tables_[table].flags |= kRegrouped; }
  EntryId find_filed(TableId table, std::string_view key, std::uint32_t hash,
                     Child* child = nullptr) const {
    return doc_.find_filed(table, key, hash, child);
  }
  /// Gives table `table` the header read from the text: its kind becomes Header.
  void set_header(TableId table, std::uint32_t position, Text line, bool member);
  /// A new array of tables whose first member is `table`.
  TableListId make_table_list(TableId table);
  /// Appends `table` to the members of `list`.
  void add_member(TableListId list, TableId table);
  /// The text between entry `entry` of an inline table (or its "{", for kNone and the first
  /// entry of table `table`) and the key path of the entry that follows it, shared out by the
  /// rule of split_at_line_break; gives where the following entry's leading text begins.
  std::uint32_t share_inline_text(TableId table, EntryId entry, Text text);
  /// An inline table's closing text from the text after its last entry `last` (kNone when it
  /// has none) to "}", and whether a comma follows that entry. With `shared`, the text is
  /// shared with the last entry as share_inline_text shares it; a text without a line break
  /// is all the table's.
  void close_inline(TableId table, EntryId last, Text closing, bool trailing_comma, bool shared);
  /// An element of an array as the parser read it, by its offsets.
  struct ReadElement {
    Kind kind;
    std::uint8_t flags;
    Ref ref;
    std::uint32_t source_begin;
    std::uint32_t source_end;
    std::uint32_t comma;  // kNone when no comma follows
  };
  /// A new element list of the `count` elements read from the text after "[" at `open` to the
  /// "]" at `close`; the texts between them are shared out by the rule of split_at_line_break.
  ListId add_elements(const ReadElement* elements, std::size_t count, std::uint32_t open,
                      std::uint32_t close);
  void saw_cr() { doc_.has_cr_ = true; }
  /// Records `text`, the sections left out after the section of header `position` (0 for the
  /// root), for the writer.
  void left_out(std::uint32_t position, Text text) {
    if (doc_.left_out_.size() <= position) {
      doc_.left_out_.resize(position + 1);
    }
    doc_.left_out_[position] = text;
  }
  /// Appends to table `table` a removed entry that leaves `lines`, lines of the table that a
  /// read for edits left out, where it stands.
  void append_left_out(TableId table, Text lines);
  /// Reserves room for the parts of a text of `size` bytes.
  void reserve_parts(std::size_t size);
  /// Reserves room for `count` elements of arrays.
  void reserve_elements(std::size_t count) { doc_.elements_.reserve(count); }
  /// Takes the parse's root table and document trailing text, and lists the header tables.
  void finish(TableId root, Text trailing);

  /// How far the document's arrays reach, for rollback.
  struct Mark {
    std::size_t entries, tables, indexes, elements, lists;
    std::uint32_t own_end;
  };
  Mark mark() const;
  /// Drops everything made since `mark`.
  void rollback(const Mark& mark);

 private:
  Document& doc_;
};

/// True for an inline table, and for a dotted-key table inside one: a table written inside a
/// value, whose entries stand on the value's line.
inline bool in_value(const Table& table) {
  return table.kind == TableKind::Inline || (table.flags & kInValue) != 0;
}

/// The hash of a decoded key, as entries keep it.
std::uint32_t hash_key(std::string_view key);
/// The hash of a decoded key in 64 bits, whose low half hash_key gives.
std::uint64_t hash_key64(std::string_view key);
/// The bit that a key of hash `hash` sets in Table::key_bits.
inline std::uint32_t key_bit(std::uint32_t hash) {
  return std::uint32_t{1} << (hash >> 27);
}

// The decoration of an entry, found again from its offsets. Each gives an absent text where
// the piece has none.

/// The key's source text, quotes included; absent for a key the program made.
Text key_source(const Document& doc, const Entry& entry);
/// How the key of `entry` is spelled: its source text; for a key the program made, the
/// spelling that spell_key gives its decoded text, held in `scratch`.
std::string_view key_spelling(const Document& doc, const Entry& entry, std::string& scratch);
/// The text in front of the whole key path: [lead, the first key of the path).
Text leaf_leading(const Document& doc, const Entry& entry);
/// The blanks between the key and "=" (or "]" for a header's key).
Text leaf_trailing(const Document& doc, const Entry& entry);
/// The blanks between the "." in front of the key and the key.
Text dot_leading(const Document& doc, const Entry& entry);
/// The blanks between the key and the "." after it.
Text dot_trailing(const Document& doc, const Entry& entry);
/// Where the key path that spelled a key with a leaf decoration begins, and how many keys it
/// holds up to that key.
struct SpelledPath {
  std::uint32_t begin;
  std::uint32_t keys;
};
SpelledPath spelled_path(const Document& doc, const Entry& entry);

/// The three texts of a value, side by side.
struct ValueTexts {
  Text leading;
  Text source;
  Text trailing;
};
/// The texts of an entry's value text.
ValueTexts value_texts(const Document& doc, const Entry& entry);

/// The two parts of a text that stands between two pieces of a container (after "[" or "{",
/// after a comma, or before "]" or "}"): what comes before its first line break belongs to
/// the piece in front (the comment after an element's comma is that element's, the comment
/// after "[" the array's), the rest to what follows (the comment lines above an element are
/// its own, the line break before "]" the array's). A text without a line break is all
/// `rest`.
struct SplitText {
  Text before;
  Text rest;
};
SplitText split_at_line_break(const Document& doc, Text text);

/// Where the source of a value that begins at `at` ends. The text must have parsed.
std::uint32_t value_source_end(const Document& doc, std::uint32_t at);
/// Where the source of an entry's value begins: past the blanks after "=". The entry must have
/// a value text.
std::uint32_t value_source_begin(const Document& doc, const Entry& entry);
/// How deep the value source that begins at `at` nests arrays and inline tables: 0 for a
/// scalar, 1 for an array of scalars. The text must have parsed.
int value_nesting(const Document& doc, std::uint32_t at);

}  // namespace corvel::document
