// The parser's state and grammar functions, shared by parser.cc (lines, headers, keys),
// nested_values.cc (arrays, inline tables), scalars.cc (strings, numbers, date-times) and
// focused_read.cc (the read for one lookup). Private to the document layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvel/toml_version.hpp"
#include "document/chars.h"
#include "document/document.h"
#include "document/key_index.h"

namespace corvel::document {

/// The first problem of a parse. Thrown by Parser::fail and caught only by the parse entry.
struct Failure {
  std::size_t offset;
  std::string message;
};

/// One key of a key path as the parser met it (offsets in the text space).
struct ParsedKey {
  std::uint32_t source_begin;
  std::uint32_t source_end;
  std::uint32_t hash;  // of the decoded key
  Text decoded;        // in the text, or interned when escapes had to be resolved
  KeyForm form;
};

/// A value as the parser read it, before it is filed as an entry or an array element.
struct ParsedValue {
  Kind kind;
  std::uint8_t flags = 0;
  std::uint32_t source_begin = kNone;
  std::uint32_t source_end = kNone;
  Ref ref = kNone;  // as Entry::ref
};

class Parser {
 public:
  Parser(Document& doc, std::string_view text, std::uint32_t base, TomlVersion version);

  /// Parses the whole text into a new root table of the document. Throws Failure.
  TableId parse_root();
  /// Parses the array at the start of the text and keeps its elements, whatever they hold.
  /// Gives its element list. Throws Failure.
  ListId parse_kept_array();
  /// Reads the text for a lookup of `key_path`: lines that the path does not reach are checked
  /// but not filed (see parse_for).
  void focus_on(std::span<const std::string> key_path, bool elements) {
    focused_ = true;
    focus_.assign(key_path.begin(), key_path.end());
    keep_elements_ = elements;
  }
  /// Reserves room in the document for the parts of the whole text, and for the keys of the
  /// lines a focused read leaves out.
  void reserve_parts() {
    build_.reserve_parts(size_);
    if (focused_) {
      left_out_.reserve(size_ / 6 + 16);
      left_out_ranges_.reserve(size_ / 24 + 16);
    }
    if (keep_elements_) {
      build_.reserve_elements(size_ / 3 + 16);
    }
  }
  /// Makes the document's root the table `root` that parse_root gave, once it is done.
  void finish_document(TableId root) { build_.finish(root, trailing_); }
  /// After a failure: the failure to report, which is an earlier repeated key when the lines
  /// held back for filing have one.
  Failure first_failure(Failure failure);

 private:
  // The text and the cursor. Offsets given to the document are `base_ + local`.
  int peek() const { return pos_ < size_ ? static_cast<unsigned char>(data_[pos_]) : -1; }
  int peek_at(std::size_t at) const {
    return at < size_ ? static_cast<unsigned char>(data_[at]) : -1;
  }
  bool at_end() const { return pos_ >= size_; }
  bool looking_at(std::string_view s) const {
    return size_ - pos_ >= s.size() && std::string_view(data_ + pos_, s.size()) == s;
  }
  std::uint32_t off(std::size_t local) const { return base_ + static_cast<std::uint32_t>(local); }
  void skip_blanks() {
    while (pos_ < size_ && chars::is_blank(data_[pos_])) {
      ++pos_;
    }
  }
  // Takes the line break at the cursor, LF or CR LF; false when none stands there.
  bool take_line_break() {
    if (peek() == '\n') {
      ++pos_;
      return true;
    }
    if (peek() == '\r' && peek_at(pos_ + 1) == '\n') {
      has_cr_ = true;
      pos_ += 2;
      return true;
    }
    return false;
  }

  // Checks the single-key lines held back for the large current table for repeated keys, and
  // fails at the first repeat. Files them in the table's index if it has one or
  // `for_lookup`; otherwise the table stays without one until somebody looks into it.
  void flush_pending(bool for_lookup = false);
  // The entry filed under a key in a table, for the parser: the lines held back are checked
  // first, and a large table gets its index when first looked into. kLeftOut for the key of a
  // line left out, whose key offset is then in left_out_hit_.
  EntryId lookup(TableId table, const ParsedKey& key, Child* child = nullptr);

