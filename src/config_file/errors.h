// The failures of the config_file operations, each made where it arises by one small function
// that gives its kind, the fields its message is built from, and the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvel/config_file.hpp"
#include "document/parse_error.h"

namespace corvel::config_file {

/// Kind::Parse: the parse-error report of `text`, where `error` happened, with its position.
Error parse_failure(std::string_view text, const document::ParseError& error);
/// Kind::BadArgument: "expected key=literal, got ARGUMENT".
Error bad_argument(std::string_view argument);
/// Kind::EmptyPath: "empty config path".
Error empty_path();
/// Kind::InvalidKey: "key path is not valid UTF-8".
Error key_not_utf8();
/// Kind::InvalidLiteral: "invalid TOML value LITERAL: REPORT", the literal quoted and the
/// report that of the literal document `text`, "value = LITERAL\n"; the position is the
/// fault's in the literal.
Error invalid_literal(std::string_view literal, std::string_view text,
                      const document::ParseError& error);
/// Kind::NotATable: "'SEGMENT' is not a table".
Error not_a_table(std::string_view segment);
/// Kind::Missing: "'SEGMENT' does not exist".
Error missing(std::string_view segment);
/// Kind::KeyPathTooLong: "key path is too long: table 'TABLE' would need a header of KEYS keys,
/// at most 79".
Error too_long(std::string_view table, std::size_t keys);
/// Kind::KeyPathTooLong: "key path is too long: 'KEY' would need a dotted key of KEYS keys, at
/// most 79".
Error dotted_too_long(std::string_view key, std::size_t keys);
/// Kind::NestedTooDeep: "value is nested too deeply: 'NAME' would need LEVELS levels of arrays
/// and inline tables, at most 79".
Error too_deep(std::string_view name, std::size_t levels);

/// Kind::KeySyntax: "invalid key path TEXT: WHY at column N", the text quoted and the column of
/// byte `at` counted in characters from 1.
Error key_syntax(std::string_view text, std::size_t at, std::string_view why);
/// Kind::NotAnArray: "'NAME' is not an array".
Error not_an_array(std::string_view name);
/// Kind::OutOfRange: "index AT is past the end of 'NAME', which has COUNT elements" (or
/// "tables" for an array of tables; "element" and "table" for a count of one).
Error out_of_range(std::int64_t at, std::string_view name, std::uint32_t count, bool tables);
/// Kind::NoMatch: "nothing in 'NAME' matches SELECTOR".
Error no_match(std::string_view name, std::string_view selector);
/// Kind::NotAMember: "'NAME' holds tables: a member is set from an inline table, not LITERAL".
Error not_a_member(std::string_view name, std::string_view literal);

}  // namespace corvel::config_file
