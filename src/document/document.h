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
//   entry server  in the root  key 7, lead 7, no value text        holds table T1
//   table T1      a header table, position 1, header line [0, 27): its leading text "# web\n"
//                 [0, 6), "[server]", and its trailing text "       # main" [14, 27)
//   entry host    in T1        key 28, lead 28, value 34, end 46   a string
//   entry port    in T1        key 47, no lead, no value text      holds dotted-key table T2
//   entry http    in T2        key 52, lead 47, value 58, end 61   an integer
//
// `lead` is where the leaf leading text begins: for `host`, the text in front of the line's
// key path (a comment above a key/value line belongs to its key; "# web" stands above a header
// and so belongs to the header's table). For `server`, filed from a header, it is just inside
// the brackets. The key path of `http`'s line begins at the first key after `lead` and holds
// two keys, "port" and "http"; `http`'s leaf trailing text is the blanks after it up to the
// "=", " ". The value text [58, 61) is the value's leading text " " (the blanks after "="), its
// source "80" and its trailing text "" (the blanks and comment up to the line break). Line
// breaks belong to nobody: the writer ends each key/value and header line with LF. What
// follows the last line is the document trailing text, here "" from offset 62.
//
// An entry of an inline table keeps the same offsets: `lead` is just after the "{" or comma in
// front of it, and its value text runs up to the comma or "}" after it. In TOML 1.1 both texts
// may hold line breaks and comments: in `t = {\n  a = 1, # one\n  b = 2,\n}`, `a`'s leaf
// leading text is "\n  ", `b`'s " # one\n  ", and the trailing comma is followed by "\n".
//
// Changes go through the functions below, which keep what the writer and the lookups rely on
// (the order of tables, the indexes of large tables); nothing is left for a caller to remember.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/memory.h"

namespace corvel::document {

using support::PodVector;

/// The id or offset that stands for "none" or "absent".
inline constexpr std::uint32_t kNone = 0xFFFFFFFF;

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
  Made,     // made by the program: no source; `key` is its decoded text (see made_key)
};

/// Entry and element flags.
inline constexpr std::uint8_t kVerbatim = 1;  // an array or inline table written as its source
inline constexpr std::uint8_t kReplaced = 2;  // the value text was given by an edit: it does not
                                              // follow the key

/// One entry of a table: a key and what it holds. The entries of a table form a list in order.
struct Entry {
  std::uint32_t hash;  // of the decoded key, as hash_key gives it
  // Where the key's source begins. For a key the program made: where its record begins in
  // the document's own bytes (its length as 4 bytes, then its decoded text).
  std::uint32_t key;
  // Where the leaf leading text begins; kNone when the key has no leaf decoration (a key that
  // was not the last of its key path, or one the program made).
  std::uint32_t lead;
  // The value text, [value, end): the value's leading text (from just after "="), its source
  // and its trailing text. kNone for tables and arrays of tables, which have no value text.
  std::uint32_t value;
  std::uint32_t end;
  std::uint32_t next;  // the next entry of the same table, or kNone
  // Table and InlineTable: the table's id. ArrayOfTables: its id in the lists of tables.
  // Array: its element list, or kNone for an array written as its source.
  std::uint32_t ref;
  EntryState state;
  Kind kind;
  KeyForm key_form;
  std::uint8_t flags;
};
static_assert(sizeof(Entry) == 32);

/// An element of an array whose elements are kept (one that holds an inline table written
/// anew). Its texts lie side by side: leading [leading_begin, source_begin), source
/// [source_begin, source_end), trailing [source_end, trailing_end).
struct Element {
  Kind kind;
  std::uint8_t flags;
  std::uint32_t leading_begin;
  std::uint32_t source_begin;
  std::uint32_t source_end;
  std::uint32_t trailing_end;
  std::uint32_t ref;  // as Entry::ref
};

/// The kept elements of an array (see Entry::ref).
struct ElementList {
  std::uint32_t first = 0;  // in the document's elements
  std::uint32_t count = 0;
  Text source;    // from "[" to just after "]"
  Text trailing;  // what follows the trailing comma, or everything inside "[]" when empty
  bool trailing_comma = false;
};

enum class TableKind : std::uint8_t {
  Header,   // has a header line of its own (or is the root, or was made by the program)
  Implied,  // exists only because a longer header names it
  Dotted,   // made by a dotted key
  Inline,   // an inline table value
};

struct Table {
  TableKind kind = TableKind::Header;
  bool member = false;             // a table of an array of tables
  std::uint32_t position = kNone;  // the number of its header in the text, from 1
  // The header line read from the text: from where its leading text begins (the blank lines,
  // comments and indentation before "[") to where its trailing text ends (before the line
  // break). kNone for tables without a header line in the text.
  std::uint32_t header_begin = kNone;
  std::uint32_t header_end = kNone;
  std::uint32_t first = kNone;  // entry list
  std::uint32_t last = kNone;
  std::uint32_t count = 0;      // live and empty entries in the list
  std::uint32_t index = kNone;  // its hash index, for larger tables
  // A bit for each key filed here, at its hash modulo 32: a lookup of a key whose bit is not
  // set needs no walk. Removals leave their bits, which only cost a walk.
  std::uint32_t key_bits = 0;
  std::uint32_t next_member = kNone;  // the next table of the same array of tables
};

/// The tables of an array of tables, linked through Table::next_member.
struct TableList {
  std::uint32_t first = kNone;
  std::uint32_t last = kNone;
};

class KeyIndex;
class Parser;

