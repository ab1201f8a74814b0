// The TOML key language: key texts with selectors, and the edits they name inside inline
// tables, arrays and arrays of tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"
#include "patched.h"

namespace corvel::config_file {
namespace {

// Selects the TOML key language; every other option keeps its default.
constexpr Options kToml{.keys = KeyLanguage::Toml};

// A key path as a line of text: keys in angle brackets, selectors as they are written.
std::string shown(const Key& key) {
  // Writes each name segment in angle brackets and each Index as [n]. A Match is written as
  // [<k1><k2>=literal], with its key path in brackets and its literal exactly as stored. Any
  // segment that is not a name, Index or Match is taken as Key::Equal and written as [=literal].
  std::string out;
  for (const Key::Segment& segment : key.segments()) {
    if (const auto* name = std::get_if<std::string>(&segment)) {
      out += "<" + *name + ">";
    } else if (const auto* index = std::get_if<Key::Index>(&segment)) {
      out += "[" + std::to_string(index->at) + "]";
    } else if (const auto* match = std::get_if<Key::Match>(&segment)) {
      out += "[";
      for (const std::string& part : match->key) {
        out += "<" + part + ">";
      }
      out += "=" + match->literal + "]";
    } else {
      out += "[=" + std::get<Key::Equal>(segment).literal + "]";
    }
  }
  return out;
}

struct KeyCase {
  std::string_view text;
  // Holds either the expected shown() text or, for a key that should not parse, the expected error
  // message.
  std::string_view parsed;  // shown(), or the message
};

// Spaces around keys are dropped, and "" parses to no segments at all. Selector literals are kept
// as written, inner spaces and the quoted "]" included. Error columns count characters starting at
// 1. In "'é'.[", the "[" is at column 5 even though "é" takes two bytes in UTF-8.
const KeyCase kKeyCases[] = {
    {"server.port", "<server><port>"},
    {" a . b ", "<a><b>"},
    {"target.\"cfg(unix)\".dependencies", "<target><cfg(unix)><dependencies>"},
    {"'a.b'.\"c\\u0041\"", "<a.b><cA>"},
    {"\"\".x", "<><x>"},
    {"", ""},
    {"bin[0].name", "<bin>[0]<name>"},
    {"a[-1][2]", "<a>[-1][2]"},
    {"package[name = \"serde\"].version", "<package>[<name>=\"serde\"]<version>"},
    {"p[ a.'b' = [1, \"]\"] ]", "<p>[<a><b>=[1, \"]\"]]"},
    {"deps[= 'x']", "<deps>[='x']"},
    {"a..b", "invalid key path \"a..b\": expected a key at column 3"},
    {"a.", "invalid key path \"a.\": expected a key at column 3"},
    {"a b", "invalid key path \"a b\": expected `.` or `[` at column 3"},
    {"\"ab", "invalid key path \"\\\"ab\": the quoted key does not end at column 1"},
    {"\"\\q\"", "invalid key path \"\\\"\\\\q\\\"\": the quoted key is not valid TOML at column 2"},
    {"a[1", "invalid key path \"a[1\": expected `]` at column 4"},
    {"a[= x]", "invalid key path \"a[= x]\": expected a TOML value at column 5"},
    {"a[k = 1", "invalid key path \"a[k = 1\": the selector does not end with `]` at column 2"},
    {"'é'.[", "invalid key path \"'é'.[\": expected a key at column 5"},
};

TEST(TomlKeys, ParseIntoSegments) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.text);
    const Result<Key, Error> key = parse_key(c.text);
    if (key.ok()) {
      EXPECT_EQ(shown(key.value()), c.parsed);
    } else {
      // Every syntax failure must carry Kind::KeySyntax, not just the right message text.
      EXPECT_EQ(key.error().kind, Error::Kind::KeySyntax);
      EXPECT_EQ(key.error().message, c.parsed);
    }
  }
  // The escapes of the TOML version the key is read as.
  EXPECT_FALSE(parse_key("\"\\e\"").ok());
  EXPECT_EQ(shown(parse_key("\"\\e\"", {.toml = TomlVersion::v1_1}).value()), "<\x1b>");
}

struct ArgumentCase {
  std::string_view argument;
  std::string_view key;
  // Holds either the expected shown() form of the patch or, when parsing the argument fails, the
  // error message.
  std::string_view action;  // "set L", "remove", "append L", "insert N L", or the message
};

