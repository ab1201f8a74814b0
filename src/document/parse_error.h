// The parse-error report: where a text failed to parse and why, as the user reads it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvel::document {

/// Why and where a parse failed. Plain data; only render_report turns it into lines.
struct ParseError {
  std::size_t offset = 0;  // byte offset in the parsed text, at most its length
  std::string message;     // "invalid ..." and "expected ..." and the cause, on their own lines
};

/// A rendered report, with the line and column (both from 1, the column in characters) that
/// its first line names.
struct Report {
  std::string text;
  std::size_t line = 0;
  std::size_t column = 0;
};

/// The report for `error` in `text` (the text exactly as given to the parser), as render_report
/// writes it, with its line and column.
Report make_report(std::string_view text, const ParseError& error);

/// The multi-line report for `error` in `text` (the text exactly as given to the parser): the
/// line and column, the line itself, carets under the fault and the message. Ends with LF.
std::string render_report(std::string_view text, const ParseError& error);

}  // namespace corvel::document
