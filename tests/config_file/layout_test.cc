// The file's own layout, in the TOML key language: what an edit makes is laid out as the file
// lays out what it has, and what an edit does not name stays. Each rule is a table of small
// cases; the plain key language keeps its own fixed layout.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"
#include "patched.h"

namespace corvel::config_file {
namespace {

constexpr Options kToml{.keys = KeyLanguage::Toml};

// One case of a layout table: the name shown in failure traces, the text before the edits, the
// patch arguments in order (in these cases "KEY=-" removes, "KEY+=..." appends and "KEY[i]=..."
// names an element), and the exact text expected after them.
struct LayoutCase {
  std::string_view name;
  std::string_view input;
  std::vector<std::string> args;
  std::string_view output;
};

// Runs each case through patched and compares the whole output byte for byte, so any blank,
// comment or line ending out of place fails the case.
void expect_cases(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    // Tags every failure in this iteration with the case's name, since all cases of a table run
    // inside one test.
    SCOPED_TRACE(c.name);
    const Result<std::string, Error> out = patched(c.input, c.args);
    // ASSERT inside a void helper returns from expect_cases, so a failing edit skips the rest of
    // that table; the streamed message gives the library's error text.
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out.value(), c.output);
  }
}

// Replacing keeps what the new literal does not bring. In the element case "# x" sits at column 9
// after `  "abc",`; `  "a",` is six columns wide, so three blanks pad the comment back to column
// 9, while `  "defg",` is already nine columns wide and "# y" follows it after one blank, at
// column 10.
TEST(FileLayout, KeepsWhatAReplacementDoesNotBring) {
  expect_cases({
      {"the old comment where the literal brings none",
       "version = \"1.0\"  #:version\n",
       {"version=\"1.1\""},
       "version = \"1.1\"  #:version\n"},
      {"the literal's own comment in place of the old one",
       "version = \"1.0\"  # old\n",
       {"version=\"1.1\" # new"},
       "version = \"1.1\" # new\n"},
      {"the blanks after \"=\" where the literal brings the plain one",
       "a =   1\nbb =  2\n",
       {"a=3"},
       "a =   3\nbb =  2\n"},
      {"an array set in place of one over lines keeps its layout",
       "d = [\n  \"a\",\n  \"b\",\n]\n",
       {"d=[\"c\", \"d\"]"},
       "d = [\n  \"c\",\n  \"d\",\n]\n"},
      {"a replaced element's comment keeps its column",
       "d = [\n  \"abc\", # x\n  \"d\",   # y\n]\n",
       {"d[0]=\"a\"", "d[1]=\"defg\""},
       "d = [\n  \"a\",   # x\n  \"defg\", # y\n]\n"},
  });
}

// Removal decides which comment lines belong to the removed entry: a comment right above an entry
// that stands alone between blank lines goes with it, while one that heads a group of entries, or
// is parted from the entry by a blank line, stays. Removing and setting the same key in one patch
// brings back its comment and its spacing, as "b  =  5" shows.
TEST(FileLayout, KeepsAGroupsCommentOnRemoval) {
  expect_cases({
      {"a group's heading stays above the next of it, with the blank line above",
       "x = 1\n\n# group\na = 1\nb = 2\n",
       {"a=-"},
       "x = 1\n\n# group\nb = 2\n"},
      {"the comment of an entry that stands alone goes with it",
       "x = 1\n\n# about a\na = 1\n\ny = 2\n",
       {"a=-"},
       "x = 1\n\ny = 2\n"},
      {"a heading parted by a blank line is never the entry's",
       "x = 1\n\n# heading\n\na = 1\n\ny = 2\n",
       {"a=-"},
       "x = 1\n\n# heading\n\ny = 2\n"},
      {"a comment right below another entry is its own",
       "a = 1\n# about b\nb = 2\nc = 3\n",
       {"b=-"},
       "a = 1\nc = 3\n"},
      {"the last of a group takes the group's comment with it",
       "[t]\n# group\na = 1\nb = 2\n",
       {"t.a=-", "t.b=-"},
       "[t]\n"},
      {"a key removed and set again comes back where and as it was",
       "a = 1\n# about b\nb  =  2\nc = 3\n",
       {"b=-", "b=5"},
       "a = 1\n# about b\nb  =  5\nc = 3\n"},
      {"a removed section takes the comment lines that end it, up to a blank line",
       "[a]\nx = 1\n\n[b]\nk = 1\n# end of b\n\n[c]\ny = 1\n",
       {"b=-"},
       "[a]\nx = 1\n\n[c]\ny = 1\n"},
      {"and leaves those right above the next header, which are that one's",
       "[a]\nx = 1\n\n[b]\nk = 1\n\n# about c\n[c]\ny = 1\n",
       {"b=-"},
       "[a]\nx = 1\n\n# about c\n[c]\ny = 1\n"},
      {"an element put where a removed one stood stands under its comment",
       "d = [\n    1,\n    # two\n    2,\n]\n",
       {"d[1]=-", "d+=3"},
       "d = [\n    1,\n    # two\n    3,\n]\n"},
      {"and in the list the removal emptied, takes its comma",
       "d = [\n    1,\n]\n",
       {"d[0]=-", "d+=2"},
       "d = [\n    2,\n]\n"},
  });
}

