// The outputs of get and patch that are fixed to the byte: a file given on standard input, one
// get or patch on it, and exactly what the built corvel-core prints. Each row holds in both
// TOML versions; the rows that read no key syntax of their own and keep the file's layout hold
// in both key languages too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace {

enum class Op { Get, Patch };
// Plain: the row reads its key as a plain dotted path, or patches by the plain language's
// layout rules, which the TOML key language may improve on. Both: the same in either.
enum class Keys { Plain, Both };

struct Example {
  std::string_view shows;
  std::string_view input;
  Op op;
  std::string_view arg;  // get: the key text; patch: one KEY=LITERAL
  // get: the value text (printed with a line feed after it), or nothing found; patch: the
  // new text of the file.
  std::optional<std::string_view> out;
  Keys keys = Keys::Both;
};

constexpr std::string_view kRegrouped = "t = { a.x = 1, b = 2, a.y = 3 }\n";

const Example kExamples[] = {
    // Inline tables: the entries of one dotted key come out together, at the place of its
    // first entry, each with its own blanks, and the commas are written anew.
    {"an inline table regrouped", kRegrouped, Op::Get, "t", "{ a.x = 1, a.y = 3 , b = 2}"},
    {"its dotted-key table", kRegrouped, Op::Get, "t.a", "{ x = 1, y = 3 }"},
    {"a value in its dotted-key table", kRegrouped, Op::Get, "t.a.y", "3"},
    {"a dotted-key table from its entries' texts alone", "t = {a . x = 1}\n", Op::Get, "t.a",
     "{x = 1}"},
    {"an inline table regrouped inside another", "t = { u = { a.b = 1, c = 2, a.d = 3 } }\n",
     Op::Get, "t.u", "{ a.b = 1, a.d = 3 , c = 2}"},
    {"the inline table around it", "t = { u = { a.b = 1, c = 2, a.d = 3 } }\n", Op::Get, "t",
     "{ u = { a.b = 1, a.d = 3 , c = 2} }"},
    {"a regrouped inline table in an array of tables' listing",
     "[[s]]\nt = { a.x = 1, b = 2, a.y = 3 }\n", Op::Get, "s",
     "[{ t = { a.x = 1, a.y = 3 , b = 2} }]"},
    {"a regrouped inline table from a literal", "", Op::Patch, "a={ a.x = 1, b = 2, a.y = 3 }",
     "a = { a.x = 1, a.y = 3 , b = 2}\n"},
    {"a regrouped inline table beside an edit", "t = { a.x = 1, b = 2, a.y = 3 }\nz = 1\n",
     Op::Patch, "z=2", "t = { a.x = 1, a.y = 3 , b = 2}\nz = 2\n"},
    {"an inline table as written", "t = { x = 1, y = [1, 2] }\n", Op::Get, "t",
     "{ x = 1, y = [1, 2] }"},
    {"a value in an inline table", "t = { x = 1, y = [1, 2] }\n", Op::Get, "t.x", "1"},
    {"an array in an inline table", "t = { x = 1, y = [1, 2] }\n", Op::Get, "t.y", "[1, 2]"},
    {"no key reaches an element", "t = { x = 1, y = [1, 2] }\n", Op::Get, "t.y.0", std::nullopt},
    {"a trailing comma and the blanks of empty containers kept",
     "a = [1, 2,]\nb = [  ]\nc = {   }\n", Op::Patch, "z=-", "a = [1, 2,]\nb = [  ]\nc = {   }\n"},
    {"an array with a trailing comma as written", "a = [1, 2,]\n", Op::Get, "a", "[1, 2,]"},

    // Values as written: the source, and a comment after it on its line.
    {"a comment after a value is part of its text", "port = 8080   # web\n", Op::Get, "port",
     "8080   # web"},
    {"a string is its decoded value without its comment", "name = 'x'   # web\n", Op::Get, "name",
     "x"},
    {"a string keeps the blanks inside its quotes", "name = '  x  '\n", Op::Get, "name", "  x  "},
    {"an escaped tab is a tab", "s = \"a\\tb\"\n", Op::Get, "s", "a\tb"},
    {"digit separators", "n = 1_000\n", Op::Get, "n", "1_000"},
    {"a hexadecimal integer", "n = 0x1F\n", Op::Get, "n", "0x1F"},
    {"an octal integer", "n = 0o17\n", Op::Get, "n", "0o17"},
    {"an exponent", "n = 1e3\n", Op::Get, "n", "1e3"},
    {"a signed infinity", "n = +inf\n", Op::Get, "n", "+inf"},
    {"not a number", "n = nan\n", Op::Get, "n", "nan"},
    {"a negative zero", "n = -0.0\n", Op::Get, "n", "-0.0"},
    {"a date-time", "d = 1979-05-27 07:32:00Z\n", Op::Get, "d", "1979-05-27 07:32:00Z"},
    {"no key reaches into a scalar", "port = 8080\n", Op::Get, "port.x", std::nullopt},

    // CR LF: line breaks outside strings come out as LF, those inside multi-line strings stay.
    {"a multi-line string of a CR LF file", "s = '''\r\nx\r\ny'''\r\n", Op::Get, "s", "x\ny"},
    {"an array over lines of a CR LF file", "a = [\r\n  1,\r\n  2,\r\n]\r\n", Op::Get, "a",
     "[\n  1,\n  2,\n]"},
    {"a CR LF file written back", "a = 1\r\ns = '''x\r\ny'''\r\n# end\r\n", Op::Patch, "z=-",
     "a = 1\ns = '''x\r\ny'''\n# end\n", Keys::Plain},

    // Listings of tables: one line for each value, as written, with the lines above it.
    {"a table's values, its sub-table left out",
     "[server]\n# about the port\nport = 8080 # web\nname = 'alpha'\n\n[server.tls]\ncert = 'c'\n",
     Op::Get, "server", "# about the port\nport = 8080 # web\nname = 'alpha'\n"},
    {"a dotted key's values together", "a.x = 1\nb = 2\na.y = 3\n", Op::Get, "",
     "a.x = 1\na.y = 3\nb = 2\n", Keys::Plain},
    {"a dotted key at the root, the value", "a.b.c = 1\n", Op::Get, "a.b.c", "1"},
    {"a dotted key at the root, the innermost table", "a.b.c = 1\n", Op::Get, "a.b", "c = 1\n"},
    {"a dotted key at the root, from the outer table", "a.b.c = 1\n", Op::Get, "a", "b.c = 1\n"},
    {"an implied table lists nothing but is found", "[a.b]\n", Op::Get, "a", ""},
    {"an array of tables as inline tables", "[[srv]]\nname = 'a'\nport = 1\n[[srv]]\nname = 'b'\n",
     Op::Get, "srv", "[{ name = 'a', port = 1 }, { name = 'b' }]"},
    {"a table inside a member of an array of tables",
     "[[srv]]\nname = 'a'\nport = 1\n[srv.opts]\nx = 1\n[[srv]]\nname = 'b'\n", Op::Get, "srv",
     "[{ name = 'a', port = 1, opts = { x = 1 } }, { name = 'b' }]"},
    {"an empty member", "[[s]]\nx = 1\n[[s]]\n", Op::Get, "s", "[{ x = 1 }, {}]"},
    {"no key reaches into an array of tables", "[[s]]\nx = 1\n", Op::Get, "s.x", std::nullopt},

    // The plain key path: split at every full stop, empty pieces dropped, nothing trimmed.
    {"a doubled full stop", "a.b.c = 1\n", Op::Get, "a..b", "c = 1\n", Keys::Plain},
    {"a leading full stop", "a.b.c = 1\n", Op::Get, ".a.b", "c = 1\n", Keys::Plain},
    {"a trailing full stop", "a.b.c = 1\n", Op::Get, "a.b.", "c = 1\n", Keys::Plain},
    {"the empty key text lists the root", "x = 1\n[t]\ny = 2\n", Op::Get, "", "x = 1\n",
     Keys::Plain},
    {"a full stop alone lists the root", "x = 1\n[t]\ny = 2\n", Op::Get, ".", "x = 1\n",
     Keys::Plain},
    {"two full stops list the root", "x = 1\n[t]\ny = 2\n", Op::Get, "..", "x = 1\n", Keys::Plain},
    {"a file that begins with a header lists nothing at the root", "[t]\ny = 2\n", Op::Get, "", "",
     Keys::Plain},
    {"an empty file lists nothing at the root", "", Op::Get, "", "", Keys::Plain},
    {"an empty file has no key", "", Op::Get, "a", std::nullopt},
    {"a blank after a full stop is part of the key", "[a]\nb = 1\n\" b\" = 2\n", Op::Get, "a. b",
     "2", Keys::Plain},
    {"a quoted key found by its decoded text", "'b c' = 1\n", Op::Get, "b c", "1", Keys::Plain},
    {"a key holding a full stop is out of reach", "'a.b' = 1\n", Op::Get, "a.b", std::nullopt,
     Keys::Plain},

    // New entries and new keys' spellings.
    {"a new entry", "", Op::Patch, "port=8080", "port = 8080\n", Keys::Plain},
    {"a set keeps the key's texts, the value brings its own", "port   =   80   # web\n", Op::Patch,
     "port=8080", "port   = 8080\n", Keys::Plain},
    {"a key of letters, digits, - and _ is bare", "", Op::Patch, "key-1_A=1", "key-1_A = 1\n",
     Keys::Plain},
    {"a key with a space is between double quotes", "", Op::Patch, "a b=1", "\"a b\" = 1\n",
     Keys::Plain},
    {"a key with a letter beyond ASCII is between double quotes", "", Op::Patch, "\xC3\xA9=1",
     "\"\xC3\xA9\" = 1\n", Keys::Plain},
    {"a key with a double quote is between apostrophes", "", Op::Patch, "a\"b=1", "'a\"b' = 1\n",
     Keys::Plain},
    {"a key with a backslash is between apostrophes", "", Op::Patch, "a\\b=1", "'a\\b' = 1\n",
     Keys::Plain},
    {"a key with both quotes escapes the double quote", "", Op::Patch, "a\"'b=1",
     "\"a\\\"'b\" = 1\n", Keys::Plain},

    // Removals: an entry goes with the comment lines and blank lines above it.
    {"a removed entry takes the lines above it", "a = 1\n\n# about b\nb = 2\nc = 3\n", Op::Patch,
     "b=-", "a = 1\nc = 3\n", Keys::Plain},
    {"the comment lines after a table's last entry stay", "[t]\nx = 1\n# about u\n\n[u]\ny = 2\n",
     Op::Patch, "t.x=-", "[t]\n# about u\n\n[u]\ny = 2\n", Keys::Plain},
    {"a header table keeps its header without entries", "[a]\nx = 1\n", Op::Patch, "a.x=-", "[a]\n",
     Keys::Plain},
    {"a dotted-key table without values writes nothing", "a.x = 1\nb = 2\n", Op::Patch, "a.x=-",
     "b = 2\n", Keys::Plain},

    // Written back: the text again, less a byte order mark, with LF line ends.
    {"the empty text", "", Op::Patch, "z=-", "", Keys::Plain},
    {"comments and blank lines only", "# a\n\n  # b\n", Op::Patch, "z=-", "# a\n\n  # b\n",
     Keys::Plain},
    {"a last line gets its line break", "a = 1", Op::Patch, "z=-", "a = 1\n", Keys::Plain},
    {"a comment at the end stays without one", "a = 1\n# end", Op::Patch, "z=-", "a = 1\n# end",
     Keys::Plain},
    {"blanks and comments on a line kept", "a=1\nb   =   1   # note\n", Op::Patch, "z=-",
     "a=1\nb   =   1   # note\n", Keys::Plain},
    {"spellings of values kept",
     "a = 1_000\nb = 0x1F\nc = 1e3\nd = +inf\ne = 'single'\nf = 1979-05-27 07:32:00\n", Op::Patch,
     "z=-", "a = 1_000\nb = 0x1F\nc = 1e3\nd = +inf\ne = 'single'\nf = 1979-05-27 07:32:00\n",
     Keys::Plain},
    {"a byte order mark dropped",
     "\xEF\xBB\xBF"
     "a = 1\n",
     Op::Patch, "z=-", "a = 1\n", Keys::Plain},
    {"a dotted key's lines together", "a.x = 1\nb = 2\na.y = 3\n", Op::Patch, "z=-",
     "a.x = 1\na.y = 3\nb = 2\n", Keys::Plain},

    // New tables: a header each, after a blank line unless first, placed by the tables read.
    {"new tables in an empty file", "", Op::Patch, "a.b.c=1", "[a]\n\n[a.b]\nc = 1\n", Keys::Plain},
    {"a new table after the root's values", "name = 1\n", Op::Patch, "server.port=8080",
     "name = 1\n\n[server]\nport = 8080\n", Keys::Plain},
    {"a new root entry above the comment of the first header", "# about a\n[a]\nx = 1\n", Op::Patch,
     "n=1", "n = 1\n# about a\n[a]\nx = 1\n", Keys::Plain},
    {"an implied table writes no header", "[a.b]\nx = 1\n", Op::Patch, "z=-", "[a.b]\nx = 1\n",
     Keys::Plain},
    {"an implied table given a value gets its header first", "[a.b]\nx = 1\n", Op::Patch, "a.y=1",
     "[a]\ny = 1\n[a.b]\nx = 1\n", Keys::Plain},
    {"a new table after its parent's sub-tables", "[t]\nx = 1\n[t.s]\ny = 2\n[u]\nz = 3\n",
     Op::Patch, "t.n.k=1", "[t]\nx = 1\n[t.s]\ny = 2\n\n[t.n]\nk = 1\n[u]\nz = 3\n", Keys::Plain},
    {"a new table under the root after the last table", "[t]\nx = 1\n[t.s]\ny = 2\n[u]\nz = 3\n",
     Op::Patch, "r.k=1", "[t]\nx = 1\n[t.s]\ny = 2\n[u]\nz = 3\n\n[r]\nk = 1\n", Keys::Plain},
};

