#include "config_file/errors.h"

#include <algorithm>
#include <string>
#include <utility>

#include "support/limits.h"
#include "support/quote.h"
#include "support/utf8.h"

namespace corvel::config_file {

Error parse_failure(std::string_view text, const document::ParseError& error) {
  document::Report report = document::make_report(text, error);
  return {Error::Kind::Parse, std::move(report.text), {report.line, report.column}};
}

Error bad_argument(std::string_view argument) {
  std::string message = "expected key=literal, got ";
  message += argument;
  return {Error::Kind::BadArgument, std::move(message), {}};
}

Error empty_path() {
  return {Error::Kind::EmptyPath, "empty config path", {}};
}

Error key_not_utf8() {
  return {Error::Kind::InvalidKey, "key path is not valid UTF-8", {}};
}

Error invalid_literal(std::string_view literal, std::string_view text,
                      const document::ParseError& error) {
  return {Error::Kind::InvalidLiteral,
          "invalid TOML value " + support::quote_literal(literal) + ": " +
              document::render_report(text, error),
          {}};
}

Error not_a_table(std::string_view segment) {
  std::string message = "'";
  message += segment;
  message += "' is not a table";
  return {Error::Kind::NotATable, std::move(message), {}};
}

Error missing(std::string_view segment) {
  std::string message = "'";
  message += segment;
  message += "' does not exist";
  return {Error::Kind::Missing, std::move(message), {}};
}

Error too_long(std::string_view table, std::size_t keys) {
  std::string message = "key path is too long: table '";
  message += table;
  message += "' would need a header of " + std::to_string(keys) + " keys, at most " +
             std::to_string(support::kMaxKeys);
  return {Error::Kind::KeyPathTooLong, std::move(message), {}};
}

Error key_syntax(std::string_view text, std::size_t at, std::string_view why) {
  const std::size_t column =
      support::count_characters(text.substr(0, std::min(at, text.size()))) + 1;
  std::string message = "invalid key path " + support::quote_literal(text) + ": ";
  message += why;
  message += " at column " + std::to_string(column);
  return {Error::Kind::KeySyntax, std::move(message), {}};
}

Error not_an_array(std::string_view name) {
  std::string message = "'";
  message += name;
  message += "' is not an array";
  return {Error::Kind::NotAnArray, std::move(message), {}};
}

Error out_of_range(std::int64_t at, std::string_view name, std::uint32_t count, bool tables) {
  std::string message = "index " + std::to_string(at) + " is past the end of '";
  message += name;
  message += "', which has " + std::to_string(count) + (tables ? " table" : " element");
  if (count != 1) {
    message += 's';
  }
  return {Error::Kind::OutOfRange, std::move(message), {}};
}

Error no_match(std::string_view name, std::string_view selector) {
  std::string message = "nothing in '";
  message += name;
  message += "' matches ";
  message += selector;
  return {Error::Kind::NoMatch, std::move(message), {}};
}

Error not_a_member(std::string_view name, std::string_view literal) {
  std::string message = "'";
  message += name;
  message += "' holds tables: a member is set from an inline table, not " +
             support::quote_literal(literal);
  return {Error::Kind::NotAMember, std::move(message), {}};
}

std::optional<ReportPosition> parse_error_position(const Error& error) {
  if (error.kind != Error::Kind::Parse) {
    return std::nullopt;
  }
  return error.at;
}

}  // namespace corvel::config_file
