// The document's own edits: each leaves a document that writes back right, whatever the
// caller does next.
#include "document/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/parser.h"
#include "document/writer.h"
#include "model_dump.h"

namespace corvel::document {
namespace {

// The entry "value" of the literal document "value = LITERAL\n", parsed into `doc`.
EntryId literal_value(Document& doc, std::string_view literal) {
  const std::string text = "value = " + std::string(literal) + "\n";
  const Text copy = doc.intern(text);
  const Result<TableId, ParseError> root = parse_into(doc, text, copy.begin);
  EXPECT_TRUE(root.ok());
  return doc.find(root.value(), "value");
}

std::string written(const Document& doc) {
  std::string out;
  write_document(doc, out);
  return out;
}

// The table held by the entry filed under `key` in table `table`.
TableId table_at(const Document& doc, TableId table, std::string_view key) {
  return doc.entry(doc.find(table, key)).ref.table();
}

constexpr std::string_view kText =
    "name = 'x'\n"
    "\n"
    "# the server\n"
    "[server]\n"
    "port = 80  # web\n"
    "\n"
    "[server.tls]\n"
    "on = true\n"
    "\n"
    "[[client]]\n"
    "id = 1\n"
    "\n"
    "[a.b]\n"
    "c = 1\n";

TEST(DocumentEdits, RemovingATableDropsItsHeaderAndEverythingBelow) {
  Result<Document, ParseError> parsed = parse(kText);
  ASSERT_TRUE(parsed.ok());
  Document& doc = parsed.value();
  doc.remove(doc.root(), "server");
  EXPECT_EQ(written(doc),
            "name = 'x'\n"
            "\n"
            "[[client]]\n"
            "id = 1\n"
            "\n"
            "[a.b]\n"
            "c = 1\n");
  doc.remove(doc.root(), "client");
  doc.remove(table_at(doc, doc.root(), "a"), "b");
  EXPECT_EQ(written(doc), "name = 'x'\n");
}

TEST(DocumentEdits, ReplacingATableWithAValueKeepsItsKey) {
  Result<Document, ParseError> parsed = parse(kText);
  ASSERT_TRUE(parsed.ok());
  Document& doc = parsed.value();
  const TableId server = table_at(doc, doc.root(), "server");
  doc.put_value(server, doc.get_for_writing(server, "tls"), literal_value(doc, "false # off"));
  EXPECT_EQ(written(doc),
            "name = 'x'\n"
            "\n"
            "# the server\n"
            "[server]\n"
            "port = 80  # web\n"
            "tls= false # off\n"
            "\n"
            "[[client]]\n"
            "id = 1\n"
            "\n"
            "[a.b]\n"
            "c = 1\n");
}

TEST(DocumentEdits, AddingTablesAndEntriesPlacesThemByTheTablesAround) {
  Result<Document, ParseError> parsed = parse(kText);
  ASSERT_TRUE(parsed.ok());
  Document& doc = parsed.value();
  const TableId server = table_at(doc, doc.root(), "server");
  // A new table under server goes after server's last sub-table; a new entry of the root
  // goes after the root's last entry; the implied table a gets a header once it has values.
  const TableId limits = doc.put_new_table(server, doc.get_for_writing(server, "limits"));
  doc.put_value(limits, doc.get_for_writing(limits, "max body"), literal_value(doc, "1"));
  doc.put_value(doc.root(), doc.get_for_writing(doc.root(), "debug"), literal_value(doc, "true"));
  const TableId a = table_at(doc, doc.root(), "a");
  doc.put_value(a, doc.get_for_writing(a, "x"), literal_value(doc, "2"));
  EXPECT_EQ(written(doc),
            "name = 'x'\n"
            "debug = true\n"
            "\n"
            "# the server\n"
            "[server]\n"
            "port = 80  # web\n"
            "\n"
            "[server.tls]\n"
            "on = true\n"
            "\n"
            "[server.limits]\n"
            "\"max body\" = 1\n"
            "\n"
            "[[client]]\n"
            "id = 1\n"
            "\n"
            "[a]\n"
            "x = 2\n"
            "\n"
            "[a.b]\n"
            "c = 1\n");
}

TEST(DocumentEdits, ReplacingAValueDropsItsOldTextsOnly) {
  Result<Document, ParseError> parsed = parse("# port\nport   =   80   # web\nhost = 'h'\n");
  ASSERT_TRUE(parsed.ok());
  Document& doc = parsed.value();
  doc.put_value(doc.root(), doc.get_for_writing(doc.root(), "port"), literal_value(doc, "8080"));
  EXPECT_EQ(written(doc), "# port\nport   = 8080\nhost = 'h'\n");
  doc.remove(doc.root(), "port");
  EXPECT_EQ(written(doc), "host = 'h'\n");
}

// The element list of the array at `key` of the root, opened for edits.
ListId array_at(Document& doc, std::string_view key) {
  return doc.open_array_of(doc.root(), doc.find(doc.root(), key));
}

// The inline table at `key` of the root, opened for edits.
TableId inline_at(Document& doc, std::string_view key) {
  return doc.open_table_of(doc.root(), doc.find(doc.root(), key));
}

// Sets `key` of table `table` to the value of `literal`.
void set(Document& doc, TableId table, std::string_view key, std::string_view literal) {
  doc.put_value(table, doc.get_for_writing(table, key), literal_value(doc, literal));
}

struct EditCase {
  std::string_view name;
  std::string_view input;
  void (*edit)(Document& doc);
  std::string_view written;
  TomlVersion version = TomlVersion::v1_0;
};

const EditCase kElementCases[] = {
    {"append to an array of one element a line, with its trailing comma",
     "a = [\n  \"a\",\n  \"b\",\n]\n",
     [](Document& d) { d.insert_element(array_at(d, "a"), 2, literal_value(d, "\"c\"")); },
     "a = [\n  \"a\",\n  \"b\",\n  \"c\",\n]\n"},
    {"append after a last element with a comment and no comma", "a = [\n    1,\n    2 # two\n]\n",
     [](Document& d) { d.insert_element(array_at(d, "a"), 2, literal_value(d, "3")); },
     "a = [\n    1,\n    2, # two\n    3\n]\n"},
    {"append to a one-line array", "a = [\"a\", \"b\"]\n",
     [](Document& d) { d.insert_element(array_at(d, "a"), 2, literal_value(d, "\"c\"")); },
     "a = [\"a\", \"b\", \"c\"]\n"},
    {"append keeps the separators of a one-line array", "a = [ 1,2 ]\n",
     [](Document& d) { d.insert_element(array_at(d, "a"), 2, literal_value(d, "3")); },
     "a = [ 1,2,3 ]\n"},
    {"append to an array of one element", "a = [1]\n",
     [](Document& d) { d.insert_element(array_at(d, "a"), 1, literal_value(d, "2")); },
     "a = [1, 2]\n"},
    {"append to an empty array", "a = []\n",
     [](Document& d) { d.insert_element(array_at(d, "a"), 0, literal_value(d, "\"c\"")); },
     "a = [\"c\"]\n"},
    {"insert before comment lines, which stay with their element",
     "a = [\n  # the b\n  \"b\",\n]\n",
     [](Document& d) { d.insert_element(array_at(d, "a"), 0, literal_value(d, "\"a\"")); },
     "a = [\n  \"a\",\n  # the b\n  \"b\",\n]\n"},
    {"insert first on one line", "a = [1, 2]\n",
     [](Document& d) { d.insert_element(array_at(d, "a"), 0, literal_value(d, "0")); },
     "a = [0, 1, 2]\n"},
    {"insert in the middle on one line", "a = [1, 3]\n",
     [](Document& d) { d.insert_element(array_at(d, "a"), 1, literal_value(d, "2")); },
     "a = [1, 2, 3]\n"},
    {"remove an element with its comment and the comment lines above it",
     "a = [\n  \"a\",\n  # about b\n  \"b\", # bee\n  \"c\",\n]\n",
     [](Document& d) { d.remove_element(array_at(d, "a"), 1); }, "a = [\n  \"a\",\n  \"c\",\n]\n"},
    {"remove the last element of an array without a trailing comma",
     "a = [\n  \"a\", # one\n  \"b\"\n]\n",
     [](Document& d) { d.remove_element(array_at(d, "a"), 1); }, "a = [\n  \"a\" # one\n]\n"},
    {"remove the first element on one line", "a = [\"a\", \"b\"]\n",
     [](Document& d) { d.remove_element(array_at(d, "a"), 0); }, "a = [\"b\"]\n"},
    {"remove the last element on one line", "a = [ \"a\", \"b\" ]\n",
     [](Document& d) { d.remove_element(array_at(d, "a"), 1); }, "a = [ \"a\" ]\n"},
    {"remove the only element on one line", "a = [ \"a\" ]\n",
     [](Document& d) { d.remove_element(array_at(d, "a"), 0); }, "a = []\n"},
    {"remove the only element over lines", "a = [ # list\n  \"a\",\n]\n",
     [](Document& d) { d.remove_element(array_at(d, "a"), 0); }, "a = [ # list\n]\n"},
    {"replace an element, which keeps its comma and comment",
     "a = [\n  \"a\", # one\n  \"b\",\n]\n",
     [](Document& d) { d.replace_element(array_at(d, "a"), 0, literal_value(d, "'z' # new")); },
     "a = [\n  'z', # one\n  \"b\",\n]\n"},
    {"edit an array inside an array", "a = [[1, 2], [3]]\n",
     [](Document& d) {
       const ListId inner = d.open_array_in(array_at(d, "a"), 0);
       d.insert_element(inner, 2, literal_value(d, "5"));
     },
     "a = [[1, 2, 5], [3]]\n"},
    {"edit an inline table inside an array", "a = [\n  { n = \"x\", v = 1 }, # x\n]\n",
     [](Document& d) { set(d, d.open_table_in(array_at(d, "a"), 0), "v", "2"); },
     "a = [\n  { n = \"x\", v = 2 }, # x\n]\n"},
    {"edits in a CR LF file", "a = [\r\n  1, # one\r\n  2,\r\n]\r\n",
     [](Document& d) {
       d.remove_element(array_at(d, "a"), 1);
       d.insert_element(array_at(d, "a"), 0, literal_value(d, "0"));
     },
     "a = [\n  0,\n  1, # one\n]\n"},
};

const EditCase kInlineCases[] = {
    {"new entry in the table's spacing", "t = { a = 1, b = 2 }\n",
     [](Document& d) { set(d, inline_at(d, "t"), "c", "3"); }, "t = { a = 1, b = 2, c = 3 }\n"},
    {"new entry without blanks", "t = {a=1}\n",
     [](Document& d) { set(d, inline_at(d, "t"), "c", "3"); }, "t = {a=1,c=3}\n"},
    {"new entry of an empty table", "t = {}\n",
     [](Document& d) { set(d, inline_at(d, "t"), "key with space", "1"); },
     "t = { \"key with space\" = 1 }\n"},
    {"a value changed, and nothing else", "d = { version = \"1.0\", features = [\"derive\"] }\n",
     [](Document& d) { set(d, inline_at(d, "d"), "version", "\"1.0.200\" # no comment here"); },
     "d = { version = \"1.0.200\", features = [\"derive\"] }\n"},
    {"remove the first entry", "t = {a = 1, b = 2}\n",
     [](Document& d) { d.remove(inline_at(d, "t"), "a"); }, "t = {b = 2}\n"},
    {"remove the last entry", "t = { a = 1, b = 2 }\n",
     [](Document& d) { d.remove(inline_at(d, "t"), "b"); }, "t = { a = 1 }\n"},
    {"remove the only entry", "t = { a = 1 }\n",
     [](Document& d) { d.remove(inline_at(d, "t"), "a"); }, "t = {}\n"},
    {"remove the entry before one that held a dotted key's table", "t = {b = 1, a.x = 2}\n",
     [](Document& d) {
       set(d, inline_at(d, "t"), "a", "3");
       d.remove(inline_at(d, "t"), "b");
     },
     "t = {a = 3}\n"},
    {"over lines: remove the entry before one that held a dotted key's table",
     "t = { # deps\n  b = 1,\n  a.x = 2\n}\n",
     [](Document& d) {
       set(d, inline_at(d, "t"), "a", "3");
       d.remove(inline_at(d, "t"), "b");
     },
     "t = { # deps\n  a = 3\n}\n", TomlVersion::v1_1},
    {"inside an inline table inside an inline table", "t = { a = { b = 1 } }\n",
     [](Document& d) {
       const TableId t = inline_at(d, "t");
       set(d, d.open_table_of(t, d.find(t, "a")), "c", "2");
     },
     "t = { a = { b = 1, c = 2 } }\n"},
    {"a new table inside an inline table", "t = { a = 1 }\n",
     [](Document& d) {
       const TableId t = inline_at(d, "t");
       set(d, d.put_new_table(t, d.get_for_writing(t, "x")), "y", "1");
     },
     "t = { a = 1, x = { y = 1 } }\n"},
    {"over lines: a new entry on a line of its own", "t = {\n  a = 1, # one\n  b = 2,\n}\n",
     [](Document& d) { set(d, inline_at(d, "t"), "c", "3"); },
     "t = {\n  a = 1, # one\n  b = 2,\n  c = 3,\n}\n", TomlVersion::v1_1},
    {"over lines: the last entry removed", "t = {\n  a = 1, # one\n  b = 2, # two\n}\n",
     [](Document& d) { d.remove(inline_at(d, "t"), "b"); }, "t = {\n  a = 1, # one\n}\n",
     TomlVersion::v1_1},
    {"over lines: the first entry removed", "t = { # deps\n  a = 1, # one\n  b = 2\n}\n",
     [](Document& d) { d.remove(inline_at(d, "t"), "a"); }, "t = { # deps\n  b = 2\n}\n",
     TomlVersion::v1_1},
    {"over lines: a new entry after a last one with a comment", "t = {\n  a = 1 # one\n}\n",
     [](Document& d) { set(d, inline_at(d, "t"), "b", "2"); },
     "t = {\n  a = 1, # one\n  b = 2\n}\n", TomlVersion::v1_1},
    {"over lines: a new entry after a comment on the line of the \"{\"", "t = {a=1,# one\n}\n",
     [](Document& d) { set(d, inline_at(d, "t"), "b", "2"); }, "t = {a=1,# one\n    b=2,\n}\n",
     TomlVersion::v1_1},
    {"over lines: the last entry removed after a comment on the line of the \"{\"",
     "t = {# one\n  b = 2}\n", [](Document& d) { d.remove(inline_at(d, "t"), "b"); },
     "t = {# one\n}\n", TomlVersion::v1_1},
    {"over lines, regrouped: an entry removed, each comment stays after its own entry",
     "t = {\n  a.x = 1, # x\n  b = 2, # b\n  a.y = 3 # y\n}\n",
     [](Document& d) { d.remove(inline_at(d, "t"), "b"); },
     "t = {\n  a.x = 1, # x\n  a.y = 3 # y\n}\n", TomlVersion::v1_1},
};

constexpr std::string_view kMembers =
    "[[bin]]\n"
    "name = \"a\"\n"
    "\n"
    "# the second\n"
    "[[bin]]\n"
    "name = \"b\"\n"
    "[bin.x]\n"
    "y = 1\n"
    "\n"
    "[other]\n"
    "z = 1\n";

// The array of tables at `key` of the root.
TableListId members_at(const Document& doc, std::string_view key) {
  return doc.entry(doc.find(doc.root(), key)).ref.table_list();
}

const EditCase kMemberCases[] = {
    {"append after the last member and its sub-tables", kMembers,
     [](Document& d) { set(d, d.insert_member(members_at(d, "bin"), 2), "name", "\"c\""); },
     "[[bin]]\nname = \"a\"\n\n# the second\n[[bin]]\nname = \"b\"\n[bin.x]\ny = 1\n"
     "\n[[bin]]\nname = \"c\"\n\n[other]\nz = 1\n"},
    {"append after sub-tables that stand below other tables",
     "[[a]]\n[[a.s]]\nn = 1\n[[a.q]]\n[[b.s]]\n[[a.s]]\nn = 2\n",
     [](Document& d) { set(d, d.insert_member(members_at(d, "a"), 1), "k", "1"); },
     "[[a]]\n[[a.s]]\nn = 1\n[[a.q]]\n[[b.s]]\n[[a.s]]\nn = 2\n\n[[a]]\nk = 1\n"},
    {"a new array of tables in a member before the last", "[x.y]\n[[a]]\n[[a]]\nt = 1\n[x.z]\n",
     [](Document& d) {
       const TableId member = d.member_at(members_at(d, "a"), 0);
       const TableListId list = d.put_new_table_list(member, d.get_for_writing(member, "t"));
       set(d, d.insert_member(list, 0), "x", "1");
     },
     "[x.y]\n[[a]]\n\n[[a.t]]\nx = 1\n[[a]]\nt = 1\n[x.z]\n"},
    {"insert before the first", kMembers,
     [](Document& d) { set(d, d.insert_member(members_at(d, "bin"), 0), "name", "\"0\""); },
     "[[bin]]\nname = \"0\"\n\n[[bin]]\nname = \"a\"\n\n# the second\n[[bin]]\nname = \"b\"\n"
     "[bin.x]\ny = 1\n\n[other]\nz = 1\n"},
    {"the blank lines the file puts between members", "[[p]]\nn = 1\n[[p]]\nn = 2\n",
     [](Document& d) { set(d, d.insert_member(members_at(d, "p"), 2), "n", "3"); },
     "[[p]]\nn = 1\n[[p]]\nn = 2\n[[p]]\nn = 3\n"},
    {"one blank line after a single member", "[[p]]\nn = 1\n",
     [](Document& d) { set(d, d.insert_member(members_at(d, "p"), 1), "n", "2"); },
     "[[p]]\nn = 1\n\n[[p]]\nn = 2\n"},
    {"remove a member with its comment lines and sub-tables", kMembers,
     [](Document& d) { d.remove_member(d.root(), d.find(d.root(), "bin"), 1); },
     "[[bin]]\nname = \"a\"\n\n[other]\nz = 1\n"},
    {"the last member goes with its key", "[[p]]\nn = 1\n[q]\nm = 2\n",
     [](Document& d) { d.remove_member(d.root(), d.find(d.root(), "p"), 0); }, "[q]\nm = 2\n"},
    {"a new array of tables", "a = 1\n",
     [](Document& d) {
       const TableListId list = d.put_new_table_list(d.root(), d.get_for_writing(d.root(), "bin"));
       set(d, d.insert_member(list, 0), "name", "\"x\"");
     },
     "a = 1\n\n[[bin]]\nname = \"x\"\n"},
};

void expect_edits(std::span<const EditCase> cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Document, ParseError> parsed = parse(c.input, c.version);
    ASSERT_TRUE(parsed.ok());
    c.edit(parsed.value());
    EXPECT_EQ(written(parsed.value()), c.written);
  }
}

TEST(DocumentEdits, ElementsLookLikeTheirNeighbours) {
  expect_edits(kElementCases);
}

TEST(DocumentEdits, InlineTableEntriesTakeTheTablesSpacing) {
  expect_edits(kInlineCases);
}

TEST(DocumentEdits, MembersComeAndGoWithTheirSections) {
  expect_edits(kMemberCases);
}

TEST(DocumentEdits, ReadingElementsWritesTheSameText) {
  constexpr std::string_view kNested =
      "a = [ # list\n  1, # one\n  [2, 3],\n  { b = [4] } ,\n]\nc = { d = [5] }\n";
  Result<Document, ParseError> parsed = parse(kNested);
  ASSERT_TRUE(parsed.ok());
  Document& doc = parsed.value();
  const ListId list = doc.array_of(doc.find(doc.root(), "a"));
  ASSERT_EQ(doc.element_count(list), 3u);
  EXPECT_EQ(doc.view(doc.element(doc.element_at(list, 1)).source), "[2, 3]");
  doc.array_in(list, 1);
  EXPECT_EQ(written(doc), kNested);
  EXPECT_EQ(test::dump(doc), R"(root
  ""|a|" " = " "|[ # list\n  1, # one\n  [2, 3],\n  { b = [4] } ,\n]|"" [
    opening " # list"
    "\n  "|1|"",|" # one"
    "\n  "|[2, 3]|"",|"" [
      opening ""
      ""|2|"",|""
      " "|3|""|""
      closing ""
    ]
    "\n  "|{ b = [4] }|" ",|"" {
      " "|b|" " = " "|[4]|""
      closing " "
    }
    closing "\n"
  ]
  ""|c|" " = " "|{ d = [5] }|"" {
    " "|d|" " = " "|[5]|""
    closing " "
  }
trailing ""
)");
}

// Every position found right through chunks that split and chunks that empty, against a plain
// vector doing the same.
TEST(IdOrder, FindsEveryPositionAsEditsGoOn) {
  std::vector<std::uint32_t> model(1000);
  for (std::uint32_t i = 0; i < model.size(); ++i) {
    model[i] = i;
  }
  IdOrder order(model);
  std::uint32_t next = 1000;
  std::uint32_t seed = 7;
  const auto random = [&](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  const auto same = [&] {
    ASSERT_EQ(order.size(), model.size());
    for (std::uint32_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(order.at(i), model[i]) << "at " << i;
    }
    std::vector<std::uint32_t> all;
    order.for_each([&](std::uint32_t id) { all.push_back(id); });
    ASSERT_EQ(all, model);
  };
  struct Phase {
    const char* name;
    int inserts;  // or removals, when negative
    int where;    // -1 random, else the share of the size in percent
  };
  const Phase phases[] = {
      {"at the front, until the first chunk splits", 700, 0},
      {"in the middle", 900, 50},
      {"at the end", 600, 100},
      {"anywhere", 2000, -1},
      {"removals from the front, emptying chunks", -1500, 0},
      {"removals anywhere", -2000, -1},
      {"removals down to none", -2000, 100},
      {"inserts into the empty order", 300, -1},
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    for (int n = 0; n < std::abs(phase.inserts); ++n) {
      const auto size = static_cast<std::uint32_t>(model.size());
      if (phase.inserts > 0) {
        const std::uint32_t i = phase.where < 0 ? random(size + 1) : size * phase.where / 100;
        order.insert(i, next);
        model.insert(model.begin() + i, next++);
      } else if (size > 0) {
        const std::uint32_t i =
            phase.where < 0 ? random(size) : std::min(size - 1, size * phase.where / 100);
        order.erase(i);
        model.erase(model.begin() + i);
      }
    }
    same();
  }
}

}  // namespace
}  // namespace corvel::document