// Runs corvel-core with `args`, the file on standard input.
corvel::test::ChildOutcome run(const std::vector<std::string>& args, std::string_view input) {
  std::vector<std::string> argv = {CORVEL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  corvel::test::ChildSetup setup;
  setup.input = std::string(input);
  return corvel::test::Child(argv, setup).finish();
}

void expect_example(const Example& e, std::string_view toml, std::string_view keys) {
  const std::vector<std::string> args = {"--toml", std::string(toml),
                                         "--keys", std::string(keys),
                                         "config", e.op == Op::Get ? "get" : "patch",
                                         "-",      std::string(e.arg)};
  const corvel::test::ChildOutcome outcome = run(args, e.input);
  EXPECT_EQ(outcome.err, "");
  if (!e.out) {
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    return;
  }
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, std::string(*e.out) + (e.op == Op::Get ? "\n" : ""));
}

TEST(ExactOutputs, GetAndPatchPrintExactlyTheseTexts) {
  for (const Example& e : kExamples) {
    for (std::string_view toml : {"1.0", "1.1"}) {
      for (std::string_view keys : {"plain", "toml"}) {
        if (keys == "toml" && e.keys == Keys::Plain) {
          continue;
        }
        SCOPED_TRACE(std::string(e.shows) + " (TOML " + std::string(toml) + ", --keys " +
                     std::string(keys) + ")");
        expect_example(e, toml, keys);
      }
    }
  }
}

