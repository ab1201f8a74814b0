// Writing a config document, or pieces of it, back as text.
//
// Writing cannot fail. Absent texts are replaced by the default for their place; present ones
// are written as they are, less their carriage returns; source texts are written unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "document/document.h"

namespace corvel::document {

/// Where written text goes: its pieces in order. Large pieces come straight from the
/// document's text, so a sink that passes them on copies little.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

/// Gives the text of the whole document to `sink`.
void write_document(const Document& doc, OutputSink& sink);
/// Appends the text of the whole document to `out`.
void write_document(const Document& doc, std::string& out);

/// Appends the value of entry `entry` (which holds one) with its leading and trailing text.
void write_value(const Document& doc, EntryId entry, std::string& out);
/// Appends the value of entry `entry` (which holds one) without its own leading and trailing
/// text; what stands inside an array or inline table is kept.
void write_value_source(const Document& doc, EntryId entry, std::string& out);

/// Appends the lines "key path = value" for the values of table `table`, each ending in LF,
/// as they stand below the table's header; key paths are written from `table`.
void write_table_values(const Document& doc, TableId table, std::string& out);

}  // namespace corvel::document
