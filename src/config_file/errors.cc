/*
 * Builds each config_file Error. Every function sets the kind, writes the message from its
 * arguments, and stores the parts the message was made from in the error's own fields (key,
 * literal, reason, count, index, tables), so a caller can read them without parsing the text. Only
 * parse failures, invalid literals and key syntax faults carry a position; the rest leave `at`
 * empty. kind_name maps each kind to a lowercase snake_case name, and parse_error_position reads a
 * position back only for Kind::Parse.
 */
#include "config_file/errors.h"

#include <algorithm>
#include <string>
#include <utility>

#include "support/limits.h"
#include "support/quote.h"
#include "support/utf8.h"

namespace corvel::config_file {

Error parse_failure(std::string_view text, const document::ParseError& error) {
  // The report text becomes the whole message, and its line and column become the error's
  // position.
  document::Report report = document::make_report(text, error);
  return {Error::Kind::Parse, std::move(report.text), {report.line, report.column}};
}

Error bad_argument(std::string_view argument) {
  std::string message = "expected key=literal, got ";
  message += argument;
  Error error{Error::Kind::BadArgument, std::move(message), {}};
  // `key` holds the entire argument as given, since without an '=' there is no key part to split
  // off.
  error.key = argument;
  return error;
}

Error empty_path() {
  return {Error::Kind::EmptyPath, "empty config path", {}};
}

Error key_not_utf8() {
  return {Error::Kind::InvalidKey, "key path is not valid UTF-8", {}};
}

Error invalid_literal(std::string_view literal, std::string_view text,
                      const document::ParseError& error) {
  document::Report report = document::make_report(text, error);
  // The literal stands after "value = " on the first line of its document.
  const std::size_t lead = text.size() - literal.size() - 1;
  Error out{Error::Kind::InvalidLiteral,
            "invalid TOML value " + support::quote_literal(literal) + ": " + report.text,
            {report.line, report.line == 1 ? report.column - lead : report.column}};
  out.literal = literal;
  // `reason` keeps the bare report without the quoted literal in front, unlike the message.
  out.reason = std::move(report.text);
  return out;
}

Error not_a_table(std::string_view segment) {
  std::string message = "'";
  message += segment;
  message += "' is not a table";
  Error error{Error::Kind::NotATable, std::move(message), {}};
  error.key = segment;
  return error;
}

Error missing(std::string_view segment) {
  std::string message = "'";
  message += segment;
  message += "' does not exist";
  Error error{Error::Kind::Missing, std::move(message), {}};
  error.key = segment;
  return error;
}

Error too_long(std::string_view table, std::size_t keys) {
  std::string message = "key path is too long: table '";
  message += table;
  // The limit in the message comes from support::kMaxKeys, so the text follows that constant.
  message += "' would need a header of " + std::to_string(keys) + " keys, at most " +
             std::to_string(support::kMaxKeys);
  Error error{Error::Kind::KeyPathTooLong, std::move(message), {}};
  error.key = table;
  error.count = keys;
  return error;
}

Error dotted_too_long(std::string_view key, std::size_t keys) {
  std::string message = "key path is too long: '";
  message += key;
  message += "' would need a dotted key of " + std::to_string(keys) + " keys, at most " +
             std::to_string(support::kMaxKeys);
  Error error{Error::Kind::KeyPathTooLong, std::move(message), {}};
  error.key = key;
  error.count = keys;
  return error;
}

Error too_deep(std::string_view name, std::size_t levels) {
  std::string message = "value is nested too deeply: '";
  message += name;
  message += "' would need " + std::to_string(levels) +
             " levels of arrays and inline tables, at most " + std::to_string(support::kMaxDepth);
  Error error{Error::Kind::NestedTooDeep, std::move(message), {}};
  error.key = name;
  error.count = levels;
  return error;
}

Error key_syntax(std::string_view text, std::size_t at, std::string_view why) {
  // `at` is clamped to the text's size, so an offset past the end counts every character. The
  // column counts characters, not bytes: in "a.é." byte 4 follows the two-byte "é", so the prefix
  // "a.é" has 3 characters and the column is 4.
  const std::size_t column =
      support::count_characters(text.substr(0, std::min(at, text.size()))) + 1;
  std::string message = "invalid key path " + support::quote_literal(text) + ": ";
  message += why;
  message += " at column " + std::to_string(column);
  // A key path is reported as a single line, so the line is always 1.
  Error error{Error::Kind::KeySyntax, std::move(message), {1, column}};
  error.key = text;
  error.reason = why;
  return error;
}

Error not_an_array(std::string_view name) {
  std::string message = "'";
  message += name;
  message += "' is not an array";
  Error error{Error::Kind::NotAnArray, std::move(message), {}};
  error.key = name;
  return error;
}

Error out_of_range(std::int64_t at, std::string_view name, std::uint32_t count, bool tables) {
  std::string message = "index " + std::to_string(at) + " is past the end of '";
  message += name;
  message += "', which has " + std::to_string(count) + (tables ? " table" : " element");
  // Only a count of exactly one stays singular, so an empty array reads "which has 0 elements".
  if (count != 1) {
    message += 's';
  }
  Error error{Error::Kind::OutOfRange, std::move(message), {}};
  error.key = name;
  error.index = at;
  error.count = count;
  error.tables = tables;
  return error;
}

Error no_match(std::string_view name, std::string_view selector) {
  std::string message = "nothing in '";
  message += name;
  message += "' matches ";
  message += selector;
  Error error{Error::Kind::NoMatch, std::move(message), {}};
  error.key = name;
  // The selector goes into `literal`, and the message writes it exactly as passed, without
  // quoting.
  error.literal = selector;
  return error;
}

Error not_a_member(std::string_view name, std::string_view literal) {
  std::string message = "'";
  message += name;
  message += "' holds tables: a member is set from an inline table, not " +
             support::quote_literal(literal);
  Error error{Error::Kind::NotAMember, std::move(message), {}};
  error.key = name;
  error.literal = literal;
  return error;
}

// invalid_literal and key_syntax also set a position, but only Kind::Parse hands one back here.
std::optional<ReportPosition> parse_error_position(const Error& error) {
  if (error.kind != Error::Kind::Parse) {
    return std::nullopt;
  }
  return error.at;
}

std::string_view kind_name(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Parse:
      return "parse";
    case Error::Kind::BadArgument:
      return "bad_argument";
    case Error::Kind::EmptyPath:
      return "empty_path";
    case Error::Kind::InvalidKey:
      return "invalid_key";
    case Error::Kind::InvalidLiteral:
      return "invalid_literal";
    case Error::Kind::NotATable:
      return "not_a_table";
    case Error::Kind::KeyPathTooLong:
      return "key_path_too_long";
    case Error::Kind::NestedTooDeep:
      return "nested_too_deep";
    case Error::Kind::Missing:
      return "missing";
    case Error::Kind::KeySyntax:
      return "key_syntax";
    case Error::Kind::NotAnArray:
      return "not_an_array";
    case Error::Kind::OutOfRange:
      return "out_of_range";
    case Error::Kind::NoMatch:
      return "no_match";
    case Error::Kind::NotAMember:
      return "not_a_member";
  }
  // Reached only for a value outside the listed enumerators, for example an integer cast to Kind.
  return "unknown";
}

}  // namespace corvel::config_file