// The first case writes a replaced value, a multi-line literal, a new table and a new root key,
// all with CR LF, even the line breaks inside the literal "[\n1,\n2]". In the second, two LF lines
// outweigh one CR LF line, and the CR of "# c" is dropped too.
TEST(FileLayout, KeepsCrLf) {
  expect_cases({
      {"every line the tool writes ends as the file's do",
       "a = 1\r\n[t]\r\nx = 1\r\n",
       {"t.x=2", "t.y=[\n1,\n2]", "u.z=3", "b=4"},
       "a = 1\r\nb = 4\r\n[t]\r\nx = 2\r\ny = [\r\n1,\r\n2]\r\n\r\n[u]\r\nz = 3\r\n"},
      {"a file of mostly LF lines is written with LF",
       "a = 1\n# c\r\nb = 2\n",
       {"c=3"},
       "a = 1\n# c\nb = 2\nc = 3\n"},
  });
}

// A new key takes the key path's own quoting or its siblings' quoting: "c" is written "\"c\""
// beside quoted keys, and a double-quoted path segment is written single-quoted beside
// single-quoted siblings. In the padding case the "=" signs stand at column 10, so "  id" gets six
// blanks to reach it.
TEST(FileLayout, SpellsANewKeyAsTheKeyTextOrItsSiblings) {
  expect_cases({
      {"as the key path quoted it",
       "[target]\n",
       {"target.'cfg(windows)'.x=1"},
       "[target]\n\n[target.'cfg(windows)']\nx = 1\n"},
      {"a key that needs quotes, in the quotes of its siblings",
       "[target.'cfg(unix)'.deps]\na = 1\n",
       {"target.\"cfg(windows)\".deps.b=1"},
       "[target.'cfg(unix)'.deps]\na = 1\n\n[target.'cfg(windows)'.deps]\nb = 1\n"},
      {"quoted as its siblings are, where bare would do",
       "[m]\n\"a\" = 1\n\"b\" = 2\n",
       {"m.c=3"},
       "[m]\n\"a\" = 1\n\"b\" = 2\n\"c\" = 3\n"},
      {"bare where its siblings are",
       "[m]\na = 1\n",
       {"m.\"b\"=2", "m.c=3"},
       "[m]\na = 1\n\"b\" = 2\nc = 3\n"},
      {"indented and padded to the column of its table's \"=\"",
       "[t]\n  name    = 1\n  version = 2\n  license = 3\n",
       {"t.id=4"},
       "[t]\n  name    = 1\n  version = 2\n  license = 3\n  id      = 4\n"},
      {"its value padded to the column of its table's values",
       "[t]\nname =    1\nversion = 2\nab =      3\n",
       {"t.c=4"},
       "[t]\nname =    1\nversion = 2\nab =      3\nc =       4\n"},
      {"as the keys the file was read with, a moved table's among them",
       "[m]\n\"A\" = 1\n",
       {"m=-", "n.A=2"},
       "[n]\n\"A\" = 2\n"},
      {"spaced around \"=\" as its table's lines",
       "[t]\na=1\nb=2\n",
       {"t.c=3"},
       "[t]\na=1\nb=2\nc=3\n"},
  });
}

