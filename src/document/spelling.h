// How the program spells the keys and strings it makes: the one rule for quoting a key and for
// escaping a string, shared by the writer, the model's edits and the spelling of values.
#pragma once

#include <string>
#include <string_view>

namespace corvel::document {

/// Appends `decoded` as a basic string: between double quotes, the quote and the backslash
/// escaped, \b, \t, \n, \f and \r for those controls and \u00XX for the others and DEL; every
/// other character as it is.
void spell_basic_string(std::string_view decoded, std::string& out);

/// Appends the spelling of a key the program made: bare, double-quoted, between apostrophes,
/// or double-quoted with escapes, by the first form that fits it.
void spell_key(std::string_view decoded, std::string& out);

}  // namespace corvel::document
