// What writing a parsed file back should give, and a dump of what a document holds.
#pragma once

#include <string>
#include <string_view>

#include "document/document.h"

namespace corvel::conformance {

/// The text that parsing `input` and writing it back should give when no dotted-key table has
/// to be regrouped: no byte order mark at the start; CR LF as LF except inside multi-line
/// strings; an LF after a last line that ends a key/value line or a header.
std::string expected_write_back(std::string_view input);

/// What `doc` holds, one sorted line per entry, array element and member of an array of
/// tables: its path of decoded keys and indexes, its kind, and a string's decoded value or
/// another scalar's source text. Two documents that hold the same data give the same dump.
std::string dump(const document::Document& doc);

}  // namespace corvel::conformance
