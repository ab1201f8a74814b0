#include "config_file/quoted_literal.h"

#include <charconv>
#include <cstddef>
#include <cstdint>

#include "document/escape.h"
#include "document/unicode.h"
#include "support/utf8.h"

namespace corvel::config_file {
namespace {

// Appends `\` `kind` `{` value in lower-case hex `}`, as in \u{301} or \x{ff}.
void append_braced_escape(std::string& out, char kind, std::uint32_t value) {
  char digits[8];
  const std::to_chars_result hex = std::to_chars(digits, digits + sizeof digits, value, 16);
  out += '\\';
  out += kind;
  out += '{';
  out.append(digits, hex.ptr);
  out += '}';
}

}  // namespace

std::string quote_literal(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < literal.size()) {
    char32_t c;
    const std::size_t length = support::decode_utf8(literal, pos, c);
    if (length == 0) {
      // ASCII always decodes, so a byte that does not is at least 0x80: two hex digits.
      append_braced_escape(out, 'x', static_cast<unsigned char>(literal[pos]));
      ++pos;
      continue;
    }
    const std::string_view escape = document::short_escape(c);
    if (!escape.empty()) {
      out += escape;
    } else if (c == '\0') {
      out += "\\0";
    } else if (document::is_grapheme_extend(c) || !document::is_printable(c)) {
      // A mark on its own would join the opening quote or the character before it, and
      // invisible characters would vanish from the message, so both show as code points.
      append_braced_escape(out, 'u', c);
    } else {
      out.append(literal, pos, length);
    }
    pos += length;
  }
  out += '"';
  return out;
}

}  // namespace corvel::config_file
