// A compact dump of a config document for tests: where every blank, comment and spelling of
// the text landed in the model.
#pragma once

#include <string>

#include "document/document.h"

namespace corvel::test {

/// One line per table and entry, nested by two spaces, in the order of the entries:
///
///   root
///     "# c\n"|a|" " = " "|1|" # x"          an entry holding a value: its leaf leading
///                                            text, key path as spelled, leaf trailing text,
///                                            then the value's leading text, source and
///                                            trailing text
///     t = header 1 "\n"|[t]|" # x" {        an entry holding a table: its kind, its
///       ...                                  position, and for a header read from the text
///     }                                      its leading text, header and trailing text
///
///     "x"|b|" " = " "|{ c = 1 }|"" {       an inline table written anew: its entries, and its
///       " "|c|" " = " "|1|""                 closing text (the text before "}")
///       closing " "
///     }
///     ""|d|" " = " "|[1, 2]|"" [            an array that keeps its elements: the text after
///       opening ""                           "[", then each element's leading text, source,
///       ""|1|"",|""                          text before its comma, the comma, and the text
///       " "|2|""|""                          after it; then the text before "]"
///       closing ""
///     ]
///
/// A key without a leaf decoration shows as its own spelling alone; an absent text as "-".
/// The document trailing text comes last, after "trailing".
std::string dump(const document::Document& doc);

}  // namespace corvel::test
