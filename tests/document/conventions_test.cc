// The conventions read from a document: the file's majority where it has examples, the
// nearest container first, the plain defaults where it has none.
#include "document/conventions.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "document/parser.h"

namespace corvel::document {
namespace {

// The file-wide conventions as one line: each as "name=value", values quoted where blanks.
std::string read_file_wide(const Document& doc) {
  Conventions c;
  const auto shown = [](std::string_view text) { return "'" + std::string(text) + "'"; };
  const Spacing& s = c.spacing(doc);
  const ArrayLayout& a = c.arrays(doc);
  const KeyQuoting q = c.quoting(doc);
  std::string out;
  out += std::string("break=") + (c.line_break(doc) == "\r\n" ? "crlf" : "lf");
  out += " before=" + shown(s.before_equals) + " after=" + shown(s.after_equals);
  out += " braces=" + shown(s.inside_braces) + " comment=" + shown(s.before_comment);
  out += std::string(" arrays=") + (c.array_form(doc) == ArrayForm::OneLine ? "one-line" : "lines");
  out += std::string(" lines=") + (a.form == ArrayForm::SeveralALine ? "several" : "one-a-line");
  out += " indent=" + shown(a.indent) + (a.trailing_comma ? " comma" : " no-comma");
  out += " brackets=" + shown(a.inside) + " after-comma=" + shown(a.after_comma);
  out += " longest=" + std::to_string(c.longest_one_line_array(doc));
  out += " blank@1=" + std::to_string(c.blank_lines_before_header(doc, 1));
  out += " blank@2=" + std::to_string(c.blank_lines_before_header(doc, 2));
  out += " members=" + std::to_string(c.blank_lines_between_members(doc));
  out += " indent@1=" + shown(c.entry_indent(doc, 1));
  out += std::string(" quote=") + (q.always ? "always " : "") + q.quote;
  out += std::string(" sub-tables=") +
         (c.sub_tables(doc) == SubTableForm::Dotted ? "dotted" : "headers");
  return out;
}

// The plain defaults, as read_file_wide shows them.
constexpr std::string_view kDefaults =
    "break=lf before=' ' after=' ' braces=' ' comment=' ' arrays=one-line lines=one-a-line "
    "indent='    ' no-comma brackets='' after-comma=' ' longest=0 blank@1=1 blank@2=1 members=1 "
    "indent@1='' quote=\" sub-tables=headers";

struct FileCase {
  std::string_view name;
  std::string_view text;
  std::string_view read;  // as read_file_wide shows it
};

const FileCase kFileCases[] = {
    {"an empty file has the defaults", "", kDefaults},
    {"mostly CR LF, blanks of its own, arrays over lines",
     "a=1\r\nb=2 # c\r\nc=[\r\n  1,\r\n  2,\r\n]\r\nd=[3,4]\n",
     "break=crlf before='' after='' braces=' ' comment=' ' arrays=one-line lines=one-a-line "
     "indent='  ' comma brackets='' after-comma='' longest=80 blank@1=1 blank@2=1 members=1 "
     "indent@1='' quote=\" sub-tables=headers"},
    {"aligned values count as the file's spacing", "name    = 'x'\nversion = '1'\n",
     "break=lf before='    ' after=' ' braces=' ' comment=' ' arrays=one-line lines=one-a-line "
     "indent='    ' no-comma brackets='' after-comma=' ' longest=0 blank@1=1 blank@2=1 members=1 "
     "indent@1='' quote=\" sub-tables=headers"},
    {"arrays mostly over lines, several a line; inline tables without blanks in braces",
     "a = [\n    1, 2,\n    3,\n]\nb = [\n    4, 5\n]\nc = {x = 1}\nd = {y = 2}\ne = [ 6 ]\n"
     "f = [\n    7\n]\n",
     "break=lf before=' ' after=' ' braces='' comment=' ' arrays=lines lines=several "
     "indent='    ' no-comma brackets='' after-comma=' ' longest=80 blank@1=1 blank@2=1 "
     "members=1 indent@1='' quote=\" sub-tables=headers"},
    {"two blank lines before most headers, by depth; one between members",
     "[a]\nx = 1\n\n\n[b]\n\n\n[c]\n\n[c.d]\n\n[c.e]\n\n[[f]]\n\n\n[[f]]\n\n\n[[f]]\n",
     "break=lf before=' ' after=' ' braces=' ' comment=' ' arrays=one-line lines=one-a-line "
     "indent='    ' no-comma brackets='' after-comma=' ' longest=0 blank@1=2 blank@2=1 members=2 "
     "indent@1='' quote=\" sub-tables=headers"},
    {"one header tells no habit", "[a]\n\n\n\n[b]\n", kDefaults},
    {"indented sections, keys quoted even where bare would do, with apostrophes",
     "[t]\n  'a' = 1\n  'b' = 2\n  \"c d\" = 3\n",
     "break=lf before=' ' after=' ' braces=' ' comment=' ' arrays=one-line lines=one-a-line "
     "indent='    ' no-comma brackets='' after-comma=' ' longest=0 blank@1=1 blank@2=1 members=1 "
     "indent@1='  ' quote=always ' sub-tables=headers"},
    {"sub-tables written as dotted keys, two blanks before comments",
     "[tool]\nlint.select = 1  # a\nformat.width = 2  # b\n\n[tool.x]\n",
     "break=lf before=' ' after=' ' braces=' ' comment='  ' arrays=one-line lines=one-a-line "
     "indent='    ' no-comma brackets='' after-comma=' ' longest=0 blank@1=1 blank@2=1 members=1 "
     "indent@1='' quote=\" sub-tables=dotted"},
};

TEST(Conventions, ReadTheFilesMajority) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.name);
    const Result<Document, ParseError> doc = parse(c.text);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(read_file_wide(doc.value()), c.read);
  }
}

