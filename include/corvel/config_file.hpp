// Reading and editing the text of a TOML config file while keeping its layout.
//
// Both operations are pure functions from text to text: they parse the whole text, work on
// the parsed document and drop it. They print nothing and touch no file. Every text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvel/result.hpp"
#include "corvel/toml_version.hpp"
#include "corvel/value.hpp"

namespace corvel::config_file {

/// How key texts name keys.
enum class KeyLanguage {
  /// The key text is split at every "." with the empty pieces dropped, and each piece names a
  /// key by its text, quotes and blanks included: `server.port`.
  Plain,
  /// The key text is a TOML key path (bare, "basic" and 'literal' keys joined by ".", with
  /// blanks around the dots), each key followed by any number of selectors: `[N]`, `[KEY =
  /// LITERAL]` and `[= LITERAL]`: `target."cfg(unix)".dependencies`, `bin[0].name`,
  /// `package[name = "serde"].version`. Edits reach inside inline tables and arrays.
  Toml,
};

/// How the operations read the texts they are given.
struct Options {
  /// The TOML standard that the document and the patch literals are read as.
  TomlVersion toml = TomlVersion::v1_0;
  /// When true, a set must replace an entry that is already there: one that would make an
  /// entry or a table fails with Error::Kind::Missing instead. Removals are unaffected.
  bool existing = false;
  /// How key texts name keys, and so how far an edit reaches: in the plain language a set or
  /// a removal goes through tables only, as it always has; in the TOML language through
  /// inline tables, arrays and arrays of tables too.
  KeyLanguage keys = KeyLanguage::Plain;
};

/// One edit of a config file: set a key path to a TOML literal, remove it, or add an element
/// to the array (or a member to the array of tables) that it names.
struct Patch {
  /// Sets the key path to the value that `literal` spells, exactly as written (spacing, number
  /// base, quote style and a trailing comment are kept). Any text is accepted here and judged
  /// when the patch is applied.
  struct Set {
    std::string literal;
  };
  /// Removes the entry at the key path with its comment lines; a path naming nothing is fine.
  struct Remove {};
  /// Appends the value of `literal` to the array at the key path, laid out as its neighbours
  /// are; an inline table appended to an array of tables becomes a new member, written as a
  /// section of its own. A missing key becomes an array of that one value (an array of tables,
  /// for an inline table).
  struct Append {
    std::string literal;
  };
  /// Inserts the value of `literal` into the array (or array of tables) at the key path so
  /// that it becomes element `at`; a negative `at` counts from the end, -1 appending.
  struct Insert {
    std::int64_t at;
    std::string literal;
  };

  /// What to do at the key path.
  std::variant<Set, Remove, Append, Insert> action;
};

/// A key path: its segments from the root table down. A segment names a key by its decoded
/// text, byte for byte, or selects in the array or array of tables that the path has reached.
class Key {
 public:
  /// Element `at` of an array, or member `at` of an array of tables, from 0; a negative `at`
  /// counts from the end (-1 is the last).
  struct Index {
    std::int64_t at;
    bool operator==(const Index&) const = default;
  };
  /// Every member of an array of tables, or inline table of an array, whose entry at the key
  /// path `key` holds a value equal to the value of `literal` (TOML's equality: 16 equals 0x10
  /// and "a" equals 'a').
  struct Match {
    std::vector<std::string> key;
    std::string literal;
    bool operator==(const Match&) const = default;
  };
  /// Every element of an array equal to the value of `literal`.
  struct Equal {
    std::string literal;
    bool operator==(const Equal&) const = default;
  };
  /// A segment: a key's decoded text, or a selector.
  using Segment = std::variant<std::string, Index, Match, Equal>;

  /// The key path of the key text `dotted` in the plain language: split at every "." with the
  /// empty pieces dropped; pieces are not trimmed and quotes in them are plain characters.
  explicit Key(std::string_view dotted);

  /// The key path made of `segments` as they are: a segment may hold ".", "=" or anything else,
  /// and may be empty (naming the key written ""). An empty list names the root table.
  [[nodiscard]] static Key from_segments(std::vector<std::string> segments);
  /// The key path made of `segments`, keys and selectors.
  [[nodiscard]] static Key from_parts(std::vector<Segment> segments);
  /// The key path made of `segments`, with `spellings[i]` the way a key text spelled the key of
  /// segment i (quotes included, "" for a selector): a key that an edit makes is spelled so.
  [[nodiscard]] static Key from_parts(std::vector<Segment> segments,
                                      std::vector<std::string> spellings);

