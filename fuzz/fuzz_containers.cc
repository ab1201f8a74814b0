// A fuzzed text and a list of element and member edits, made through the document's own
// container functions on its arrays, inline tables and arrays of tables: the written text
// parses, holds exactly the data of the edited document, and writes back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/parser.h"
#include "document/writer.h"
#include "fuzz_util.h"

using corvel::document::Document;
using corvel::document::ElementId;
using corvel::document::Entry;
using corvel::document::EntryId;
using corvel::document::Kind;
using corvel::document::ListId;
using corvel::document::ParseError;
using corvel::document::TableId;
using corvel::document::TableListId;
using corvel::fuzz::check;
using corvel::fuzz::kVersion;

namespace {

// The literals the edits put in, of every kind and layout.
constexpr std::string_view kLiterals[] = {
    "1",
    "\"s\"",
    "'x'",
    "[1, 2]",
    "{ a = 1 }",
    "[]",
    "{}",
    "2024-01-01",
    "[\n  1,\n]",
    "true",
    "{ b.c = 2, d = [3] }",
    "\"\"\"m\nl\"\"\"",
};
constexpr std::string_view kKeys[] = {"a", "k", "new key", "b"};

// An entry that holds an array, inline table or array of tables, and the table it is in.
struct Container {
  TableId table;
  EntryId entry;
};

void collect(const Document& doc, TableId table, std::vector<Container>& out) {
  doc.for_each_entry(table, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    if (e.kind == Kind::Table) {
      collect(doc, e.ref.table(), out);
    } else if (e.kind == Kind::Array || e.kind == Kind::ArrayOfTables ||
               (e.kind == Kind::InlineTable && e.value_begin != corvel::document::kNone)) {
      out.push_back({table, id});
    }
  });
}

// The entry "value" of the literal document "value = LITERAL\n", parsed into `doc`.
EntryId literal(Document& doc, std::uint8_t pick) {
  const std::string text = "value = " + std::string(kLiterals[pick % std::size(kLiterals)]) + "\n";
  const corvel::document::Text copy = doc.intern(text);
  const corvel::Result<TableId, ParseError> root =
      corvel::document::parse_into(doc, text, copy.begin, kVersion);
  check(root.ok(), "the literals parse");
  return doc.find(root.value(), "value");
}

void data_of_table(Document& doc, TableId table, std::string& out);

// The data of a value, with each scalar as its source text: what both documents must hold.
void data_of_list(Document& doc, ListId list, std::string& out) {
  out += '[';
  for (std::uint32_t i = 0; i < doc.element_count(list); ++i) {
    const corvel::document::Element& e = doc.element(doc.element_at(list, i));
    if (e.kind == Kind::Array) {
      data_of_list(doc, doc.array_in(list, i), out);
    } else if (e.kind == Kind::InlineTable) {
      data_of_table(doc, e.ref.table(), out);
    } else {
      out += doc.view(e.source);
    }
    out += ',';
  }
  out += ']';
}

// A table's entries in the order of their keys: the data of a table has no order.
void data_of_table(Document& doc, TableId table, std::string& out) {
  out += '{';
  std::vector<std::pair<std::string, std::uint32_t>> keyed;
  std::string scratch;
  doc.for_each_entry(table, [&](EntryId id) {
    keyed.emplace_back(std::string(doc.decoded_key(doc.entry(id), scratch)), id.value());
  });
  std::sort(keyed.begin(), keyed.end());
  for (const auto& [key, id] : keyed) {
    const Entry e = doc.entry(EntryId(id));
    out += key;
    out += '=';
    switch (e.kind) {
      case Kind::Table:
      case Kind::InlineTable: {
        std::string inner;
        data_of_table(doc, e.ref.table(), inner);
        // An implied or dotted-key table left with nothing in it writes nothing of its own.
        const corvel::document::TableKind kind = doc.table(e.ref.table()).kind;
        if (inner == "{}" && (kind == corvel::document::TableKind::Implied ||
                              kind == corvel::document::TableKind::Dotted)) {
          out.resize(out.size() - key.size() - 1);
          continue;
        }
        out += inner;
        break;
      }
      case Kind::ArrayOfTables:
        out += '[';
        for (std::uint32_t m = 0; m < doc.member_count(e.ref.table_list()); ++m) {
          data_of_table(doc, doc.member_at(e.ref.table_list(), m), out);
        }
        out += ']';
        break;
      case Kind::Array:
        data_of_list(doc, doc.array_of(EntryId(id)), out);
        break;
      default:
        out += doc.view(corvel::document::value_texts(doc, e).source);
    }
    out += ';';
  }
  out += '}';
}