class Document {
 public:
  /// A document over `input`, which must outlive it.
  explicit Document(std::string_view input);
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
  /// The offset in the text space where the next own bytes will go.
  std::uint32_t own_end() const { return static_cast<std::uint32_t>(input_.size() + own_.size()); }
  /// Copies `bytes` into the document's own bytes and gives their text.
  Text intern(std::string_view bytes);
  /// Makes room for `bytes` more own bytes, so that texts interned meanwhile do not move them.
  void reserve_own(std::size_t bytes) { own_.reserve(own_.size() + bytes); }

  // The parts.

  std::uint32_t root() const { return root_; }
  /// The document trailing text: what follows the last key/value or header line.
  Text trailing() const { return trailing_; }
  /// True when some text of the document holds a carriage return.
  bool has_cr() const { return has_cr_; }
  const Entry& entry(std::uint32_t id) const { return entries_[id]; }
  const Table& table(std::uint32_t id) const { return tables_[id]; }
  const TableList& table_list(std::uint32_t id) const { return table_lists_[id]; }
  const ElementList& element_list(std::uint32_t id) const { return element_lists_[id]; }
  const Element& element(std::uint32_t id) const { return elements_[id]; }
  /// The tables of the text's headers, in the order of their headers.
  const PodVector<std::uint32_t>& headers() const { return headers_; }
  /// True while the tables to write are the root and then headers(), in that order: no edit
  /// has added, dropped or moved a table, or given an implied table values.
  bool tables_as_parsed() const { return tables_as_parsed_; }

  // Lookups. A key text is compared with the decoded texts of the stored keys, byte for byte.

  /// The live entry filed under `key` in table `table`, or kNone. Changes nothing.
  std::uint32_t find(std::uint32_t table, std::string_view key) const;
  /// The decoded text of an entry's key. `scratch` holds it when it must be decoded.
  std::string_view decoded_key(const Entry& entry, std::string& scratch) const;
  /// Calls `f(entry_id)` for each live entry of table `table`, in order.
  template <typename F>
  void for_each_entry(std::uint32_t table, F&& f) const {
    for (std::uint32_t id = tables_[table].first; id != kNone; id = entries_[id].next) {
      if (entries_[id].state == EntryState::Live) {
        f(id);
      }
    }
  }

  // Edits. Each keeps the document whole: the writer and lookups need nothing more.

  /// The entry filed under `key` in table `table`; when there is none, an empty entry is
  /// appended for it, with a key the program makes (decoded text only).
  std::uint32_t get_for_writing(std::uint32_t table, std::string_view key);
  /// Removes the entry filed under `key`, with its key and decoration, and whatever it holds;
  /// nothing when there is none.
  void remove(std::uint32_t table, std::string_view key);
  /// Removes entry `entry` of table `table`, as remove does.
  void remove_entry(std::uint32_t table, std::uint32_t entry);
  /// Makes a header table with no entries, position or decoration, and puts it into entry
  /// `entry` of table `parent`, in place of what it held. Gives the new table.
  std::uint32_t put_new_table(std::uint32_t parent, std::uint32_t entry);
  /// Puts into entry `entry` of table `parent`, in place of what it held, a copy of the value
  /// of entry `from` (of this document, with its value text): the entry keeps its key and leaf
  /// decoration, the value brings its own texts.
  void put_value(std::uint32_t parent, std::uint32_t entry, std::uint32_t from);
  /// Gives the large tables their hash index, for a caller about to look into many of them;
  /// lookups work without it, walking the tables' lists.
  void index_large_tables();

 private:
  friend class KeyIndex;
  friend class Parser;

  // The entry filed under `key` (of hash `hash`), live or empty, or kNone.
  std::uint32_t find_filed(std::uint32_t table, std::string_view key, std::uint32_t hash) const;
  // Appends `entry` to the list of table `table` and files it in the table's index.
  std::uint32_t append_entry(std::uint32_t table, const Entry& entry);
  // Appends without filing: the parser files a large table's lines in bulk.
  std::uint32_t append_unfiled(std::uint32_t table, const Entry& entry);
  std::uint32_t make_table(TableKind kind);
  // Takes entry `entry` out of table `table`, leaving a tombstone, without a word about the
  // tables to write: for the parser, which moves implied tables.
  void drop_entry(std::uint32_t table, std::uint32_t entry);
  void changed_tables() { tables_as_parsed_ = false; }
  // Reserves room for the parts of a text of `size` bytes.
  void reserve_parts(std::size_t size);
  // Takes the parse's root table and document trailing text, and lists the header tables.
  void finish_parse(std::uint32_t root, Text trailing);

  std::string_view input_;
  PodVector<char> own_;
  std::uint32_t root_ = kNone;
  Text trailing_;
  bool has_cr_ = false;
  bool tables_as_parsed_ = true;
  PodVector<Entry> entries_;
  PodVector<Table> tables_;
  PodVector<TableList> table_lists_;
  PodVector<ElementList> element_lists_;
  PodVector<Element> elements_;
  PodVector<std::uint32_t> headers_;
  std::vector<KeyIndex> indexes_;
};

/// The hash of a decoded key, as entries keep it.
std::uint32_t hash_key(std::string_view key);
/// The bit that a key of hash `hash` sets in Table::key_bits.
inline std::uint32_t key_bit(std::uint32_t hash) {
  return std::uint32_t{1} << (hash >> 27);
}

// The decoration of an entry, found again from its offsets. Each gives an absent text where
// the piece has none.

/// The key's source text, quotes included; absent for a key the program made.
Text key_source(const Document& doc, const Entry& entry);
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
/// The texts of an array element.
ValueTexts value_texts(const Element& element);

/// Where the source of a value that begins at `at` ends. The text must have parsed.
std::uint32_t value_source_end(const Document& doc, std::uint32_t at);

}  // namespace corvel::document
