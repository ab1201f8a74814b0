// The config document: a parsed TOML file that keeps every piece of its own text.
//
// Every key, value and table header keeps the exact text that spelled it and the blanks, line
// breaks and comments around it, so that writing the document back gives the file again. The
// model is compact: texts are pairs of 32-bit offsets into the document's text space (the
// input text, which the document does not own, followed by the document's own bytes), and
// entries, tables and array elements live in flat arrays addressed by 32-bit ids.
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

/// What an entry or a value holds.
enum class Kind : std::uint8_t {
  Empty,    // made for writing and not filled yet; never written, never found
  Removed,  // the entry was removed; its slot stays so that no id moves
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
  return kind >= Kind::String && kind <= Kind::DateTime;
}

/// The key an entry is filed under. Parsed keys are contiguous with their decoration, so a key
/// keeps offsets rather than texts:
///   leaf leading:  [leaf_begin, path begin)    text in front of the whole key path
///   source:        [source_begin, source_end)  the key as written, quotes included
///   trailing:      [source_end, trailing_end)  the leaf trailing text when the key has a leaf
///                                              decoration, else its dot trailing text
/// What only some keys have (a dotted path, an escape, no source at all) is in a KeyExtra; use
/// the accessor functions below rather than the fields.
struct Key {
  std::uint32_t leaf_begin = kNone;
  std::uint32_t source_begin = kNone;
  std::uint32_t source_end = kNone;
  std::uint32_t trailing_end = kNone;
  std::uint32_t extra = kNone;  // in Document::key_extras
};

/// The rarer parts of a key.
struct KeyExtra {
  std::uint32_t path_begin = kNone;  // where the key path that spelled the key begins
  std::uint32_t dot_begin = kNone;   // the dot leading text is [dot_begin, source_begin)
  Text decoded;                      // when it is not the source less its quotes
  // How many keys that key path held. A path of the same length written from the same table
  // is that very path, and is written as the file spelled it.
  std::uint32_t path_keys = 0;
};

/// Value flags.
inline constexpr std::uint8_t kVerbatim = 1;  // the source can be written byte for byte

/// A value: a scalar, an array or an inline table, with its decoration. Values always come from
/// parsing, so their leading text, source and trailing text are contiguous:
///   leading [leading_begin, source_begin), source [source_begin, source_end),
///   trailing [source_end, trailing_end).
/// The source of an array or inline table runs from its "[" or "{" to the closing bracket.
/// An inline table made by dotted keys has no text of its own (all offsets kNone).
/// For entries holding a table or an array of tables only `kind` and `ref` are used.
struct Value {
  Kind kind = Kind::Empty;
  std::uint8_t flags = 0;
  std::uint32_t leading_begin = kNone;
  std::uint32_t source_begin = kNone;
  std::uint32_t source_end = kNone;
  std::uint32_t trailing_end = kNone;
  // Array: its element list in Document::arrays, or kNone when it is kept only as its source.
  // InlineTable, Table: the table id. ArrayOfTables: the id in Document::arrays_of_tables.
  std::uint32_t ref = kNone;

  Text leading() const {
    return leading_begin == kNone ? Text{} : Text{leading_begin, source_begin};
  }
  Text source() const { return {source_begin, source_end}; }
  Text trailing() const { return trailing_end == kNone ? Text{} : Text{source_end, trailing_end}; }
};

/// One entry of a table: a key and what it holds. Entries of a table form a list in order.
struct Entry {
  Key key;
  Value value;
  std::uint32_t next = kNone;  // the next entry of the same table
};

/// The elements of an array that needs its structure to be written (see Value::ref).
struct ArrayElements {
  std::uint32_t first = 0;  // in Document::elements
  std::uint32_t count = 0;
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
  // A header read from the text and the texts around it, which stand next to each other (use
  // the accessors below): the leading text [leading_begin, open), where "[" or "[[" stands at
  // `open`; the header's own key path up to `close`, where "]" or "]]" stands; the trailing text
  // up to trailing_end. All kNone for tables without a header of their own in the text. An
  // inline table keeps its inner text as [leading_begin, open).
  std::uint32_t leading_begin = kNone;
  std::uint32_t open = kNone;
  std::uint32_t close = kNone;
  std::uint32_t trailing_end = kNone;
  std::uint32_t first = kNone;  // entry list
  std::uint32_t last = kNone;
  std::uint32_t count = 0;            // entries in the list that are not removed
  std::uint32_t index = kNone;        // hash index in Document::indexes, for larger tables
  std::uint32_t next_member = kNone;  // next table of the same array of tables
};