// Any action that is not Set, Append or Insert is shown as "remove".
std::string shown(const Patch& patch) {
  if (const auto* set = std::get_if<Patch::Set>(&patch.action)) {
    return "set " + set->literal;
  }
  if (const auto* append = std::get_if<Patch::Append>(&patch.action)) {
    return "append " + append->literal;
  }
  if (const auto* insert = std::get_if<Patch::Insert>(&patch.action)) {
    return "insert " + std::to_string(insert->at) + " " + insert->literal;
  }
  return "remove";
}

TEST(TomlKeys, SplitPatchArgumentsWhereTheKeyEnds) {
  // The argument splits at the first `=` after the key ends, so "a=b=c" sets the literal "b=c".
  // The literal keeps its leading blank, so "a = 1" gives "set  1" with two spaces. In "a-=1", the
  // `-` belongs to the bare key. "=-" means remove and "+=" means append. With "[N]+=", the index
  // is taken out of the key and becomes the insert position: "deps[2]+=" gives key <deps> and
  // insert at 2.
  const ArgumentCase cases[] = {
      {"a.b=1", "<a><b>", "set 1"},
      {"a = 1", "<a>", "set  1"},
      {"\"k=v\".x=-", "<k=v><x>", "remove"},
      {"p[n = \"x\"].v=2", "<p>[<n>=\"x\"]<v>", "set 2"},
      {"deps+=\"x\"", "<deps>", "append \"x\""},
      {"deps[2]+=\"x\"", "<deps>", "insert 2 \"x\""},
      {"a-=1", "<a->", "set 1"},
      {"a=b=c", "<a>", "set b=c"},
      {"\"a=1", "", "invalid key path \"\\\"a\": the quoted key does not end at column 1"},
      {"nothing", "", "expected key=literal, got nothing"},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.argument);
    // The arguments are parsed with kToml, so selectors and quoted keys are read in the TOML key
    // language.
    const Result<KeyedPatch, Error> patch = patch_argument(c.argument, kToml);
    if (patch.ok()) {
      EXPECT_EQ(shown(patch.value().key), c.key);
      EXPECT_EQ(shown(patch.value().patch), c.action);
    } else {
      EXPECT_EQ(patch.error().message, c.action);
    }
  }
}

struct EditCase {
  std::string_view name;
  std::string_view input;
  std::vector<std::string> args;
  // Holds either the expected text after all edits or, for a failure case, the expected message.
  std::string_view output;  // or the message
};

constexpr std::string_view kCargo =
    "[package]\n"
    "name = \"demo\"\n"
    "\n"
    "[dependencies]\n"
    "serde = { version = \"1.0\", features = [\"derive\"] }\n"
    "\n"
    "[target.'cfg(unix)'.dependencies]\n"
    "libc = \"0.2\"\n"
    "\n"
    "[[bin]]\n"
    "name = \"a\"\n"
    "\n"
    "[[bin]]\n"
    "name = \"b\"\n";

