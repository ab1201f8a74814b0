/*
 * Tests the document parser from outside in three ways: texts it must refuse, with the exact
 * report each one gives; texts it must accept and either write back unchanged or turn into an
 * expected model dump; and decode_string on its own. Most cases sit in tables grouped by kind of
 * fault and run through test::expect_reports or test::expect_dumps, which parse as TOML 1.0 by
 * default. The large-table and nesting tests build their inputs in loops instead. The helpers
 * report_at, repeat and dotted build those long single-line texts and the reports expected for
 * them.
 */
#include "document/parser.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

#include "corvel/result.hpp"
#include "document/document.h"
#include "model_dump.h"
#include "parse_cases.h"
#include "test_util.h"

namespace corvel::document {
namespace {

using std::string_view_literals::operator""sv;
using test::DumpCase;
using test::ReportCase;

// The common faults, one of each.
const ReportCase kMessageCases[] = {
    {"no key at the start of a line", "= 1\n", R"(TOML parse error at line 1, column 1
  |
1 | = 1
  | ^
invalid key
)"},
    {"no key inside a header", "[]\n", R"(TOML parse error at line 1, column 2
  |
1 | []
  |  ^
invalid key
)"},
    {"no dot or equals after a key", "a b = 1\n", R"(TOML parse error at line 1, column 3
  |
1 | a b = 1
  |   ^
expected `.`, `=`
)"},
    {"bare word as value", "value = hello\n", R"(TOML parse error at line 1, column 9
  |
1 | value = hello
  |         ^
invalid string
expected `"`, `'`
)"},
    {"value starting with an underscore", "a = _1\n", R"(TOML parse error at line 1, column 5
  |
1 | a = _1
  |     ^
invalid integer
expected leading digit
)"},
    {"value starting with a dot", "a = .5\n", R"(TOML parse error at line 1, column 5
  |
1 | a = .5
  |     ^
invalid floating-point number
expected leading digit
)"},
    {"text after a value", "a = 1 2\n", R"(TOML parse error at line 1, column 7
  |
1 | a = 1 2
  |       ^
expected newline, `#`
)"},
    {"no dot or bracket after a header key", "[a b]\n", R"(TOML parse error at line 1, column 4
  |
1 | [a b]
  |    ^
invalid table header
expected `.`, `]`
)"},
    {"no dot or brackets after an array-of-tables key", "[[a b]]\n",
     R"(TOML parse error at line 1, column 5
  |
1 | [[a b]]
  |     ^
invalid table header
expected `.`, `]]`
)"},
    {"text after a header", "[a] x\n", R"(TOML parse error at line 1, column 5
  |
1 | [a] x
  |     ^
invalid table header
expected newline, `#`
)"},
    {"no comma between array elements", "a = [1 2]\n", R"(TOML parse error at line 1, column 8
  |
1 | a = [1 2]
  |        ^
invalid array
expected `]`
)"},
    {"bare word in an array", "a = [1, x]\n", R"(TOML parse error at line 1, column 9
  |
1 | a = [1, x]
  |         ^
invalid array
expected `]`
)"},
    {"comma first in an array", "a = [,]\n", R"(TOML parse error at line 1, column 6
  |
1 | a = [,]
  |      ^
invalid array
expected `]`
)"},
    {"underscore starting an array element", "a = [_1]\n", R"(TOML parse error at line 1, column 6
  |
1 | a = [_1]
  |      ^
invalid integer
expected leading digit
)"},
    {"no comma between inline table entries", "a = {b = 1 c = 2}\n",
     R"(TOML parse error at line 1, column 12
  |
1 | a = {b = 1 c = 2}
  |            ^
invalid inline table
expected `}`
)"},
    {"comma first in an inline table", "a = {,}\n", R"(TOML parse error at line 1, column 6
  |
1 | a = {,}
  |      ^
invalid inline table
expected `}`
)"},
    {"comma last in an inline table", "a = {b = 1,}\n", R"(TOML parse error at line 1, column 12
  |
1 | a = {b = 1,}
  |            ^
invalid inline table
expected `}`
)"},
    {"line break in a basic string", "a = \"abc\n", R"(TOML parse error at line 1, column 9
  |
1 | a = "abc
  |         ^
invalid basic string
)"},
    {"line break in a literal string", "a = 'abc\n", R"(TOML parse error at line 1, column 9
  |
1 | a = 'abc
  |         ^
invalid literal string
)"},
    {"end of the text in a multi-line basic string", "a = \"\"\"\nabc\n",
     R"(TOML parse error at line 2, column 5
  |
2 | abc
  |     ^
invalid multiline basic string
)"},
    {"end of the text in a multi-line literal string", "a = '''abc",
     R"(TOML parse error at line 1, column 11
  |
1 | a = '''abc
  |           ^
invalid multiline literal string
)"},
    {"unknown escape",
     R"(a = "\x")"
     "\n",
     R"(TOML parse error at line 1, column 6
  |
1 | a = "\x"
  |      ^
invalid escape sequence
expected `b`, `f`, `n`, `r`, `t`, `u`, `U`, `\`, `"`
)"},
    {"unknown escape in a multi-line string", "a = \"\"\"\n\\ x\"\"\"\n",
     R"(TOML parse error at line 2, column 1
  |
2 | \ x"""
  | ^
invalid escape sequence
expected `b`, `f`, `n`, `r`, `t`, `u`, `U`, `\`, `"`
)"},
    {"short 4-digit escape",
     R"(a = "\u12")"
     "\n",
     R"(TOML parse error at line 1, column 6
  |
1 | a = "\u12"
  |      ^
invalid unicode 4-digit hex code
)"},
    {"short 8-digit escape",
     R"(a = "\U0001F60")"
     "\n",
     R"(TOML parse error at line 1, column 6
  |
1 | a = "\U0001F60"
  |      ^
invalid unicode 8-digit hex code
)"},
    {"surrogate escape",
     R"(a = "\uD800")"
     "\n",
     R"(TOML parse error at line 1, column 6
  |
1 | a = "\uD800"
  |      ^
invalid unicode 4-digit hex code
value is out of range
)"},
    {"escape above the last code point",
     R"(a = "\U00110000")"
     "\n",
     R"(TOML parse error at line 1, column 6
  |
1 | a = "\U00110000"
  |      ^
invalid unicode 8-digit hex code
value is out of range
)"},
    {"underscore ending an integer", "a = 1_\n", R"(TOML parse error at line 1, column 6
  |
1 | a = 1_
  |      ^
invalid integer
expected digit
)"},
    {"doubled underscore", "a = 1__2\n", R"(TOML parse error at line 1, column 6
  |
1 | a = 1__2
  |      ^
invalid integer
expected digit
)"},
    {"underscore ending a hexadecimal integer", "a = 0x1F_\n",
     R"(TOML parse error at line 1, column 9
  |
1 | a = 0x1F_
  |         ^
invalid hexadecimal integer
expected digit
)"},
    {"underscore ending an octal integer", "a = 0o7_\n", R"(TOML parse error at line 1, column 8
  |
1 | a = 0o7_
  |        ^
invalid octal integer
expected digit
)"},
    {"underscore ending a binary integer", "a = 0b1_\n", R"(TOML parse error at line 1, column 8
  |
1 | a = 0b1_
  |        ^
invalid binary integer
expected digit
)"},
    {"dot without a digit after it", "a = 1.\n", R"(TOML parse error at line 1, column 6
  |
1 | a = 1.
  |      ^
invalid floating-point number
expected digit
)"},
    {"dot before an exponent", "a = 1.e5\n", R"(TOML parse error at line 1, column 6
  |
1 | a = 1.e5
  |      ^
invalid floating-point number
expected digit
)"},
    {"exponent without digits", "a = 1e\n", R"(TOML parse error at line 1, column 6
  |
1 | a = 1e
  |      ^
invalid floating-point number
expected digit
)"},
    {"control character in a comment", "a = 1 # \x01\n",
     "TOML parse error at line 1, column 9\n"
     "  |\n"
     "1 | a = 1 # \x01\n"
     "  |         ^\n"
     "\n"},
    {"DEL in a comment", "# \x7F\n",
     "TOML parse error at line 1, column 3\n"
     "  |\n"
     "1 | # \x7F\n"
     "  |   ^\n"
     "\n"},
};

// Faults found when an entry or a table is filed: no label, placed at the key or the "[".
const ReportCase kFilingCases[] = {
    {"repeated key in the root", "a = 1\na = 2\n", R"(TOML parse error at line 2, column 1
  |
2 | a = 2
  | ^
duplicate key `a` in document root
)"},
    {"repeated key below a header, spelled differently", "[ \"x y\" . z ]\n'a' = 1\n\"a\" = 2\n",
     R"(TOML parse error at line 3, column 1
  |
3 | "a" = 2
  | ^
duplicate key `a` in table `x y.z`
)"},
    {"repeated key in a large table",
     "k0 = 0\nk1 = 1\nk2 = 2\nk3 = 3\nk4 = 4\nk5 = 5\nk6 = 6\nk7 = 7\nk8 = 8\nk9 = 9\n"
     "k10 = 10\nk11 = 11\nk12 = 12\nk13 = 13\nk14 = 14\nk15 = 15\nk16 = 16\nk17 = 17\n"
     "k18 = 18\nk19 = 19\nk20 = 20\nk21 = 21\nk22 = 22\nk23 = 23\nk24 = 24\nk25 = 25\n"
     "k26 = 26\nk27 = 27\nk28 = 28\nk29 = 29\nk30 = 30\nk31 = 31\nk32 = 32\nk33 = 33\n"
     "  k3 = 3\n",
     R"(TOML parse error at line 35, column 3
   |
35 |   k3 = 3
   |   ^
duplicate key `k3` in document root
)"},
    {"repeated header", "[x]\n[x]\n", R"(TOML parse error at line 2, column 1
  |
2 | [x]
  | ^
duplicate key `x` in document root
)"},
    {"repeated header names its last key as written", "[a.\"b\"]\n  [ a . \"b\" ]\n",
     R"(TOML parse error at line 2, column 3
  |
2 |   [ a . "b" ]
  |   ^
duplicate key `"b"` in table `a`
)"},
    {"header for a table made by dotted keys", "a.b = 1\n[a]\n",
     R"(TOML parse error at line 2, column 1
  |
2 | [a]
  | ^
duplicate key `a` in document root
)"},
    {"header below a header for a table made by dotted keys", "[t]\nb.c = 1\n[t.b]\n",
     R"(TOML parse error at line 3, column 1
  |
3 | [t.b]
  | ^
duplicate key `b` in table `t`
)"},
    {"header for a value", "a = 1\n[a]\n", R"(TOML parse error at line 2, column 1
  |
2 | [a]
  | ^
duplicate key `a` in document root
)"},
    {"header for an array of tables", "[[a]]\n[a]\n", R"(TOML parse error at line 2, column 1
  |
2 | [a]
  | ^
duplicate key `a` in document root
)"},
    {"array-of-tables header for a table", "[a]\n[[a]]\n", R"(TOML parse error at line 2, column 1
  |
2 | [[a]]
  | ^
duplicate key `a` in document root
)"},
    {"array-of-tables header for an array", "a = []\n[[a]]\n",
     R"(TOML parse error at line 2, column 1
  |
2 | [[a]]
  | ^
duplicate key `a` in document root
)"},
    {"dotted key into a header table", "[a.b]\nx = 1\n[a]\nb.y = 2\n",
     R"(TOML parse error at line 4, column 1
  |
4 | b.y = 2
  | ^
duplicate key `b`
)"},
    {"dotted key into an implied table", "[a.b.c]\n[a]\nb.d = 1\n",
     R"(TOML parse error at line 3, column 1
  |
3 | b.d = 1
  | ^
duplicate key `b`
)"},
    {"repeated key in an inline table", "t = { a = 1, a = 2 }\n",
     R"(TOML parse error at line 1, column 14
  |
1 | t = { a = 1, a = 2 }
  |              ^
duplicate key `a`
)"},
    {"dotted key through an integer", "a = 1\na.b = 2\n", R"(TOML parse error at line 2, column 1
  |
2 | a.b = 2
  | ^
dotted key `a` attempted to extend non-table type (integer)
)"},
    {"dotted key through a string", "a = 's'\na.b = 2\n", R"(TOML parse error at line 2, column 1
  |
2 | a.b = 2
  | ^
dotted key `a` attempted to extend non-table type (string)
)"},
    {"dotted key through a float", "a = 1.5\na.b = 2\n", R"(TOML parse error at line 2, column 1
  |
2 | a.b = 2
  | ^
dotted key `a` attempted to extend non-table type (float)
)"},
    {"dotted key through a boolean", "a = true\na.b = 2\n",
     R"(TOML parse error at line 2, column 1
  |
2 | a.b = 2
  | ^
dotted key `a` attempted to extend non-table type (boolean)
)"},
    {"dotted key through a date", "a = 1979-05-27\na.b = 2\n",
     R"(TOML parse error at line 2, column 1
  |
2 | a.b = 2
  | ^
dotted key `a` attempted to extend non-table type (datetime)
)"},
    {"dotted key through an array", "a = []\na.b = 2\n", R"(TOML parse error at line 2, column 1
  |
2 | a.b = 2
  | ^
dotted key `a` attempted to extend non-table type (array)
)"},
    {"dotted key through an inline table", "a = {}\na.b = 2\n",
     R"(TOML parse error at line 2, column 1
  |
2 | a.b = 2
  | ^
dotted key `a` attempted to extend non-table type (inline table)
)"},
    {"dotted key through a deeper value", "[t]\nx.'y' = 1\nx . y.z = 2\n",
     R"(TOML parse error at line 3, column 1
  |
3 | x . y.z = 2
  | ^
dotted key `x.y` attempted to extend non-table type (integer)
)"},
    {"header through a value", "a = 1\n[a.b]\n", R"(TOML parse error at line 2, column 1
  |
2 | [a.b]
  | ^
dotted key `a` attempted to extend non-table type (integer)
)"},
    {"header through a value below a header", "[t]\nx = 1\n[t.x.y]\n",
     R"(TOML parse error at line 3, column 1
  |
3 | [t.x.y]
  | ^
dotted key `t.x` attempted to extend non-table type (integer)
)"},
};

// Numbers at and past their limits.
const ReportCase kNumberCases[] = {
    {"one past the largest integer", "a = 9223372036854775808\n",
     R"(TOML parse error at line 1, column 5
  |
1 | a = 9223372036854775808
  |     ^
number too large to fit in target type
)"},
    {"one past the largest integer, with a sign and underscores",
     "a = +9_223_372_036_854_775_808\n", R"(TOML parse error at line 1, column 5
  |
1 | a = +9_223_372_036_854_775_808
  |     ^
number too large to fit in target type
)"},
    {"one below the smallest integer", "a = -9223372036854775809\n",
     R"(TOML parse error at line 1, column 5
  |
1 | a = -9223372036854775809
  |     ^
number too small to fit in target type
)"},
    {"integer out of range in an array", "a = [1, 99999999999999999999]\n",
     R"(TOML parse error at line 1, column 9
  |
1 | a = [1, 99999999999999999999]
  |         ^
number too large to fit in target type
)"},
    {"hexadecimal integer past the range", "a = 0x8000000000000000\n",
     R"(TOML parse error at line 1, column 5
  |
1 | a = 0x8000000000000000
  |     ^
number too large to fit in target type
)"},
    {"octal integer past the range", "a = 0o1000000000000000000000\n",
     R"(TOML parse error at line 1, column 5
  |
1 | a = 0o1000000000000000000000
  |     ^
number too large to fit in target type
)"},
    {"binary integer past the range",
     "a = 0b1000000000000000000000000000000000000000000000000000000000000000\n",
     R"(TOML parse error at line 1, column 5
  |
1 | a = 0b1000000000000000000000000000000000000000000000000000000000000000
  |     ^
number too large to fit in target type
)"},
    {"float that rounds to infinity", "a = 1.8e308\n", R"(TOML parse error at line 1, column 5
  |
1 | a = 1.8e308
  |     ^
invalid floating-point number
)"},
    {"float with a large exponent", "a = +1e400\n", R"(TOML parse error at line 1, column 5
  |
1 | a = +1e400
  |     ^
invalid floating-point number
)"},
    {"exponent past 64 bits", "a = 0.0001e99999999999999999999\n",
     R"(TOML parse error at line 1, column 5
  |
1 | a = 0.0001e99999999999999999999
  |     ^
invalid floating-point number
)"},
};

// Date-times out of range. A component out of range is placed at that component; an hour of
// 24 ends the value before it, which leaves text after the value.
const ReportCase kDateTimeCases[] = {
    {"month 0", "d = 2024-00-01\n", R"(TOML parse error at line 1, column 10
  |
1 | d = 2024-00-01
  |          ^
invalid date-time
value is out of range
)"},
    {"month 13", "d = 2024-13-01\n", R"(TOML parse error at line 1, column 10
  |
1 | d = 2024-13-01
  |          ^
invalid date-time
value is out of range
)"},
    {"29 February 1900", "d = 1900-02-29\n", R"(TOML parse error at line 1, column 13
  |
1 | d = 1900-02-29
  |             ^
invalid date-time
value is out of range
)"},
    {"29 February 2023", "d = 2023-02-29T00:00:00\n", R"(TOML parse error at line 1, column 13
  |
1 | d = 2023-02-29T00:00:00
  |             ^
invalid date-time
value is out of range
)"},
    {"31 April", "d = 2024-04-31\n", R"(TOML parse error at line 1, column 13
  |
1 | d = 2024-04-31
  |             ^
invalid date-time
value is out of range
)"},
    {"minute 60", "t = 12:60:00\n", R"(TOML parse error at line 1, column 8
  |
1 | t = 12:60:00
  |        ^
invalid time
value is out of range
)"},
    {"second 61", "d = 2024-01-01T12:00:61Z\n", R"(TOML parse error at line 1, column 22
  |
1 | d = 2024-01-01T12:00:61Z
  |                      ^
invalid time
value is out of range
)"},
    {"offset hour 24", "d = 1979-05-27T00:00:00+24:00\n", R"(TOML parse error at line 1, column 25
  |
1 | d = 1979-05-27T00:00:00+24:00
  |                         ^
invalid time offset
value is out of range
)"},
    {"hour 24 alone", "t = 24:00:00\n", R"(TOML parse error at line 1, column 7
  |
1 | t = 24:00:00
  |       ^
expected newline, `#`
)"},
    {"hour 24 after a date", "d = 1979-05-27T24:00:00\n", R"(TOML parse error at line 1, column 15
  |
1 | d = 1979-05-27T24:00:00
  |               ^
expected newline, `#`
)"},
};

// Carriage returns, NUL bytes, a byte order mark and invalid UTF-8.
const ReportCase kCharacterCases[] = {
    {"lone CR at the start of a line", "a = 1\n\rb = 2\n",
     "TOML parse error at line 2, column 1\n"
     "  |\n"
     "2 | \rb = 2\n"
     "  | ^\n"
     "invalid key\n"},
    {"lone CR after blanks", "  \rx = 1\n",
     "TOML parse error at line 1, column 3\n"
     "  |\n"
     "1 |   \rx = 1\n"
     "  |   ^\n"
     "invalid key\n"},
    {"lone CR in a comment", "# a\rb\n",
     "TOML parse error at line 1, column 4\n"
     "  |\n"
     "1 | # a\rb\n"
     "  |    ^\n"
     "\n"},
    {"lone CR after a value", "a = 1\rb = 2\n",
     "TOML parse error at line 1, column 6\n"
     "  |\n"
     "1 | a = 1\rb = 2\n"
     "  |      ^\n"
     "expected newline, `#`\n"},
    {"CR at the end of the text", "a = 1\r",
     "TOML parse error at line 1, column 6\n"
     "  |\n"
     "1 | a = 1\r\n"
     "  |      ^\n"
     "expected newline, `#`\n"},
    {"NUL in a comment", "# \0\n"sv,
     "TOML parse error at line 1, column 3\n"
     "  |\n"
     "1 | # \0\n"
     "  |   ^\n"
     "\n"sv},
    {"NUL after a value", "a = 1\0\n"sv,
     "TOML parse error at line 1, column 6\n"
     "  |\n"
     "1 | a = 1\0\n"
     "  |      ^\n"
     "expected newline, `#`\n"sv},
    {"NUL at the start of a line", "a = 1\n\0"sv,
     "TOML parse error at line 2, column 1\n"
     "  |\n"
     "2 | \0\n"
     "  | ^\n"
     "invalid key\n"sv},
    {"fault after a byte order mark", "\xEF\xBB\xBFvalue = hello\n",
     "TOML parse error at line 1, column 10\n"
     "  |\n"
     "1 | \xEF\xBB\xBFvalue = hello\n"
     "  |          ^\n"
     "invalid string\n"
     "expected `\"`, `'`\n"},
    {"invalid UTF-8 in a comment", "a = 1 # \xC3\x28\n",
     "TOML parse error at line 1, column 9\n"
     "  |\n"
     "1 | a = 1 # \xC3\x28\n"
     "  |         ^\n"
     "\n"},
};

// Constructs cut off by the end of the text.
const ReportCase kTruncatedCases[] = {
    {"key", "a", R"(TOML parse error at line 1, column 2
  |
1 | a
  |  ^
expected `.`, `=`
)"},
    {"value", "a = ", R"(TOML parse error at line 1, column 5
  |
1 | a = 
  |     ^
invalid string
expected `"`, `'`
)"},
    {"basic string", "a = \"abc", R"(TOML parse error at line 1, column 9
  |
1 | a = "abc
  |         ^
invalid basic string
)"},
    {"literal string", "a = 'abc", R"(TOML parse error at line 1, column 9
  |
1 | a = 'abc
  |         ^
invalid literal string
)"},
    {"multi-line basic string", "a = \"\"\"abc\"\"", R"(TOML parse error at line 1, column 13
  |
1 | a = """abc""
  |             ^
invalid multiline basic string
)"},
    {"multi-line literal string", "a = '''\nabc''", R"(TOML parse error at line 2, column 6
  |
2 | abc''
  |      ^
invalid multiline literal string
)"},
    {"array", "a = [1", R"(TOML parse error at line 1, column 7
  |
1 | a = [1
  |       ^
invalid array
expected `]`
)"},
    {"array after a comma", "a = [\n  1,\n", R"(TOML parse error at line 2, column 6
  |
2 |   1,
  |      ^
invalid array
expected `]`
)"},
    {"inline table", "a = {b = 1", R"(TOML parse error at line 1, column 11
  |
1 | a = {b = 1
  |           ^
invalid inline table
expected `}`
)"},
    {"table header", "[a", R"(TOML parse error at line 1, column 3
  |
1 | [a
  |   ^
invalid table header
expected `.`, `]`
)"},
    {"array-of-tables header", "[[a", R"(TOML parse error at line 1, column 4
  |
1 | [[a
  |    ^
invalid table header
expected `.`, `]]`
)"},
};

// Each report names the 1-based line and column, shows the line with a caret under the faulting
// byte, and then gives the message in one or two lines. A control character in a comment gives an
// empty message, so that report ends with a blank line.
TEST(ParseReport, GivesEachCommonMessage) {
  test::expect_reports(kMessageCases);
}

// Filing faults point at the first byte of the line's key or of the header's "[", after any
// indentation, and not at the key that repeats. For example, "  [ a . "b" ]" is reported at column
// 3 and names "b" with its quotes, as written. Inside an inline table, and for a dotted key into a
// table that headers made directly or by implying it, the message names no table. A path through a
// non-table value names the line's keys up to that value, then the value's type.
TEST(ParseReport, GivesFilingFaultsWithoutLabel) {
  test::expect_reports(kFilingCases);
}

// Integers are 64-bit signed: 9223372036854775807 and -9223372036854775808 appear in kAccepted,
// and one past either end is refused at the number's first byte (column 5, after "a = "), even
// with a sign and underscores. Hexadecimal, octal and binary integers stop at the same largest
// value. The float cases are refused at their first byte with a single message line.
TEST(ParseReport, RefusesNumbersOutOfRange) {
  test::expect_reports(kNumberCases);
}

// Each fault is placed at its component: in "d = 2024-13-01" the month starts at offset 9, column
// 10, and the day at column 13. 29 February is refused in 1900 and 2023 and accepted in 2000 and
// 2024 (see kAccepted). For hour 24, the report lands on the first byte that the value did not
// take: the ":" after "24" in a bare time, and the "T" after a date.
TEST(ParseReport, RefusesDateTimesOutOfRange) {
  test::expect_reports(kDateTimeCases);
}

// A carriage return is allowed only before a line feed. A lone one, a NUL or invalid UTF-8 is
// refused at its own byte, and the shown line keeps the raw bytes. A leading byte order mark is
// skipped by the parser but stays in the shown line and counts as one column, so the "h" of hello
// is column 10.
TEST(ParseReport, RefusesForbiddenCharacters) {
  test::expect_reports(kCharacterCases);
}

TEST(ParseReport, RefusesConstructsCutOffAtTheEnd) {
  test::expect_reports(kTruncatedCases);
}

// A repeated key is found in a table of any size, whichever entry it repeats.
struct LargeTableCase {
  std::string_view name;
  // Text put before the generated entries, such as a header that the entries fall under.
  std::string_view prefix;
  // Builds entry n of the table; the captureless lambdas in kLargeTableCases convert to these
  // function pointers.
  std::string (*entry)(const std::string& n);
  // Builds the text, appended after all the entries, that repeats entry n.
  std::string (*repeat)(const std::string& n);
  // Builds the last message line expected when entry n is repeated.
  std::string (*message)(const std::string& n);
  int extra_lines;  // lines of the prefix and the repeat before the repeated key
};

const LargeTableCase kLargeTableCases[] = {
    {"key/value lines", "[t]\n", [](const std::string& n) { return "k" + n + " = 1\n"; },
     [](const std::string& n) { return "k" + n + " = 2\n"; },
     [](const std::string& n) { return "duplicate key `k" + n + "` in table `t`"; }, 1},
    {"dotted keys", "", [](const std::string& n) { return "d.k" + n + " = 1\n"; },
     [](const std::string& n) { return "d.k" + n + " = 2\n"; },
     [](const std::string& n) { return "duplicate key `k" + n + "` in document root"; }, 0},
    {"headers", "", [](const std::string& n) { return "[t.k" + n + "]\n"; },
     [](const std::string& n) { return "[t.k" + n + "]\n"; },
     [](const std::string& n) { return "duplicate key `k" + n + "` in table `t`"; }, 0},
    {"headers in an array of tables", "[[a]]\n",
     [](const std::string& n) { return "[a.k" + n + "]\n"; },
     [](const std::string& n) { return "[a.k" + n + "]\n"; },
     [](const std::string& n) { return "duplicate key `k" + n + "` in table `a`"; }, 1},
    {"key naming a header table", "", [](const std::string& n) { return "[t.k" + n + "]\n"; },
     [](const std::string& n) { return "[t]\nk" + n + " = 1\n"; },
     [](const std::string& n) { return "duplicate key `k" + n + "` in table `t`"; }, 1},
};

// Each generated text holds 200 entries followed by one repeat of entry n, tried for every n, so a
// repeat is found wherever its original sits. Only the report's first and last lines are compared,
// since the shown line differs from case to case.
TEST(ParseReport, FindsRepeatedKeysInLargeTables) {
  constexpr int kEntries = 200;
  for (const LargeTableCase& c : kLargeTableCases) {
    SCOPED_TRACE(c.name);
    std::string text(c.prefix);
    for (int i = 0; i < kEntries; ++i) {
      text += c.entry(std::to_string(i));
    }
    // The outer SCOPED_TRACE names the case and the inner one the index, so a failure shows both.
    for (int i = 0; i < kEntries; ++i) {
      const std::string n = std::to_string(i);
      SCOPED_TRACE(n);
      // text itself stays unchanged; each parse gets a fresh copy in which only entry n is
      // repeated.
      const Result<Document> doc = parse_document(text + c.repeat(n));
      // ADD_FAILURE and continue, instead of an assertion, keep the other indices running and keep
      // error() from being read on a success.
      if (doc.ok()) {
        ADD_FAILURE() << "accepted";
        continue;
      }
      const std::string line = std::to_string(kEntries + c.extra_lines + 1);
      EXPECT_TRUE(doc.error().starts_with("TOML parse error at line " + line + ", column 1\n"))
          << doc.error();
      // The message is the report's last line, so the check needs a newline on both sides of it.
      EXPECT_TRUE(doc.error().ends_with("\n" + c.message(n) + "\n")) << doc.error();
    }
  }
  std::string inline_table = "t = {";
  for (int i = 0; i < kEntries; ++i) {
    inline_table += " k" + std::to_string(i) + " = 1,";
  }
  for (int i = 0; i < kEntries; ++i) {
    const std::string n = std::to_string(i);
    SCOPED_TRACE("inline table " + n);
    const Result<Document> doc = parse_document(inline_table + " k" + n + " = 2 }\n");
    if (doc.ok()) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    EXPECT_TRUE(doc.error().ends_with("\nduplicate key `k" + n + "`\n")) << doc.error();
  }
}

// Faults whose wording is open: only where they are reported is checked.
struct PlaceCase {
  std::string_view name;
  std::string_view input;
  // The part of the heading after "TOML parse error at ", in the form "line L, column C".
  std::string_view first_line;
};

const PlaceCase kPlaceCases[] = {
    {"invalid UTF-8 in a basic string", "a = \"\xFF\"\n", "line 1, column 6"},
    {"invalid UTF-8 in a literal string", "a = 'x\xE2\x82'\n", "line 1, column 7"},
    {"lone CR in a basic string", "a = \"x\ry\"\n", "line 1, column 7"},
    {"lone CR in a multi-line string", "a = '''\nx\ry'''\n", "line 2, column 2"},
    {"NUL in a basic string", "a = \"\0\"\n"sv, "line 1, column 6"},
    {"control character in a literal string", "a = 'x\x01'\n", "line 1, column 7"},
    {"byte order mark after the start",
     "a = 1\n\xEF\xBB\xBF"
     "b = 2\n",
     "line 2, column 1"},
    {"leading zero", "a = 01\n", "line 1, column 6"},
};

TEST(ParseReport, PlacesRarerFaults) {
  for (const PlaceCase& c : kPlaceCases) {
    SCOPED_TRACE(c.name);
    const Result<Document> doc = parse_document(c.input);
    ASSERT_FALSE(doc.ok());
    // Keeps the heading up to its first line break; with no break, find would give npos and substr
    // would keep the whole report.
    EXPECT_EQ(doc.error().substr(0, doc.error().find('\n')),
              std::string("TOML parse error at ") + std::string(c.first_line));
  }
}

// The bounds themselves are accepted, and written back unchanged.
constexpr std::string_view kAccepted[] = {
    "a = 9223372036854775807\n",
    "a = -9223372036854775808\n",
    "a = 0x7FFFFFFFFFFFFFFF\n",
    "a = 0o777777777777777777777\n",
    "a = 0b111111111111111111111111111111111111111111111111111111111111111\n",
    "a = 1.7976931348623157e308\n",
    "a = -1e309\n",
    "a = -1.8e308\n",
    "a = 0.05e-9223372036854775808\n",  // underflows to zero
    "d = 2000-02-29\n",
    "d = 2024-02-29T00:00:00\n",
    "t = 23:59:60\n",
    "d = 1979-05-27t07:32:00z\n",
    "d = 1979-05-27 07:32:00.999-23:59\n",
    "d = 1979-05-27T00:32:00.999999+00:00\n",
    "s = \"\\uD7FF\\uE000\\U0010FFFF\"\n",
    "a = 1\r\n# c\r\n\r\n[t]\r\nb = '''x\r\ny'''\r\n",
    "# only a comment \xC3\xA9\t~\n",
};

// Each text must come back from test::written exactly, so the output keeps each spelling as
// written, such as 1.7976931348623157e308 and the lowercase t and z of one date-time.
TEST(Parse, AcceptsBoundsAndWritesThemBack) {
  for (std::string_view text : kAccepted) {
    SCOPED_TRACE(text);
    std::string expected(text);
    // Outside multi-line strings, CR LF becomes LF.
    if (text.starts_with("a = 1\r\n")) {
      // Picks out the only text with CR LF breaks; the pair between x and y survives because it
      // lies inside the ''' string.
      expected = "a = 1\n# c\n\n[t]\nb = '''x\r\ny'''\n";
    }
    EXPECT_EQ(test::written(text), expected);
  }
}

// Empty text, a lone line feed, blanks and comments with no final break, and a byte order mark
// alone must all parse to a root with no values, which write_table_values then renders as nothing.
TEST(Parse, GivesAnEmptyRootForTextWithoutEntries) {
  // The sv suffix makes the braced list a list of string_view, so each text keeps its exact
  // length.
  for (std::string_view text : {""sv, "\n"sv, " \t\n# a\n\n  # b"sv, "\xEF\xBB\xBF"sv}) {
    SCOPED_TRACE(text);
    const Result<Document> doc = parse_document(text);
    ASSERT_TRUE(doc.ok()) << doc.error();
    std::string values;
    write_table_values(doc.value(), doc.value().root(), values);
    EXPECT_EQ(values, "");
  }
}

// Deeply nested values and long key paths: 79 levels or keys are accepted, the 80th fails.
std::string report_at(std::string_view line, std::size_t offset, std::string_view message) {
  const std::string column = std::to_string(offset + 1);
  return "TOML parse error at line 1, column " + column + "\n  |\n1 | " + std::string(line) +
         "\n  |" + std::string(offset + 1, ' ') + "^\n" + std::string(message) + "\n";
}

// Concatenates piece the given number of times; zero or fewer gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

// Joins keys copies of key with dots: dotted("k", 3) is "k.k.k". With keys of 1 or less it returns
// key alone.
std::string dotted(std::string_view key, int keys) {
  std::string out(key);
  for (int i = 1; i < keys; ++i) {
    out += ".";
    out += key;
  }
  return out;
}

// Each failing case is reported at the 80th opening bracket, whose place is found by counting
// bytes in the single generated line.
TEST(Parse, LimitsNesting) {
  const std::string arrays79 = "a = " + repeat("[", 79) + repeat("]", 79);
  EXPECT_TRUE(parse_document(arrays79 + "\n").ok());
  const std::string arrays80 = "a = " + repeat("[", 80) + repeat("]", 80);
  Result<Document> doc = parse_document(arrays80 + "\n");
  ASSERT_FALSE(doc.ok());
  // "a = " takes offsets 0 to 3, so the 80 brackets take offsets 4 to 83, and the last one, at 83,
  // is where the limit is hit.
  EXPECT_EQ(doc.error(), report_at(arrays80, 83, "invalid array\nrecursion limit exceeded"));

  // Each "{b=" opens one level, so 79 copies around the 1 nest 79 inline tables. In the 80-deep
  // line the last "{" sits at 4 + 79 * 3 = 241.
  const std::string tables79 = "a = " + repeat("{b=", 79) + "1" + repeat("}", 79);
  EXPECT_TRUE(parse_document(tables79 + "\n").ok());
  const std::string tables80 = "a = " + repeat("{b=", 80) + "1" + repeat("}", 80);
  doc = parse_document(tables80 + "\n");
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error(),
            report_at(tables80, 4 + 79 * 3, "invalid inline table\nrecursion limit exceeded"));

  // Arrays and inline tables count together; the label is that of the construct around the
  // 80th bracket.
  const std::string mixed79 = "a = " + repeat("[{b=", 39) + "[1]" + repeat("}]", 39);
  // mixed79 nests 39 pairs, which make 78 levels, plus the inner [1] as the 79th.
  EXPECT_TRUE(parse_document(mixed79 + "\n").ok());
  const std::string mixed80 = "a = " + repeat("[{b=", 40) + "1" + repeat("}]", 40);
  doc = parse_document(mixed80 + "\n");
  ASSERT_FALSE(doc.ok());
  // With 40 pairs, the 80th bracket is the "{" of the last pair, at 4 + 39 * 4 + 1 = 161.
  EXPECT_EQ(doc.error(),
            report_at(mixed80, 4 + 39 * 4 + 1, "invalid array\nrecursion limit exceeded"));
}

// A dotted key is limited like nesting, both in a key/value line and in a header, and the fault
// lands on the 80th key.
TEST(Parse, LimitsKeysInAPath) {
  const std::string line79 = dotted("k", 79) + " = 1";
  EXPECT_TRUE(parse_document(line79 + "\n").ok());
  const std::string line80 = dotted("k", 80) + " = 1";
  Result<Document> doc = parse_document(line80 + "\n");
  ASSERT_FALSE(doc.ok());
  // The keys of "k.k..." sit at even offsets, so the 80th is at 79 * 2 = 158.
  EXPECT_EQ(doc.error(), report_at(line80, 79 * 2, "invalid key\nrecursion limit exceeded"));

  const std::string header79 = "[" + dotted("k", 79) + "]";
  EXPECT_TRUE(parse_document(header79 + "\n").ok());
  const std::string header80 = "[" + dotted("k", 80) + "]";
  doc = parse_document(header80 + "\n");
  ASSERT_FALSE(doc.ok());
  // The leading "[" shifts every key by one, so the 80th is at 1 + 79 * 2 = 159.
  EXPECT_EQ(doc.error(), report_at(header80, 1 + 79 * 2, "invalid key\nrecursion limit exceeded"));
}

// Where each blank, comment and spelling lands: comment lines go with the line below them, a
// line's trailing comment with its value, blanks around "=" with the key and the value.
const DumpCase kDumpCases[] = {
    {"comments above and after a line", "# c\na = 1 # x\n# end\n", R"(root
  "# c\n"|a|" " = " "|1|" # x"
trailing "# end\n"
)"},
    {"comment above a header", "# web\n[server]       # main\nhost = \"a\"  # name\n", R"(root
  ""|server|"" = header 1 "# web\n"|[server]|"       # main" {
    ""|host|" " = " "|"a"|"  # name"
  }
trailing ""
)"},
    {"dotted keys apart, blank lines and indentation", "a . x=1\n\n  b = 'y'\t\na.z = 2\n", R"(root
  a = dotted {
    ""|a . x|"" = ""|1|""
    ""|a.z|" " = " "|2|""
  }
  "\n  "|b|" " = " "|'y'|"\t"
trailing ""
)"},
    {"inline table with a dotted key", "t = { a.x = 1, b = [ 1 ], c = {} }\n", R"(root
  ""|t|" " = " "|{ a.x = 1, b = [ 1 ], c = {} }|"" {
    a = dotted {
      " "|a.x|" " = " "|1|""
    }
    " "|b|" " = " "|[ 1 ]|""
    " "|c|" " = " "|{}|""
    closing " "
  }
trailing ""
)"},
    {"implied tables and arrays of tables", "[a.b.c]\n[[x]]\n[ x . y ] # t\nz=1\n", R"(root
  a = implied {
    b = implied {
      ""|a.b.c|"" = header 1 ""|[a.b.c]|"" {
      }
    }
  }
  ""|x|"" = array of tables {
    member 2 ""|[[x]]|"" {
      " "|x . y|" " = header 3 ""|[ x . y ]|" # t" {
        ""|z|"" = ""|1|""
      }
    }
  }
trailing ""
)"},
    {"an implied table that gets its header moves to the end", "[a.b]\n[c]\n[a]\nd = 1\n",
     R"(root
  ""|c|"" = header 2 ""|[c]|"" {
  }
  ""|a|"" = header 3 ""|[a]|"" {
    ""|a.b|"" = header 1 ""|[a.b]|"" {
    }
    ""|d|" " = " "|1|""
  }
trailing ""
)"},
    {"CR LF line breaks", "a = 1\r\n# c\r\nb = [\r\n  1, # one\r\n]\r\n", R"(root
  ""|a|" " = " "|1|""
  "# c\r\n"|b|" " = " "|[\r\n  1, # one\r\n]|""
trailing ""
)"},
    {"quoted and escaped keys", "\"q k\" = 1\n'l' = 2\n\"e\\u0041\" = 3\n", R"(root
  ""|"q k"|" " = " "|1|""
  ""|'l'|" " = " "|2|""
  ""|"e\u0041"|" " = " "|3|""
trailing ""
)"},
};

// Each input must parse, and its model dump must match exactly. The cases show, for example, that
// an implied table later given its own header moves after the tables defined in between, and that
// [ x . y ] after [[x]] is filed inside that array member.
TEST(Parse, KeepsEachPieceWhereItBelongs) {
  test::expect_dumps(kDumpCases);
}

// decode_string takes a string as spelled, delimiters included, and gives its value.
TEST(DecodeString, ResolvesEachForm) {
  EXPECT_EQ(decode_string(R"("a\tb\"\\\u00E9\U0001F600")"), "a\tb\"\\\u00E9\U0001F600");
  // Literal strings keep backslashes as written.
  EXPECT_EQ(decode_string(R"('a\tb')"), R"(a\tb)");
  // The line break right after the opening delimiter is dropped, a backslash at the end of a line
  // swallows the CR LF and the blanks after it, and the remaining CR LF becomes a lone line feed.
  EXPECT_EQ(decode_string("\"\"\"\r\nx\\\r\n   y\r\nz\"\"\""), "xy\nz");
  // In a literal multi-line string the first break is dropped too and CR LF becomes LF; the five
  // closing quotes give two quotes of content followed by the delimiter.
  EXPECT_EQ(decode_string("'''\nx\r\n''y'''''"), "x\n''y''");
  // A line-ending backslash also swallows the blanks before the break and several blank lines,
  // joining "a " to "b". The two extra quotes before the closing delimiter stay in the value.
  EXPECT_EQ(decode_string("\"\"\"a \\ \t\n\n   b\"\"\"\"\""), "a b\"\"");
}

}  // namespace
}  // namespace corvel::document
