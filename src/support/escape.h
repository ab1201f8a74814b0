// The backslash escapes that the program writes inside double quotes.
#pragma once

#include <string_view>

namespace corvel::support {

/// The two-character escape that stands for `c` inside double quotes, for the characters that
/// every quoted text of the program escapes the same way (the quote, the backslash, tab, LF and
/// CR); empty for any other character. Keys and messages each escape a few more characters
/// their own way.
inline std::string_view short_escape(char32_t c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    default:
      return {};
  }
}

}  // namespace corvel::support