// As the cases fix it, a new key goes after the keys that share its leading words, at its place in
// a sorted table, in the slot of a key the same patch removed, or else last. In the eleven-key
// cases a to h is sorted; with x, n, m trailing, k goes last, but with x, m, n trailing it goes
// right after h. Keys the edits themselves wrote never count as sorted, so aa lands after c.
TEST(FileLayout, PutsANewKeyBesideItsRelatives) {
  expect_cases({
      {"after the keys that begin as it does up to a dot",
       "\"ui.text\" = 1\n\"ui.text.info\" = 2\n\"ui.menu\" = 3\nz = 4\n",
       {"\"ui.text.focus\"=5"},
       "\"ui.text\" = 1\n\"ui.text.info\" = 2\n\"ui.text.focus\" = 5\n\"ui.menu\" = 3\nz = 4\n"},
      {"among the keys of its family, where their order puts it",
       "z = 1\npytest = 1\npytest-cov = 2\npytest-xdist = 3\nblack = 4\n",
       {"pytest-mock=5"},
       "z = 1\npytest = 1\npytest-cov = 2\npytest-mock = 5\npytest-xdist = 3\nblack = 4\n"},
      {"in a sorted table, beside the one key of its family that stands out of the order",
       "zeta-core = 1\na = 1\nb = 1\nc = 1\nd = 1\ne = 1\n",
       {"zeta-extra=2"},
       "zeta-core = 1\nzeta-extra = 2\na = 1\nb = 1\nc = 1\nd = 1\ne = 1\n"},
      {"in an unsorted table, a family of one key is none",
       "z = 1\nm-core = 1\na = 1\n",
       {"m-extra=2"},
       "z = 1\nm-core = 1\na = 1\nm-extra = 2\n"},
      {"where the order of a sorted table puts it",
       "a = 1\nc = 2\nd = 3\n",
       {"b=4"},
       "a = 1\nb = 4\nc = 2\nd = 3\n"},
      {"where a key the same patch removed stood",
       "x = 1\nold = 2\ny = 3\n",
       {"old=-", "new=4"},
       "x = 1\nnew = 4\ny = 3\n"},
      {"last where keys were appended out of order to a sorted run",
       "a = 1\nb = 1\nc = 1\nd = 1\ne = 1\nf = 1\ng = 1\nh = 1\nx = 1\nn = 1\nm = 1\n",
       {"k=2"},
       "a = 1\nb = 1\nc = 1\nd = 1\ne = 1\nf = 1\ng = 1\nh = 1\nx = 1\nn = 1\nm = 1\nk = 2\n"},
      {"where the order puts it where a sorted group follows the run",
       "a = 1\nb = 1\nc = 1\nd = 1\ne = 1\nf = 1\ng = 1\nh = 1\nx = 1\nm = 1\nn = 1\n",
       {"k=2"},
       "a = 1\nb = 1\nc = 1\nd = 1\ne = 1\nf = 1\ng = 1\nh = 1\nk = 2\nx = 1\nm = 1\nn = 1\n"},
      {"else last", "z = 1\na = 2\nm = 3\n", {"b=4"}, "z = 1\na = 2\nm = 3\nb = 4\n"},
      {"in a group of its own after a last line that stands in one",
       "[t]\na = 1\nb = 2\n\nc = 3\n\n[u]\nk = 1\n",
       {"t.d=4"},
       "[t]\na = 1\nb = 2\n\nc = 3\n\nd = 4\n\n[u]\nk = 1\n"},
      {"taking one of the blank lines after the table where there are several",
       "[t]\na = 1\nb = 2\n\nc = 3\n\n\n[u]\nk = 1\n",
       {"t.d=4"},
       "[t]\na = 1\nb = 2\n\nc = 3\n\nd = 4\n\n[u]\nk = 1\n"},
      {"right after a last line that stands in a group with others",
       "[t]\na = 1\nb = 2\nc = 3\n\n[u]\nk = 1\n",
       {"t.d=4"},
       "[t]\na = 1\nb = 2\nc = 3\nd = 4\n\n[u]\nk = 1\n"},
      {"a table of keys the edits wrote is no sorted table",
       "",
       {"t.a=1", "t.b=2", "t.c=3", "t.aa=4"},
       "[t]\na = 1\nb = 2\nc = 3\naa = 4\n"},
  });
}