// The conventions of the first header's table.
std::string read_of_table(const Document& doc) {
  Conventions c;
  const TableId table = doc.headers()[0];
  const KeyQuoting q = c.quoting(doc, table);
  const Alignment a = Conventions::alignment(doc, table);
  const auto column = [](std::uint32_t at) {
    return at == kNone ? std::string("-") : std::to_string(at);
  };
  std::string out = Conventions::keys_sorted(doc, table) ? "sorted" : "unsorted";
  out += Conventions::tables_sorted(doc, table) ? " tables-sorted" : " tables-unsorted";
  const std::optional<SubTableForm> form = Conventions::sub_tables(doc, table);
  out += !form ? " no-sub-tables" : *form == SubTableForm::Dotted ? " dotted" : " headers";
  out += std::string(" quote=") + (q.always ? "always " : "") + q.quote;
  out += " equals@" + column(a.equals) + " values@" + column(a.value);
  return out;
}

const FileCase kTableCases[] = {
    {"sorted keys, a few out of order allowed", "[t]\nb = 1\na = 2\nc = 3\nd = 4\ne = 5\nf = 6\n",
     "sorted tables-unsorted no-sub-tables quote=\" equals@- values@-"},
    {"two keys tell no order", "[t]\na = 1\nb = 2\n",
     "unsorted tables-unsorted no-sub-tables quote=\" equals@- values@-"},
    {"sorted sub-tables with headers", "[t]\n[t.a]\n[t.b]\n[t.c]\n",
     "unsorted tables-sorted headers quote=\" equals@- values@-"},
    {"the table's own quoting wins over the file's",
     "[t]\n\"a\" = 1\n\"b\" = 2\n[u]\nc = 1\nd = 2\ne = 3\n",
     "unsorted tables-unsorted no-sub-tables quote=always \" equals@- values@-"},
    {"aligned \"=\"", "[t]\nname    = 'x'\nversion = '1'\nlicense = 'MIT'\n",
     "unsorted tables-unsorted no-sub-tables quote=\" equals@8 values@-"},
    {"aligned values, not \"=\"", "[t]\nname =    'x'\nversion = '1'\nab =      'MIT'\n",
     "unsorted tables-unsorted no-sub-tables quote=\" equals@- values@10"},
    {"no column where most lines stand apart", "[t]\naaaa   = 1\nb = 2\ncc = 3\n",
     "sorted tables-unsorted no-sub-tables quote=\" equals@- values@-"},
};

TEST(Conventions, ReadTheNearestContainerFirst) {
  for (const FileCase& c : kTableCases) {
    SCOPED_TRACE(c.name);
    const Result<Document, ParseError> doc = parse(c.text);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(read_of_table(doc.value()), c.read);
  }
}

struct ArrayCase {
  std::string_view source;
  std::string_view base;
  std::string_view read;  // form, indentation, comma; or "none"
};

TEST(Conventions, ReadAnArraysOwnLayout) {
  const ArrayCase cases[] = {
      {"[]", "", "none"},
      {"[1]", "", "none"},
      {"[1, 2]", "", "one-line '' ' '"},
      {"[ 1,2 ]", "", "one-line ' ' ''"},
      {"[\n  1,\n  2,\n]", "", "one-a-line '  ' comma"},
      {"[\n      1, 2\n  ]", "  ", "several '    ' no-comma"},
      {"[\n  # first\n  1, # one\n  [2, 3],\n]", "", "one-a-line '  ' comma"},
      {"[\n  \"x\"\n]", "", "one-a-line '  ' no-comma"},
  };
  for (const ArrayCase& c : cases) {
    SCOPED_TRACE(c.source);
    const std::optional<ArrayLayout> layout = Conventions::layout_of(c.source, c.base);
    std::string read = "none";
    if (layout) {
      if (layout->form == ArrayForm::OneLine) {
        read = "one-line '" + layout->inside + "' '" + layout->after_comma + "'";
      } else {
        read = std::string(layout->form == ArrayForm::OneALine ? "one-a-line" : "several") + " '" +
               layout->indent + "' " + (layout->trailing_comma ? "comma" : "no-comma");
      }
    }
    EXPECT_EQ(read, c.read);
  }
}

}  // namespace
}  // namespace corvel::document
