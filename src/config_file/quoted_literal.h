// The quoted form of a user's literal in the message "invalid TOML value {}: {}".
#pragma once

#include <string>
#include <string_view>

namespace corvel::config_file {

/// `literal` between double quotes: a double quote and a backslash escaped with a backslash;
/// NUL, tab, CR and LF as \0, \t, \r and \n; other control characters, characters that extend
/// the grapheme before them and characters that are not printable as \u{hex}; everything else
/// as it is. Bytes that are not valid UTF-8 are shown as \x{hex}.
std::string quote_literal(std::string_view literal);

}  // namespace corvel::config_file