  // The read for one lookup (parse_for, in focused_read.cc). Where a table stands on the key
  // path: the depth of the keys of the path that name it, or inside the table the path names,
  // or off the path.
  static constexpr std::uint8_t kInside = 0xFE;
  static constexpr std::uint8_t kOff = 0xFF;
  static constexpr EntryId kLeftOut = EntryId(kNone - 1);
  std::uint8_t focus_after(std::uint8_t where, std::string_view key) const {
    if (where == kInside || where == kOff) {
      return where;
    }
    if (where < focus_.size() && key == focus_[where]) {
      return where + 1U == focus_.size() ? kInside : static_cast<std::uint8_t>(where + 1);
    }
    return kOff;
  }
  // True when the line of the single key `key` in the current table is off the path.
  bool leave_out(const ParsedKey& key) const {
    return current_leaves_out_ &&
           (current_focus_ == kOff || focus_after(current_focus_, doc_.view(key.decoded)) == kOff);
  }
  // Reads the rest of a line left out, from its "=", and checks its key.
  void parse_left_out(std::size_t key_start, const ParsedKey& key);
  // The decoded text of the key whose source begins at `offset`.
  std::string_view key_at(std::uint32_t offset);
  // Checks the current table's lines left out for repeated keys, and keeps them for lookups.
  void flush_left_out() {
    if (left_out_.size() != left_out_begin_) {
      keep_left_out();
    }
  }
  // flush_left_out when the current table has lines left out.
  void keep_left_out();
  // kLeftOut when a line left out of table `table` has the key.
  EntryId find_left_out(TableId table, const ParsedKey& key);
  // The kind of the value of the line left out whose key begins at `key_offset`.
  Kind left_out_kind(std::uint32_t key_offset) const;

  // Failures. The label is the one of the innermost construct being read, unless given.
  [[noreturn]] void fail(std::size_t at, std::initializer_list<std::string_view> expected = {},
                         std::string_view cause = {});
  [[noreturn]] void fail_labelled(std::size_t at, const char* label,
                                  std::initializer_list<std::string_view> expected = {},
                                  std::string_view cause = {});
  // "duplicate key `KEY`", then " in document root" or " in table `TABLE`" when `table` is
  // given (empty for the root).
  [[noreturn]] void fail_duplicate(std::size_t at, std::string_view key,
                                   const std::string* table = nullptr);
  class LabelScope {
   public:
    LabelScope(Parser& parser, const char* label) : parser_(parser), saved_(parser.label_) {
      parser.label_ = label;
    }
    ~LabelScope() { parser_.label_ = saved_; }
    LabelScope(const LabelScope&) = delete;
    LabelScope& operator=(const LabelScope&) = delete;

   private:
    Parser& parser_;
    const char* saved_;
  };
  // Guards one level of array or inline table nesting.
  class DepthGuard {
   public:
    explicit DepthGuard(Parser& parser);
    ~DepthGuard() { --parser_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    Parser& parser_;
  };

  // Lines, headers and keys (parser.cc).
  void parse_comment();
  // Takes the line break that ends a line (LF or CR LF), or accepts the end of the text.
  void end_line(std::initializer_list<std::string_view> expected) {
    if (!take_line_break() && !at_end()) {
      fail_line_end(expected);
    }
  }
  [[noreturn]] void fail_line_end(std::initializer_list<std::string_view> expected);
  // After the value of a line (or the "]" of a header): the blanks, the comment and the line
  // break. Gives where the line's text ends, before its line break.
  std::uint32_t end_value_line() {
    skip_blanks();
    if (peek() == '#') {
      parse_comment();
    }
    const std::uint32_t end = off(pos_);
    end_line({"newline", "`#`"});
    return end;
  }
  void parse_key_value(std::size_t pending);
  void parse_header(std::size_t pending);
  // Reads a key path onto the end of keys_ and gives the index of its first key there.
  std::size_t parse_key_path();
  void parse_simple_key(ParsedKey& key);
  // Files the entry of a line with a single key in the current table.
  void file_single(std::size_t key_start, const ParsedKey& key, const Entry& entry);
  void file_header(std::size_t header_start, bool array, Text header_line, std::uint32_t inside);
  // Files an entry of an inline table, whose value text ends at `end`.
  void file_inline(TableId table, std::size_t key_start, std::size_t first_key, std::size_t leading,
                   const ParsedValue& value, std::uint32_t value_begin, std::size_t end);
  // What a key path may pass through on its way to its last key.
  enum class Walk {
    Line,    // a key/value line: dotted-key tables
    Header,  // a header: tables of any kind, and the last table of an array of tables
    Inline,  // a key inside an inline table: dotted-key inline tables
  };
  // Follows the keys of the key path at `first_key` but its last from table `table`, making
  // the tables that are missing, and gives the table of the last key. Failures are placed at
  // `at`.
  TableId walk_path(TableId table, std::size_t first_key, std::size_t at, Walk how);
  Entry make_entry(const ParsedKey& key, std::uint32_t lead) const;
  Entry make_value_entry(const ParsedKey& key, std::uint32_t lead, const ParsedValue& value,
                         std::uint32_t value_begin, std::uint32_t end) const;
  // Files a new table of kind `table_kind` in `parent` under key `key`, held as `kind`, and
  // gives it.
  TableId add_table(TableId parent, std::size_t key, Kind kind, TableKind table_kind);
  [[noreturn]] void fail_extend(std::size_t at, std::size_t first_key, std::size_t i, Kind kind);
  std::string joined_keys(std::size_t first_key, std::size_t end) const;
  std::string header_name() const;

