#include "config_file/errors.h"

#include <string>
#include <utility>

#include "support/limits.h"
#include "support/quote.h"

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

std::optional<ReportPosition> parse_error_position(const Error& error) {
  if (error.kind != Error::Kind::Parse) {
    return std::nullopt;
  }
  return error.at;
}

}  // namespace corvel::config_file