// The dotted-key tables inside inline tables of the shared conformance files keep their own
// texts when got on their own.
TEST(ExactOutputs, DottedKeyTablesOfInlineTablesKeepTheirTexts) {
  const std::filesystem::path dir =
      std::filesystem::path(CORVEL_TOML_TEST_DIR) / "valid" / "inline-table";
  if (!std::filesystem::is_directory(dir)) {
    GTEST_SKIP() << "the toml-test suite is not at " << dir;
  }
  struct Got {
    std::string_view file;
    std::string_view key;
    std::string_view value;
  };
  const Got got[] = {
      {"key-dotted-01.toml", "a.a", "{   b  =  1   }"},
      {"key-dotted-01.toml", "b.a", "{   \"b\"  =  1   }"},
      {"key-dotted-01.toml", "c.a", "{   b  =  1   }"},
      {"key-dotted-01.toml", "d.a", "{   \"b\"  =  1   }"},
      {"key-dotted-01.toml", "e.a", "{b=1}"},
      {"key-dotted-02.toml", "many.dots.here.dot.dot.dot.a", "{b.c = 1, b.d = 2}"},
      {"key-dotted-02.toml", "many.dots.here.dot.dot.dot.a.b", "{c = 1, d = 2}"},
      {"key-dotted-03.toml", "tbl.a.b.c.d", "{e=1}"},
      {"key-dotted-03.toml", "tbl.x.a.b.c.d", "{e=1}"},
  };
  for (const Got& g : got) {
    SCOPED_TRACE(std::string(g.file) + " " + std::string(g.key));
    std::ifstream in(dir / g.file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    for (std::string_view toml : {"1.0", "1.1"}) {
      const Example e{"", text, Op::Get, g.key, g.value};
      expect_example(e, toml, "plain");
      expect_example(e, toml, "toml");
    }
  }
}

}  // namespace
