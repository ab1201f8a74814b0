/*
 * Checks that a document parsed and written back reproduces its text, or a normalized form of it.
 * Inline cases and golden file pairs go through test::written, which parses and then writes the
 * whole document. value_at walks keys from the root with find and writes a single value. That
 * exercises how an inline table holding split dotted keys is regrouped, both as a whole and as the
 * dotted-key table inside it. Each regroup case runs once per TOML version, and 1.1-only cases are
 * skipped under 1.0.
 */
#include "document/writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"

namespace corvel::document {
namespace {

struct WriteCase {
  std::string_view name;
  std::string_view input;
  std::string_view output;
};

// A parsed text written back gives itself, less a byte order mark, CR LF outside multi-line
// strings, the line break ending a key/value or header line, and dotted keys that stood apart.
const WriteCase kWriteCases[] = {
    {"empty text", "", ""},
    {"comments and blank lines only", "# a\n\n  # b\n\t\n", "# a\n\n  # b\n\t\n"},
    {"comment without a final line break", "# a", "# a"},
    {"comments and blank lines with CR LF", "# a\r\n\r\n# b\r\n", "# a\n\n# b\n"},
    {"no final line break", "a = 1", "a = 1\n"},
    {"no final line break after a comment on the value", "a = 1 # end", "a = 1 # end\n"},
    {"no final line break after a comment line", "a = 1\n# end", "a = 1\n# end"},
    {"blanks at the end of the text", "a = 1\n  ", "a = 1\n  "},
    {"last line ended by CR LF", "a = 1\r\nb = 2\r\n", "a = 1\nb = 2\n"},
    {"spacing and comments", "a=1\n  b   =   2   # note\n\tc\t=\t3\t\n\n# x\nd = 4\n",
     "a=1\n  b   =   2   # note\n\tc\t=\t3\t\n\n# x\nd = 4\n"},
    {"spellings of numbers and strings",
     "a = 1_000\nb = 0x1F\nc = 1e3\nd = +inf\ne = 'single'\nf = 1979-05-27 07:32:00\n"
     "g = 0o17\nh = -0.0\ni = nan\nj = \"\\u00E9\\t\"\nk = 1E+3\nl = 0b1010\nm = 07:32:00\n",
     "a = 1_000\nb = 0x1F\nc = 1e3\nd = +inf\ne = 'single'\nf = 1979-05-27 07:32:00\n"
     "g = 0o17\nh = -0.0\ni = nan\nj = \"\\u00E9\\t\"\nk = 1E+3\nl = 0b1010\nm = 07:32:00\n"},
    {"key spellings", "\"a b\" = 1\n'c' = 2\n\"\\u0064\" = 3\n1 = 4\n-_ = 5\n",
     "\"a b\" = 1\n'c' = 2\n\"\\u0064\" = 3\n1 = 4\n-_ = 5\n"},
    {"CR LF kept only inside multi-line strings",
     "a = 1\r\n[t]\r\nb = \"\"\"x\r\ny\"\"\" # c\r\nc = '''\r\nz'''\r\nd = [\r\n  1, # one\r\n]"
     "\r\n\r\n# end\r\n",
     "a = 1\n[t]\nb = \"\"\"x\r\ny\"\"\" # c\nc = '''\r\nz'''\nd = [\n  1, # one\n]\n\n# end\n"},
    {"byte order mark",
     "\xEF\xBB\xBF"
     "a = 1\n",
     "a = 1\n"},
    {"byte order mark before a comment", "\xEF\xBB\xBF# c\n", "# c\n"},
    {"dotted keys standing apart", "a.x = 1\nb = 2\na.y = 3\n", "a.x = 1\na.y = 3\nb = 2\n"},
    {"dotted keys standing apart, with their comments", "# x\na.x = 1\n# b\nb = 2\n# y\na.y = 3\n",
     "# x\na.x = 1\n# y\na.y = 3\n# b\nb = 2\n"},
    {"nested dotted keys standing apart", "a.b.x = 1\na.c = 2\na.b.y = 3\n",
     "a.b.x = 1\na.b.y = 3\na.c = 2\n"},
    {"dotted keys standing apart below a header", "[t]\na.x = 1\nb = 1\na.y = 2\n",
     "[t]\na.x = 1\na.y = 2\nb = 1\n"},
    {"dotted keys spelled differently", "a . \"x\" = 1\nb = 2\n 'a'.y=3\n",
     "a . \"x\" = 1\n 'a'.y=3\nb = 2\n"},
    {"dotted keys standing apart in an inline table", "t = { a.x = 1, b = 2, a.y = 3 }\n",
     "t = { a.x = 1, a.y = 3 , b = 2}\n"},
    {"dotted keys standing apart in an inline table without blanks", "t = {a.b=1,c=2,a.d=3}\n",
     "t = {a.b=1,a.d=3,c=2}\n"},
    {"inline tables with odd spacing", "t = {a=1,  b = 2 ,c=3}\nu = { a.b.c = 1, d = {e=2} }\n",
     "t = {a=1,  b = 2 ,c=3}\nu = { a.b.c = 1, d = {e=2} }\n"},
    {"arrays with odd spacing, comments and trailing commas",
     "a = [ 1 ,2,  3 , ]\nb = [\n  # c\n  1, # one\n  2\n  ,\n]\nc = [1,[2, [ ]],{x=1}]\n",
     "a = [ 1 ,2,  3 , ]\nb = [\n  # c\n  1, # one\n  2\n  ,\n]\nc = [1,[2, [ ]],{x=1}]\n"},
    {"nested arrays in a CR LF file", "a = [\r\n  [\r\n    1,\r\n  ],\r\n]\r\n",
     "a = [\n  [\n    1,\n  ],\n]\n"},
    {"multi-line string in an array in a CR LF file", "a = [\r\n  '''x\r\ny''', # c\r\n]\r\n",
     "a = [\n  '''x\r\ny''', # c\n]\n"},
    {"dotted keys standing apart in an inline table in an array",
     "a = [\r\n  { b.x = 1, c = 2, b.y = 3 },\r\n]\r\n",
     "a = [\n  { b.x = 1, b.y = 3 , c = 2},\n]\n"},
    {"empty arrays and inline tables", "a = [  ]\nb = {   }\nc = []\nd = [\n  # only\n]\ne = {}\n",
     "a = [  ]\nb = {   }\nc = []\nd = [\n  # only\n]\ne = {}\n"},
    {"implied tables", "[a.b.c]\nx = 1\n", "[a.b.c]\nx = 1\n"},
    {"implied table given a header later", "[a.b]\nx = 1\n[c]\n[ \"a\" ]\ny = 2\n",
     "[a.b]\nx = 1\n[c]\n[ \"a\" ]\ny = 2\n"},
    {"header spelling its parent differently", "[a]\n  [ \"a\" . b ]  # note\nx = 1\n",
     "[a]\n  [ \"a\" . b ]  # note\nx = 1\n"},
    {"headers out of the order of their tables", "[b]\n[a]\nx = 1\n[b.c]\n[a.d]\n",
     "[b]\n[a]\nx = 1\n[b.c]\n[a.d]\n"},
    {"sub-table of a dotted-key table",
     "[fruit]\napple.color = 'red'\n\n[fruit.apple.texture]\nsmooth = true\n",
     "[fruit]\napple.color = 'red'\n\n[fruit.apple.texture]\nsmooth = true\n"},
    {"arrays of tables", "[[s]]\nx = 1\n\n[[s]]\n# c\n[[s.t]]\ny = 2\n[[ s ]] # last\n",
     "[[s]]\nx = 1\n\n[[s]]\n# c\n[[s.t]]\ny = 2\n[[ s ]] # last\n"},
    {"header without a final line break", "[a]", "[a]\n"},
    {"header with a comment and CR LF", "[a] # t\r\n", "[a] # t\n"},
};

// Every case parses as TOML 1.0, the default of test::written, and the output must match byte for
// byte, so any loss of spacing or spelling shows up here.
TEST(WriteDocument, GivesTheTextBack) {
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::written(c.input), c.output);
  }
}

