// User texts quoted inside messages, so that a message shows exactly what was given and stays
// valid, printable UTF-8 whatever the text holds.
#pragma once

#include <string>
#include <string_view>

namespace corvel::support {

/// `literal` between double quotes, as "invalid TOML value {}: {}" quotes a user's literal: a
/// double quote and a backslash escaped with a backslash; NUL, tab, CR and LF as \0, \t, \r and
/// \n; other control characters, characters that extend the grapheme before them and
/// characters that are not printable as \u{hex}; everything else as it is. Bytes that are not
/// valid UTF-8 are shown as \x{hex}.
std::string quote_literal(std::string_view literal);

/// `text` between double quotes, as usage messages quote an argument: a double quote and a
/// backslash escaped with a backslash, every byte that is not part of a valid UTF-8 character
/// and every control character as \xNN.
std::string quote_argument(std::string_view text);

/// "unsupported TOML version {quoted name}{where} (supported: 1.0, 1.1)", the message for a
/// TOML version that is none of the supported ones; `where` tells where it was named.
std::string unsupported_toml_version(std::string_view name, std::string_view where = {});

}  // namespace corvel::support