  /// The segments, in order from the root table.
  [[nodiscard]] const std::vector<Segment>& segments() const { return segments_; }
  /// How the key text spelled the key of each segment, quotes included: "" for a selector, and
  /// empty as a whole for a key path not read from a TOML key text.
  [[nodiscard]] const std::vector<std::string>& spellings() const { return spellings_; }

 private:
  Key() = default;

  std::vector<Segment> segments_;
  std::vector<std::string> spellings_;
};

/// A key path and the edit to make there.
struct KeyedPatch {
  Key key;
  Patch patch;
};

/// Where a parse-error report puts the fault, both counted from 1; the column counts
/// characters.
struct ReportPosition {
  std::size_t line = 0;
  std::size_t column = 0;
};

/// Why an operation failed: the kind of fault, which callers read, and the one message that
/// the tool prints for it.
struct Error {
  enum class Kind {
    Parse,           // the text is not valid TOML: the message is its parse-error report
    BadArgument,     // a patch argument without "=": "expected key=literal, got ..."
    EmptyPath,       // "empty config path"
    InvalidKey,      // "key path is not valid UTF-8"
    InvalidLiteral,  // "invalid TOML value ...: ...", with the literal's own report
    NotATable,       // "'...' is not a table"
    KeyPathTooLong,  // "key path is too long: ...": a header or dotted key of over 79 keys
    NestedTooDeep,   // "value is nested too deeply: ...": over 79 levels of arrays and tables
    Missing,         // "'...' does not exist": a set with Options::existing would make it
    KeySyntax,       // "invalid key path ...: ... at column N": a TOML key text that does not parse
    NotAnArray,      // "'...' is not an array": an index, a selector or an append where none is
    OutOfRange,      // "index N is past the end of '...', which has M elements"
    NoMatch,         // "nothing in '...' matches [...]": a selector of a set or an append
    NotAMember,      // "'...' holds tables: ...": a value an array of tables cannot take
  };

  Kind kind;
  std::string message;
  /// Where the fault is: in the document's text for Parse; in the literal for InvalidLiteral
  /// (line 1 is the literal's first line); in the key text for KeySyntax, on line 1. Zero for
  /// every other kind.
  ReportPosition at;

  // What the message is built from, each field for the kinds named; empty or zero for the rest.

  /// The key text of KeySyntax; the argument of BadArgument; the key of NotATable and Missing;
  /// the table (of a header) or key (of a dotted key) of KeyPathTooLong; the value's key or
  /// element of NestedTooDeep; the array of NotAnArray, OutOfRange, NoMatch and NotAMember,
  /// named as the message names it ("bin[1]").
  std::string key{};
  /// The literal of InvalidLiteral and NotAMember; the selector of NoMatch ("[name = \"x\"]").
  std::string literal{};
  /// Why the key text of KeySyntax does not parse; the literal's report for InvalidLiteral.
  std::string reason{};
  /// The index of OutOfRange, as given.
  std::int64_t index = 0;
  /// The elements (or tables) there are, for OutOfRange; the keys the header or dotted key
  /// would need, for KeyPathTooLong; the levels the value would stand inside, for
  /// NestedTooDeep.
  std::size_t count = 0;
  /// For OutOfRange: the array is an array of tables, whose count is of tables.
  bool tables = false;
};

/// The key path that the key text `text` spells in the TOML key language (see
/// KeyLanguage::Toml), with the escapes of the TOML version of `options`; the empty text (or
/// blanks) is the empty path. Fails with Error::Kind::KeySyntax, whose message quotes the text
/// and names the column of the fault.
[[nodiscard]] Result<Key, Error> parse_key(std::string_view text, const Options& options = {});

/// The edit that a `config patch` argument names. In the plain language: KEY=LITERAL split at
/// its first "=", the key text read as Key reads it, and the literal after the "=" as it is,
/// "-" alone meaning removal. In the TOML language: KEY=LITERAL or KEY+=LITERAL, where KEY
/// ends where its syntax ends (quotes and brackets respected, blanks before the operator
/// dropped) and `KEY[N]+=LITERAL` inserts at N. Fails with Error::Kind::BadArgument when there
/// is no "=", and with Error::Kind::KeySyntax when the key does not parse.
[[nodiscard]] Result<KeyedPatch, Error> patch_argument(std::string_view argument,
                                                       const Options& options = {});

/// Applies `patches` in order to the TOML document `text` and returns the new whole text,
/// with every untouched comment, blank line and spelling kept; missing tables on a key path
/// are made, and the empty text is an empty document. Fails with the first fault (a parse-error
/// report, or why a patch cannot apply: an empty path, an invalid literal, a key through
/// something that is not a table, a key path too long or a value nested too deeply to read
/// back), and then nothing of the edits is returned.
Result<std::string, Error> patch_toml(std::string_view text, std::span<const KeyedPatch> patches,
                                      const Options& options = {});

/// Receives a text in pieces, in order.
using TextSink = std::function<void(std::string_view piece)>;

/// A text with a patch list applied, held as its parsed document until it is written out: for
/// a caller that writes the new text straight to a file and needs no copy of it in memory.
/// It refers to the text given to apply_patches, which must outlive it unchanged.
class PatchedText {
 public:
  /// Movable, not copyable; a moved-from object may only be assigned to or destroyed.
  PatchedText(PatchedText&&) noexcept;
  PatchedText& operator=(PatchedText&&) noexcept;
  ~PatchedText();

