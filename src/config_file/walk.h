// The walk along a key path through a config document: through tables and inline tables by
// key, through arrays and arrays of tables by index and selector.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvel/config_file.hpp"
#include "document/document.h"

namespace corvel::config_file {

/// How the text around a place is written, as far as the parser's limits on it go (79 keys in
/// one key path, 79 levels of arrays and inline tables in one value): counted for the table or
/// array that holds the place.
struct Form {
  std::uint32_t keys = 0;   // the keys from the root to the table: what a header of it names
  std::uint32_t line = 0;   // the keys its lines begin with: one for each dotted-key table
                            // between it and the table with a header, or the inline table
  std::uint32_t depth = 0;  // the arrays and inline tables that a value here stands inside
};

/// A place that a key path names: the root table, an entry of a table, an element of an array
/// or a member of an array of tables; with the name that messages give it and the form of the
/// text around it.
struct Place {
  struct Root {};
  /// Entry `entry` of table `table`.
  struct Entry {
    document::TableId table;
    document::EntryId entry;
  };
  /// Element `index` of the element list `list`.
  struct Element {
    document::ListId list;
    std::uint32_t index;
  };
  /// Member `index` of the array of tables `list`, which entry `holder_entry` of table
  /// `holder_table` holds.
  struct Member {
    document::TableListId list;
    std::uint32_t index;
    document::TableId holder_table;
    document::EntryId holder_entry;
  };

  std::variant<Root, Entry, Element, Member> at;
  std::string name;  // as messages name it: "deps", "bin[1]"
  // Entry: the form of its table; Element: of its array; Member: of the table that holds its
  // array of tables.
  Form form = {};
};

/// What a walk may do on its way.
enum class Reach {
  Read,    // looks only
  Remove,  // opens what it passes through, for an edit at its end
  Make,    // opens what it passes through, and makes the tables that are missing
};

/// Follows `segments` from the root table and gives the places they name, in the order of the
/// document. In the plain language a Remove or Make walk passes through tables only, as it
/// always has; otherwise through inline tables and the members of arrays of tables too. Read
/// and Remove drop a place where a segment names nothing there (or something that cannot
/// hold what it names); Make fails there: "'x' is not a table", "'x' is not an array", an
/// index past the end, a selector that matches nothing.
/// `missing`, when given, is set where a key names nothing in a table the walk reached.
/// `spellings`, when given, tells how the key text spelled each segment's key, for the keys
/// that a Make walk makes.
Result<std::vector<Place>, Error> walk(document::Document& doc,
                                       std::span<const Key::Segment> segments, Reach reach,
                                       const Options& options, bool* missing = nullptr,
                                       std::span<const std::string> spellings = {});

/// The table that a place is or holds (the root, a table, an inline table, a member), opened
/// for edits unless `reach` is Read; kNone where it holds none that the walk may enter.
document::TableId table_at(document::Document& doc, const Place& place, Reach reach,
                           KeyLanguage language);
/// The form of the table or array that a place holds.
Form form_of(const document::Document& doc, const Place& place);
/// The element list of the array that a place holds, opened for edits unless `reach` is Read;
/// kNone where it holds no array.
document::ListId array_at(document::Document& doc, const Place& place, Reach reach);

/// Parses the literal document "value = LITERAL\n" into `doc` and gives its entry "value",
/// whose value text is the literal's value with the texts around it. Fails with
/// "invalid TOML value ...: ...".
Result<document::EntryId, Error> parse_literal(document::Document& doc, std::string_view literal,
                                               TomlVersion version);

/// The keys that `key` begins with, up to its first selector: what leads to every place it
/// names.
std::vector<std::string> key_names(const Key& key);

/// A selector as messages show it: "[2]", "[name = \"serde\"]", "[= 'x']".
std::string selector_text(const Key::Segment& segment);

}  // namespace corvel::config_file