// Applies one edit, of three bytes, to container `c`.
void edit(Document& doc, const Container& c, std::uint8_t op, std::uint8_t at, std::uint8_t pick) {
  const Entry& e = doc.entry(c.entry);
  if (e.state != corvel::document::EntryState::Live) {
    return;
  }
  if (e.kind == Kind::Array) {
    const ListId list = doc.open_array_of(c.table, c.entry);
    const std::uint32_t count = doc.element_count(list);
    switch (op % 4) {
      case 0:
        doc.insert_element(list, at % (count + 1), literal(doc, pick));
        break;
      case 1:
        if (count != 0) {
          doc.replace_element(list, at % count, literal(doc, pick));
        }
        break;
      case 2:
        if (count != 0) {
          doc.remove_element(list, at % count);
        }
        break;
      default:
        if (count != 0 && doc.element(doc.element_at(list, at % count)).kind == Kind::Array) {
          const ListId inner = doc.open_array_in(list, at % count);
          doc.insert_element(inner, doc.element_count(inner), literal(doc, pick));
        }
    }
  } else if (e.kind == Kind::InlineTable) {
    const TableId table = doc.open_table_of(c.table, c.entry);
    const std::string_view key = kKeys[at % std::size(kKeys)];
    if (op % 2 == 0) {
      doc.put_value(table, doc.get_for_writing(table, key), literal(doc, pick));
    } else {
      doc.remove(table, key);
    }
  } else if (e.kind == Kind::ArrayOfTables) {
    const TableListId list = e.ref.table_list();
    const std::uint32_t count = doc.member_count(list);
    if (op % 2 == 0) {
      const TableId member = doc.insert_member(list, at % (count + 1));
      doc.put_value(member, doc.get_for_writing(member, kKeys[pick % std::size(kKeys)]),
                    literal(doc, pick));
    } else {
      doc.remove_member(c.table, c.entry, at % count);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The document, a NUL, then edits of four bytes: which container, what, where, which
  // literal.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  const std::string_view edits = nul == std::string_view::npos ? "" : input.substr(nul + 1);
  corvel::Result<Document, ParseError> parsed = corvel::document::parse(text, kVersion);
  if (!parsed.ok()) {
    return 0;
  }
  Document& doc = parsed.value();
  std::vector<Container> containers;
  collect(doc, doc.root(), containers);
  if (containers.empty()) {
    return 0;
  }
  for (std::size_t i = 0; i + 4 <= edits.size() && i < 4 * 64; i += 4) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(edits[i + k]); };
    edit(doc, containers[byte(0) % containers.size()], byte(1), byte(2), byte(3));
  }
  std::string written;
  corvel::document::write_document(doc, written);
  corvel::Result<Document, ParseError> again = corvel::document::parse(written, kVersion);
  check(again.ok(), "the edited document parses");
  std::string edited_data;
  std::string written_data;
  data_of_table(doc, doc.root(), edited_data);
  data_of_table(again.value(), again.value().root(), written_data);
  check(edited_data == written_data, "the written text holds the edited data");
  std::string rewritten;
  corvel::document::write_document(again.value(), rewritten);
  check(rewritten == written, "the written text writes back the same");
  return 0;
}