// A new sub-table follows its siblings: a dotted key where they use dotted keys, otherwise a
// header after the last sibling and all beneath it, at its sorted place among sorted siblings, or
// after relatives whose keys end in the same word. The blank lines before the new header are
// copied from the file, from the sibling it follows where the file mixes one and two.
TEST(FileLayout, WritesANewSubTableAsItsSiblingsAre) {
  expect_cases({
      {"a dotted key beside sub-tables written so",
       "[tool]\nx = 1\nlint.select = 1\n",
       {"tool.format.width=2"},
       "[tool]\nx = 1\nlint.select = 1\nformat.width = 2\n"},
      {"a dotted key where the tables around write theirs so",
       "a.b.c = 1\n",
       {"a.b.d.e=2"},
       "a.b.c = 1\na.b.d.e = 2\n"},
      {"a header after its last sibling and everything beneath it",
       "[t]\nx = 1\n\n[t.a]\n\n[u]\n\n[t.a.b]\n",
       {"t.c.y=1"},
       "[t]\nx = 1\n\n[t.a]\n\n[u]\n\n[t.a.b]\n\n[t.c]\ny = 1\n"},
      {"where the order of sorted sibling tables puts it",
       "[d.a]\nx = 1\n\n[d.c]\nx = 1\n\n[d.e]\nx = 1\n",
       {"d.b.x=1"},
       "[d.a]\nx = 1\n\n[d.b]\nx = 1\n\n[d.c]\nx = 1\n\n[d.e]\nx = 1\n"},
      {"after its relatives, the tables whose keys end in the same word",
       "[dependencies]\na = 1\n\n[build-dependencies]\nb = 1\n\n[features]\nf = 1\n",
       {"dev-dependencies.c=1"},
       "[dependencies]\na = 1\n\n[build-dependencies]\nb = 1\n\n[dev-dependencies]\nc = 1\n\n"
       "[features]\nf = 1\n"},
      {"a table that only headers beneath it named gets its header right above them",
       "[t.a]\nx = 1\n\n[u]\ny = 1\n\n[t.b]\nz = 1\n\n\n[v.c]\nw = 1\n",
       {"v.k=1"},
       "[t.a]\nx = 1\n\n[u]\ny = 1\n\n[t.b]\nz = 1\n\n\n[v]\nk = 1\n\n\n[v.c]\nw = 1\n"},
      {"after a table of its key beside the tables made on the way",
       "[links]\na = 1\n\n[dev-links]\nb = 1\n\n[flags]\nf = 1\n",
       {"on.x.links.c=1"},
       "[links]\na = 1\n\n[on.x.links]\nc = 1\n\n[dev-links]\nb = 1\n\n"
       "[flags]\nf = 1\n"},
      {"unless siblings that hold a table of its key show where",
       "[links]\na = 1\n\n[on.u.links]\nb = 1\n\n[flags]\nf = 1\n",
       {"on.w.links.c=1"},
       "[links]\na = 1\n\n[on.u.links]\nb = 1\n\n[on.w.links]\nc = 1\n\n"
       "[flags]\nf = 1\n"},
      {"after a relative found through any key of the paths beneath a sibling",
       "[links]\na = 1\n\n[on.x.links.w]\nv = 1\n\n[flags]\nf = 1\n",
       {"dev-links.b=1"},
       "[links]\na = 1\n\n[on.x.links.w]\nv = 1\n\n[dev-links]\nb = 1\n\n"
       "[flags]\nf = 1\n"},
      {"with the blank lines the file puts in front of its headers",
       "[a]\nx = 1\n\n\n[b]\ny = 1\n\n\n[c]\nz = 1\n",
       {"d.w=1"},
       "[a]\nx = 1\n\n\n[b]\ny = 1\n\n\n[c]\nz = 1\n\n\n[d]\nw = 1\n"},
      {"with the blank lines in front of the sibling it follows, where the file mixes them",
       "[t.a]\nx = 1\n\n[t.b]\nx = 1\n\n[t.c]\nx = 1\n\n\n[u.a]\nx = 1\n\n\n[u.b]\nx = 1\n",
       {"u.c.x=1"},
       "[t.a]\nx = 1\n\n[t.b]\nx = 1\n\n[t.c]\nx = 1\n\n\n[u.a]\nx = 1\n\n\n[u.b]\nx = 1\n"
       "\n\n[u.c]\nx = 1\n"},
      {"or of the first header beneath it, where the sibling has none",
       "[t]\nx = 1\n\n\n[t.a.b]\nx = 1\n\n[t.a.c]\nx = 1\n\n[u]\nx = 1\n\n[v]\nx = 1\n",
       {"t.d.x=1"},
       "[t]\nx = 1\n\n\n[t.a.b]\nx = 1\n\n[t.a.c]\nx = 1\n\n\n[t.d]\nx = 1\n\n[u]\nx = 1\n\n"
       "[v]\nx = 1\n"},
      {"a table of one value made in place of a removed value, a dotted key there",
       "[p]\na = 1\nb = 2\nc = 3\n",
       {"p.b=-", "p.b.workspace=true"},
       "[p]\na = 1\nb.workspace = true\nc = 3\n"},
      {"which gets a header, right below the lines around it, with a second value",
       "[d]\na = 1\nb = \"1\"\n\n[d.c]\nx = 1\n",
       {"d.b=-", "d.b.version=\"2\"", "d.b.optional=true"},
       "[d]\na = 1\n\n[d.b]\nversion = \"2\"\noptional = true\n\n[d.c]\nx = 1\n"},
      {"a table the edits left holding only tables loses its header",
       "[d]\nx = 1\n\n[d.c]\ny = 1\n",
       {"d.x=-"},
       "[d.c]\ny = 1\n"},
  });
}

