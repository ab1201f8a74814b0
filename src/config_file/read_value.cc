#include <string>

#include "config_file/key_path.h"
#include "corvel/config_file.hpp"
#include "document/parser.h"
#include "document/unicode.h"
#include "document/writer.h"

namespace corvel::config_file {
namespace {

using document::Document;
using document::Kind;
using document::kNone;
using document::Value;

void write_member(const Document& doc, std::uint32_t table, std::string& out);

// A value inside the array-of-tables listing: its own layout, without the texts around it.
void write_listed_value(const Document& doc, const Value& value, std::string& out) {
  if (value.kind == Kind::Table) {
    write_member(doc, value.ref, out);
  } else if (value.kind == Kind::ArrayOfTables) {
    out += '[';
    for (std::uint32_t m = doc.arrays_of_tables[value.ref].first; m != kNone;
         m = doc.tables[m].next_member) {
      if (m != doc.arrays_of_tables[value.ref].first) {
        out += ", ";
      }
      write_member(doc, m, out);
    }
    out += ']';
  } else {
    Value bare = value;
    bare.leading_begin = kNone;
    bare.trailing_end = kNone;
    document::write_value(doc, bare, "", "", out);
  }
}

// A table of an array of tables as an inline table: "{ key = value, ... }", every entry by its
// key's own spelling, tables of any kind nested as inline tables, no comments.
void write_member(const Document& doc, std::uint32_t table, std::string& out) {
  std::vector<std::uint32_t> ids;
  document::for_each_entry(doc, table, [&](std::uint32_t id) { ids.push_back(id); });
  if (ids.empty()) {
    out += "{}";
    return;
  }
  out += '{';
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const document::Entry& entry = doc.entries[ids[i]];
    if (i != 0) {
      out += ',';
    }
    out += ' ';
    if (document::key_source(entry.key).present()) {
      out += doc.view(document::key_source(entry.key));
    } else {
      document::spell_key(document::decoded(doc, entry.key), out);
    }
    out += " = ";
    write_listed_value(doc, entry.value, out);
  }
  out += " }";
}

}  // namespace

Result<std::optional<std::string>> read_value(std::string_view text, std::string_view key) {
  using Found = Result<std::optional<std::string>>;
  Result<Document> parsed = document::parse_document(text);
  if (!parsed.ok()) {
    return Found::failure(std::move(parsed.error()));
  }
  const Document& doc = parsed.value();

  // The walk: tables of every kind and inline tables have entries; nothing else has.
  Value current;
  current.kind = Kind::Table;
  current.ref = doc.root;
  for (std::string_view segment : split_key_path(key)) {
    if (current.kind != Kind::Table && current.kind != Kind::InlineTable) {
      return std::optional<std::string>();
    }
    const std::uint32_t id = document::find_content(doc, current.ref, segment);
    if (id == kNone) {
      return std::optional<std::string>();
    }
    current = doc.entries[id].value;
  }

  std::string out;
  switch (current.kind) {
    case Kind::String:
      return std::optional<std::string>(document::decode_string(doc.view(current.source())));
    case Kind::Table:
      document::write_table_values(doc, current.ref, out);
      return std::optional<std::string>(std::move(out));
    case Kind::ArrayOfTables:
      write_listed_value(doc, current, out);
      return std::optional<std::string>(std::move(out));
    default:
      document::write_value(doc, current, "", "", out);
      return std::optional<std::string>(std::string(document::trim_white_space(out)));
  }
}

}  // namespace corvel::config_file
