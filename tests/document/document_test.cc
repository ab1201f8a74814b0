// The document's own edits: each leaves a document that writes back right, whatever the
// caller does next.
#include "document/document.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "document/parser.h"
#include "document/writer.h"
#include "model_dump.h"

namespace corvel::document {
namespace {

// The entry "value" of the literal document "value = LITERAL\n", parsed into `doc`.
std::uint32_t literal_value(Document& doc, std::string_view literal) {
  const std::string text = "value = " + std::string(literal) + "\n";
  const Text copy = doc.intern(text);
  const Result<std::uint32_t, ParseError> root = parse_into(doc, text, copy.begin);
  EXPECT_TRUE(root.ok());
  return doc.find(root.value(), "value");
}

std::string written(const Document& doc) {
  std::string out;
  write_document(doc, out);
  return out;
}

// The table held by the entry filed under `key` in table `table`.
std::uint32_t table_at(const Document& doc, std::uint32_t table, std::string_view key) {
  return doc.entry(doc.find(table, key)).ref;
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
  const std::uint32_t server = table_at(doc, doc.root(), "server");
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
  const std::uint32_t server = table_at(doc, doc.root(), "server");
  // A new table under server goes after server's last sub-table; a new entry of the root
  // goes after the root's last entry; the implied table a gets a header once it has values.
  const std::uint32_t limits = doc.put_new_table(server, doc.get_for_writing(server, "limits"));
  doc.put_value(limits, doc.get_for_writing(limits, "max body"), literal_value(doc, "1"));
  doc.put_value(doc.root(), doc.get_for_writing(doc.root(), "debug"), literal_value(doc, "true"));
  const std::uint32_t a = table_at(doc, doc.root(), "a");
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

}  // namespace
}  // namespace corvel::document