// Each name.in.toml under the writer golden directory is paired with name.out.toml; the assertion
// on an empty list keeps a missing or misnamed directory from passing with no cases run.
TEST(WriteDocument, MatchesGoldenFiles) {
  const std::filesystem::path dir = std::filesystem::path(CORVEL_GOLDEN_DIR) / "writer";
  const auto inputs = test::files_ending(dir, ".in.toml");
  ASSERT_FALSE(inputs.empty());
  for (const std::filesystem::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const std::string expected = test::read_file(test::sibling(input, ".in.toml", ".out.toml"));
    const std::string output = test::written(test::read_file(input));
    EXPECT_EQ(output, expected);
    // Writing must be idempotent: the output parsed and written again gives itself, so a second
    // pass never moves comments or commas further.
    EXPECT_EQ(test::written(output), output);
  }
}

// One regroup check: either the whole document written back, or one value reached by a key path
// and printed as value_at gives it.
struct RegroupCase {
  std::string_view name;
  std::string_view input;
  // The keys to the value written, as get finds it; none for the whole document written back.
  std::vector<std::string_view> keys;
  std::string_view output;
  // Set for cases whose input spans lines inside an inline table, which TOML 1.0 refuses, so they
  // run only in the 1.1 pass.
  bool toml_1_1_only = false;
};