// Each edit sees the results of the ones before it. Take "a member inserted before a member an
// edit made", starting from two empty members. m[0]+={ k = 1 } gives [k], [], []. m[1]=- then
// removes the first original member, leaving [k], []. m[0]+={ a = 2 } gives [a], [k], [], which
// matches the expected text. With arrays, -1 names the last element, and d[1]+= on a one-element
// array appends.
const EditCase kEditCases[] = {
    {"a key holding dots and parentheses",
     kCargo,
     {"target.'cfg(unix)'.dependencies.libc=\"0.3\""},
     "[package]\nname = \"demo\"\n\n[dependencies]\n"
     "serde = { version = \"1.0\", features = [\"derive\"] }\n\n"
     "[target.'cfg(unix)'.dependencies]\nlibc = \"0.3\"\n\n[[bin]]\nname = \"a\"\n\n"
     "[[bin]]\nname = \"b\"\n"},
    {"inside an inline table, and inside an array there",
     kCargo,
     {"dependencies.serde.version=\"1.0.200\"", "dependencies.serde.features+=\"rc\""},
     "[package]\nname = \"demo\"\n\n[dependencies]\n"
     "serde = { version = \"1.0.200\", features = [\"derive\", \"rc\"] }\n\n"
     "[target.'cfg(unix)'.dependencies]\nlibc = \"0.2\"\n\n[[bin]]\nname = \"a\"\n\n"
     "[[bin]]\nname = \"b\"\n"},
    {"an entry of a member, a member removed, a member appended",
     kCargo,
     {"bin[0].name=\"rg\"", "bin[name = \"b\"]=-", "bin+={ name = \"c\", path = \"c.rs\" }"},
     "[package]\nname = \"demo\"\n\n[dependencies]\n"
     "serde = { version = \"1.0\", features = [\"derive\"] }\n\n"
     "[target.'cfg(unix)'.dependencies]\nlibc = \"0.2\"\n\n[[bin]]\nname = \"rg\"\n\n"
     "[[bin]]\nname = \"c\"\npath = \"c.rs\"\n"},
    {"a member inserted before a member an edit made",
     "[[m]]\n[[m]]\n[q]\nn = 1\n",
     {"m[0]+={ k = 1 }", "m[1]=-", "m[0]+={ a = 2 }"},
     "[[m]]\na = 2\n[[m]]\nk = 1\n[[m]]\n[q]\nn = 1\n"},
    {"a new array of tables from an inline table",
     "a = 1\n",
     {"bin+={ name = \"x\" }"},
     "a = 1\n\n[[bin]]\nname = \"x\"\n"},
    {"no header for a table made to hold only an array of tables",
     "[project]\nname = \"x\"\n",
     {"tool.mypy.overrides+={ module = \"a.*\" }"},
     "[project]\nname = \"x\"\n\n[[tool.mypy.overrides]]\nmodule = \"a.*\"\n"},
    {"a new array from another value", "a = 1\n", {"deps+=\"x\""}, "a = 1\ndeps = [\"x\"]\n"},
    {"elements set, inserted and removed in their layout",
     "d = [\n  \"a\",\n  \"b\", # bee\n  \"c\",\n]\n",
     {"d[1]=\"B\"", "d[0]+=\"first\"", "d[-1]=-", "d[= \"a\"]=-"},
     "d = [\n  \"first\",\n  \"B\", # bee\n]\n"},
    {"every match of a selector",
     "p = [{ n = 1, v = 1 }, { n = 0x1, v = 2 }, { n = 2 }]\n",
     {"p[n = 1].v=9"},
     "p = [{ n = 1, v = 9 }, { n = 0x1, v = 9 }, { n = 2 }]\n"},
    {"equal by TOML's data",
     "d = ['a', 1979-05-27T07:32:00.50Z, 1.0, 1]\n",
     {"d[= \"a\"]=-", "d[= 1979-05-27 07:32:00.5+00:00]=-", "d[= 1]=-"},
     "d = [1.0]\n"},
    {"integers and booleans by their value, whatever their spelling",
     "d = [-0, +0, 0, 1_0, 10, 0o12, 0xa, 11, true, false, [10], '10']\n",
     {"d[= 0]=-", "d[= 10]=-", "d[= true]=-"},
     "d = [11, false, [10], '10']\n"},
    {"a selector key that begins with a digit",
     "p = [{1 = 2}]\n",
     {"p[1 = 2].x=3"},
     "p = [{1 = 2, x = 3}]\n"},
    {"comments end their lines after an append and a removal",
     "a = [1 # one\n]\nb = [1, # x\n2]\n",
     {"a+=2", "b[1]=-"},
     "a = [1, # one\n    2\n]\nb = [1 # x\n]\n"},
    {"a removal that matches nothing", "d = [1]\n", {"d[= 2]=-", "e[0]=-", "d[5]=-"}, "d = [1]\n"},
    {"removal of an entry of an inline table",
     "t = { a = 1, b = 2 }\n",
     {"t.a=-"},
     "t = { b = 2 }\n"},
    {"removal before a value set in place of a dotted key",
     "t = { a = 1, b.c = 2, d = 4 }\n",
     {"t.b=3", "t.a=-", "t.b=-"},
     "t = { d = 4 }\n"},
    // The blanks before "}" go with the last entry as read; after an edit gave or added the
    // last value they stay before "}".
    {"edits of an inline table whose dotted keys stood apart",
     "t = { a.x = 1, b = 2, a.y = 3 }\nu = { a.x = 1, b = 2, a.y = 3 }\n"
     "v = { a.x = 1, b = 2, a.y = 3 }\n",
     {"t.a.z=9", "u.a.y=5", "v.a.x=-"},
     "t = { a.x = 1, a.y = 3, a.z = 9, b = 2 }\nu = { a.x = 1, a.y = 5, b = 2 }\n"
     "v = { a.y = 3 , b = 2}\n"},
    {"the append of an index past the end",
     "d = [1]\n",
     {"d[1]+=2", "d[-1]+=3"},
     "d = [1, 2, 3]\n"},
};

