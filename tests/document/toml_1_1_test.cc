// Reading, keeping and writing what TOML 1.1 adds: inline tables over several lines with
// comments and a trailing comma, the escapes \e and \xHH, and times without seconds. In the
// default TOML 1.0 mode each stays an error.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "corvel/result.hpp"
#include "document/document.h"
#include "document/parser.h"
#include "model_dump.h"
#include "parse_cases.h"
#include "test_util.h"

namespace corvel::document {
namespace {

using test::DumpCase;
using test::ReportCase;

constexpr TomlVersion k11 = TomlVersion::v1_1;

// Valid TOML 1.1 texts that TOML 1.0 refuses, with the first line of the 1.0 report's message.
struct NewFormCase {
  std::string_view name;
  std::string_view input;
  std::string_view refused_1_0;  // the report's message, after its caret line
};

const NewFormCase kNewForms[] = {
    {"inline table over lines", "t = {\n  a = 1,\n  b = 2\n}\n",
     "invalid inline table\nexpected `}`\n"},
    {"trailing comma in an inline table", "t = { a = 1, }\n",
     "invalid inline table\nexpected `}`\n"},
    {"comments in an inline table", "t = { # open\n  a = 1 # one\n  , b = 2 # two\n}\n",
     "invalid inline table\nexpected `}`\n"},
    {"empty inline table over lines", "t = {\n}\n", "invalid inline table\nexpected `}`\n"},
    {"nested inline tables over lines", "t = { a = {\n  b = [\n    1,\n  ],\n}, }\n",
     "invalid inline table\nexpected `}`\n"},
    {"inline table over CR LF lines", "t = {\r\n  a = 1, # one\r\n}\r\n",
     "invalid inline table\nexpected `}`\n"},
    {"escape \\e", "s = \"\\e[0m\"\n",
     "invalid escape sequence\nexpected `b`, `f`, `n`, `r`, `t`, `u`, `U`, `\\`, `\"`\n"},
    {"escape \\xHH", "s = \"\\x41\\xff\\x00\"\n",
     "invalid escape sequence\nexpected `b`, `f`, `n`, `r`, `t`, `u`, `U`, `\\`, `\"`\n"},
    {"escape in a multi-line string and a key", "\"k\\x41\" = \"\"\"\n\\e\"\"\"\n",
     "invalid escape sequence\nexpected `b`, `f`, `n`, `r`, `t`, `u`, `U`, `\\`, `\"`\n"},
    {"local time without seconds", "t = 07:32\n", "invalid time\nexpected `:`\n"},
    {"local date-time without seconds", "t = 1979-05-27T07:32\n", "invalid time\nexpected `:`\n"},
    {"offset date-time without seconds", "t = 1979-05-27 07:32Z\nu = 1979-05-27 07:32-07:00\n",
     "invalid time\nexpected `:`\n"},
    {"time without seconds in an inline table", "t = { a = 07:32, }\n",
     "invalid time\nexpected `:`\n"},
};

TEST(Toml11, ReadsAndWritesBackEachNewForm) {
  for (const NewFormCase& c : kNewForms) {
    SCOPED_TRACE(c.name);
    const Result<Document> as_1_0 = parse_document(c.input);
    ASSERT_FALSE(as_1_0.ok());
    EXPECT_TRUE(as_1_0.error().ends_with(c.refused_1_0)) << as_1_0.error();
    std::string expected(c.input);
    std::erase(expected, '\r');
    EXPECT_EQ(test::written(c.input, k11), expected);
  }
}

// What TOML 1.1 still refuses, with the messages of the same faults in TOML 1.0.
const ReportCase kReportCases[] = {
    {"comma alone in an inline table", "t = { , }\n", R"(TOML parse error at line 1, column 7
  |
1 | t = { , }
  |       ^
invalid inline table
expected `}`
)"},
    {"two commas in an inline table", "t = { a = 1,, }\n", R"(TOML parse error at line 1, column 13
  |
1 | t = { a = 1,, }
  |             ^
invalid inline table
expected `}`
)"},
    {"line break between a key and its equals sign", "t = {\n  a\n  = 1 }\n",
     R"(TOML parse error at line 2, column 4
  |
2 |   a
  |    ^
invalid inline table
expected `.`, `=`
)"},
    {"line break after the equals sign", "t = { a =\n 1 }\n",
     R"(TOML parse error at line 1, column 10
  |
1 | t = { a =
  |          ^
invalid string
expected `"`, `'`
)"},
    {"inline table not closed", "t = {\n  a = 1,\n", R"(TOML parse error at line 2, column 10
  |
2 |   a = 1,
  |          ^
invalid inline table
expected `}`
)"},
    {"no comma between lines", "t = {\n  a = 1\n  b = 2\n}\n",
     R"(TOML parse error at line 3, column 3
  |
3 |   b = 2
  |   ^
invalid inline table
expected `}`
)"},
    {"control character in a comment", "t = { # \x01\n}\n",
     R"(TOML parse error at line 1, column 9
  |
1 | t = { # )"
     "\x01"
     R"(
  |         ^

)"},
    {"lone CR in an inline table", "t = {\r}\n",
     R"(TOML parse error at line 1, column 6
  |
1 | t = {)"
     "\r}"
     R"(
  |      ^
invalid inline table
expected `}`
)"},
    {"repeated key on another line", "t = {\n  a = 1,\n  a = 2,\n}\n",
     R"(TOML parse error at line 3, column 3
  |
3 |   a = 2,
  |   ^
duplicate key `a`
)"},
    {"\\x with one hex digit", "s = \"\\x4\"\n", R"(TOML parse error at line 1, column 6
  |
1 | s = "\x4"
  |      ^
invalid unicode 2-digit hex code
)"},
    {"\\x without digits", "s = \"\\xg0\"\n", R"(TOML parse error at line 1, column 6
  |
1 | s = "\xg0"
  |      ^
invalid unicode 2-digit hex code
)"},
    {"unknown escape", "s = \"\\a\"\n", R"(TOML parse error at line 1, column 6
  |
1 | s = "\a"
  |      ^
invalid escape sequence
expected `b`, `e`, `f`, `n`, `r`, `t`, `x`, `u`, `U`, `\`, `"`
)"},
    {"capital \\E", "s = \"\\E\"\n", R"(TOML parse error at line 1, column 6
  |
1 | s = "\E"
  |      ^
invalid escape sequence
expected `b`, `e`, `f`, `n`, `r`, `t`, `x`, `u`, `U`, `\`, `"`
)"},
    {"fraction without seconds", "t = 07:32.5\n", R"(TOML parse error at line 1, column 10
  |
1 | t = 07:32.5
  |          ^
expected newline, `#`
)"},
    {"one digit of seconds", "t = 07:32:5\n", R"(TOML parse error at line 1, column 12
  |
1 | t = 07:32:5
  |            ^
invalid time
expected digit
)"},
    {"minutes out of range", "t = 1979-05-27 07:60Z\n", R"(TOML parse error at line 1, column 19
  |
1 | t = 1979-05-27 07:60Z
  |                   ^
invalid time
value is out of range
)"},
    {"one digit of minutes", "t = 07:3\n", R"(TOML parse error at line 1, column 9
  |
1 | t = 07:3
  |         ^
invalid time
expected digit
)"},
};

TEST(Toml11, ReportsWhatItStillRefuses) {
  test::expect_reports(kReportCases, k11);
}

// An entry of an inline table over several lines: the text from the "{" or comma before it to
// its key is shared at its first line break, what stands before it (a comment) going to the
// table's opening or to the entry in front, after its comma, and the rest, over line breaks and
// comments, being the entry's leading text; its value's trailing text runs from the value to
// the comma after it. What follows the last entry (and its comma) is shared the same way
// between that entry and the table's closing text.
const DumpCase kDumpCases[] = {
    {"entries on lines of their own", "t = { # open\n  a = 1, # one\n  # b next\n  b = 2\n}\n",
     R"(root
  ""|t|" " = " "|{ # open\n  a = 1, # one\n  # b next\n  b = 2\n}|"" {
    opening " # open"
    "\n  "|a|" " = " "|1|"" after " # one"
    "\n  # b next\n  "|b|" " = " "|2|""
    closing "\n"
  }
trailing ""
)"},
    {"comma first", "t = { a = 1 # one\n    , b = 2,\n}\n", R"(root
  ""|t|" " = " "|{ a = 1 # one\n    , b = 2,\n}|"" {
    " "|a|" " = " "|1|" # one\n    "
    " "|b|" " = " "|2|""
    closing "\n" after a comma
  }
trailing ""
)"},
    {"dotted keys over lines", "t = {\n  a.x = 1, # x\n  b = 2,\n}\n", R"(root
  ""|t|" " = " "|{\n  a.x = 1, # x\n  b = 2,\n}|"" {
    a = dotted {
      "\n  "|a.x|" " = " "|1|"" after " # x"
    }
    "\n  "|b|" " = " "|2|""
    closing "\n" after a comma
  }
trailing ""
)"},
};

TEST(Toml11, KeepsEachPieceWhereItBelongs) {
  test::expect_dumps(kDumpCases, k11);
}

struct WriteCase {
  std::string_view name;
  std::string_view input;
  std::string_view output;
};

// An inline table that holds dotted keys apart is written anew, the entries of one dotted key
// together: the rest of each entry's line (a comment after its comma) goes with it, and a
// trailing comma and the lines after it stay at the end.
const WriteCase kRegroupCases[] = {
    {"comments after the commas and a trailing comma",
     "t = {\n  a.x = 1, # x\n  b = 2,   # b\n  a.y = 3,\n}\n",
     "t = {\n  a.x = 1, # x\n  a.y = 3,\n  b = 2,   # b\n}\n"},
    {"no trailing comma, a comment on the last line",
     "t = {\n  a.x = 1, # x\n  b = 2,\n  a.y = 3 # y\n}\n",
     "t = {\n  a.x = 1, # x\n  a.y = 3, # y\n  b = 2\n}\n"},
    {"comment lines above entries and after the opening brace",
     "t = { # open\n  # about x\n  a.x = 1,\n  # about b\n  b = 2,\n  # about y\n  a.y = 3,\n  # "
     "end\n}\n",
     "t = { # open\n  # about x\n  a.x = 1,\n  # about y\n  a.y = 3,\n  # about b\n  b = 2,\n  # "
     "end\n}\n"},
    {"one line with a trailing comma", "t = { a.x = 1, b = 2, a.y = 3, }\n",
     "t = { a.x = 1, a.y = 3, b = 2, }\n"},
    {"in the order read, unchanged", "t = {\n  a.x = 1, # x\n  a.y = 3 # y\n  , b = 2\n}\n",
     "t = {\n  a.x = 1, # x\n  a.y = 3 # y\n  , b = 2\n}\n"},
    {"CR LF lines", "t = {\r\n  a.x = 1, # x\r\n  b = 2,\r\n  a.y = 3,\r\n}\r\n",
     "t = {\n  a.x = 1, # x\n  a.y = 3,\n  b = 2,\n}\n"},
    {"a comment that moves with its entry ends its line",
     "t = { a.x = 1, # one\n  b = 2, a.y = 3 }\n", "t = { a.x = 1, # one\n a.y = 3 ,\n  b = 2}\n"},
    {"after an array written as its source, whose comments stay in it",
     "a = [ { x = 1, y = 2, # y\n  z = 3 } ]\nt = { p.a = 1, q = 2 }\n",
     "a = [ { x = 1, y = 2, # y\n  z = 3 } ]\nt = { p.a = 1, q = 2 }\n"},
    {"nested, in an array",
     "v = [\n  {\n    a.x = 1,\n    b = { c.d = 1, e = 2, c.f = 3, },\n    a.y = 2,\n  },\n]\n",
     "v = [\n  {\n    a.x = 1,\n    a.y = 2,\n    b = { c.d = 1, c.f = 3, e = 2, },\n  },\n]\n"},
};

TEST(Toml11, KeepsTheLinesOfARegroupedInlineTable) {
  for (const WriteCase& c : kRegroupCases) {
    SCOPED_TRACE(c.name);
    const std::string written = test::written(c.input, k11);
    EXPECT_EQ(written, c.output);
    // What is written reads back as the same text.
    EXPECT_EQ(test::written(written, k11), written);
  }
}

TEST(Toml11, DecodesTheNewEscapes) {
  EXPECT_EQ(decode_string(R"("\e[1m\x41\xe9\x00")"), std::string("\x1B[1mA\xC3\xA9\0", 8));
  EXPECT_EQ(decode_string("\"\"\"\\x7F\\e\"\"\""), "\x7F\x1B");
}

}  // namespace
}  // namespace corvel::document