  /// Hands the whole new text, byte for byte what patch_toml gives, to `sink` in pieces in
  /// order, and returns its length in bytes. A piece is valid only during its call to `sink`.
  /// May be called again for the same text. Cannot fail.
  std::size_t write(const TextSink& sink) const;

 private:
  struct State;
  explicit PatchedText(std::unique_ptr<State> state);
  friend Result<PatchedText, Error> apply_patches(std::string_view text,
                                                  std::span<const KeyedPatch> patches,
                                                  const Options& options);

  std::unique_ptr<State> state_;
};

/// The first half of patch_toml: applies `patches` to the TOML document `text` and keeps the
/// result for writing out. `text` must outlive the result unchanged. Fails as patch_toml fails.
Result<PatchedText, Error> apply_patches(std::string_view text, std::span<const KeyedPatch> patches,
                                         const Options& options = {});

/// Looks up the key path `key` in the TOML document `text`. Gives the text that `config get`
/// prints: a string decoded, another value as written (trimmed), a table or an array of
/// tables as a listing; an empty key path names the root table. std::nullopt when nothing is
/// there; fails with the parse-error report (Error::Kind::Parse) when `text` is not valid TOML,
/// wherever the fault is.
Result<std::optional<std::string>, Error> read_value(std::string_view text, const Key& key,
                                                     const Options& options = {});

/// Receives a value from visit_value piece by piece, in the order of the file. A table of any
/// kind (an inline table and each table of an array of tables too) comes as begin_table, then
/// for each entry its key and its value, then end_table; an array (an array of tables too) as
/// begin_array, its elements, then end_array.
class ValueVisitor {
 public:
  virtual ~ValueVisitor() = default;
  virtual void begin_table() = 0;
  /// The decoded key of the entry whose value comes next.
  virtual void key(std::string_view decoded) = 0;
  virtual void end_table() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  /// A string's decoded content.
  virtual void string(std::string_view decoded) = 0;
  /// An integer, whatever base the file writes it in; TOML integers fit in 64 bits.
  virtual void integer(std::int64_t value) = 0;
  /// A float: the double nearest to what the file writes; infinities and NaN too.
  virtual void floating(double value) = 0;
  virtual void boolean(bool value) = 0;
  /// A date-time as the file spells it, and its kind.
  virtual void date_time(std::string_view source, DateTimeKind kind) = 0;
};

/// Hands what the key path `key` names in the TOML document `text` (found as read_value finds
/// it; the root table for the empty key path) to `visitor`, and tells whether anything is
/// there. Fails as read_value fails, before the visitor hears anything.
Result<bool, Error> visit_value(std::string_view text, const Key& key, ValueVisitor& visitor,
                                const Options& options = {});

/// What the key path `key` names in `text`, as one line of JSON: a string decoded, an integer
/// in decimal, a float as a number (inf, -inf and nan as those strings), a boolean, a
/// date-time as a string of its spelling, an array as an array, a table of any kind as an
/// object with its keys in the file's order. std::nullopt when nothing is there; fails as
/// read_value fails.
Result<std::optional<std::string>, Error> read_json(std::string_view text, const Key& key,
                                                    const Options& options = {});

/// The JSON of read_json handed to `sink` in pieces as it is written, for a caller that prints
/// it and needs no copy of it in memory; false, with nothing handed over, when nothing is
/// there. Fails as read_json fails, before anything is handed over.
Result<bool, Error> write_json(std::string_view text, const Key& key, const TextSink& sink,
                               const Options& options = {});

/// The line and column of the fault when `error` is the parse-error report of a text that is
/// not valid TOML; std::nullopt for every other failure, a patch's own included (even one that
/// quotes the report of its literal).
[[nodiscard]] std::optional<ReportPosition> parse_error_position(const Error& error);

/// The name of a kind of failure as a binding shows it: lower case, words joined by "_"
/// ("parse", "not_a_table", "key_path_too_long").
[[nodiscard]] std::string_view kind_name(Error::Kind kind);

}  // namespace corvel::config_file