  // Values (nested_values.cc for the dispatch, arrays and inline tables).
  ParsedValue parse_value(bool in_array);
  // After a key path: "=" and the blanks and value after it. `value_begin` becomes the offset
  // just after the "=", where the value's leading text begins.
  ParsedValue parse_assigned_value(std::uint32_t& value_begin);
  ParsedValue parse_array();
  ParsedValue parse_inline_table();
  // The entries of an inline table, from just after "{" (where the first entry's leading text
  // begins) to the "}", which is left for the caller.
  template <bool kToml11>
  void parse_inline_entries(TableId table);
  // Blanks, comments and line breaks between the elements of an array.
  void skip_array_space();

  // Scalars (scalars.cc). Each reads from the cursor and gives the value's kind.
  // Strings. A key is never a multi-line string: three quotes there are the empty key and
  // a stray quote.
  Kind parse_basic_string(bool key = false, bool* escaped = nullptr);
  Kind parse_literal_string(bool key = false);
  void parse_escape(bool multiline);
  void open_multiline();
  bool close_multiline(char quote);
  void check_utf8(const char* label);
  Kind parse_number_or_date();
  void parse_digits(const char* label, bool (*digit)(int));
  // Checks the digits from `digits` on; a failure is placed at `start`, where the integer begins.
  void check_integer_range(std::size_t start, std::size_t digits, int radix, bool negative);
  void check_float_range(std::size_t start, std::size_t exponent);
  Kind parse_date_time(std::size_t start);
  // Reads a time from the cursor; in TOML 1.1 its seconds may be left out.
  void parse_time();
  bool time_follows(std::size_t at) const;
  // The two digits at `at` as a number; fails at the first that is no digit.
  int two_digits(std::size_t at);

  Document& doc_;            // read through its public functions
  Document::Builder build_;  // and filled through this
  const char* data_;
  std::size_t size_;
  std::uint32_t base_;
  std::size_t pos_ = 0;
  bool toml_1_1_;  // reading TOML 1.1

  const char* label_ = nullptr;
  int depth_ = 0;
  int keep_depth_ = -1;         // the depth of the array whose elements are kept whatever they hold
  bool keep_elements_ = false;  // every array keeps its elements
  // Counts what keeps an inline table from being written as its source byte for byte: a
  // dotted key inside it, whose entries are written together.
  std::uint32_t irregular_ = 0;
  bool has_cr_ = false;

  TableId root_ = kNone;
  Text trailing_;
  TableId current_ = kNone;        // the table that key/value lines file into
  std::vector<Text> header_keys_;  // decoded keys of the last header, for messages
  std::uint32_t headers_seen_ = 0;
  std::vector<ParsedKey> keys_;                        // the key paths being read, innermost last
  PodVector<Document::Builder::ReadElement> scratch_;  // elements of the arrays being read
  // Single-key lines of the current table not checked for repeats yet (it is a large one).
  // Checking them in bulk, and filing them in an index in index order if at all, spares a
  // cache miss a line.
  PodVector<PendingKey> pending_;
  std::string decode_buffer_;
  std::string key_scratch_;

  // The read for one lookup.
  bool focused_ = false;
  std::vector<std::string> focus_;        // the decoded keys of the path
  std::uint8_t current_focus_ = kInside;  // where the current table stands on it
  bool current_leaves_out_ = false;       // lines of the current table may be left out
  // The keys of the lines left out: their hash and the offset of their source. The current
  // table's are from left_out_begin_ on; each table's, once its lines end, are the range that
  // left_out_ranges_ gives for it (sorted by hash when there are many).
  PodVector<PendingKey> left_out_;
  std::size_t left_out_begin_ = 0;
  struct LeftOutRange {
    std::uint32_t begin;
    std::uint32_t end;
  };
  PodVector<LeftOutRange> left_out_ranges_;  // by table id; empty where none were left out
  std::uint32_t left_out_hit_ = kNone;
  // The last member begun of an array of tables (its list and its table), and how many keys
  // had been left out before it. Once the next member of that array begins, no line can reach
  // the member before or the tables beneath it, and the keys of their lines left out go, so
  // that a long array of tables costs no more than its last member. Any header outside the
  // member that comes between forgets it, since what such a header reaches must stay.
  struct MemberMark {
    TableListId list = kNone;
    TableId member = kNone;
    std::size_t left_out = 0;
  };
  MemberMark member_mark_;
  bool walked_member_ = false;  // the walk of the current header went through the member
  // Drops the keys left out since the mark's member began, and starts a mark at `member`.
  void mark_member(TableListId list, TableId member);
};

}  // namespace corvel::document
