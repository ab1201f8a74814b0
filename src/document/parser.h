// Parsing TOML 1.0 or 1.1 text into a config document.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/result.hpp"
#include "corvel/toml_version.hpp"
#include "document/document.h"
#include "document/parse_error.h"

namespace corvel::document {

/// Parses the whole of `text` into a new document, which refers to `text` (keep it alive).
/// Fails at the first problem; nothing of the document is kept then. `version` is the TOML
/// standard the text is read as.
Result<Document, ParseError> parse(std::string_view text, TomlVersion version = TomlVersion::v1_0);

/// Parses `text` as a document of its own whose pieces go into `doc`: `text` must be a copy of
/// the bytes that `doc` holds at offset `base` of its text space. Gives the new root table.
/// Error offsets count from the start of `text`.
Result<TableId, ParseError> parse_into(Document& doc, std::string_view text, std::uint32_t base,
                                       TomlVersion version = TomlVersion::v1_0);

/// Parses the array at the start of `text`, a copy of the bytes that `doc` holds at offset
/// `base` that has parsed before, and keeps its elements in `doc`. Gives the element list.
Result<ListId, ParseError> parse_array_into(Document& doc, std::string_view text,
                                            std::uint32_t base,
                                            TomlVersion version = TomlVersion::v1_0);

/// Parses `text` as parse does, for a lookup of the key path `key_path` (decoded keys): the
/// text is checked whole, and fails as parse fails, but what the path does not reach (neither
/// on its way nor inside the table or value it names: key/value lines, tables, arrays of
/// tables) is not filed. The document is only for reading what the path reaches; it is not
/// written.
/// With `elements`, every array filed keeps its elements as they are read, for a reader that
/// goes through them all.
Result<Document, ParseError> parse_for(std::string_view text, TomlVersion version,
                                       std::span<const std::string> key_path,
                                       bool elements = false);

/// Parses `text` as parse does, for edits of the key paths `paths` (decoded keys): the text is
/// checked whole, and fails as parse fails, but only the sections (a header and its lines) of
/// the root and of the tables the paths enter are filed, whole; the sections in between are
/// kept as texts for the writer (Document::left_out_after). An edit finds in the document all
/// it finds after parse; one that adds, drops or moves a table (tables_as_parsed false) needs
/// the document of parse to be written.
Result<Document, ParseError> parse_for_edits(std::string_view text, TomlVersion version,
                                             std::span<const std::vector<std::string>> paths);

/// Parses `text` and gives the document, or the rendered parse-error report.
Result<Document> parse_document(std::string_view text, TomlVersion version = TomlVersion::v1_0);

/// The decoded text of the quoted key `quoted` (a basic or literal string with its quotes)
/// read as TOML `version`. Fails with the parse error of the key, its offset counted from the
/// start of `quoted` (at most its length).
Result<std::string, ParseError> decode_quoted_key(std::string_view quoted, TomlVersion version);

/// The decoded content of a string value whose source (quotes included) is `source`.
std::string decode_string(std::string_view source);
/// Appends the decoded content of the string source `source` (quotes included) to `out`.
void decode_string_into(std::string_view source, std::string& out);

}  // namespace corvel::document