/// The text before a table's header line (blank lines, comments, indentation), or for an inline
/// table its inner text.
inline Text table_leading(const Table& t) {
  return t.leading_begin == kNone ? Text{} : Text{t.leading_begin, t.open};
}
/// Everything between the brackets of a table's own header.
inline Text table_header_path(const Table& t) {
  return t.close == kNone ? Text{} : Text{t.open + (t.member ? 2u : 1u), t.close};
}
/// The blanks and comment after a table's header, up to the line break.
inline Text table_trailing(const Table& t) {
  return t.trailing_end == kNone ? Text{} : Text{t.close + (t.member ? 2u : 1u), t.trailing_end};
}

/// The tables of an array of tables, linked through Table::next_member.
struct ArrayOfTables {
  std::uint32_t first = kNone;
  std::uint32_t last = kNone;
};

/// An open-addressing index from decoded key to entry, kept for tables with many entries.
struct KeyIndex {
  struct Slot {
    std::uint32_t hash;
    std::uint32_t entry;  // kNone: free; kTombstone: was used
  };
  PodVector<Slot> slots;   // a power of two in size
  std::uint32_t used = 0;  // slots that are not free
};

class Document {
 public:
  /// A document over `input`, which must outlive it.
  explicit Document(std::string_view input);
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  /// The bytes of a present text. The view is good until the document's own bytes grow.
  std::string_view view(Text text) const {
    // An empty text at the very end of the input belongs to the input too.
    if (text.end <= input_.size()) {
      return input_.substr(text.begin, text.end - text.begin);
    }
    return {own_.data() + (text.begin - input_.size()), text.end - text.begin};
  }
  std::string_view input() const { return input_; }
  /// The offset in the text space where the next own bytes will go.
  std::uint32_t own_end() const { return static_cast<std::uint32_t>(input_.size() + own_.size()); }
  /// Copies `bytes` into the document's own bytes and gives their text.
  Text intern(std::string_view bytes);
  /// Makes room for `bytes` more own bytes, so that texts interned meanwhile do not move them.
  void reserve_own(std::size_t bytes) { own_.reserve(own_.size() + bytes); }
  /// Drops the own bytes from text-space offset `end` on.
  void truncate_own(std::uint32_t end) { own_.truncate(end - input_.size()); }

  std::uint32_t root = kNone;  // the root table
  Text trailing;               // the document trailing text
  bool has_cr = false;         // some parsed text holds a carriage return
  // The tables of the text's headers, in the order of their headers.
  PodVector<std::uint32_t> headers;
  // Set by edits that add, drop or move tables, or give an implied table values: until then the
  // tables to write are the root and `headers`, in that order.
  bool tables_changed = false;

  PodVector<Entry> entries;
  PodVector<KeyExtra> key_extras;
  PodVector<Table> tables;
  PodVector<Value> elements;
  PodVector<ArrayElements> arrays;
  PodVector<ArrayOfTables> arrays_of_tables;
  std::vector<KeyIndex> indexes;

 private:
  std::string_view input_;
  PodVector<char> own_;
};

/// The pieces of a key (see Key).
Text key_decoded(const Document& doc, const Key& key);
inline Text key_source(const Key& key) {
  return {key.source_begin, key.source_end};
}
inline bool has_leaf(const Key& key) {
  return key.leaf_begin != kNone;
}
inline std::uint32_t key_path_keys(const Document& doc, const Key& key) {
  if (key.extra != kNone) {
    return doc.key_extras[key.extra].path_keys;
  }
  return key.source_begin == kNone ? 0 : 1;
}
inline Text leaf_leading(const Document& doc, const Key& key) {
  if (!has_leaf(key)) {
    return {};
  }
  const std::uint32_t path = key.extra != kNone ? doc.key_extras[key.extra].path_begin : kNone;
  return {key.leaf_begin, path != kNone ? path : key.source_begin};
}
inline Text leaf_trailing(const Key& key) {
  return has_leaf(key) && key.trailing_end != kNone ? Text{key.source_end, key.trailing_end}
                                                    : Text{};
}
inline Text dot_leading(const Document& doc, const Key& key) {
  const std::uint32_t dot = key.extra != kNone ? doc.key_extras[key.extra].dot_begin : kNone;
  return dot != kNone ? Text{dot, key.source_begin} : Text{};
}
inline Text dot_trailing(const Key& key) {
  return !has_leaf(key) && key.trailing_end != kNone ? Text{key.source_end, key.trailing_end}
                                                     : Text{};
}
inline std::uint32_t key_path_begin(const Document& doc, const Key& key) {
  const std::uint32_t path = key.extra != kNone ? doc.key_extras[key.extra].path_begin : kNone;
  return path != kNone ? path : key.source_begin;
}
/// The decoded text of a key, as a view.
inline std::string_view decoded(const Document& doc, const Key& key) {
  return doc.view(key_decoded(doc, key));
}

