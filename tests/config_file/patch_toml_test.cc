/*
 * Tests patch_toml end to end: a text plus KEY=LITERAL arguments, split by patch_argument, must
 * give an exact new text or one exact error message. Table-driven cases cover where new entries
 * and tables go, replacing, removing, key spelling, segment keys, failures and the order they are
 * found in, and the 79-key limit on a written line. Golden file triples and randomly generated
 * patch lists follow. The generated lists check three things: the output parses, each path last
 * set reads back as its literal, and applying the same list to the output changes nothing.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../document/test_util.h"
#include "corvel/config_file.hpp"
#include "corvel/result.hpp"

namespace corvel::config_file {
namespace {

// Patch arguments as the command line gives them: KEY=LITERAL.
std::vector<KeyedPatch> to_patches(const std::vector<std::string>& args) {
  // Only splits each argument: an empty path, a bad literal or a key that is not UTF-8 still
  // yields a patch here, and patch_toml reports the fault, as the failure cases show.
  std::vector<KeyedPatch> patches;
  for (const std::string& arg : args) {
    patches.push_back(patch_argument(arg).value());
  }
  return patches;
}

Result<std::string, Error> patch_with(std::string_view text, const std::vector<std::string>& args) {
  return patch_toml(text, to_patches(args));
}

struct PatchCase {
  std::string_view name;
  std::string_view input;
  std::vector<std::string> args;
  std::string_view output;
};

// Each case's arguments apply in order and the output must match byte for byte. "literal keeps its
// blanks" shows the literal written after "port = " as given, so "  1  " gives three blanks before
// 1; "lines after the literal's value" shows lines after the value dropped; "empty list" shows the
// byte order mark removed and CR LF made LF with no patch at all.
const PatchCase kPatchCases[] = {
    // Where new tables and entries go.
    {"nested tables in the empty text", "", {"a.b.c=1"}, "[a]\n\n[a.b]\nc = 1\n"},
    {"new table after the root values",
     "debug = true\n",
     {"server.port=8080"},
     "debug = true\n\n[server]\nport = 8080\n"},
    {"new root entry above the comment of the first header",
     "# about a\n[a]\nx = 1\n",
     {"r=1"},
     "r = 1\n# about a\n[a]\nx = 1\n"},
    {"new entry at the end of its table",
     "[a]\nx = 1\n[a.b]\ny = 2\n[c]\nz = 3\n",
     {"a.w=5"},
     "[a]\nx = 1\nw = 5\n[a.b]\ny = 2\n[c]\nz = 3\n"},
    {"new table after the last sub-table of its parent",
     "[a]\nx = 1\n[a.b]\ny = 2\n[c]\nz = 3\n",
     {"a.n.k=1"},
     "[a]\nx = 1\n[a.b]\ny = 2\n\n[a.n]\nk = 1\n[c]\nz = 3\n"},
    {"new root table after the last table",
     "[a]\nx = 1\n[a.b]\ny = 2\n[c]\nz = 3\n",
     {"d.k=1"},
     "[a]\nx = 1\n[a.b]\ny = 2\n[c]\nz = 3\n\n[d]\nk = 1\n"},
    {"new table after an array of tables",
     "[[s]]\nx = 1\n[[s]]\nx = 2\n",
     {"t.y=1"},
     "[[s]]\nx = 1\n[[s]]\nx = 2\n\n[t]\ny = 1\n"},
    {"new table before the trailing comments",
     "a = 1\n# end\n",
     {"t.x=1"},
     "a = 1\n\n[t]\nx = 1\n# end\n"},
    {"new sub-table of a quoted header",
     "[ \"my table\" ]\nx = 1\n",
     {"my table.sub.k=1"},
     "[ \"my table\" ]\nx = 1\n\n[\"my table\".sub]\nk = 1\n"},
    {"new entry in a CR LF file",
     "a = 1\r\n[t]\r\nx = 1\r\n",
     {"t.y=2"},
     "a = 1\n[t]\nx = 1\ny = 2\n"},
    {"implied table given a value",
     "r = 1\n[a.b]\nx = 1\n",
     {"a.y=2"},
     "r = 1\n\n[a]\ny = 2\n[a.b]\nx = 1\n"},
    {"new sub-table of an implied table",
     "[a.b]\nx = 1\n",
     {"a.c.k=1"},
     "[a.b]\nx = 1\n\n[a.c]\nk = 1\n"},
    {"new table after a table that got its header late",
     "[a.b]\nx = 1\n[c]\n[a]\ny = 2\n",
     {"z.k=1"},
     "[a.b]\nx = 1\n\n[z]\nk = 1\n[c]\n[a]\ny = 2\n"},
    {"new entry in a dotted-key table", "a.x = 1\nb = 2\n", {"a.y=3"}, "a.x = 1\na.y = 3\nb = 2\n"},
    {"new entry in a dotted-key table with blanks",
     "a . x = 1\n",
     {"a.y=2"},
     "a . x = 1\na .y = 2\n"},
    {"new sub-table of a header with blanks around its dot",
     "[a . b]\nx = 1\n",
     {"a.b.c.d=1"},
     "[a . b]\nx = 1\n\n[a . b.c]\nd = 1\n"},
    {"new entry in a dotted-key table below a header",
     "[t]\na.x = 1\n",
     {"t.a.y=2"},
     "[t]\na.x = 1\na.y = 2\n"},
    {"new table in a dotted-key table", "a.x = 1\n", {"a.b.c=2"}, "a.x = 1\n\n[a.b]\nc = 2\n"},
    // Replacing values and tables.
    {"replaced value keeps the comment above and drops its own",
     "# port\nport = 8080 # old\n",
     {"port=9090"},
     "# port\nport = 9090\n"},
    {"replaced value keeps the blanks before the equals sign",
     "port   =   80   # web\n",
     {"port=8080"},
     "port   = 8080\n"},
    {"replaced value before the trailing comments", "a = 1\n# end\n", {"a=2"}, "a = 2\n# end\n"},
    {"value over several lines replaced", "a = [\n 1, # c\n]\nb = 2\n", {"a=3"}, "a = 3\nb = 2\n"},
    {"literal keeps its spelling", "port = 80\n", {"port=0x1F"}, "port = 0x1F\n"},
    {"literal keeps its comment", "port = 80\n", {"port=1 # note"}, "port = 1 # note\n"},
    {"literal keeps its blanks", "port = 80\n", {"port=  1  "}, "port =   1  \n"},
    {"literal over several lines",
     "",
     {"a=[\n  1,\n  2, # two\n]", "s='''x\r\ny'''"},
     "a = [\n  1,\n  2, # two\n]\ns = '''x\r\ny'''\n"},
    {"lines after the literal's value", "", {"a=1\nb = 2", "c=2\n# note"}, "a = 1\nc = 2\n"},
    {"same key set twice", "a = 1\n", {"a=2", "a=3"}, "a = 3\n"},
    {"header table replaced by a value",
     "a = 1\n[server]\nport = 80\n[server.tls]\nx = 1\n[other]\ny = 2\n",
     {"server=1"},
     "a = 1\nserver= 1\n[other]\ny = 2\n"},
    {"header table replaced with the comment above its header",
     "x = 1\n\n# about s\n[s]\ny = 1\n[s.t]\n",
     {"s=2"},
     "x = 1\ns= 2\n"},
    {"implied table replaced by a value", "[a.b]\nx = 1\n", {"a=1"}, "a = 1\n"},
    {"implied table replaced, spelled by its later header",
     "[a.b]\nx = 1\n[ \"a\" ]\ny = 2\n",
     {"a=1"},
     " \"a\" = 1\n"},
    {"array of tables replaced by a value",
     "name = 'x'\n[[servers]]\nhost = 'a'\n[[servers]]\nhost = 'b'\n",
     {"servers=1"},
     "name = 'x'\nservers= 1\n"},
    {"inline table replaced", "a = { y = 1 }\n", {"a={ z = 2 }"}, "a = { z = 2 }\n"},
    {"dotted-key table replaced by a value",
     "# x\na.x = 1 # c\na.y = 2\nb = 3\n",
     {"a=5"},
     "a = 5\nb = 3\n"},
    // Removing.
    {"removed entry takes its comment lines",
     "# top\na = 1\n# about b\nb = 2 # tail\n# end\n",
     {"b=-"},
     "# top\na = 1\n# end\n"},
    {"removed first entry takes the comments above it",
     "# top\na = 1\n# about b\nb = 2 # tail\n# end\n",
     {"a=-"},
     "# about b\nb = 2 # tail\n# end\n"},
    {"comment after the last entry of a table stays",
     "[t]\nx = 1\n# end of t\n[u]\n",
     {"t.x=-"},
     "[t]\n# end of t\n[u]\n"},
    {"removed table takes its header, comments and sub-tables",
     "a = 1\n\n# about t\n[t]\nx = 1\n[t.s]\ny = 2\n[u]\nz = 3\n",
     {"t=-"},
     "a = 1\n[u]\nz = 3\n"},
    {"last table removed, the trailing comments stay", "[t]\nx = 1\n# end\n", {"t=-"}, "# end\n"},
    {"header table left empty keeps its header", "[t]\nx = 1\n", {"t.x=-"}, "[t]\n"},
    {"implied table left without values writes nothing", "[a.b]\nx = 1\n", {"a.b=-"}, ""},
    {"entry of a dotted-key table removed",
     "a.x = 1\na.y = 2\nb = 3\n",
     {"a.x=-"},
     "a.y = 2\nb = 3\n"},
    {"dotted-key table left without values writes nothing",
     "a.x = 1\na.y = 2\nb = 3\n",
     {"a.x=-", "a.y=-"},
     "b = 3\n"},
    {"dotted-key table removed", "a.x = 1\nb = 3\na.y = 2\n", {"a=-"}, "b = 3\n"},
    {"inline table removed", "a = { y = 1 }\nb = 2\n", {"a=-"}, "b = 2\n"},
    {"array of tables removed",
     "x = 1\n[[s]]\ny = 1\n[[s]]\ny = 2\n[t]\n",
     {"s=-"},
     "x = 1\n[t]\n"},
    {"removing nothing",
     "a = 1 \n[t]\nb = { c = 1 }\n[[s]]\n",
     {"nope=-", "n.o.p.e=-", "a.x=-", "t.b.c=-", "t.nope.x=-", "s.x=-"},
     "a = 1 \n[t]\nb = { c = 1 }\n[[s]]\n"},
    {"set then removed", "", {"x=1", "x=-"}, ""},
    {"removed then set below", "x = 1\n", {"x=-", "x.y=2"}, "[x]\ny = 2\n"},
    {"empty list",
     "\xEF\xBB\xBF"
     "a = 1\r\n",
     {},
     "a = 1\n"},
    // The key path rule and the spelling of new keys.
    {"empty pieces of the key path",
     "[a]\nb = 0\n",
     {"a..b=1", ".a.c=2", "a.d.=3"},
     "[a]\nb = 1\nc = 2\nd = 3\n"},
    {"segment with a leading blank", "[a]\nb = 1\n", {"a. b=2"}, "[a]\nb = 1\n\" b\" = 2\n"},
    {"segment finds a quoted key",
     "\"b c\" = 1\n'd\\e' = 2\n",
     {"b c=3", "d\\e=4"},
     "\"b c\" = 3\n'd\\e' = 4\n"},
    {"key holding a dot cannot be reached", "'d.e' = 2\n", {"d.e=3"}, "'d.e' = 2\n\n[d]\ne = 3\n"},
    {"new keys needing quotes",
     "",
     {"a b=1", "\u00E9=2", "it's=3", "q\"=4", "x y.z=5"},
     "\"a b\" = 1\n\"\u00E9\" = 2\n\"it's\" = 3\n'q\"' = 4\n\n[\"x y\"]\nz = 5\n"},
    // The tables an edit leaves alone are copied from the text where that gives the bytes the
    // writer writes, and written as always where it does not.
    {"dotted keys standing apart in a table left alone",
     "a.x = 1\nb = 2\na.y = 3\n[t]\nq = 1\n",
     {"t.q=2"},
     "a.x = 1\na.y = 3\nb = 2\n[t]\nq = 2\n"},
    {"inline table of dotted keys standing apart in a table left alone",
     "t = { a.x = 1, b = 2, a.y = 3 }\n[u]\nq = 1\n",
     {"u.q=2"},
     "t = { a.x = 1, a.y = 3 , b = 2}\n[u]\nq = 2\n"},
    {"CR LF in a table left alone",
     "a = 1 # c\r\n[t]\r\nq = 1\r\n",
     {"t.q=2"},
     "a = 1 # c\n[t]\nq = 2\n"},
    {"no final line break after a table left alone",
     "[t]\nq = 1\n[u]\nr = 1",
     {"t.q=2"},
     "[t]\nq = 2\n[u]\nr = 1\n"},
    {"byte order mark before a table left alone",
     "\xEF\xBB\xBF"
     "a = 1\n[t]\nq = 1\n",
     {"t.q=2"},
     "a = 1\n[t]\nq = 2\n"},
    {"edit of a dotted key's table",
     "[t]\na.x = 1\n[u]\nr = 1\n",
     {"t.a.x=2"},
     "[t]\na.x = 2\n[u]\nr = 1\n"},
    {"edited tables between tables left alone",
     "# top\nr = 1\n\n[a]  # c\nx = 1\n\n[b]\ny = 2\n\n# end\n",
     {"a.x=3", "b.z=4"},
     "# top\nr = 1\n\n[a]  # c\nx = 3\n\n[b]\ny = 2\nz = 4\n\n# end\n"},
    {"new table among tables left alone",
     "[a]\nx = 1\n\n[b]\ny = 2\n",
     {"a.s.k=1"},
     "[a]\nx = 1\n\n[a.s]\nk = 1\n\n[b]\ny = 2\n"},
    // Tables off the patches' paths, copied or written as always.
    {"table off the path holding an inline table written anew",
     "[a]\nt = { x.y = 1, b = 2, x.z = 3 }\n[b]\nq = 1\n",
     {"b.q=2"},
     "[a]\nt = { x.y = 1, x.z = 3 , b = 2}\n[b]\nq = 2\n"},
    {"table off the path holding dotted keys apart around a line left out",
     "[a]\nx.p = 1\nb = 2\nx.q = 3\n[c]\nr = 1\n",
     {"c.r=2"},
     "[a]\nx.p = 1\nx.q = 3\nb = 2\n[c]\nr = 2\n"},
    {"new table after a table off the path",
     "[a]\nx = 1\n[b]\ny = 2\n",
     {"b.n.k=1"},
     "[a]\nx = 1\n[b]\ny = 2\n\n[b.n]\nk = 1\n"},
    {"patches on two paths",
     "[a]\nx = 1\n[b]\ny = 2\n[c]\nz = 3\n",
     {"a.x=5", "c.z=6"},
     "[a]\nx = 5\n[b]\ny = 2\n[c]\nz = 6\n"},
};

TEST(PatchToml, GivesTheNewText) {
  for (const PatchCase& c : kPatchCases) {
    SCOPED_TRACE(c.name);
    const Result<std::string, Error> patched = patch_with(c.input, c.args);
    ASSERT_TRUE(patched.ok()) << patched.error().message;
    EXPECT_EQ(patched.value(), c.output);
  }
}

// Removes k0, k3, up to k99 (34 keys) from 100 lines, then sets k1 and k0. k1 is replaced in
// place, while k0, removed earlier in the same list, is appended after the last key rather than
// put back at the top.
TEST(PatchToml, RemovesAndAddsInLargeTables) {
  std::string text;
  std::string kept;
  for (int i = 0; i < 100; ++i) {
    const std::string line = "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    text += line;
    if (i % 3 != 0) {
      kept += line;
    }
  }
  std::vector<std::string> args;
  for (int i = 0; i < 100; i += 3) {
    args.push_back("k" + std::to_string(i) + "=-");
  }
  args.push_back("k1='one'");
  args.push_back("k0=0");
  const Result<std::string, Error> patched = patch_with(text, args);
  ASSERT_TRUE(patched.ok()) << patched.error().message;
  // kept begins with k1's line, since k0 was left out; substr past its first newline drops that
  // line for the replaced one.
  const std::string expected = "k1 = 'one'\n" + kept.substr(kept.find('\n') + 1) + "k0 = 0\n";
  EXPECT_EQ(patched.value(), expected);
}

// Adds k0 to k99 to an empty text, sets each again to 2, then removes every third; the later
// passes must find each entry the first pass added, leaving the 66 keys with i % 3 != 0, in order,
// each with 2.
TEST(PatchToml, FindsEveryEntryItAddedToALargeTable) {
  std::vector<std::string> args;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    args.push_back("k" + std::to_string(i) + "=1");
  }
  for (int i = 0; i < 100; ++i) {
    args.push_back("k" + std::to_string(i) + "=2");
    if (i % 3 != 0) {
      expected += "k" + std::to_string(i) + " = 2\n";
    }
  }
  for (int i = 0; i < 100; i += 3) {
    args.push_back("k" + std::to_string(i) + "=-");
  }
  const Result<std::string, Error> patched = patch_with("", args);
  ASSERT_TRUE(patched.ok()) << patched.error().message;
  EXPECT_EQ(patched.value(), expected);
}

struct SegmentPatchCase {
  std::string_view name;
  std::string_view input;
  std::vector<KeyedPatch> patches;
  std::string_view output;
};

// Key::from_segments takes each segment as one whole key, so a dot inside a segment names no
// table.
KeyedPatch set(std::vector<std::string> segments, std::string literal) {
  return {Key::from_segments(std::move(segments)), Patch{Patch::Set{std::move(literal)}}};
}

KeyedPatch remove(std::vector<std::string> segments) {
  return {Key::from_segments(std::move(segments)), Patch{Patch::Remove{}}};
}

// Segments that need quoting are written double-quoted, the empty segment as "", and a new table
// below cfg(unix) gets a header for each table on the way.
const SegmentPatchCase kSegmentPatchCases[] = {
    {"key holding a dot", "'d.e' = 2\n", {set({"d.e"}, "3")}, "'d.e' = 3\n"},
    {"new key holding a dot", "", {set({"d.e"}, "3")}, "\"d.e\" = 3\n"},
    {"key holding a dot removed", "'d.e' = 2\nf = 3\n", {remove({"d.e"})}, "f = 3\n"},
    {"table named with an equals sign and quotes",
     "[target.'cfg(target_os = \"linux\")'.dependencies]\nlibc = '0.2'\n",
     {set({"target", "cfg(target_os = \"linux\")", "dependencies", "libc"}, "'0.3'")},
     "[target.'cfg(target_os = \"linux\")'.dependencies]\nlibc = '0.3'\n"},
    {"new table named with an equals sign",
     "",
     {set({"target", "cfg(unix)", "dependencies", "libc"}, "'0.2'")},
     "[target]\n\n[target.\"cfg(unix)\"]\n\n[target.\"cfg(unix)\".dependencies]\nlibc = '0.2'\n"},
    {"empty key", "", {set({""}, "1"), set({"t", ""}, "2")}, "\"\" = 1\n\n[t]\n\"\" = 2\n"},
    {"dotted and segment keys in one list",
     "",
     {{Key("a.b"), Patch{Patch::Set{"1"}}}, set({"a", "b.c"}, "2")},
     "[a]\nb = 1\n\"b.c\" = 2\n"},
};

TEST(PatchToml, TakesSegmentsAsTheyAre) {
  for (const SegmentPatchCase& c : kSegmentPatchCases) {
    SCOPED_TRACE(c.name);
    const Result<std::string, Error> patched = patch_toml(c.input, c.patches);
    ASSERT_TRUE(patched.ok()) << patched.error().message;
    EXPECT_EQ(patched.value(), c.output);
  }
  // An empty segment list is refused as an empty key text is.
  Result<std::string, Error> patched = patch_toml("", std::vector<KeyedPatch>{set({}, "1")});
  ASSERT_FALSE(patched.ok());
  EXPECT_EQ(patched.error().message, "empty config path");
  // The segment "a.b" reaches the quoted key 'a.b', which holds a value, so going through it to c
  // fails.
  patched = patch_toml("'a.b' = 1\n", std::vector<KeyedPatch>{set({"a.b", "c"}, "1")});
  ASSERT_FALSE(patched.ok());
  EXPECT_EQ(patched.error().message, "'a.b' is not a table");
}

struct FailureCase {
  std::string_view name;
  std::string_view input;
  std::vector<std::string> args;
  std::string_view message;
};

// Each patch checks its path, then its literal, then walks the text, and patches apply in list
// order: "=hello" reports the empty path before the bare word, "a.b=hello" reports the literal
// before 'a' is not a table, and in "first failure wins" a.b=2 fails before "=x" is reached.
// Literal errors quote a parse of "value = LITERAL", which is why a literal of "1\nvalue = 2" is a
// duplicate key.
const FailureCase kFailureCases[] = {
    {"through an inline table", "a = { y = 1 }\n", {"a.x=1"}, "'a' is not a table"},
    {"through an array of tables",
     "[[servers]]\nx = 1\n",
     {"servers.x=1"},
     "'servers' is not a table"},
    {"through a value", "a = 1\n", {"a.b.c=2"}, "'a' is not a table"},
    {"through an array", "a = [1]\n", {"a.b=1"}, "'a' is not a table"},
    {"segment named as in the key text", "[t]\n\" b\" = 1\n", {"t. b.c=1"}, "' b' is not a table"},
    {"through a value set earlier", "", {"a.b=1", "a.b.c=2"}, "'b' is not a table"},
    {"empty key", "", {"=1"}, "empty config path"},
    {"key of one dot", "", {".=1"}, "empty config path"},
    {"key of two dots", "", {"..=1"}, "empty config path"},
    {"empty key to remove", "", {"=-"}, "empty config path"},
    {"key of one dot to remove", "a = 1\n", {"a.b.c=-", ".=-"}, "empty config path"},
    {"input not valid, patch faulty too",
     "a = \n",
     {"=hello"},
     R"(TOML parse error at line 1, column 5
  |
1 | a = 
  |     ^
invalid string
expected `"`, `'`
)"},
    {"bare word as literal",
     "",
     {"a=hello"},
     R"(invalid TOML value "hello": TOML parse error at line 1, column 9
  |
1 | value = hello
  |         ^
invalid string
expected `"`, `'`
)"},
    {"empty literal", "", {"a="}, R"(invalid TOML value "": TOML parse error at line 1, column 9
  |
1 | value = 
  |         ^
invalid string
expected `"`, `'`
)"},
    {"literal defining the value twice",
     "",
     {"a=1\nvalue = 2"},
     R"(invalid TOML value "1\nvalue = 2": TOML parse error at line 2, column 1
  |
2 | value = 2
  | ^
duplicate key `value` in document root
)"},
    {"literal with text after its value",
     "",
     {"a=1 2"},
     R"(invalid TOML value "1 2": TOML parse error at line 1, column 11
  |
1 | value = 1 2
  |           ^
expected newline, `#`
)"},
    {"unterminated string with a tab",
     "",
     {"a=\"x\ty"},
     "invalid TOML value \"\\\"x\\ty\": TOML parse error at line 1, column 13\n"
     "  |\n"
     "1 | value = \"x\ty\n"
     "  |             ^\n"
     "invalid basic string\n"},
    {"first failure wins", "", {"a=1", "a.b=2", "=x"}, "'a' is not a table"},
    {"empty key before the literal", "", {"=hello"}, "empty config path"},
    // A file must stay UTF-8; the tool's front end refuses such arguments before this.
    {"key not UTF-8", "", {"a.\xff=1"}, "key path is not valid UTF-8"},
    {"literal before the walk",
     "a = 1\n",
     {"a.b=hello"},
     R"(invalid TOML value "hello": TOML parse error at line 1, column 9
  |
1 | value = hello
  |         ^
invalid string
expected `"`, `'`
)"},
};

TEST(PatchToml, FailsWithOneMessage) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    const Result<std::string, Error> patched = patch_with(c.input, c.args);
    ASSERT_FALSE(patched.ok()) << patched.value();
    EXPECT_EQ(patched.error().message, c.message);
  }
}

// dotted(3) is "k.k.k": that many copies of "k" joined by dots.
std::string dotted(int keys) {
  std::string out = "k";
  for (int i = 1; i < keys; ++i) {
    out += ".k";
  }
  return out;
}

// "k1.k2.(...).kN".
std::string numbered(int keys) {
  // numbered(3) is "k1.k2.k3", so each key of a header is told apart from the others.
  std::string out;
  for (int i = 1; i <= keys; ++i) {
    out += (i > 1 ? ".k" : "k") + std::to_string(i);
  }
  return out;
}

struct LimitCase {
  std::string name;
  std::string input;
  std::vector<std::string> args;
  std::string result;  // the new text, or the message when `fails`
  bool fails = false;
};

// A set may not write a table header or a key/value line of more than 79 keys, which the
// parser would refuse; that is found on the walk, after the checks of the key path and the
// literal, and only where such a line would be written.
TEST(PatchToml, LimitsTheKeysOfAWrittenLine) {
  // A header of exactly 79 keys with a dotted key below it: the entry's full path is 81 keys, but
  // no written line holds more than 79.
  const std::string header79 = "[" + numbered(79) + "]\nx.y = 1\n";
  // 81 segments leave 80 for the table that holds the last key, so its header would need 80 keys,
  // one over the limit; removals are never limited.
  const LimitCase cases[] = {
      {"81 segments in the empty text",
       "",
       {dotted(81) + "=1"},
       "key path is too long: table 'k' would need a header of 80 keys, at most 79",
       true},
      {"literal checked first",
       "",
       {dotted(81) + "=hello"},
       R"(invalid TOML value "hello": )",
       true},
      {"key path checked first", "", {"=hello", dotted(81) + "=1"}, "empty config path", true},
      {"walk through a value first", "k = 1\n", {dotted(81) + "=1"}, "'k' is not a table", true},
      {"value in a dotted-key table below a header of 79 keys",
       header79,
       {numbered(79) + ".x.y=3"},
       "[" + numbered(79) + "]\nx.y = 3\n"},
      {"new entry in that dotted-key table",
       header79,
       {numbered(79) + ".x.z=4"},
       "[" + numbered(79) + "]\nx.y = 1\nx.z = 4\n"},
      {"new table below a header of 79 keys",
       header79,
       {numbered(79) + ".t.u=1"},
       "key path is too long: table 't' would need a header of 80 keys, at most 79",
       true},
      {"no limit on removing",
       header79,
       {dotted(81) + "=-", numbered(79) + ".x.y.z.w=-"},
       header79},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string, Error> patched = patch_with(c.input, c.args);
    if (c.fails) {
      ASSERT_FALSE(patched.ok()) << patched.value();
      // Only the start of the message is compared, so the literal case need not spell out the
      // whole parse report.
      EXPECT_EQ(patched.error().message.substr(0, c.result.size()), c.result)
          << patched.error().message;
      continue;
    }
    ASSERT_TRUE(patched.ok()) << patched.error().message;
    EXPECT_EQ(patched.value(), c.result);
    // What was written reads back.
    const Result<std::optional<std::string>, Error> read = read_value(patched.value(), Key(""));
    EXPECT_TRUE(read.ok()) << read.error().message;
  }

  // The longest path a set makes from nothing: a header of 79 keys and a key.
  const Result<std::string, Error> patched = patch_with("", {"." + dotted(80) + "=1"});
  ASSERT_TRUE(patched.ok()) << patched.error().message;
  // The leading dot gives an empty first piece, which is dropped, so the path has 80 segments:
  // tables of 1 to 79 keys, each with its header, and the key k in the last of them.
  std::string expected;
  // Builds "[k]", "[k.k]" and so on up to 79 keys, each after a blank line except the first.
  for (int keys = 1; keys < 80; ++keys) {
    expected += (keys > 1 ? "\n[" : "[") + dotted(keys) + "]\n";
  }
  expected += "k = 1\n";
  EXPECT_EQ(patched.value(), expected);
  // The full 80-key path reads back as the literal "1".
  const Result<std::optional<std::string>, Error> read =
      read_value(patched.value(), Key(dotted(80)));
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read.value(), "1");
}

// The golden pairs: NAME.toml patched by the arguments of NAME.args gives NAME.expected.toml.
std::vector<std::string> read_args(const std::filesystem::path& path) {
  std::vector<std::string> args;
  const std::string text = test::read_file(path);
  // One argument per line; a final line without a line break is still taken, and a final line
  // break adds no empty argument. For "a=1\nb=2\n", end is 3 then 7, begin reaches 8, the size,
  // and the loop stops with two arguments.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    args.push_back(text.substr(begin, end - begin));
    begin = end == std::string::npos ? text.size() : end + 1;
  }
  return args;
}

TEST(PatchToml, MatchesGoldenFiles) {
  const std::filesystem::path dir = std::filesystem::path(CORVEL_GOLDEN_DIR) / "patch";
  // files_ending lists the .args files; each names its .toml input and .expected.toml result
  // beside it.
  const auto args_files = test::files_ending(dir, ".args");
  // Keeps a missing or empty directory from letting the test pass with no pair checked.
  ASSERT_FALSE(args_files.empty());
  for (const std::filesystem::path& args_file : args_files) {
    SCOPED_TRACE(args_file.filename().string());
    const std::string input = test::read_file(test::sibling(args_file, ".args", ".toml"));
    const std::string expected =
        test::read_file(test::sibling(args_file, ".args", ".expected.toml"));
    const Result<std::string, Error> patched = patch_with(input, read_args(args_file));
    ASSERT_TRUE(patched.ok()) << patched.error().message;
    EXPECT_EQ(patched.value(), expected);
  }
}

// For varied files and generated patch lists: the output parses, each key path whose last
// patch sets it reads as the literal's value, and the same list changes the output no more.
constexpr std::string_view kInputs[] = {
    "",
    "# settings\nname = \"demo\"\nport = 80 # web\n\n[server]\nhost = 'a'\n[server.tls]\n"
    "cert = 'c'\n",
    "name = 'x'\r\n[server]\r\nport = 1\r\n\r\n# tail\r\n",
    "server.host = 'h'\nlog.level = 1\n[deep.inner]\nx = 1\n",
    "[[items]]\nid = 1\n[[items]]\nid = 2\n\n[server]\nport = 1\n# end",
    "k0 = 0\nk1 = 1\nk2 = 2\nk3 = 3\nk4 = 4\nk5 = 5\nk6 = 6\nk7 = 7\nk8 = 8\nk9 = 9\n"
    "k10 = 10\nk11 = 11\nk12 = 12\nk13 = 13\nk14 = 14\nk15 = 15\nk16 = 16\nk17 = 17\n"
    "k18 = 18\nk19 = 19\nk20 = 20\nk21 = 21\nk22 = 22\nk23 = 23\nk24 = 24\nk25 = 25\n"
    "[server]\nhost = 'a'\n",
};

// No key path here runs through another, nor through anything but a table in the inputs.
constexpr std::string_view kSetPaths[] = {
    "name",         "port",      "k7",           "server.port", "server.host", "server.tls.cert",
    "new.deep.key", "log.level", "deep.inner.x", "a b.c d",
};
constexpr std::string_view kRemovePaths[] = {
    "name", "port", "k7", "server", "server.tls", "server.host", "items", "new", "nope.x", "name.x",
};

// A literal to set and the text read_value gives for it: strings come back unquoted and unescaped,
// a CR LF inside a multi-line string reads as LF, "  42  " loses its blanks and "'x' # c" reads as
// x, while "1 # note", arrays and inline tables come back as written.
struct Literal {
  std::string_view literal;
  std::string_view read;
};

constexpr Literal kLiterals[] = {
    {"8080", "8080"},
    {"0x1F", "0x1F"},
    {"1_000", "1_000"},
    {"-0.0", "-0.0"},
    {"1e3", "1e3"},
    {"+inf", "+inf"},
    {"nan", "nan"},
    {"true", "true"},
    {"1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z"},
    {"07:32:00", "07:32:00"},
    {"1979-05-27", "1979-05-27"},
    {"'lit'", "lit"},
    {"\"esc\\tx\"", "esc\tx"},
    {"\"\"\"multi\nline\"\"\"", "multi\nline"},
    {"'''raw\r\nline'''", "raw\nline"},
    {"'x' # c", "x"},
    {"[1, 2]", "[1, 2]"},
    {"[\n  1,\n  2, # c\n]", "[\n  1,\n  2, # c\n]"},
    {"[]", "[]"},
    {"{ a = 1, b.c = 2 }", "{ a = 1, b.c = 2 }"},
    {"{}", "{}"},
    {"1 # note", "1 # note"},
    {"  42  ", "42"},
};

// True when the key path `prefix` is `path` or leads to it.
bool leads_to(std::string_view prefix, std::string_view path) {
  // The dot check makes "server" lead to "server.tls" but not to "serverx"; path[prefix.size()] is
  // in range because starts_with holds and path != prefix, so path is longer.
  return path == prefix || (path.starts_with(prefix) && path[prefix.size()] == '.');
}

TEST(PatchToml, KeepsItsPromisesForGeneratedLists) {
  // Fixed seed, so a failing round repeats with the same lists.
  std::mt19937 random(20240611);
  for (std::string_view input : kInputs) {
    for (int round = 0; round < 40; ++round) {
      std::vector<std::string> args;
      // Maps each path whose last patch so far sets it to the text read_value must give; removed
      // holds the paths removed so far.
      std::map<std::string_view, std::string_view> reads;  // key path -> value text
      std::vector<std::string_view> removed;
      // 1 to 8 patches a list; a set skipped below makes it shorter.
      const int length = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < length; ++i) {
        // About seven patches in ten are sets.
        if (random() % 10 < 7) {
          const std::string_view path = kSetPaths[random() % std::size(kSetPaths)];
          const Literal& literal = kLiterals[random() % std::size(kLiterals)];
          // A set below a removed path would move the entry, so applying the list again would
          // not be a no-op.
          bool blocked = false;
          for (std::string_view gone : removed) {
            blocked = blocked || leads_to(gone, path);
          }
          if (blocked) {
            continue;
          }
          args.push_back(std::string(path) + "=" + std::string(literal.literal));
          // A later set of the same path replaces the expectation, since only the last set counts.
          reads[path] = literal.read;
        } else {
          const std::string_view path = kRemovePaths[random() % std::size(kRemovePaths)];
          args.push_back(std::string(path) + "=-");
          removed.push_back(path);
          // Removing a path drops the expectation for it and for every path below it; removing
          // "server" drops "server.port", "server.host" and "server.tls.cert".
          std::erase_if(reads, [&](const auto& read) { return leads_to(path, read.first); });
        }
      }
      // The trace holds the input and the whole list, so a failing round can be replayed by hand.
      std::string trace = std::string(input) + "\npatched with";
      for (const std::string& arg : args) {
        trace += "\n  " + arg;
      }
      SCOPED_TRACE(trace);

      const Result<std::string, Error> patched = patch_with(input, args);
      ASSERT_TRUE(patched.ok()) << patched.error().message;
      const std::string& output = patched.value();
      ASSERT_TRUE(document::parse_document(output).ok()) << test::written(output);
      for (const auto& [path, text] : reads) {
        SCOPED_TRACE(path);
        const Result<std::optional<std::string>, Error> read = read_value(output, Key(path));
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(read.value(), text) << output;
      }
      // Applying the same list to its own output must change nothing.
      const Result<std::string, Error> again = patch_with(output, args);
      ASSERT_TRUE(again.ok()) << again.error().message;
      EXPECT_EQ(again.value(), output);
    }
  }
}

}  // namespace
}  // namespace corvel::config_file
