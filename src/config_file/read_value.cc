/*
 * Reads the value at a key path from TOML text and renders it as the text `get` prints. read_value
 * parses only what the key's names reach, then walks the key's segments to zero or more places. It
 * renders each place with write_found and joins several with newlines. Strings come out decoded
 * and tables as their values, while an array of tables becomes a bracketed list of inline tables
 * through the mutually recursive write_listed_value and write_member. Parse and walk failures
 * return as the Error, and a key that reaches nothing gives an empty optional.
 */
#include <string>
#include <variant>

#include "config_file/errors.h"
#include "config_file/walk.h"
#include "corvel/config_file.hpp"
#include "document/parser.h"
#include "document/spelling.h"
#include "document/writer.h"
#include "support/unicode.h"

namespace corvel::config_file {
namespace {

using document::Document;
using document::Entry;
using document::EntryId;
using document::Kind;
using document::kNone;
using document::TableId;

// write_member and write_listed_value call each other for nested tables, so one must be declared
// before both are defined.
void write_member(const Document& doc, TableId table, std::string& out);

// A value inside the array-of-tables listing: its own layout, without the texts around it.
void write_listed_value(const Document& doc, EntryId id, std::string& out) {
  const Entry& entry = doc.entry(id);
  if (entry.kind == Kind::Table) {
    write_member(doc, entry.ref.table(), out);
  } else if (entry.kind == Kind::ArrayOfTables) {
    out += '[';
    for (TableId m = doc.table_list(entry.ref.table_list()).first; m != kNone;
         m = doc.table(m).next_member) {
      // Only the first member goes without the ", " before it, so two members give a listing like
      // "[{ x = 1 }, { y = 2 }]".
      if (m != doc.table_list(entry.ref.table_list()).first) {
        out += ", ";
      }
      write_member(doc, m, out);
    }
    out += ']';
  } else {
    document::write_value_source(doc, id, out);
  }
}

// A table of an array of tables as an inline table: "{ key = value, ... }", every entry by its
// key's own spelling, tables of any kind nested as inline tables, no comments.
void write_member(const Document& doc, TableId table, std::string& out) {
  std::vector<EntryId> ids;
  doc.for_each_entry(table, [&](EntryId id) { ids.push_back(id); });
  // An empty table gives "{}" rather than "{ }".
  if (ids.empty()) {
    out += "{}";
    return;
  }
  out += '{';
  std::string scratch;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Entry& entry = doc.entry(ids[i]);
    if (i != 0) {
      out += ',';
    }
    out += ' ';
    const document::Text source = document::key_source(doc, entry);
    // A key with source text keeps that spelling. A key without it is spelled again from its
    // decoded name, and scratch serves as the buffer for that decoding.
    if (source.present()) {
      out += doc.view(source);
    } else {
      document::spell_key(doc.decoded_key(entry, scratch), out);
    }
    out += " = ";
    write_listed_value(doc, ids[i], out);
  }
  out += " }";
}

// What `get` prints for the value at `place`.
void write_found(Document& doc, const Place& place, std::string& out) {
  if (std::holds_alternative<Place::Root>(place.at)) {
    document::write_table_values(doc, doc.root(), out);
    return;
  }
  if (const auto* at = std::get_if<Place::Member>(&place.at)) {
    document::write_table_values(doc, doc.member_at(at->list, at->index), out);
    return;
  }
  if (const auto* at = std::get_if<Place::Element>(&place.at)) {
    const document::Element& e = doc.element(doc.element_at(at->list, at->index));
    // A string element is shown decoded, and any other element as its source text.
    if (e.kind == Kind::String) {
      out += document::decode_string(doc.view(e.source));
    } else {
      out += doc.view(e.source);
    }
    return;
  }
  const EntryId id = std::get<Place::Entry>(place.at).entry;
  const Entry& entry = doc.entry(id);
  switch (entry.kind) {
    case Kind::String:
      out += document::decode_string(doc.view(document::value_texts(doc, entry).source));
      return;
    case Kind::Table:
      document::write_table_values(doc, entry.ref.table(), out);
      return;
    case Kind::ArrayOfTables:
      write_listed_value(doc, id, out);
      return;
    default: {
      std::string value;
      document::write_value(doc, id, value);
      // The written value is trimmed, so no white space around it reaches the output.
      out += support::trim_white_space(value);
    }
  }
}

}  // namespace

Result<std::optional<std::string>, Error> read_value(std::string_view text, const Key& key,
                                                     const Options& options) {
  using Found = Result<std::optional<std::string>, Error>;
  // Only what the key path reaches is filed.
  Result<Document, document::ParseError> parsed =
      document::parse_for(text, options.toml, key_names(key));
  if (!parsed.ok()) {
    return Found::failure(parse_failure(text, parsed.error()));
  }
  Document& doc = parsed.value();
  Result<std::vector<Place>, Error> places = walk(doc, key.segments(), Reach::Read, options);
  if (!places.ok()) {
    return Found::failure(std::move(places.error()));
  }
  // A key that reaches nothing is not an error: the result is an empty optional, which differs
  // from an empty string.
  if (places.value().empty()) {
    return std::optional<std::string>();
  }
  // Several places, from a selector: each result on lines of its own.
  std::string out;
  for (std::size_t i = 0; i < places.value().size(); ++i) {
    if (i != 0) {
      out += '\n';
    }
    write_found(doc, places.value()[i], out);
  }
  return std::optional<std::string>(std::move(out));
}

}  // namespace corvel::config_file