// A key added to an inline table goes where most sibling inline tables hold that key, else last;
// the spacing inside the braces is copied, so beside "{x = 1}" the new table is written "{z = 3}"
// with no inner blanks.
TEST(FileLayout, LaysOutInlineEntriesAsSiblingsDo) {
  expect_cases({
      {"where most sibling inline tables put the key",
       "a = { version = \"1\", optional = true, features = [] }\n"
       "b = { version = \"2\", features = [] }\n",
       {"b.optional=false"},
       "a = { version = \"1\", optional = true, features = [] }\n"
       "b = { version = \"2\", optional = false, features = [] }\n"},
      {"last where no sibling holds it",
       "a = { x = 1 }\nb = { y = 2 }\n",
       {"b.z=3"},
       "a = { x = 1 }\nb = { y = 2, z = 3 }\n"},
      {"the first entry with the blanks the file's braces have",
       "a = {x = 1}\nb = {y = 2}\n",
       {"b.y=-", "b.z=3"},
       "a = {x = 1}\nb = {z = 3}\n"},
  });
}

// A new array too long for one line gets one element a line, with the indent and trailing comma of
// the file's multi-line array; a short one stays on one line, and an append that makes a line too
// long breaks that array. A new [[test]] member goes after the [[bench]] that follows the last
// [[test]].
TEST(FileLayout, GoesOnWithTheFilesArraysAndMembers) {
  expect_cases({
      {"a new array longer than any on one line, one element a line",
       "a = [\n  1,\n  2,\n]\nb = [1, 2]\n",
       {"c=[\"aaaaaaaaaaaaaaaaaaaaaaaaa\", \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbb\", "
        "\"ccccccccccccccccccccccccccc\"]"},
       "a = [\n  1,\n  2,\n]\nb = [1, 2]\nc = [\n  \"aaaaaaaaaaaaaaaaaaaaaaaaa\",\n"
       "  \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\n  \"ccccccccccccccccccccccccccc\",\n]\n"},
      {"a new array on the line of one the patch removed keeps its layout",
       "z = 1\nold = [\n    1,\n    2\n]\nb = 2\n",
       {"old=-", "new=[3]"},
       "z = 1\nnew = [\n    3\n]\nb = 2\n"},
      {"a short one on one line",
       "a = [\n  1,\n  2,\n]\n",
       {"c=[3, 4]"},
       "a = [\n  1,\n  2,\n]\nc = [3, 4]\n"},
      {"an append that makes the line too long breaks the array",
       "a = [\n    1,\n]\nb = [\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\", "
       "\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"]\n",
       {"b+=\"ccccccccccccccccccccccccccccccc\""},
       "a = [\n    1,\n]\nb = [\n    \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\n"
       "    \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\n    \"ccccccccccccccccccccccccccccccc\",\n]\n"},
      {"a new member of interleaved arrays after the companions of the last",
       "[[test]]\nname = \"a\"\n\n[[bench]]\nname = \"a\"\n\n[[test]]\nname = \"b\"\n\n"
       "[[bench]]\nname = \"b\"\n\n[other]\nx = 1\n",
       {"test+={ name = \"c\" }"},
       "[[test]]\nname = \"a\"\n\n[[bench]]\nname = \"a\"\n\n[[test]]\nname = \"b\"\n\n"
       "[[bench]]\nname = \"b\"\n\n[[test]]\nname = \"c\"\n\n[other]\nx = 1\n"},
  });
}

// Calls patch_toml directly with Key and Patch values built by hand, rather than argument strings,
// to set its layout beside the cases above.
TEST(FileLayout, LeavesThePlainLanguageItsOwnLayout) {
  const std::vector<KeyedPatch> patches = {
      {Key("t.x"), Patch{Patch::Set{"2"}}},
      {Key("t.c"), Patch{Patch::Set{"3"}}},
      {Key("t.a"), Patch{Patch::Remove{}}},
  };
  const Result<std::string, Error> out =
      patch_toml("[t]\r\n# group\r\na = 1\r\nb = 2\r\nx = 1  # one\r\n", patches);
  ASSERT_TRUE(out.ok());
  // CR LF becomes LF, "# group" leaves with a although b follows it, x's "# one" is dropped with
  // its old value, and c is appended last.
  EXPECT_EQ(out.value(), "[t]\nb = 2\nx = 2\nc = 3\n");
}

}  // namespace
}  // namespace corvel::config_file