// Where the TOML language puts what it makes, as a person would.
const EditCase kPlacementCases[] = {
    {"a new key in sorted keys goes where the order puts it",
     "[deps]\nanyhow = 1\nbstr = 2\nlog = 3\n",
     {"deps.cc=9"},
     "[deps]\nanyhow = 1\nbstr = 2\ncc = 9\nlog = 3\n"},
    {"before the first of sorted keys",
     "[deps]\nb = 1\nc = 2\nd = 3\n",
     {"deps.a=9"},
     "[deps]\na = 9\nb = 1\nc = 2\nd = 3\n"},
    {"between the two it falls between, a few keys out of order",
     "[d]\npython = 0\na = 1\nb = 2\nc = 3\ne = 5\nf = 6\n",
     {"d.d=4"},
     "[d]\npython = 0\na = 1\nb = 2\nc = 3\nd = 4\ne = 5\nf = 6\n"},
    {"two keys in order by chance",
     "[t]\nname = 1\nurl = 2\n",
     {"t.priority=3"},
     "[t]\nname = 1\nurl = 2\npriority = 3\n"},
    {"keys in no order",
     "[t]\nz = 1\na = 2\nm = 3\n",
     {"t.b=4"},
     "[t]\nz = 1\na = 2\nm = 3\nb = 4\n"},
    {"tables made on the way have no header of their own",
     "[tool]\nx = 1\n",
     {"tool.poetry.group.dev.dependencies.pytest=1"},
     "[tool]\nx = 1\n\n[tool.poetry.group.dev.dependencies]\npytest = 1\n"},
    {"a new sub-table gets a header where the file writes no sub-table as dotted keys",
     "[package]\nname = \"x\"\n",
     {"package.edition.workspace=true"},
     "[package]\nname = \"x\"\n\n[package.edition]\nworkspace = true\n"},
    {"a dotted key beside sub-tables written as dotted keys",
     "[tool]\nx = 1\nlint.select = 1\n\n[other]\n",
     {"tool.isort.a=1"},
     "[tool]\nx = 1\nlint.select = 1\nisort.a = 1\n\n[other]\n"},
    {"a header after sub-tables with headers, and everything beneath them",
     "[t]\nx = 1\n\n[t.a]\n\n[u]\n\n[t.a.b]\n",
     {"t.c.y=1"},
     "[t]\nx = 1\n\n[t.a]\n\n[u]\n\n[t.a.b]\n\n[t.c]\ny = 1\n"},
    {"which gets a header of its own with a second entry",
     "[deps]\na = 1\n",
     {"deps.b.version=1", "deps.b.features=[]"},
     "[deps]\na = 1\n\n[deps.b]\nversion = 1\nfeatures = []\n"},
    {"a table in place of a value removed before",
     "[p]\na = 1\nb = 2\nc = 3\n",
     {"p.b=-", "p.b.workspace=true"},
     "[p]\na = 1\nb.workspace = true\nc = 3\n"},
    {"a table in place of a table removed before",
     "[t]\nx = 1\n\n[t.old]\na = 1\n\n[u]\ny = 2\n",
     {"t.old=-", "t.new.sub.a=1"},
     "[t]\nx = 1\n\n[t.new.sub]\na = 1\n\n[u]\ny = 2\n"},
};