/// Where a key would go in a table: the entry filed under it, if any, and the key's hash.
struct Lookup {
  std::uint32_t entry = kNone;
  std::uint32_t hash = 0;
};

/// Finds the entry filed under `key` in table `table` (removed and empty entries count as
/// none). Changes nothing.
Lookup find(const Document& doc, std::uint32_t table, std::string_view key);
/// True when lookups in table `table` go through a hash index.
inline bool is_indexed(const Document& doc, std::uint32_t table) {
  return doc.tables[table].index != kNone;
}
/// Like find, but gives only an entry that holds something.
std::uint32_t find_content(const Document& doc, std::uint32_t table, std::string_view key);

/// Appends `entry` to table `table` and returns its id. The key must not be in the table;
/// `hash` is the one find gave for it.
std::uint32_t append_entry(Document& doc, std::uint32_t table, const Entry& entry,
                           std::uint32_t hash);
/// Appends `entry` to table `table` without filing it in the table's index; the caller files it
/// later with index_batch, and no lookup in the table may come in between.
std::uint32_t append_unindexed(Document& doc, std::uint32_t table, const Entry& entry);
/// Tables with more entries than this are looked up through a hash index. (A walk through a
/// few dozen entries is as fast as hashing, and an index for each of many small tables would
/// cost more memory than their entries.)
inline constexpr std::uint32_t kIndexThreshold = 32;
inline bool is_large(const Document& doc, std::uint32_t table) {
  return doc.tables[table].count > kIndexThreshold;
}
/// A key appended with append_unindexed, with its hash.
struct PendingKey {
  std::uint32_t hash;
  std::uint32_t entry;
};
/// Files the entries of `batch` (of table `table`, in the order they were appended, and not in
/// its index yet) in the table's index, made if there is none, in the order of their index
/// slots so that memory is walked in order. Gives the entry of the batch that repeats an
/// earlier key and comes first in the batch, or kNone. Empties `batch`; `scratch` is room to
/// work in, kept by the caller between calls.
std::uint32_t index_batch(Document& doc, std::uint32_t table, PodVector<PendingKey>& batch,
                          PodVector<PendingKey>& scratch);
/// Like index_batch for keys of a table without an index, but only finds the first repeat (by
/// sorting the keys by hash) and files nothing: for large tables that nobody looks into while
/// they are parsed.
std::uint32_t first_repeat(const Document& doc, PodVector<PendingKey>& keys,
                           PodVector<PendingKey>& scratch);
/// Gives large table `table`, which has no index, one holding all its entries.
void index_table(Document& doc, std::uint32_t table);
/// Gives every large table without an index one; until then lookups in them walk the list.
void index_large_tables(Document& doc);
/// The entry filed under `key`, appended as an Empty entry with a key the program makes
/// (decoded text only) when there is none.
std::uint32_t get_for_writing(Document& doc, std::uint32_t table, std::string_view key);
/// Removes the entry filed under `key`, with its key and decoration; nothing when absent.
void remove(Document& doc, std::uint32_t table, std::string_view key);
/// Marks entry `entry` of table `table` removed (it stays in the list as a tombstone).
void remove_entry(Document& doc, std::uint32_t table, std::uint32_t entry);
/// Makes a new header table with no entries, position or decoration, and returns its id.
std::uint32_t make_table(Document& doc, TableKind kind = TableKind::Header);

/// Calls `f(entry_id)` for each live entry of table `table`, in order.
template <typename F>
void for_each_entry(const Document& doc, std::uint32_t table, F&& f) {
  for (std::uint32_t id = doc.tables[table].first; id != kNone; id = doc.entries[id].next) {
    const Kind kind = doc.entries[id].value.kind;
    if (kind != Kind::Removed && kind != Kind::Empty) {
      f(id);
    }
  }
}

/// The hash of a decoded key, as find uses it.
std::uint32_t hash_key(std::string_view key);

}  // namespace corvel::document