// An inline table that holds dotted keys apart: the entries of each dotted key together, at
// the place of the first, each with its own texts (the key's leading text, the value's
// trailing text), the commas written anew, and before "}" the text of the last entry written.
// A dotted-key table written on its own is written from its entries' texts alone.
const RegroupCase kRegroupCases[] = {
    {"written back",
     "t = { a.x = 1, b = 2, a.y = 3 }\nz = 1\n",
     {},
     "t = { a.x = 1, a.y = 3 , b = 2}\nz = 1\n"},
    {"the table", "t = { a.x = 1, b = 2, a.y = 3 }\n", {"t"}, "{ a.x = 1, a.y = 3 , b = 2}"},
    {"its dotted-key table", "t = { a.x = 1, b = 2, a.y = 3 }\n", {"t", "a"}, "{ x = 1, y = 3 }"},
    {"a dotted-key table adds no blank before the brace",
     "t = {a . x = 1}\n",
     {"t", "a"},
     "{x = 1}"},
    {"a dotted-key table whose last value a comma followed",
     "t = { a.x = 1, b = 2 }\n",
     {"t", "a"},
     "{ x = 1}"},
    {"a dotted-key table keeps its blanks",
     "t = {  a . b  =  1   }\n",
     {"t", "a"},
     "{  b  =  1   }"},
    {"dotted-key tables inside a dotted-key table",
     "t = {a.b.c = 1, a.b.d = 2}\n",
     {"t", "a"},
     "{b.c = 1, b.d = 2}"},
    {"nested",
     "t = { u = { a.b = 1, c = 2, a.d = 3 } }\n",
     {"t", "u"},
     "{ a.b = 1, a.d = 3 , c = 2}"},
    {"nested, the table around it",
     "t = { u = { a.b = 1, c = 2, a.d = 3 } }\n",
     {"t"},
     "{ u = { a.b = 1, a.d = 3 , c = 2} }"},
    {"nested, written back",
     "t = { u = { a.b = 1, c = 2, a.d = 3 } }\n",
     {},
     "t = { u = { a.b = 1, a.d = 3 , c = 2} }\n"},
    // Over lines, the comment that ends the last value's line is that value's, and the
    // line break before "}" is kept: a comment never swallows the brace.
    {"a dotted-key table over lines",
     "t = {\n  a.x = 1,\n  a.y = 2 # y\n}\n",
     {"t", "a"},
     "{\n  x = 1,\n  y = 2 # y\n}",
     true},
    {"a dotted-key table over lines, regrouped",
     "t = {\n  a.b.x = 1,\n  a.c = 2,\n  a.b.y = 3 # y\n}\n",
     {"t", "a"},
     "{\n  b.x = 1,\n  b.y = 3, # y\n  c = 2\n}",
     true},
    {"a dotted-key table over lines, each comment after its own value",
     "t = {\n  a.x = 1, # x\n  b = 2, # b\n  a.y = 3 # y\n}\n",
     {"t", "a"},
     "{\n  x = 1, # x\n  y = 3 # y\n}",
     true},
};

// The value that `keys` reach in `doc` as get prints it: written, less the blanks around it.
std::string value_at(const Document& doc, const std::vector<std::string_view>& keys) {
  // Starts at the root table; each key is looked up in the table the previous key led to, so {"t",
  // "a"} reaches the dotted-key table a inside t.
  TableId table = doc.root();
  // Stays kNone only for an empty key list, which the test never passes here; it sends those cases
  // to test::written instead.
  EntryId id = kNone;
  for (std::string_view key : keys) {
    id = doc.find(table, key);
    if (id == kNone) {
      return "not found";
    }
    // Only needed when another key follows; the table taken for the last key goes unused, since
    // that entry itself is what gets written.
    table = doc.entry(id).ref.table();
  }
  std::string out;
  write_value(doc, id, out);
  const std::size_t begin = out.find_first_not_of(" \n");
  // Trims only spaces and line feeds at the two ends, so inner spacing such as "a.y = 3 , b = 2}"
  // stays as written; e.g. " { x = 1}" becomes "{ x = 1}".
  return out.substr(begin, out.find_last_not_of(" \n") + 1 - begin);
}

// Each case runs under both versions, giving two traces per case, because regrouping must give the
// same text whichever grammar read the input.
TEST(WriteDocument, RegroupsAnInlineTableWithEachEntrysTexts) {
  for (const TomlVersion version : {TomlVersion::v1_0, TomlVersion::v1_1}) {
    for (const RegroupCase& c : kRegroupCases) {
      if (c.toml_1_1_only && version == TomlVersion::v1_0) {
        continue;
      }
      // The suffix names the pass that failed, since the same case name appears once for each
      // version.
      SCOPED_TRACE(std::string(c.name) + (version == TomlVersion::v1_1 ? ", TOML 1.1" : ""));
      // An empty key path means the check is on the whole document written back, not on a single
      // value.
      if (c.keys.empty()) {
        EXPECT_EQ(test::written(c.input, version), c.output);
        continue;
      }
      const Result<Document> doc = parse_document(c.input, version);
      // A parse failure stops this test with the parser's report, rather than checking a value of
      // a document that does not exist.
      ASSERT_TRUE(doc.ok()) << doc.error();
      EXPECT_EQ(value_at(doc.value(), c.keys), c.output);
    }
  }
}

}  // namespace
}  // namespace corvel::document