// The TOML language places a new key by the order it finds. In sorted keys, "cc" goes between
// "bstr" and "log". With only two keys, or keys in no order, the new key goes at the end. The
// deepest new table gets a header, and the tables made on the way to it do not.
TEST(TomlKeys, MakeWhatAPersonWould) {
  for (const EditCase& c : kPlacementCases) {
    SCOPED_TRACE(c.name);
    const Result<std::string, Error> out = patched(c.input, c.args);
    // Patches given as argument strings here run with patched()'s defaults, while the cases that
    // end below pass Key objects straight to patch_toml.
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out.value(), c.output);
  }
  // The plain language keeps its own placement.
  const std::vector<KeyedPatch> plain = {
      {Key("deps.cc"), Patch{Patch::Set{"9"}}},
      {Key("t.a.b"), Patch{Patch::Set{"1"}}},
  };
  // Plain keys with default options append "cc" at the end of [deps] instead of sorting it in.
  // They also write a header for every new table, [t] and [t.a], where the TOML language writes
  // only the deepest.
  const Result<std::string, Error> out =
      patch_toml("[deps]\nanyhow = 1\nbstr = 2\nlog = 3\n", plain);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), "[deps]\nanyhow = 1\nbstr = 2\nlog = 3\ncc = 9\n\n[t]\n\n[t.a]\nb = 1\n");
}

TEST(TomlKeys, EditInsideEveryContainer) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    const Result<std::string, Error> out = patched(c.input, c.args);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out.value(), c.output);
  }
}

// Long lists, over many chunks of their order: each selector finds the elements and members
// that the edits before it in the same patch left, wherever those stood.
TEST(TomlKeys, SelectorsSeeTheEditsBeforeThem) {
  // The list has 2000 elements. The expected result replays each edit on this vector in the same
  // order. After the inserts at 0 and 700, index 1500 holds the original "1498", and that element
  // is the one a[1500]=- removes. a[= -2]=- then finds and removes the element inserted by an
  // earlier edit in the same patch.
  std::vector<std::string> elements;
  for (int i = 0; i < 2000; ++i) {
    elements.push_back(std::to_string(i));
  }
  const auto array = [](const std::vector<std::string>& all) {
    std::string out = "a = [";
    for (std::size_t i = 0; i < all.size(); ++i) {
      out += (i == 0 ? "" : ", ") + all[i];
    }
    return out + "]\n";
  };
  const std::string input = array(elements);
  const Result<std::string, Error> edited =
      patched(input, {"a[0]+=-1", "a[700]+=-2", "a[1500]=-", "a[= 1200]=-", "a[= 5]=\"five\"",
                      "a[= 1999]=-", "a[= -2]=-", "a[1800]=\"x\""});
  ASSERT_TRUE(edited.ok()) << edited.error().message;
  // Mirrors the patch edits one by one, in the same order.
  elements.insert(elements.begin(), "-1");
  elements.insert(elements.begin() + 700, "-2");
  elements.erase(elements.begin() + 1500);
  elements.erase(std::find(elements.begin(), elements.end(), "1200"));
  *std::find(elements.begin(), elements.end(), "5") = "\"five\"";
  // "1999" is still the last element at this point, so pop_back mirrors a[= 1999]=-.
  elements.pop_back();
  elements.erase(std::find(elements.begin(), elements.end(), "-2"));
  elements[1800] = "\"x\"";
  EXPECT_EQ(edited.value(), array(elements));

  std::vector<std::string> members;
  for (int i = 0; i < 1500; ++i) {
    // Each member starts with a blank line. The file's first line is "# members".
    members.push_back("\n[[m]]\nn = " + std::to_string(i) + "\n");
  }
  const auto tables = [](const std::vector<std::string>& all) {
    std::string out = "# members\n";
    for (const std::string& m : all) {
      out += m;
    }
    return out;
  };
  const Result<std::string, Error> filled =
      patched(tables(members), {"m[100]+={ n = -1 }", "m[300]=-", "m[n = 400].x=1", "m[n = -1].x=2",
                                "m[n = 1499]=-", "m[n = 1000].n=-3"});
  ASSERT_TRUE(filled.ok()) << filled.error().message;
  // Replays the member edits in order. m[300]=- removes the member that the insert at 100 moved to
  // index 300, whose n is 299. The member with n = 400 stays at index 400 because one insert and
  // one removal came before it. The inserted member with n = -1 sits at index 100.
  members.insert(members.begin() + 100, "\n[[m]]\nn = -1\n");
  members.erase(members.begin() + 300);
  members[400] += "x = 1\n";
  members[100] += "x = 2\n";
  members.pop_back();
  // The member with n = 1000 also sits at index 1000, and setting its n rewrites its whole entry
  // line.
  members[1000] = "\n[[m]]\nn = -3\n";
  EXPECT_EQ(filled.value(), tables(members));
}

