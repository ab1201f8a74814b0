// Finding the pieces of text that the document does not keep offsets for, by scanning again a
// few bytes of a text that has parsed. Nothing here checks the text: it must be valid TOML
// from the offset on, as the parser accepted it. Private to the document layer: other layers
// ask the model (value_source_begin, value_nesting and the like in document.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "document/chars.h"
#include "document/document.h"

namespace corvel::document::scan {

using chars::is_bare_key;
using chars::is_blank;

/// The offset just after the blanks from `at` on.
inline std::size_t blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) {
    ++at;
  }
  return at;
}

/// The offset just after the key (bare, or a basic or literal string) that begins at `at`.
std::size_t key(std::string_view text, std::size_t at);

/// The offset of the first key after `at` in a leading text: past blanks, line breaks and
/// comments.
std::size_t to_key(std::string_view text, std::size_t at);

/// The offset just after the value source that begins at `at`: a string, number, boolean,
/// date-time, array or inline table.
std::size_t value(std::string_view text, std::size_t at);

/// How deep the value source that begins at `at` nests arrays and inline tables: 0 for a
/// scalar, 1 for an array of scalars.
int nesting(std::string_view text, std::size_t at);

/// The kind of the value source [at, end).
Kind kind(std::string_view text, std::size_t at, std::size_t end);

}  // namespace corvel::document::scan
