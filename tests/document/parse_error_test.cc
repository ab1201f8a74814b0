/*
 * Checks render_report, which turns a text and a ParseError (a byte offset plus a message) into a
 * report: a heading with the 1-based line and column, a gutter row, the numbered source line, a
 * caret row under the fault, then the message. One table of cases covers ASCII and non-ASCII
 * lines, invalid UTF-8, faults at line breaks and at the end of the text, carriage returns, a
 * two-digit line number and an empty message. A single test renders each case and compares the
 * whole report.
 */
#include "document/parse_error.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace corvel::document {
namespace {

// One call to render_report and the exact text it must return. The report always ends in a
// newline, so an empty message still leaves a blank last line.
struct RenderCase {
  std::string_view name;
  std::string_view text;
  std::size_t offset;
  std::string_view message;
  std::string_view report;
};

// Columns count characters when the line up to the fault is valid UTF-8 and bytes otherwise; a
// fault at a character marks all of its bytes, a fault at the end of the text stands one past
// the last character.
const RenderCase kRenderCases[] = {
    {"ASCII line", "value = hello\n", 8, "invalid string\nexpected `\"`, `'`",
     R"(TOML parse error at line 1, column 9
  |
1 | value = hello
  |         ^
invalid string
expected `"`, `'`
)"},
    {"non-ASCII character before the fault", "x = '\u00E9' ?\n", 9, "m",
     "TOML parse error at line 1, column 9\n"
     "  |\n"
     "1 | x = '\u00E9' ?\n"
     "  |         ^\n"
     "m\n"},
    {"fault at a two-byte character", "a = \u00E9\n", 4, "m",
     "TOML parse error at line 1, column 5\n"
     "  |\n"
     "1 | a = \u00E9\n"
     "  |     ^^\n"
     "m\n"},
    {"fault at a non-ASCII character after another", "\u00E9 = \u00E9\n", 5, "m",
     "TOML parse error at line 1, column 6\n"
     "  |\n"
     "1 | \u00E9 = \u00E9\n"
     "  |      ^^\n"
     "m\n"},
    {"fault at a four-byte character", "a = \U0001F600\n", 4, "m",
     "TOML parse error at line 1, column 5\n"
     "  |\n"
     "1 | a = \U0001F600\n"
     "  |     ^^^^\n"
     "m\n"},
    {"invalid UTF-8 before the fault", "\u00E9\xFF x\n", 4, "m",
     "TOML parse error at line 1, column 5\n"
     "  |\n"
     "1 | \u00E9\xFF x\n"
     "  |     ^\n"
     "m\n"},
    {"end of the text after a line break", "a = [1,\n", 8, "invalid array\nexpected `]`",
     R"(TOML parse error at line 1, column 9
  |
1 | a = [1,
  |         ^
invalid array
expected `]`
)"},
    {"end of the text after a non-ASCII character", "a = \u00E9", 6, "m",
     "TOML parse error at line 1, column 6\n"
     "  |\n"
     "1 | a = \u00E9\n"
     "  |      ^\n"
     "m\n"},
    {"end of the text after a blank line", "a = 1\n\n", 7, "m",
     "TOML parse error at line 2, column 2\n"
     "  |\n"
     "2 | \n"
     "  |  ^\n"
     "m\n"},
    {"empty text", "", 0, "m",
     "TOML parse error at line 1, column 1\n"
     "  |\n"
     "1 | \n"
     "  | ^\n"
     "m\n"},
    {"fault at the line break", "a = \"abc\nb = 1\n", 8, "invalid basic string",
     R"(TOML parse error at line 1, column 9
  |
1 | a = "abc
  |         ^
invalid basic string
)"},
    {"fault at the line break after non-ASCII text", "\u00E9\u00E9\nb\n", 4, "m",
     "TOML parse error at line 1, column 3\n"
     "  |\n"
     "1 | \u00E9\u00E9\n"
     "  |   ^\n"
     "m\n"},
    {"CR kept in the shown line", "a = 1\r\nb = 2 x\r\n", 13, "m",
     "TOML parse error at line 2, column 7\n"
     "  |\n"
     "2 | b = 2 x\r\n"
     "  |       ^\n"
     "m\n"},
    {"fault at a lone CR", "a = 1\rb", 5, "m",
     "TOML parse error at line 1, column 6\n"
     "  |\n"
     "1 | a = 1\rb\n"
     "  |      ^\n"
     "m\n"},
    {"two-digit line number", "\n\n\n\n\n\n\n\n\na = ?\nb = 1\n", 13, "m",
     R"(TOML parse error at line 10, column 5
   |
10 | a = ?
   |     ^
m
)"},
    {"empty message", "# \x01\n", 2, "",
     "TOML parse error at line 1, column 3\n"
     "  |\n"
     "1 | # \x01\n"
     "  |   ^\n"
     "\n"},
};

TEST(RenderReport, GivesExactText) {
  for (const RenderCase& c : kRenderCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_report(c.text, ParseError{c.offset, std::string(c.message)}), c.report);
  }
}

}  // namespace
}  // namespace corvel::document