// Past-the-end messages count elements for arrays and tables for arrays of tables. In "literal
// before the walk", d[5] would also be past the end of d, but the invalid literal "x" is reported
// instead, so the literal is checked before the key path is followed.
const EditCase kFailureCases[] = {
    {"index past the end",
     "d = [1, 2]\n",
     {"d[2]=3"},
     "index 2 is past the end of 'd', which has 2 elements"},
    {"member past the end",
     "[[b]]\n",
     {"b[-2].x=1"},
     "index -2 is past the end of 'b', which has 1 table"},
    {"index into a value", "d = 1\n", {"d[0]=3"}, "'d' is not an array"},
    {"append to a value", "d = 1\n", {"d+=3"}, "'d' is not an array"},
    {"key through an array", "d = [1]\n", {"d.x=3"}, "'d' is not a table"},
    {"selector that matches nothing",
     "p = [{ n = 1 }]\n",
     {"p[n = 2].v=1"},
     "nothing in 'p' matches [n = 2]"},
    {"insert past the end of a missing key",
     "",
     {"d[1]+=1"},
     "index 1 is past the end of 'd', which has 0 elements"},
    {"a member from a value",
     "[[b]]\n",
     {"b+=1"},
     "'b' holds tables: a member is set from an inline table, not \"1\""},
    {"key path before the literal", "", {"=x"}, "empty config path"},
    {"literal before the walk",
     "d = 1\n",
     {"d[5]=x"},
     "invalid TOML value \"x\": TOML parse error at line 1, column 9\n  |\n1 | value = x\n"
     "  |         ^\ninvalid string\nexpected `\"`, `'`\n"},
};

TEST(TomlKeys, FailWithTheirMessage) {
  for (const EditCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    // These cases run through patched() with its default options, so this test fails if the patch
    // succeeds or if the message differs by even one character.
    const Result<std::string, Error> out = patched(c.input, c.args);
    ASSERT_FALSE(out.ok()) << out.value();
    EXPECT_EQ(out.error().message, c.output);
  }
}

TEST(TomlKeys, PlainKeysEditInlineTablesOnlyInTheTomlLanguage) {
  // The same patch runs twice. With plain keys, `t` holds an inline table, which is not treated as
  // a table. With kToml, the entry inside it is edited in place.
  const std::vector<KeyedPatch> patches = {{Key("t.a"), Patch{Patch::Set{"2"}}}};
  const Result<std::string, Error> plain = patch_toml("t = { a = 1 }\n", patches);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().message, "'t' is not a table");
  const Result<std::string, Error> toml = patch_toml("t = { a = 1 }\n", patches, kToml);
  ASSERT_TRUE(toml.ok());
  EXPECT_EQ(toml.value(), "t = { a = 2 }\n");
}

struct GetCase {
  std::string_view key;
  std::optional<std::string_view> found;
};

// A member of an array of tables reads back as its text. A missing index, a name through an array
// of tables, and an index into an inline table each give nullopt rather than an error.
TEST(TomlKeys, GetReachesEveryValue) {
  const GetCase cases[] = {
      {"dependencies.serde.features[0]", "derive"},
      {"bin[1]", "name = \"b\"\n"},
      {"bin[name = \"a\"].name", "a"},
      {"bin[99]", std::nullopt},
      {"bin.name", std::nullopt},
      {"dependencies.serde[0]", std::nullopt},
      // Several matches: each result, one after the other.
      {"bin[ name = \"a\" ].name", "a"},
  };
  for (const GetCase& c : cases) {
    SCOPED_TRACE(c.key);
    const Result<Key, Error> key = parse_key(c.key);
    ASSERT_TRUE(key.ok());
    const Result<std::optional<std::string>, Error> read = read_value(kCargo, key.value(), kToml);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), c.found);
  }
  // When a selector matches several members, the results are joined with newlines in file order,
  // here "x\ny".
  const Result<std::optional<std::string>, Error> both = read_value(
      "p = [{ n = 1, v = 'x' }, { n = 1, v = 'y' }]\n", parse_key("p[n = 1].v").value(), kToml);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both.value(), "x\ny");
}

}  // namespace
}  // namespace corvel::config_file
