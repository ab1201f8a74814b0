/*
 * Tests read_value, which takes a TOML text and a Key and gives the text of the value there, or
 * nullopt when nothing is there. Strings come back decoded, other scalars and inline values as
 * written, tables as a listing of their lines, and arrays of tables as one line of inline tables.
 * Most tests walk a table of cases, naming each one with SCOPED_TRACE. Several use patch_toml with
 * no patches as the reading of the whole text, and require a read to fail exactly when that fails,
 * with the same report. The last tests check that parse_error_position reads a line and column out
 * of such reports and finds none in other failures.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"

namespace corvel::config_file {
namespace {

// One read: the text, the key path as one dotted string that Key parses, and the text expected
// back.
struct ReadCase {
  std::string_view name;
  std::string_view input;
  std::string_view key;
  std::optional<std::string_view> found;  // std::nullopt: not found
};

// One text shared by the scalar cases. Its last line shows that a trailing comment stays part of
// the value and only the blanks after it are trimmed, giving "8080   # web".
constexpr std::string_view kScalars =
    "a = 1_000\nb = 0x1F\nc = 0o17\nd = 1e3\ne = +inf\nf = nan\ng = -0.0\n"
    "h = 1979-05-27 07:32:00Z\ni = true\nj = 07:32:00\nk = 1979-05-27\n"
    "port = 8080   # web  \n";

constexpr std::string_view kKeys =
    "'p.q' = 0\n[x]\nb = 2\n\" b\" = 3\n'c d' = 4\n\"e\\u0066\" = 5\nv = 6\n";

// Points to note: CR LF becomes LF except inside a multi-line string within an array; array
// elements such as "t.y.0" are not addressable; dotted keys of one table are gathered ahead of
// later keys ("a.x = 1\na.y = 3\nb = 2\n"); in a key string, empty segments from extra dots are
// dropped, blanks in a segment are kept, case counts, and a dot always splits, so "p.q" misses
// 'p.q'.
const ReadCase kReadCases[] = {
    // Strings: decoded, without their decoration.
    {"basic string with escapes", "s = \"a\\tb \\u00E9\\U0001F600\\\\\\\"\" # c\n", "s",
     "a\tb \u00E9\U0001F600\\\""},
    {"literal string keeps its blanks", "name = '  x  '   # web\n", "name", "  x  "},
    {"empty string", "s = \"\"\n", "s", ""},
    {"multi-line basic string in a CR LF file",
     "s = \"\"\"\r\nline1\r\nline2 \\\r\n   cont\r\n\"\"\"\r\n", "s", "line1\nline2 cont\n"},
    {"multi-line literal string in a CR LF file", "s = '''\r\nx\\t\r\n  y '''\r\n", "s",
     "x\\t\n  y "},
    // Other scalars: as written, with a comment on their line, trimmed.
    {"digit separators", kScalars, "a", "1_000"},
    {"hexadecimal", kScalars, "b", "0x1F"},
    {"octal", kScalars, "c", "0o17"},
    {"exponent", kScalars, "d", "1e3"},
    {"infinity", kScalars, "e", "+inf"},
    {"nan", kScalars, "f", "nan"},
    {"negative zero", kScalars, "g", "-0.0"},
    {"date-time with a space", kScalars, "h", "1979-05-27 07:32:00Z"},
    {"boolean", kScalars, "i", "true"},
    {"local time", kScalars, "j", "07:32:00"},
    {"local date", kScalars, "k", "1979-05-27"},
    {"trailing comment", kScalars, "port", "8080   # web"},
    {"comment ending in Unicode blanks", "port = 8080 # web\u00A0\u3000\n", "port", "8080 # web"},
    // Arrays and inline tables: as written from bracket to bracket.
    {"array over several lines in a CR LF file",
     "a = [\r\n  1, # one\r\n  'two',\r\n]   # after\r\n", "a",
     "[\n  1, # one\n  'two',\n]   # after"},
    {"array holding a multi-line string in a CR LF file", "a = [\r\n  '''x\r\ny''', # c\r\n]\r\n",
     "a", "[\n  '''x\r\ny''', # c\n]"},
    {"inline table", "t = { x = 1, y = [1, 2], s = 'q' }\n", "t", "{ x = 1, y = [1, 2], s = 'q' }"},
    {"value in an inline table", "t = { x = 1, y = [1, 2], s = 'q' }\n", "t.x", "1"},
    {"array in an inline table", "t = { x = 1, y = [1, 2], s = 'q' }\n", "t.y", "[1, 2]"},
    {"string in an inline table", "t = { x = 1, y = [1, 2], s = 'q' }\n", "t.s", "q"},
    {"element of an array", "t = { x = 1, y = [1, 2], s = 'q' }\n", "t.y.0", std::nullopt},
    {"inline table with dotted keys standing apart", "t = { a.x = 1, b = 2, a.y = 3 }\n", "t",
     "{ a.x = 1, a.y = 3 , b = 2}"},
    {"dotted-key inline table", "t = { a.x = 1, b = 2, a.y = 3 }\n", "t.a", "{ x = 1, y = 3 }"},
    {"value in a dotted-key inline table", "t = { a.x = 1, b = 2, a.y = 3 }\n", "t.a.y", "3"},
    // Tables: listings of their values.
    {"header table",
     "[server]\n# comment\nport = 8080 # web\nname = 'alpha'\n\n[server.tls]\ncert = 'c'\n",
     "server", "# comment\nport = 8080 # web\nname = 'alpha'\n"},
    {"header table below another",
     "[server]\n# comment\nport = 8080 # web\nname = 'alpha'\n\n[server.tls]\ncert = 'c'\n",
     "server.tls", "cert = 'c'\n"},
    {"implied table", "[a.b]\nx = 1\n", "a", ""},
    {"table below an implied table", "[a.b]\nx = 1\n", "a.b", "x = 1\n"},
    {"value of dotted keys", "a.b.c = 1\n", "a.b.c", "1"},
    {"inner dotted-key table", "a.b.c = 1\n", "a.b", "c = 1\n"},
    {"outer dotted-key table", "a.b.c = 1\n", "a", "b.c = 1\n"},
    {"dotted-key table with blanks and a comment", "# hi\na . b . c=1\n", "a", "# hi\nb . c=1\n"},
    {"inner dotted-key table with blanks and a comment", "# hi\na . b . c=1\n", "a.b",
     "# hi\nc=1\n"},
    {"dotted keys spelled differently", "a . \"x\" = 1\n 'a'.y=3\n", "a", "\"x\" = 1\n y=3\n"},
    {"dotted keys spelled differently, from the root", "a . \"x\" = 1\n 'a'.y=3\n", "",
     "a . \"x\" = 1\n 'a'.y=3\n"},
    {"dotted keys standing apart", "a.x = 1\nb = 2\na.y = 3\n", "", "a.x = 1\na.y = 3\nb = 2\n"},
    {"dotted-key table below a header", "[t]\nx.y = 1 # c\n", "t.x", "y = 1 # c\n"},
    {"root", "x = 1 # c\n# above y\ny = 'v'\nt.z = 2\n[t2]\nw = 3\n", "",
     "x = 1 # c\n# above y\ny = 'v'\nt.z = 2\n"},
    {"root by a dot", "x = 1\n[t2]\nw = 3\n", ".", "x = 1\n"},
    {"root by two dots", "x = 1\n[t2]\nw = 3\n", "..", "x = 1\n"},
    {"root of a text starting with a header", "[t]\nx = 1\n", "", ""},
    {"root of the empty text", "", "", ""},
    // Arrays of tables: one line of inline tables.
    {"array of tables",
     "[[srv]]\nname = 'a'   # first\nport = 1\n[srv.opts]\nx = 1\n# between\n[[srv]]\nname = 'b'\n",
     "srv", "[{ name = 'a', port = 1, opts = { x = 1 } }, { name = 'b' }]"},
    {"array of tables with an empty member", "[[s]]\nx = 1\n[[s]]\n", "s", "[{ x = 1 }, {}]"},
    {"array of tables holding dotted keys and arrays of tables",
     "[[s]]\n'k k' = 1\na.b = [ 1,2 ]\n[[s.t]]\ny = { z = 1 }\n[[s.t]]\n", "s",
     "[{ 'k k' = 1, a = { b = [ 1,2 ] }, t = [{ y = { z = 1 } }, {}] }]"},
    {"array of tables holding arrays over several lines in a CR LF file",
     "[[s]]\r\nx = [\r\n 1, # c\r\n]\r\n[s.t.u]\r\ny = 1\r\n", "s",
     "[{ x = [\n 1, # c\n], t = { u = { y = 1 } } }]"},
    // The key path.
    {"doubled dot", kKeys, "x..b", "2"},
    {"leading dot", kKeys, ".x.b", "2"},
    {"trailing dot", kKeys, "x.b.", "2"},
    {"segment with a leading blank", kKeys, "x. b", "3"},
    {"quoted key with a blank", kKeys, "x.c d", "4"},
    {"quoted key with an escape", kKeys, "x.ef", "5"},
    {"letter case counts", kKeys, "X.v", std::nullopt},
    {"key holding a dot", kKeys, "p.q", std::nullopt},
    // Nothing there.
    {"missing key", kKeys, "nope", std::nullopt},
    {"missing key in a table", kKeys, "x.nope", std::nullopt},
    {"through a scalar", "port = 8080\n", "port.x", std::nullopt},
    {"through a string", "s = 'abc'\n", "s.a", std::nullopt},
    {"through an array", "a = [{ x = 1 }]\n", "a.x", std::nullopt},
    {"through an array of tables", "[[srv]]\nname = 'a'\n", "srv.name", std::nullopt},
    {"empty text", "", "a", std::nullopt},
};

TEST(ReadValue, GivesTheValueText) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    // A missing key must still give ok with nullopt, so ok is asserted for every case, including
    // those that expect nothing.
    const Result<std::optional<std::string>, Error> read = read_value(c.input, Key(c.key));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), c.found);
  }
}

// Every entry of a large table is found, however it was made: by key/value lines, by dotted
// keys or by headers.
TEST(ReadValue, FindsEveryEntryOfLargeTables) {
  // Three ways of building 200 entries each, so lookup is checked past any small-table shortcut.
  std::string root;
  std::string dotted;
  std::string headers;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    root += "k" + n + " = " + n + "\n";
    dotted += "d.k" + n + " = " + n + "\n";
    headers += "[t.k" + n + "]\nv = " + n + "\n";
  }
  // The header sections come last, so every bare and dotted line stays in the root table.
  const std::string text = root + dotted + headers;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    // For i = 7 the keys are "k7", "d.k7" and "t.k7.v", each expected to read "7".
    for (const std::string& key : {"k" + n, "d.k" + n, "t.k" + n + ".v"}) {
      SCOPED_TRACE(key);
      const Result<std::optional<std::string>, Error> read = read_value(text, Key(key));
      ASSERT_TRUE(read.ok()) << read.error().message;
      EXPECT_EQ(read.value(), n);
    }
  }
  // The empty key lists the root. Header sections are not part of it, but dotted-key lines are, so
  // the listing equals root + dotted exactly.
  const Result<std::optional<std::string>, Error> listing = read_value(text, Key(""));
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  EXPECT_EQ(listing.value(), root + dotted);
}

// Like ReadCase, but the key is given as segments that are used as they are, not split on dots.
struct SegmentCase {
  std::string_view name;
  std::string_view input;
  std::vector<std::string> segments;
  std::optional<std::string_view> found;
};

// With segments, "p.q" reaches the quoted key while "x.b" as one segment matches nothing. A
// segment may hold quotes, an equals sign, a leading blank or nothing at all, and an empty list
// names the root.
const SegmentCase kSegmentCases[] = {
    {"key holding a dot", kKeys, {"p.q"}, "0"},
    {"segment holding a dot is not split", kKeys, {"x.b"}, std::nullopt},
    {"keys holding an equals sign and quotes",
     "[target.'cfg(target_os = \"linux\")'.dependencies]\nlibc = '0.2'\n",
     {"target", "cfg(target_os = \"linux\")", "dependencies", "libc"},
     "0.2"},
    {"segment with blanks, kept", kKeys, {"x", " b"}, "3"},
    {"empty key", "\"\" = 1\n[t]\n'' = 2\n", {"t", ""}, "2"},
    {"no segments name the root", "x = 1\n[t]\n", {}, "x = 1\n"},
};

TEST(ReadValue, TakesSegmentsAsTheyAre) {
  for (const SegmentCase& c : kSegmentCases) {
    SCOPED_TRACE(c.name);
    const Result<std::optional<std::string>, Error> read =
        read_value(c.input, Key::from_segments(c.segments));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), c.found);
  }
}

// A text with a fault, a key to read, and the full report expected, including the source line and
// the caret under the column.
struct FaultCase {
  std::string_view name;
  std::string_view input;
  std::string_view key;
  std::string_view report;
};

// Each fault lies away from the key read, yet the read must fail with the same report a full parse
// gives.
const FaultCase kFaultCases[] = {
    {"syntax error below the key", "a = 1\nb = \n", "a", R"(TOML parse error at line 2, column 5
  |
2 | b = 
  |     ^
invalid string
expected `"`, `'`
)"},
    {"duplicate key below the key", "a = 1\nb = 2\nb = 3\n", "a",
     R"(TOML parse error at line 3, column 1
  |
3 | b = 3
  | ^
duplicate key `b` in document root
)"},
    {"fault with the empty key", "[t]\n[t]\n", "", R"(TOML parse error at line 2, column 1
  |
2 | [t]
  | ^
duplicate key `t` in document root
)"},
};

TEST(ReadValue, FailsForAFaultAnywhere) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    const Result<std::optional<std::string>, Error> read = read_value(c.input, Key(c.key));
    // Only the failure matters here, so there is no value to check, just the exact report text.
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, c.report);
  }
}

// Texts whose tables lie off most key paths: a read of any key fails where reading the whole
// text fails, with the same report, or reads what the whole text holds.
struct OffPathCase {
  std::string_view name;
  std::string input;
  // Whether the whole text parses; every probe key must then succeed or fail with it.
  bool valid;
  std::string_view key = {};  // of a valid text: a key and the value read for it
  // Left empty when only the probe keys are checked; see the check below.
  std::string_view value = {};
};

// Builds count header tables, each with one value: sections(2) is "[s0]\nv = 0\n[s1]\nv = 1\n". It
// pushes a conflicting header many tables past its cause, and the probe key "s3.v" reads into it.
std::string sections(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += "[s" + std::to_string(i) + "]\nv = " + std::to_string(i) + "\n";
  }
  return out;
}

// Invalid cases clash tables, arrays of tables, values and dotted keys, often where no probe key
// passes. Valid cases show forms that look alike but are allowed, such as the same keys in a later
// member of an array of tables.
const OffPathCase kOffPathCases[] = {
    {"key repeated in a section", "[a]\nx = 1\nx = 2\n", false},
    {"key repeated, one spelled quoted", "[a]\n\"x\" = 1\nx = 2\n", false},
    {"key repeated, one spelled with an escape", "[a]\n\"\\u0078\" = 1\nx = 2\n", false},
    {"table defined twice", "[a.b]\n[a.b]\n", false},
    {"implied table defined twice", "[a.b.c]\n[a.b]\n[a.b]\n", false},
    {"dotted-key table, then its header", "[a]\nb.c = 1\n[a.b]\n", false},
    {"header, then a dotted key into it", "[a.b]\n[a]\nb.c = 1\n", false},
    {"implied table, then a dotted key into it", "[a.b.c]\n[a]\nb.d = 1\n", false},
    {"value, then a header through it", "[a]\nb = 1\n[a.b.c]\n", false},
    {"value, then its header", "[a]\nb = 1\n[a.b]\n", false},
    {"value, then a header through it many sections later",
     "[a]\nb = 1\n" + sections(20) + "[a.b.c]\n", false},
    {"inline table, then a header into it", "[a]\nb = {c = 1}\n[a.b.d]\n", false},
    {"root dotted key, then a header through its value", "x.y = 1\n[x.y.z]\n", false},
    {"dotted key, then the same key as a value", "[a]\nb.c = 1\nb = 2\n", false},
    {"table, then an array of tables", "[a]\n[[a]]\n", false},
    {"array of tables, then a table", "[[a]]\n[a]\n", false},
    {"implied table, then an array of tables", "[a.b]\n[[a]]\n", false},
    {"dotted key into an array of tables", "[[a.b]]\n[a]\nb.c = 1\n", false},
    {"value of a member, then a header through it", "[[a]]\nb = 1\n[a.b]\n", false},
    {"table defined twice in a member", "[[a]]\n[a.c]\n[a.c]\n[[a]]\n", false},
    {"table defined twice in a member of a nested array", "[[a.b]]\n[a.b.c]\n[a.b.c]\n[[a.b]]\n",
     false},
    {"repeat in a member after its sub-table", "[[a]]\nb = 1\n[a.c]\n[a]\n", false},
    {"key repeated beside the key", "[a]\nk = 1\nx = 1\nx = 2\n", false},
    {"fault and a later syntax error", "[a]\nx = 1\nx = 2\ny = \n", false},
    {"keys again in the next member", "[[a]]\nb = 1\n[a.c]\nd = 1\n[[a]]\nb = 2\n[a.c]\nd = 2\n",
     true},
    {"dotted keys sharing a table", "[a]\nb.c = 1\nb.d = 2\n", true, "a.b.d", "2"},
    {"header through a dotted-key table", "[a]\nb.c = 1\n[a.b.d]\ne = 1\n", true, "a.b.d.e", "1"},
    {"implied table defined with values", "[a.b.c]\n[a]\nx = 1\n[a.b]\ny = 2\n", true, "a.b.y",
     "2"},
    {"sub-table many sections after its parent", "[a]\nx = 1\n" + sections(20) + "[a.y]\nk = 2\n",
     true, "a.y.k", "2"},
};

TEST(ReadValue, ChecksWhatTheKeyDoesNotReach) {
  for (const OffPathCase& c : kOffPathCases) {
    SCOPED_TRACE(c.name);
    // patch_toml with an empty patch list stands for reading the whole text, and gives the
    // reference result and report.
    const Result<std::string, Error> whole = patch_toml(c.input, {});
    ASSERT_EQ(whole.ok(), c.valid);
    // Probe keys cover the root, table a, keys on and beside paths into a, a key inside sections,
    // and a root dotted key. Most of them miss the fault in a given case.
    for (const std::string_view key : {"k", "a", "a.k", "a.b", "a.b.c", "s3.v", "x.y"}) {
      SCOPED_TRACE(key);
      const Result<std::optional<std::string>, Error> read = read_value(c.input, Key(key));
      ASSERT_EQ(read.ok(), c.valid);
      if (!c.valid) {
        EXPECT_EQ(read.error().message, whole.error().message);
      }
    }
    // Only cases with an expected value read their own key and compare the text.
    if (!c.value.empty()) {
      const Result<std::optional<std::string>, Error> read = read_value(c.input, Key(c.key));
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read.value(), c.value);
    }
  }
}

// Lines and headers that look like the plain ones a read off the path takes quickly, and the
// plain ones themselves: each reads as the whole text does, at the root, in a table off the
// path, in a table on the path and after a header off it, in both TOML versions.
struct LookalikeCase {
  // One or more lines of TOML, placed in each of the four texts below.
  std::string_view line;
  bool valid;
};

// The lines probe integer range (0x7FFFFFFFFFFFFFFF passes, one more fails), leading zeros,
// misplaced underscores, bare prefixes and signs, trailing junk, control characters, a lone CR,
// duplicate keys and header forms. These are exactly the cases where a quick skim of a line could
// differ from a full parse.
const LookalikeCase kLookalikeCases[] = {
    {"x = 1", true},
    {"x=-0", true},
    {"x = +12.5", true},
    {"x = 123456789012345678", true},
    {"x = 1234567890123456789", true},
    {"x = 99999999999999999999", false},
    {"x = 007", false},
    {"x = 1_000", true},
    {"x = 1.2_3", true},
    {"x = 1__2", false},
    {"x = 1_", false},
    {"x = 0_1", false},
    {"x = 1._2", false},
    {"x = 0xFF_ff", true},
    {"x = 0x", false},
    {"x = 0x_1", false},
    {"x = -0x1", false},
    {"x = 0x7FFFFFFFFFFFFFFF", true},
    {"x = 0x8000000000000000", false},
    {"x = 1.", false},
    {"x = 1e5", true},
    {"x = +", false},
    {"x = 1979-05-27", true},
    {"x = 12:30:00", true},
    {"x = 1 2", false},
    {"x = truex", false},
    {"x = true\t# c", true},
    {"x = 'a'b", false},
    {"x = \"a\tb\"", true},
    {"x = \"\xC3\xA9\"", true},
    {"x = \"a\\tb\"", true},
    {"x = \"\"\"a\"\"\"", true},
    {"x = ''", true},
    {"x = 'a\nb'", false},
    {"x = \"a\" # c", true},
    {"x = 1 # \x01", false},
    {"x = 1\ry = 2", false},
    {"x = 1\r\ny = 2", true},
    {"x =", false},
    {"x = 1\nx = 2", false},
    {"x = 1\n\"x\" = 2", false},
    {"[a . b]", true},
    {"[a.b] # c", true},
    {"[a.b]\r\nx = 1", true},
    {"[a.b]x", false},
    {"[a.]", false},
    {"[a.b]\n[a.b]", false},
    {"[[a.b]]\n[[a.b]]", true},
    {"[[a.b]", false},
    {"[a]]", false},
    {"[\"a\".b]\n[a.b]", false},
};

TEST(ReadValue, ReadsLinesOffThePathAsTheWholeText) {
  for (const LookalikeCase& c : kLookalikeCases) {
    SCOPED_TRACE(c.line);
    // The line goes at the root; in table s off the path; after k = 0 in table a, where the read
    // of "a.k" happens; and in table s.t. The last two texts have no final line break, so the line
    // ends the text.
    for (const std::string& text :
         {std::string(c.line) + "\n", "[s]\n" + std::string(c.line) + "\n",
          "[a]\nk = 0\n" + std::string(c.line), "[s.t]\nk = 0\n" + std::string(c.line)}) {
      SCOPED_TRACE(text);
      // Each text is checked under both TOML versions, with Options built from the version alone,
      // and the whole-text parse and the read share those options.
      for (const TomlVersion version : {TomlVersion::v1_0, TomlVersion::v1_1}) {
        const Options options{version};
        const Result<std::string, Error> whole = patch_toml(text, {}, options);
        ASSERT_EQ(whole.ok(), c.valid);
        // "a.k" exists only in the third text, so in the others the line sits wholly off the path.
        const Result<std::optional<std::string>, Error> read =
            read_value(text, Key("a.k"), options);
        ASSERT_EQ(read.ok(), c.valid);
        if (!c.valid) {
          EXPECT_EQ(read.error().message, whole.error().message);
        }
      }
    }
  }
}

// A header of many keys off the path: as many as a header may have, and one more.
TEST(ReadValue, CountsTheKeysOfAHeaderOffThePath) {
  // keys becomes "k0.k1. ... .k78", 79 segments, the most a header may have.
  std::string keys = "k0";
  for (int i = 1; i < 79; ++i) {
    keys += ".k" + std::to_string(i);
  }
  for (const bool over : {false, true}) {
    // With over, ".k79" makes 80 segments, which the whole-text parse must reject. The read of "a"
    // must reject it too, though no table a is on that header's path.
    const std::string text = "[" + keys + (over ? ".k79" : "") + "]\n";
    const Result<std::string, Error> whole = patch_toml(text, {});
    ASSERT_EQ(whole.ok(), !over);
    const Result<std::optional<std::string>, Error> read = read_value(text, Key("a"));
    ASSERT_EQ(read.ok(), !over);
    if (over) {
      EXPECT_EQ(read.error().message, whole.error().message);
    }
  }
}

// A text whose parse fails, and the line and column its report must name.
struct PositionCase {
  std::string_view name;
  std::string_view input;
  ReportPosition at;
};

// "a = \n" faults at column 5, just past "a = ". A two-digit line number must still be read in
// full. Columns count characters, not bytes: in "s = 'éé' x" the x is character 10 but byte 12.
// With no final line break, the fault sits at column 7, one past the end.
const PositionCase kPositionCases[] = {
    {"first line", "a = \n", {1, 5}},
    {"line of two digits", "a = 1\n\n\n\n\n\n\n\n\n\n\nb = [1,\n", {12, 9}},
    {"column counts characters", "s = '\u00E9\u00E9' x\n", {1, 10}},
    {"fault at the end of a text without a final line break", "a = [1", {1, 7}},
};

TEST(ParseErrorPosition, ReadsTheLineAndColumnOfAReport) {
  for (const PositionCase& c : kPositionCases) {
    SCOPED_TRACE(c.name);
    // The root key forces a parse of the whole text, and so a report to read the position from.
    const Result<std::optional<std::string>, Error> read = read_value(c.input, Key(""));
    ASSERT_FALSE(read.ok());
    // Works only from the Error, so the position must come from the report's text.
    const std::optional<ReportPosition> at = parse_error_position(read.error());
    ASSERT_TRUE(at.has_value()) << read.error().message;
    EXPECT_EQ(at->line, c.at.line);
    EXPECT_EQ(at->column, c.at.column);
  }
}

// A document whose second key is the first line of a report and a line feed.
constexpr std::string_view kReportAsKey =
    "a = 1\n\"TOML parse error at line 1, column 1\\n\" = 1\n";

TEST(ParseErrorPosition, FindsNoneInOtherMessages) {
  // Each patch list must make patch_toml fail, as asserted below. The last one names a segment
  // equal to the first line of a report followed by a line feed, so such text can appear in a
  // message that is not a parse report.
  const std::vector<std::vector<KeyedPatch>> lists = {
      {{Key("a"), Patch{Patch::Set{"hello"}}}},
      {{Key(""), Patch{Patch::Set{"1"}}}},
      {{Key("a.b"), Patch{Patch::Set{"1"}}}},
      {{Key::from_segments({"TOML parse error at line 1, column 1\n", "x"}),
        Patch{Patch::Set{"1"}}}},
  };
  for (const std::vector<KeyedPatch>& patches : lists) {
    const Result<std::string, Error> patched = patch_toml(kReportAsKey, patches);
    ASSERT_FALSE(patched.ok());
    SCOPED_TRACE(patched.error().message);
    // Though the document and some keys hold text shaped like a report heading, these messages
    // must yield no position.
    EXPECT_FALSE(parse_error_position(patched.error()).has_value());
  }
}

}  // namespace
}  // namespace corvel::config_file
