// The parser's state and grammar functions, shared by parser.cc (lines, headers, keys),
// nested_values.cc (arrays, inline tables), scalars.cc (strings, numbers, date-times) and
// focused_read.cc (the read for one lookup). Private to the document layer.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "corvel/toml_version.hpp"
#include "document/chars.h"
#include "document/document.h"
#include "document/key_index.h"
#include "support/limits.h"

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
  std::uint32_t hash;  // of the decoded key, the low half of hash64
  std::uint64_t hash64;
  Text decoded;  // in the text, or interned when escapes had to be resolved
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
  /// Reads the text for a lookup of `key_path`: what the path does not reach is checked but not
  /// filed (see parse_for).
  void focus_on(std::span<const std::string> key_path) {
    focused_ = true;
    focus_ = key_path;
    staged_.reserve(16);
    focus_hashes_.clear();
    for (const std::string& key : key_path) {
      focus_hashes_.push_back(hash_key64(key));
    }
    // A slot for about every 256 bytes of text, so that the tables of many headers stay while
    // the new ones of each header come and go.
    recent_.assign(std::clamp<std::size_t>(std::bit_ceil(size_ / 256), 16, 65536),
                   ~std::uint64_t{0});
  }
  /// Reads the text for edits of `paths`: the sections of the tables the paths enter (the root,
  /// the tables on their way and all beneath the tables they name) are filed whole, the others
  /// are checked but not filed (see parse_for_edits). False, and nothing changed, when the paths
  /// are too many to follow.
  bool focus_on_edits(std::span<const std::vector<std::string>> paths);
  /// Makes every array keep its elements as they are read, for a reader that goes through them.
  void keep_elements() { keep_elements_ = true; }
  /// After parse_root of a focused read: true when nothing the read left out breaks a rule
  /// that only the whole text can tell (see paths_agree).
  bool left_out_agrees() { return !focused_ || (paths_agree() && children_left_out()); }
  /// Reserves room in the document for the parts of the whole text, and for the paths of what a
  /// focused read leaves out.
  void reserve_parts() {
    build_.reserve_parts(size_);
    if (focused_) {
      paths_.reserve(size_ / 6 + 16);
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
  // first, and a large table gets its index when first looked into.
  EntryId lookup(TableId table, const ParsedKey& key, Child* child = nullptr);

  // The read for one lookup (parse_for, in focused_read.cc). Where a table stands on the key
  // path: the depth of the keys of the path that name it, or inside the table the path names,
  // or off the path.
  static constexpr std::uint8_t kInside = 0xFE;
  static constexpr std::uint8_t kOff = 0xFF;
  // `key` is a decoded key, `hash` its hash64.
  std::uint8_t focus_after(std::uint8_t where, std::string_view key, std::uint64_t hash) const {
    if (where == kInside || where == kOff) {
      return where;
    }
    if (!trie_.empty()) {
      return trie_after(where, key, hash);
    }
    if (where < focus_.size() && hash == focus_hashes_[where] && key == focus_[where]) {
      return where + 1U == focus_.size() ? kInside : static_cast<std::uint8_t>(where + 1);
    }
    return kOff;
  }
  // focus_after for several paths: `where` is a node of trie_.
  std::uint8_t trie_after(std::uint8_t where, std::string_view key, std::uint64_t hash) const {
    for (std::uint8_t at = trie_[where].child; at != kOff; at = trie_[at].sibling) {
      if (hash == focus_hashes_[at] && key == focus_[at]) {
        return trie_[at].end ? kInside : at;
      }
    }
    return kOff;
  }
  // The read for edits (patch_read.cc). A header left out whose keys leave the paths at
  // keys_[on], below filed table `below`: its text, from `begin`, begins a stretch left out,
  // unless one is open, and the key it names in `below` must stay unfiled there.
  void leave_section(TableId below, std::size_t on, std::uint32_t begin);
  // Before a line of keys_ from `first_key` on, left out of a section, is read from its "="
  // (see parse_left_out): where the writer would bring its dotted key together with an
  // earlier line's (see kRegrouped), only the whole text can be written.
  void left_out_keys_as_read(std::uint64_t path, std::size_t first_key);
  // A line left out of a filed section, whose text in front began at `pending`; and a line
  // filed, a header, or the end of the text at local offset `at`: the lines that the
  // current table left out before it stand for an entry there, for the writer.
  void begin_lines_left_out(std::size_t pending) {
    if (lines_left_out_ == kNone) {
      lines_left_out_ = off(pending);
    }
  }
  void end_lines_left_out(std::size_t at) {
    if (lines_left_out_ != kNone) {
      build_.append_left_out(current_, {lines_left_out_, off(at)});
      lines_left_out_ = kNone;
    }
  }
  // A line of keys_ from `first_key` on, filed in a section that leaves lines out: where its
  // first key is off the paths, its path is kept as a left-out line's is, so that it meets the
  // paths of the lines left out of the same key.
  void keep_filed_off_path(std::size_t first_key) {
    if (focus_after(current_focus_, doc_.view(keys_[first_key].decoded), keys_[first_key].hash64) ==
        kOff) {
      keep_path(path_of(table_path(current_), keys_[first_key]),
                keys_.size() - first_key > 1 ? PathKind::Dotted : PathKind::Value);
    }
  }
  // A section filed, or the end of the text, at `at`: the stretch left out before it ends.
  void end_left_out(std::uint32_t at) {
    if (left_out_begin_ != kNone) {
      build_.left_out(headers_seen_, {left_out_begin_, at});
      left_out_begin_ = kNone;
    }
  }
  // After a read for edits: true when no table filed holds a key that a header left out
  // names in it (which would be a fault, or a table that only the whole text can tell).
  bool children_left_out() const;
  // How many of the keys of keys_ from `first_key` on stay on the path from `where`.
  std::size_t keys_on_path(std::uint8_t where, std::size_t first_key) const;
  // Marks the current table as written otherwise than read when the writer writes the text of
  // `value`, a line's value, anew (an array or inline table not written as its source).
  void note_written_anew(const ParsedValue& value) {
    if (!is_scalar(value.kind) && (value.flags & kVerbatim) == 0) {
      build_.regrouped(current_);
    }
  }
  // True when the line of the single key `key` in the current table is off the path.
  bool leave_out(const ParsedKey& key) const {
    return focused_ && (off_section_ ||
                        (current_focus_ != kInside &&
                         focus_after(current_focus_, doc_.view(key.decoded), key.hash64) == kOff));
  }
  // Reads the rest of a line left out, from its "=": its keys (keys_ from `first_key` on, or
  // only `key` for a line of one bare key) are kept as paths below `path`, its value is read
  // and dropped.
  void parse_left_out(std::uint64_t path, std::size_t first_key, const ParsedKey* key);
  // At the first byte of a line of the current table that may be off the path: reads the line
  // when it is one bare key and a plain scalar off the path, keeping its path as
  // parse_left_out does, and gives true; gives false, having moved nothing, for any other line
  // (skim.cc).
  bool skim_line();
  // At the "[" of a header: reads it when it is a header of bare keys off the path, as
  // file_header files such a header, and gives true; gives false, having moved nothing, for
  // any other (skim.cc). `pending` is where the text in front of it began.
  bool skim_header(std::size_t pending);
  // The path of a node named `word` (a key's hash64) under the path `parent`: the two mixed
  // as one word, spread over every bit.
  static std::uint64_t path_step(std::uint64_t parent, std::uint64_t word) {
    std::uint64_t x = (parent ^ word) * 0x9E3779B97F4A7C15ULL;
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93ULL;
    return x ^ (x >> 32);
  }
  static std::uint64_t path_of(std::uint64_t parent, const ParsedKey& key) {
    return path_step(parent, key.hash64);
  }
  // The path of a table filed in the document, from which the paths below it go on.
  static std::uint64_t table_path(TableId table) {
    return path_step(0x6A09E667F3BCC909ULL, table.value());
  }
  // The path of member `ordinal` of the array of tables whose path is `list`.
  static std::uint64_t member_path(std::uint64_t list, std::uint32_t ordinal) {
    return path_step(list, ordinal ^ 0xBB67AE8584CAA73BULL);
  }
  // Keeps the path of a node left out: a value, a table or an array of tables. Filled is a
  // table of a header whose lines were left out (see close_off_section).
  enum class PathKind : std::uint8_t { Implied, Header, Filled, Dotted, Value, Array };
  static constexpr std::uint64_t kKindBits = 7;  // the bits of a path that hold its PathKind
  void keep_path(std::uint64_t path, PathKind kind);
  // Where a line of a section off the path does not agree with another: the whole text is read.
  [[noreturn]] static void disagree() { throw Failure{0, {}}; }
  // Once the lines of a section off the path end: checks their paths against each other, marks
  // the section's table as Filled and keeps the paths among the recent sections.
  void close_off_section();
  // A header off the path goes through the table of path `table`: when it is a recent section,
  // the path `next` it goes on to is checked against the paths of the section's lines there,
  // and true given; false when it is no recent section.
  bool through_recent(std::uint64_t table, std::uint64_t next) const;
  // Files the header of keys_ whose keys from `on` on are off the path, below document table
  // `table`: the section that follows is left out.
  void file_left_out_header(TableId table, std::size_t on, bool array);
  // Once the text is read: sorts the paths kept, and gives true when they agree (no path
  // repeated but a table implied again and defined at most once with no lines, a dotted-key
  // table extended again, an array of tables), so that nothing left out breaks a rule.
  bool paths_agree();
  // Sorts the paths [first, last) and gives true when they agree as paths_agree tells.
  static bool paths_agree(std::uint64_t* first, std::uint64_t* last);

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
  // Files an entry of an inline table, whose leading text begins at offset `lead` and whose
  // value text ends at `end`, and gives it.
  EntryId file_inline(TableId table, std::size_t key_start, std::size_t first_key,
                      std::uint32_t lead, const ParsedValue& value, std::uint32_t value_begin,
                      std::size_t end);
  // What a key path may pass through on its way to its last key.
  enum class Walk {
    Line,    // a key/value line: dotted-key tables
    Header,  // a header: tables of any kind, and the last table of an array of tables
    Inline,  // a key inside an inline table: dotted-key inline tables
  };
  // Follows the keys of the key path at `first_key` but its last from table `table`, making
  // the tables that are missing, and gives the table of the last key. Failures are placed at
  // `at`.
  TableId walk_path(TableId table, std::size_t first_key, std::size_t at, Walk how) {
    return walk_keys(table, first_key, keys_.size() - 1, at, how);
  }
  // Follows the keys [first_key, end) of keys_ as walk_path follows all but the last.
  TableId walk_keys(TableId table, std::size_t first_key, std::size_t end, std::size_t at,
                    Walk how);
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
  std::span<const std::string> focus_;       // the decoded keys of the path
  std::vector<std::uint64_t> focus_hashes_;  // and their hash64
  // For several paths, a tree of their keys: node i has the key focus_[i] (the root node 0
  // none), held in trie_keys_, its first child and next sibling (kOff for none), and ends a
  // path or not.
  std::vector<std::string> trie_keys_;
  struct FocusNode {
    std::uint8_t child = kOff;
    std::uint8_t sibling = kOff;
    bool end = false;
  };
  std::vector<FocusNode> trie_;
  // A read for edits: every section filed is filed whole, the root's too. The stretch of
  // sections left out since the last section filed begins at left_out_begin_ (kNone: none).
  bool whole_sections_ = false;
  std::uint32_t left_out_begin_ = kNone;
  // Where the lines that the current table left out since its last line filed begin (kNone:
  // none). Only lines of a single key are left out of a filed section.
  std::uint32_t lines_left_out_ = kNone;
  // The keys that headers left out name in filed tables, and the paths of those kept lately,
  // by their bits, which need not be kept again.
  struct LeftOutChild {
    TableId table;
    Text key;
  };
  std::vector<LeftOutChild> left_children_;
  std::uint64_t children_seen_[64] = {};
  // In the section left out of path lines_section_: the paths of the dotted-key tables its
  // lines made, and of the entries the last line of keys went through and made (as written,
  // the last entry of each table on its way), which was the line before while staged_ holds
  // dotted_end_ paths.
  std::uint64_t lines_section_ = 0;
  std::unordered_set<std::uint64_t> dotted_made_;
  std::vector<std::uint64_t> last_line_;
  std::size_t dotted_end_ = 0;
  std::uint8_t current_focus_ = kInside;  // where the current table stands on it
  // The nodes off the path are not filed: each leaves its path, a hash of its keys from the
  // last table filed above it, with its PathKind in the low three bits. They are sorted and
  // checked once the text is read. While the current section is off the path, off_section_
  // holds and its lines go below off_path_.
  PodVector<std::uint64_t> paths_;
  bool off_section_ = false;
  std::uint64_t off_path_ = 0;
  // The paths of the lines of the current section off the path, and where its table's own path
  // is in paths_ (kNoPath for a member of an array of tables, which has none).
  std::vector<std::uint64_t> staged_;
  static constexpr std::size_t kNoPath = ~std::size_t{0};
  std::size_t section_path_ = kNoPath;
  // The last sections off the path that had lines, with the sorted paths of their lines: a
  // header that goes through one of them is checked against these at once, and leaves no path.
  // A header that goes through an older one leaves the path of the table it goes through, which
  // meets the section's Filled one: the whole text is read then.
  struct RecentSection {
    std::uint64_t path = 0;
    bool set = false;
    // The lines, in `few` when there are at most kFewLines of them (most sections: no
    // allocation), otherwise in `many`.
    static constexpr std::size_t kFewLines = 8;
    std::uint32_t count = 0;
    std::uint64_t few[kFewLines];
    std::vector<std::uint64_t> many;
    void assign(const std::vector<std::uint64_t>& lines) {
      count = static_cast<std::uint32_t>(lines.size());
      if (lines.size() <= kFewLines) {
        std::copy(lines.begin(), lines.end(), few);
      } else {
        many.assign(lines.begin(), lines.end());
      }
    }
    std::span<const std::uint64_t> lines() const {
      return count <= kFewLines ? std::span<const std::uint64_t>(few, count)
                                : std::span<const std::uint64_t>(many);
    }
  };
  static constexpr std::size_t kRecentSections = 8;
  RecentSection recent_sections_[kRecentSections];
  std::size_t next_recent_ = 0;
  // A bit for each recent section, at its path's top six bits: a table whose bit is not set is
  // none of them.
  std::uint64_t recent_bits_ = 0;
  static std::uint64_t recent_bit(std::uint64_t path) { return std::uint64_t{1} << (path >> 58); }
  // The paths kept last, by their low bits: one already here need not be kept again.
  std::vector<std::uint64_t> recent_;
  // The arrays of tables off the path: their members so far, whose number makes the paths of
  // the last one.
  std::unordered_map<std::uint64_t, std::uint32_t> off_arrays_;
  // The tables a header off the path goes through: fewer than its keys.
  std::uint64_t implied_[support::kMaxKeys];
  std::size_t implied_count_ = 0;
  // The last member begun of an array of tables off the path, and how many paths were kept
  // before it. Once the next member of that array begins, no line can reach the member before
  // or the tables beneath it, and their paths go, so that a long array of tables costs no more
  // than its last member. A header that does not go through the member forgets it.
  struct MemberMark {
    std::uint64_t list = 0;
    std::uint64_t member = 0;
    std::size_t paths = 0;
    bool set = false;
  };
  MemberMark member_mark_;
};

}  // namespace corvel::document
